/*
 * Posts the key combination stored for Quick Note, or opens Notes when that cannot be done.
 * trigger() copies the hot key dictionary from the preferences, and shortcut() turns it into a key
 * code and flags or a reason for refusing. A usable shortcut goes out as a key down and a delayed
 * key up; otherwise the reason is logged and openNotes() takes over.
 */
#include "Trelis/extras/QuickNote.h"

#include "platform/Accessibility.h"
#include "platform/ApplicationOpener.h"
#include "platform/EventSystem.h"
#include "platform/PreferenceDomains.h"
#include "platform/RunLoop.h"
#include "platform/URLOpener.h"
#include "platform/Workspace.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace trelis::QuickNote {

namespace {

// Only bits 17 to 20 and 23 of the stored flags pass, including the default's 0x800000.
constexpr std::uint64_t keptModifiers = 0x9E0000;

// Accepts integer, double or bool, so "enabled" may be stored as 1 or true; other types give
// nullopt.
std::optional<double> number(const DefaultsValue& value) {
    if (auto* i = value.get<std::int64_t>()) return static_cast<double>(*i);
    if (auto* d = value.get<double>()) return *d;
    if (auto* b = value.get<bool>()) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

void post(EventSystem& events, EventType type, std::uint16_t keyCode, std::uint64_t flags) {
    auto source = events.createSource(EventSourceState::hidSystem);
    if (!source) return;
    // The user's own shortcut: no marker of the program.
    source->userData = 0;
    InputEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.flags = flags;
    events.post(TapLocation::hid, *source, event);
}

void openNotes(const DesktopServices& desktop, const LogSink& log) {
    auto path = desktop.workspace ? desktop.workspace->urlForApplication("com.apple.Notes") : std::nullopt;
    if (!path) {
        log("quick note: Notes not found");
        return;
    }
    // The callback holds its own copy of log, so it does not depend on the caller's reference.
    ApplicationOpener::open(*path, {}, [log](std::optional<std::string> error) {
        if (error) log("quick note: Notes failed to open — " + *error);
    });
}

} // namespace

// Only a missing dictionary or entry yields the default; an entry that is present but malformed or
// off yields a reason.
std::variant<Shortcut, std::string> shortcut(const std::optional<DefaultsValue::Dictionary>& hotKeys) {
    if (!hotKeys || hotKeys->empty()) return Shortcut{};
    auto entry = hotKeys->find("190");
    if (entry == hotKeys->end()) return Shortcut{};
    const auto* fields = entry->second.get<DefaultsValue::Dictionary>();
    if (!fields) return std::string("shortcut entry unreadable");
    auto enabled = fields->find("enabled");
    if (enabled == fields->end() || !number(enabled->second)) return std::string("shortcut entry unreadable");
    if (*number(enabled->second) == 0) return std::string("shortcut is off in Keyboard Shortcuts");
    const std::string unreadable = "shortcut parameters unreadable";
    auto value = fields->find("value");
    if (value == fields->end()) return unreadable;
    const auto* valueFields = value->second.get<DefaultsValue::Dictionary>();
    if (!valueFields) return unreadable;
    auto parameters = valueFields->find("parameters");
    if (parameters == valueFields->end()) return unreadable;
    const auto* list = parameters->second.get<DefaultsValue::Array>();
    if (!list || list->size() < 3) return unreadable;
    auto key = number((*list)[1]);
    auto flags = number((*list)[2]);
    // NaN would slip through both range comparisons below, so non-finite values are refused before
    // the cast.
    if (!key || !flags || !std::isfinite(*key) || !std::isfinite(*flags)) return unreadable;
    const double code = std::trunc(*key);
    // The fraction is already cut, so 12.7 becomes 12; 0xFFFF is refused.
    if (code < 0 || code > 0xFFFE) return unreadable;
    std::uint64_t raw = 0;
    // Integers skip the double, which is exact only up to 2^53. A double outside the range leaves
    // raw at 0, meaning no modifiers.
    if (auto* i = (*list)[2].get<std::int64_t>()) raw = static_cast<std::uint64_t>(*i);
    else if (*flags >= 0 && *flags < 1.8e19) raw = static_cast<std::uint64_t>(*flags);
    // For example, stored flags 0x900108 become 0x900000.
    return Shortcut{static_cast<std::uint16_t>(code), raw & keptModifiers};
}

void trigger(const DesktopServices& desktop, const LogSink& log) {
    RunLoop::assertMainThread();
    // Stays empty if the preferences cannot be read as a dictionary, which shortcut() answers with
    // the default.
    std::optional<DefaultsValue::Dictionary> hotKeys;
    if (desktop.preferences)
        if (auto stored = desktop.preferences->copyValue("com.apple.symbolichotkeys", "AppleSymbolicHotKeys"))
            if (auto* dictionary = stored->get<DefaultsValue::Dictionary>()) hotKeys = *dictionary;
    std::string reason;
    if (!desktop.accessibility || !desktop.accessibility->isProcessTrusted()) {
        reason = "no Accessibility to post the shortcut";
    } else {
        auto read = shortcut(hotKeys);
        if (auto* found = std::get_if<Shortcut>(&read); found && desktop.events) {
            char flags[32];
            std::snprintf(flags, sizeof flags, "%llx", static_cast<unsigned long long>(found->flags));
            log("quick note: posting keyCode " + std::to_string(found->keyCode) + " flags 0x" + flags);
            post(*desktop.events, EventType::keyDown, found->keyCode, found->flags);
            // Runs after trigger() has returned, hence the captures by value; the release carries
            // no flags.
            RunLoop::main().postAfter(std::chrono::milliseconds(30), [events = desktop.events, key = found->keyCode] {
                post(*events, EventType::keyUp, key, 0);
            });
            return;
        }
        // Without a reason string the shortcut was readable, so only the event system was absent.
        reason = std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "no way to post the shortcut";
    }
    log("quick note: " + reason + ", opening Notes");
    openNotes(desktop, log);
}

} // namespace trelis::QuickNote
