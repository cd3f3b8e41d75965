#pragma once

// The window server as a process sees it: windows of every process in one stack, ordered by level
// and, within a level, front to back. The program opens its own windows here (ghosts, covers,
// catchers, the section divider, panels); the on-screen list of every process's windows is the
// `WindowList` beside it.
//
// Frames of the program's own windows are in screen points (origin at the bottom left of the first
// display, y up), as the program places them; the window list reports global bounds (top left,
// y down). A window's content is a picture its owner supplies, drawn scaled to the frame.

#include "base/Geometry.h"
#include "platform/Bitmap.h"
#include "platform/WindowList.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace trelis {

using WindowNumber = std::uint32_t;


// 0xAARRGGBB, not premultiplied.
using WindowColour = std::uint32_t;

struct WindowSpec {
    int level = WindowLevel::normal;
    Rect frame;  // screen points
    double alpha = 1;
    bool ignoresMouseEvents = false;
    std::optional<std::string> title;
    std::optional<WindowColour> backgroundColour;  // painted under the content; none: clear
    std::shared_ptr<const Bitmap> content;         // drawn scaled to the frame; none: nothing
    bool operator==(const WindowSpec&) const = default;
};

// One window as the server holds it now.
struct WindowState {
    WindowNumber number = 0;
    std::int32_t ownerPID = 0;
    WindowSpec spec;
    bool onScreen = false;  // ordered in
    bool operator==(const WindowState&) const = default;
};

class WindowServer {
public:
    virtual ~WindowServer() = default;

    // A new window of this process, not yet on screen.
    virtual WindowNumber create(const WindowSpec& spec) = 0;
    // Ordering: in front of its level; directly above or below another window (which moves this
    // one to that window's level); a `relativeTo` that is gone orders it in front of its level.
    virtual void orderFront(WindowNumber window) = 0;
    virtual void orderAbove(WindowNumber window, WindowNumber relativeTo) = 0;
    virtual void orderBelow(WindowNumber window, WindowNumber relativeTo) = 0;
    virtual void orderOut(WindowNumber window) = 0;
    // The window leaves the server; its number is not given out again.
    virtual void close(WindowNumber window) = 0;

    virtual void setFrame(WindowNumber window, Rect frame) = 0;
    virtual void setLevel(WindowNumber window, int level) = 0;
    virtual void setAlpha(WindowNumber window, double alpha) = 0;
    virtual void setIgnoresMouseEvents(WindowNumber window, bool ignores) = 0;
    virtual void setContent(WindowNumber window, std::shared_ptr<const Bitmap> content) = 0;
    virtual void setBackgroundColour(WindowNumber window, std::optional<WindowColour> colour) = 0;

    // Any process's window; none when there is no such window.
    virtual std::optional<WindowState> window(WindowNumber window) const = 0;
    // The topmost on-screen window at a global point, of any process; windows that ignore the
    // mouse still count (the question is what is drawn there).
    virtual std::optional<WindowNumber> windowNumberAt(Point global) const = 0;
    // The topmost on-screen window at a global point that takes mouse events: where a click goes.
    virtual std::optional<WindowNumber> mouseTargetAt(Point global) const = 0;
};

} // namespace trelis
