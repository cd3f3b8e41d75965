#pragma once

// The height of a display's menu bar as the window server draws it: measured from the window
// server's own main-menu-level window in the on-screen window list, remembered per display (a
// fallback for at most 1 s, a measurement until the display's bounds change) and forgotten
// whenever the screen configuration changes. Every window placed under the bar, and every
// picture of the bar, takes its height from here. Main thread only.

#include "TrelisEngine/EngineLog.h"
#include "platform/DesktopServices.h"
#include "platform/Displays.h"
#include "platform/WindowList.h"

#include <optional>
#include <vector>

namespace trelis {

struct BarHeight {
    double height = 0;
    bool fellBack = true;  // the bar's window is not on screen, or the screen has no display number
    bool operator==(const BarHeight&) const = default;
};

// `refresh` skips the remembered answer; `windowList` is read afresh when none is given.
BarHeight windowServerBarHeight(const DesktopServices& desktop, const Screen& screen, bool refresh,
                                const std::optional<std::vector<WindowInfo>>& windowList, const LogSink& log);

} // namespace trelis
