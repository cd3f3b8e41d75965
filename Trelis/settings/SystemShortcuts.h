#pragma once

// The operating system's own keyboard shortcuts, as its symbolic hot-key table in the user's
// defaults lists them. They stand beside `HotkeySpec` rather than in core because they read
// property-list values of the defaults stand-in, which core does not see.

#include "platform/PreferenceDomains.h"
#include "platform/UserDefaults.h"

#include <cstdint>

namespace trelis::SystemShortcuts {

// Whether an enabled system shortcut uses this key code with these modifiers (the settings'
// encoding, as `HotkeySpec::modifiers`). The table is read afresh on every call: the user may
// change a system shortcut while the program runs.
bool isSystemShortcut(PreferenceDomains& preferences, std::uint32_t keyCode, std::uint32_t carbonModifiers);

// Whether one entry of the table is enabled and names this key code with these modifier flags
// (the event encoding: shift 0x20000, control 0x40000, option 0x80000, command 0x100000). Entries
// of any other shape never match.
bool matchesSymbolicHotKey(const DefaultsValue& entry, std::uint32_t keyCode, std::uint64_t eventFlags);

} // namespace trelis::SystemShortcuts
