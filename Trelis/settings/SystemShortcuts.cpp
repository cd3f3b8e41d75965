#include "Trelis/settings/SystemShortcuts.h"

#include "core/model/HotkeySpec.h"

#include <cmath>
#include <optional>

namespace trelis::SystemShortcuts {

namespace {

// The four modifiers a system shortcut can carry; other stored bits (the function key, caps lock,
// device-specific ones) are not part of the combination.
constexpr std::uint64_t modifierMask = 0x1E0000;

// A stored number's low 32 bits, as the system's number type hands them out.
std::optional<std::uint32_t> unsigned32(const DefaultsValue& value) {
    if (const auto* integer = value.get<std::int64_t>()) return static_cast<std::uint32_t>(*integer);
    if (const auto* real = value.get<double>()) {
        // Out of range a conversion has no defined value: such an entry matches nothing.
        if (!std::isfinite(*real) || std::abs(*real) >= 9.2e18) return std::nullopt;
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(*real));
    }
    return std::nullopt;
}

bool isEnabled(const DefaultsValue::Dictionary& entry) {
    auto enabled = entry.find("enabled");
    if (enabled == entry.end()) return false;
    if (const auto* flag = enabled->second.get<bool>()) return *flag;
    const auto* integer = enabled->second.get<std::int64_t>();
    return integer && *integer == 1;
}

} // namespace

bool matchesSymbolicHotKey(const DefaultsValue& entry, std::uint32_t keyCode, std::uint64_t flags) {
    const auto* fields = entry.get<DefaultsValue::Dictionary>();
    if (!fields || !isEnabled(*fields)) return false;
    auto value = fields->find("value");
    if (value == fields->end()) return false;
    const auto* binding = value->second.get<DefaultsValue::Dictionary>();
    if (!binding) return false;
    auto parameters = binding->find("parameters");
    if (parameters == binding->end()) return false;
    const auto* list = parameters->second.get<DefaultsValue::Array>();
    if (!list || list->size() < 3) return false;
    auto code = unsigned32((*list)[1]);
    if (!code || *code != keyCode) return false;
    auto modifiers = unsigned32((*list)[2]);
    return modifiers && (*modifiers & modifierMask) == flags;
}

bool isSystemShortcut(PreferenceDomains& preferences, std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    auto table = preferences.copyValue("com.apple.symbolichotkeys", "AppleSymbolicHotKeys");
    const auto* entries = table ? table->get<DefaultsValue::Dictionary>() : nullptr;
    if (!entries) return false;
    const auto flags = HotkeySpec::eventFlags(carbonModifiers);
    for (const auto& [number, entry] : *entries)
        if (matchesSymbolicHotKey(entry, keyCode, flags)) return true;
    return false;
}

} // namespace trelis::SystemShortcuts
