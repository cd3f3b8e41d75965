#pragma once

// Turning a key press into a shortcut and judging it: event modifier flags to the classic
// event-manager bits, the modifier glyphs, the display name of a key and the rule that a shortcut
// needs a modifier. Pure; the key recorders of the settings and the command bar share them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelis {

// Control 0x40000 → 0x1000, Option 0x80000 → 0x800, Shift 0x20000 → 0x200, Command 0x100000 →
// 0x100; every other flag is dropped.
std::uint32_t carbonModifiers(std::uint64_t eventFlags);
// The glyphs of the modifiers set, always in the order ⌃ ⌥ ⇧ ⌘.
std::string modifierGlyphs(std::uint64_t eventFlags);

namespace ShortcutRecorder {

// The fixed name of one of the 32 keys that have one (Space, Return, arrows, F1 to F20…).
std::optional<std::string_view> specialKeyName(std::uint32_t keyCode);
bool isFunctionKey(std::uint32_t keyCode);
// True with no modifier or Shift alone, unless the key is one of F1 to F20.
bool needsModifier(std::uint32_t keyCode, std::uint32_t carbonModifiers);
// The special name; else the layout's character for the key, else the event's characters, upper
// case; else "?".
std::string keyName(std::uint32_t keyCode, const std::optional<std::string>& layoutCharacter,
                    const std::optional<std::string>& characters);

} // namespace ShortcutRecorder
} // namespace trelis
