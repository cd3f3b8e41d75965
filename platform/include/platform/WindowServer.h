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
#include "platform/EventSystem.h"
#include "platform/PointerStyle.h"
#include "platform/WindowList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

using WindowNumber = std::uint32_t;

class Layer;

// How a window takes part in Spaces and Mission Control (the platform's collection behaviour
// bits). A transient window leaves the screen while Mission Control shows; a stationary one stays.
namespace WindowCollection {
inline constexpr std::uint32_t canJoinAllSpaces = 1;
inline constexpr std::uint32_t moveToActiveSpace = 2;
inline constexpr std::uint32_t managed = 4;
inline constexpr std::uint32_t transient = 8;
inline constexpr std::uint32_t stationary = 16;
inline constexpr std::uint32_t ignoresCycle = 64;
inline constexpr std::uint32_t fullScreenAuxiliary = 256;
} // namespace WindowCollection

// Style bits of a window or panel; 0 is borderless.
namespace WindowStyle {
inline constexpr std::uint32_t borderless = 0;
inline constexpr std::uint32_t titled = 1;
inline constexpr std::uint32_t closable = 2;
inline constexpr std::uint32_t miniaturizable = 4;
inline constexpr std::uint32_t resizable = 8;
inline constexpr std::uint32_t nonActivatingPanel = 128;
inline constexpr std::uint32_t fullSizeContentView = 32768;
} // namespace WindowStyle

// A mouse event a window receives: the topmost on-screen window at the point that does not ignore
// the mouse gets it, and nothing under that window sees it.
struct WindowMouseEvent {
    EventType type = EventType::null;
    std::int64_t clickCount = 0;
    Point location;          // screen points
    Point locationInWindow;  // from the window's bottom-left corner, y up
    std::uint64_t flags = 0;
    double scrollDeltaX = 0, scrollDeltaY = 0;  // scroll-wheel events
    // The posting source's own data: a program's synthetic events carry its tag here, so none of
    // its windows takes them for the user's.
    std::int64_t sourceUserData = 0;
    bool operator==(const WindowMouseEvent&) const = default;
};
using WindowMouseHandler = std::function<void(const WindowMouseEvent&)>;

// What a window hears of its own life, on the main run loop.
// `closeButton`: the user clicked the title bar's close button; the owner closes the window as its
// own close does (a window without a notice handler is closed by the server). `didResize`: the
// user dragged an edge of a resizable window; its frame is the new one, its owner lays it out.
enum class WindowNotice {
    didBecomeKey,
    didResignKey,
    didBecomeMain,
    didResignMain,
    didChangeScreen,
    didMiniaturize,
    closeButton,
    didResize
};
using WindowNoticeHandler = std::function<void(WindowNotice)>;
// Key events that reach the key window (after the application's local monitors), on the main run loop.
using WindowKeyHandler = std::function<void(const InputEvent&)>;

// 0xAARRGGBB, not premultiplied.
using WindowColour = std::uint32_t;

// A part of a window through which what lies behind the window shows blurred by `radius` points
// (a translucent material on a window that is not opaque): window points, top left, y down, a
// rounded rectangle.
struct WindowBackdrop {
    Rect frame;
    double cornerRadius = 0;
    double radius = 0;
    bool operator==(const WindowBackdrop&) const = default;
};

struct WindowSpec {
    int level = WindowLevel::normal;
    Rect frame;  // screen points
    double alpha = 1;
    bool ignoresMouseEvents = false;
    std::optional<std::string> title = std::nullopt;
    std::optional<WindowColour> backgroundColour = std::nullopt;  // painted under the content; none: clear
    std::shared_ptr<const Bitmap> content = nullptr;              // drawn scaled to the frame; none: nothing
    // Drawn over `content` with its presentation values, its bounds at the window's origin (top
    // left, y down) in points.
    std::shared_ptr<Layer> contentLayer = nullptr;
    bool isPanel = false;
    std::uint32_t styleMask = WindowStyle::borderless;
    std::uint32_t collectionBehavior = 0;  // WindowCollection bits
    bool opaque = false;
    bool hasShadow = false;
    bool hidesOnDeactivate = false;
    std::vector<WindowBackdrop> backdrops = {};
    // The least size a person can drag a resizable window's edges to.
    Size minSize = {};
    bool operator==(const WindowSpec&) const = default;
};

