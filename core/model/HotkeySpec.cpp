/*
 * Stores hot keys as JSON, reads them back and compares them, and recognises the text-editing
 * shortcuts. Reading is strict about the two numbers, without which there is no key to register,
 * and lenient about the display text.
 */
#include "core/model/HotkeySpec.h"

#include "core/model/JSONCoding.h"
#include "core/model/TextEquality.h"

namespace trelis {

namespace {

std::optional<std::uint32_t> readUInt32(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    // Unsigned goes first because `is_number_integer` is true for unsigned values too, and a huge
    // one would not fit the signed read below. 4294967295 passes, 4294967296 and -1 are refused,
    // and so is 43.0, being a float.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value <= 0xFFFFFFFFu) {
            return static_cast<std::uint32_t>(value);
        }
        return std::nullopt;
    }
    if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        if (value >= 0 && value <= 0xFFFFFFFFll) {
            return static_cast<std::uint32_t>(value);
        }
    }
    return std::nullopt;
}

} // namespace

bool HotkeySpec::operator==(const HotkeySpec& other) const {
    return keyCode == other.keyCode && modifiers == other.modifiers && TextEquality::equal(display, other.display);
}

nlohmann::ordered_json HotkeySpec::toJSON() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["keyCode"] = keyCode;
    out["modifiers"] = modifiers;
    out["display"] = display;
    return out;
}

std::optional<HotkeySpec> HotkeySpec::fromJSON(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto keyCode = readUInt32(value, "keyCode");
    const auto modifiers = readUInt32(value, "modifiers");
    if (!keyCode || !modifiers) {
        return std::nullopt;
    }
    HotkeySpec spec{*keyCode, *modifiers, ""};
    if (const auto display = value.find("display"); display != value.end() && display->is_string()) {
        spec.display = display->get<std::string>();
    }
    // A toggle hot key stored without its text shows the built-in one.
    if (spec.display.empty() && spec.keyCode == SettingsDefaults::hotkey.keyCode &&
        spec.modifiers == SettingsDefaults::hotkey.modifiers) {
        spec.display = SettingsDefaults::hotkey.display;
    }
    return spec;
}

bool HotkeySpec::isStandardEditShortcut() const {
    // Strips the modifier glyphs, each several bytes long in UTF-8, and upper-cases ASCII letters:
    // "⇧⌘z" becomes "Z". The mask must match exactly, so that text passes with 0x300 but not with
    // 0xB00.
    std::string key = display;
    for (std::string_view glyph : {"⌃", "⌥", "⇧", "⌘"})
        for (auto at = key.find(glyph); at != std::string::npos; at = key.find(glyph)) key.erase(at, glyph.size());
    for (auto& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    constexpr std::uint32_t command = 0x100, shift = 0x200;
    if (modifiers == command) return key == "A" || key == "C" || key == "V" || key == "X" || key == "Z";
    if (modifiers == (command | shift)) return key == "Z";
    return false;
}

} // namespace trelis
