#pragma once

// A global hot key as the settings keep it: a layout-independent virtual key code, a modifier mask
// in the classic event-manager encoding (command 0x100, shift 0x200, option 0x800, control 0x1000,
// function key 0x20000) and the text the controls show. Key code 0xFFFFFFFF is the cleared value
// that stands for a hot key the user removed.

#include "core/model/JSONTypes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace trelis {

struct HotkeySpec {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    std::string display;

    // The display texts compare by canonical equivalence, as users see them.
    bool operator==(const HotkeySpec& other) const;

    // The value meaning "no key", stored when the user removes a hot key.
    static const HotkeySpec cleared;

    bool isCleared() const { return keyCode == 0xFFFFFFFFu; }
    // ⌘A, ⌘C, ⌘V, ⌘X, ⌘Z or ⌘⇧Z, judged from the modifiers and the key part of the display text:
    // the text-editing shortcuts every field needs.
    bool isStandardEditShortcut() const;

    // {"keyCode", "modifiers", "display"}, always all three.
    nlohmann::ordered_json toJSON() const;
    // Fails unless both numbers are present and fit in 32 unsigned bits; a missing display is
    // empty, and the toggle hot key with no display gets its "⌥⌘," back.
    static std::optional<HotkeySpec> fromJSON(const Json& value);

    // The four modifiers of an event-manager mask as the platform's event flags carry them
    // (control 0x40000, option 0x80000, shift 0x20000, command 0x100000); other bits are dropped.
    static constexpr std::uint64_t eventFlags(std::uint32_t modifiers) {
        std::uint64_t flags = 0;
        if (modifiers & 0x1000) flags |= 0x40000;
        if (modifiers & 0x800) flags |= 0x80000;
        if (modifiers & 0x200) flags |= 0x20000;
        if (modifiers & 0x100) flags |= 0x100000;
        return flags;
    }
};

inline const HotkeySpec HotkeySpec::cleared{0xFFFFFFFFu, 0, ""};

// The built-in hot keys: the defaults of the settings fields, and what a hot-key control offers
// when its field holds none.
namespace SettingsDefaults {

inline const HotkeySpec hotkey{43, 0x900, "⌥⌘,"};
inline const HotkeySpec settingsHotkey{43, 0xB00, "⇧⌥⌘,"};
inline const HotkeySpec alwaysHiddenHotkey{43, 0x1900, "⌃⌥⌘,"};
inline const HotkeySpec notificationCenterHotkey{45, 0x900, "⌥⌘N"};
inline const HotkeySpec searchHotkey{40, 0x900, "⌥⌘K"};
// Registered at start in the Control Center slot; never stored in the settings.
inline const HotkeySpec systemControlCenterShortcut{8, 0x20000, "fn C"};

} // namespace SettingsDefaults

} // namespace trelis
