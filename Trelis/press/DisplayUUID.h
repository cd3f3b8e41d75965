#pragma once

// The three facts every per-display decision needs: a screen's display number, a display's
// stable identity (its UUID text, what the settings file per-display choices under) and the screen
// under the pointer. Identities are cached per display number until the screen configuration
// changes. Main thread only.

#include "platform/DesktopServices.h"
#include "platform/Displays.h"

#include <cstdint>
#include <optional>
#include <string>

namespace trelis::DisplayUUID {

// The screen's "NSScreenNumber"; none when it has none.
std::optional<std::uint32_t> displayID(const Screen& screen);

// The display's UUID in its canonical 36-character form, exactly as the system gives it; none
// when the system has none for that number (a miss is not remembered).
std::optional<std::string> displayUUID(const DesktopServices& desktop, std::uint32_t display);
std::optional<std::string> displayUUID(const DesktopServices& desktop, std::optional<std::uint32_t> display);

// The first screen, in the system's order, that holds the point (screen coordinates, y up): x from
// the frame's left edge up to its right edge, y above its bottom edge up to and on its top edge.
std::optional<Screen> screenUnderMouse(const DesktopServices& desktop, Point point);

} // namespace trelis::DisplayUUID