// One window as the server holds it now.
struct WindowState {
    WindowNumber number = 0;
    std::int32_t ownerPID = 0;
    WindowSpec spec;
    bool onScreen = false;  // ordered in (the window is "visible", even while Mission Control hides it)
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
    virtual void setBackdrops(WindowNumber window, std::vector<WindowBackdrop> backdrops) = 0;
    virtual void setContentLayer(WindowNumber window, std::shared_ptr<Layer> layer) = 0;
    virtual void setCollectionBehavior(WindowNumber window, std::uint32_t behavior) = 0;
    // Mouse events that reach the window (see `WindowMouseEvent`), on the main run loop. A window
    // without a handler that takes the mouse still swallows the event. Pointer moves go to the
    // window under the pointer; the window the pointer has just left gets one more, outside it.
    // Left-button drags and the button's release go to the window the button went down in.
    virtual void setMouseHandler(WindowNumber window, WindowMouseHandler handler) = 0;
    // The shape the pointer takes while it is over the window, until the window says another; a
    // window that never said one shows the arrow.
    virtual void setPointerStyle(WindowNumber window, PointerStyle style) = 0;

    // The display a window is on: the one holding most of its frame (none when off every display).
    virtual std::optional<std::uint32_t> displayOf(WindowNumber window) const = 0;
    // Pixels per point of the window's display (1 when it is on none).
    virtual double backingScale(WindowNumber window) const = 0;

    // Any process's window; none when there is no such window.
    virtual std::optional<WindowState> window(WindowNumber window) const = 0;
    // The topmost on-screen window at a global point, of any process; windows that ignore the
    // mouse still count (the question is what is drawn there).
    virtual std::optional<WindowNumber> windowNumberAt(Point global) const = 0;
    // The topmost on-screen window at a global point that takes mouse events: where a click goes.
    virtual std::optional<WindowNumber> mouseTargetAt(Point global) const = 0;

    // Key and main windows. A window becomes key when asked, and a titled window also when
    // clicked (a borderless window or panel only when asked, so covers and catchers never take
    // the keyboard). An activating window that becomes key
    // becomes main too; a non-activating panel becomes key and leaves the main window as it is.
    // The key window gets the keyboard. A key window that is ordered out, miniaturised or closed
    // stops being key (and main).
    virtual void makeKey(WindowNumber window) = 0;
    virtual std::optional<WindowNumber> keyWindow() const = 0;
    // The window of the program whose event the program is handling right now (a click or a key
    // delivered to it, while the local monitors and the window see it); none between events.
    virtual std::optional<WindowNumber> currentEventWindow() const { return std::nullopt; }
    virtual std::optional<WindowNumber> mainWindow() const = 0;
    // Off screen into the Dock; ordering it front brings it back.
    virtual void miniaturize(WindowNumber window) = 0;
    virtual bool isMiniaturized(WindowNumber window) const = 0;
    // Whether no part of a window that is on screen (or miniaturised) can be seen: miniaturised,
    // on another Space or under Mission Control, off every display, or wholly under opaque windows
    // in front of it. A window ordered out is not occluded: it shows as soon as it is ordered in.
    // A change for one of the program's windows is posted to the program's own centre as
    // "NSWindowDidChangeOcclusionStateNotification", its object the window's number, so a window
    // nobody can see stops drawing until it shows again.
    virtual bool isOccluded(WindowNumber window) const {
        (void)window;
        return false;
    }
    virtual void setKeyHandler(WindowNumber window, WindowKeyHandler handler) = 0;
    // Key and main changes, a move to another display (by a frame change) and miniaturising.
    virtual void setNoticeHandler(WindowNumber window, WindowNoticeHandler handler) = 0;
};

} // namespace trelis
