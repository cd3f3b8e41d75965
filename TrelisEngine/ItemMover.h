#pragma once

// The engine module's one source of synthetic pointer input: moves another application's status
// item with a ⌘-drag, presses an item on the user's behalf, and tells whether the agent's hidden
// bar covers a point. While it posts, an input shield swallows the user's own pointer input and
// hides the cursor. Every event carries `SyntheticInput::tag`. It does not check where an item
// landed: callers read the bar again. Points are global (origin top left, y down).

#include "TrelisEngine/EngineLog.h"
#include "platform/DesktopServices.h"
#include "platform/EventSystem.h"
#include "platform/Task.h"

#include <optional>
#include <vector>

namespace trelis::ItemMover {

// What the mover reaches; the services outlive every call.
struct Context {
    DesktopServices services;
    LogSink log;
};

struct Click {
    Point point;
    std::optional<int> waited;  // ms spent waiting for the hidden bar to leave the point
    bool operator==(const Click&) const = default;
};

// Runs on the background executor; cancellation never cuts a drag short.
Task<void> cmdDrag(Context context, Point from, Point to, bool ownItem, bool jump);
Task<Click> shieldedClick(Context context, Point at, std::vector<Point> alternates, MouseButton button,
                          std::optional<std::int32_t> owner);
bool hiddenBarCovers(const DesktopServices& services, Point point);

// The path of a drag: seven wiggle points for a jump, else 6 to 24 points sliding to `to`.
std::vector<Point> dragPath(Point from, Point to, bool jump);

} // namespace trelis::ItemMover
