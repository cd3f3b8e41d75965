#pragma once

// The simulated desktop's window server: one stack of every process's windows, by level and, within
// a level, front to back, with the system's own windows in it: per display the menu bar window
// (owner "Window Server", title "Menubar", main-menu level, the bar's height at the display's top;
// it carries the status items and application menus, clear elsewhere) and, while the agent shows
// it, the agent's full-width hidden bar (level 25). The system windows sit at the back of their
// level, so another window at that level always shows over them.
//
// The program opens its windows through `WindowServer` (as the desktop's own process); tests open
// other applications' menus and windows with `open` and move them with the same calls. The window
// list reads this stack; tests can make it unreadable, drop a field of an entry, and count reads.
//
// Mission Control (`setMissionControl`) takes every window that is not stationary off screen (still
// ordered in, so "visible" to its owner, but neither drawn nor listed as on screen) and lays the
// window manager's shield over each display. A mouse-down or -up goes to the topmost drawn window
// at the point that takes the mouse: an ordinary window swallows it (its handler, if any, gets it on
// the main run loop); the bar windows pass it on to the agent. Every change of a window is written
// into a timeline that tests read, and `sample` tells what a window shows at any moment, its
// layers' animations included.

#include "platform/EventSystem.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace trelis {

class SimDesktop;

enum class WindowField { number, layer, ownerPID, ownerName, name, alpha, bounds };

class SimWindowServer final : public WindowServer, public WindowList {
public:
    // Held by the desktop, which outlives it.
    explicit SimWindowServer(const SimDesktop& desktop);
    SimWindowServer(const SimWindowServer&) = delete;
    SimWindowServer& operator=(const SimWindowServer&) = delete;

    // A window of process `pid`, ordered in front of its level unless `onScreen` is false.
    WindowNumber open(std::int32_t pid, const WindowSpec& spec, bool onScreen = true);
    // Every window of process `pid` closes (it quit, or a test ends its menus).
    void closeWindowsOf(std::int32_t pid);

    // The program's own windows (owner: the desktop's own process).
    WindowNumber create(const WindowSpec& spec) override;
    void orderFront(WindowNumber window) override;
    void orderAbove(WindowNumber window, WindowNumber relativeTo) override;
    void orderBelow(WindowNumber window, WindowNumber relativeTo) override;
    void orderOut(WindowNumber window) override;
    void close(WindowNumber window) override;
    void setFrame(WindowNumber window, Rect frame) override;
    void setLevel(WindowNumber window, int level) override;
    void setAlpha(WindowNumber window, double alpha) override;
    void setIgnoresMouseEvents(WindowNumber window, bool ignores) override;
    void setContent(WindowNumber window, std::shared_ptr<const Bitmap> content) override;
    void setBackgroundColour(WindowNumber window, std::optional<WindowColour> colour) override;
    void setBackdrops(WindowNumber window, std::vector<WindowBackdrop> backdrops) override;
    void setContentLayer(WindowNumber window, std::shared_ptr<trelis::Layer> layer) override;
    void setCollectionBehavior(WindowNumber window, std::uint32_t behavior) override;
    void setMouseHandler(WindowNumber window, WindowMouseHandler handler) override;
    void setPointerStyle(WindowNumber window, PointerStyle style) override;
    std::optional<std::uint32_t> displayOf(WindowNumber window) const override;
    double backingScale(WindowNumber window) const override;
    std::optional<WindowState> window(WindowNumber window) const override;
    std::optional<WindowNumber> windowNumberAt(Point global) const override;
    std::optional<WindowNumber> mouseTargetAt(Point global) const override;
    void makeKey(WindowNumber window) override;
    std::optional<WindowNumber> keyWindow() const override;
    std::optional<WindowNumber> currentEventWindow() const override;
    std::optional<WindowNumber> mainWindow() const override;
    void miniaturize(WindowNumber window) override;
    bool isMiniaturized(WindowNumber window) const override;
    bool isOccluded(WindowNumber window) const override;
    void setKeyHandler(WindowNumber window, WindowKeyHandler handler) override;
    void setNoticeHandler(WindowNumber window, WindowNoticeHandler handler) override;

    // The window list, front to back.
    std::optional<std::vector<WindowInfo>> onScreenWindows() const override;
    std::optional<WindowInfo> windowInfo(std::uint32_t number) const override;

    // Spaces: the user looks at one Space at a time (1 at the start). A window that joins all
    // Spaces is on every Space there has been; another joins the active Space when it is first
    // ordered in (and again whenever it asks to move to the active Space), comes back there when
    // ordered in again, and is neither drawn nor listed as on screen while another Space is active.
    // `SimDesktop::changeSpace` tells the workspace of a switch.
    bool isOnActiveSpace(WindowNumber window) const;
    void setActiveSpace(std::int64_t space);
    std::int64_t activeSpace() const;
    // The Spaces a window is on, ascending; empty while it is ordered out.
    std::vector<std::int64_t> spacesOf(WindowNumber window) const;

    // Mission Control shows (true) or ends.
    void setMissionControl(bool shown);
    bool missionControlShown() const;
    // Ordered in and not taken off screen by Mission Control.
    bool isDrawn(WindowNumber window) const;

    // A mouse event after the taps: true when a window took it (the bar and the agent do not see it).
    // Scroll-wheel events go to the window under the pointer. A button going down in one of the
    // program's windows meets the program's local monitors (`localMonitors`) first, on the main
    // run loop; they may swallow it.
    bool routeMouse(const InputEvent& event,
                    std::function<std::optional<InputEvent>(InputEvent)> localMonitors = {});
    // The owner of the window that took the last mouse event routeMouse handed to a window.
    std::optional<std::int32_t> lastMouseTargetOwner() const;
    // A pointer move: the window under the pointer that takes the mouse gets it, and so does the
    // window the pointer just left.
    void routeMove(const InputEvent& event);
    // A key event after the taps and hot keys: true when the program's key window takes it; the
    // program's local monitors (`localMonitors`) see it first, on the main run loop.
    bool routeKey(const InputEvent& event, std::function<std::optional<InputEvent>(InputEvent)> localMonitors);

    // One change of a window, as the timeline keeps it. Every entry carries the window's state
    // after the change; `stackIndex` is its place among drawn windows, front first.
    struct Change {
        enum class Kind {
            created,
            orderedIn,   // any ordering call that leaves it ordered in
            orderedOut,
            frame,
            alpha,
            level,
            ignoresMouse,
            contentLayer,
            offScreen,   // Mission Control took it off screen
            backOnScreen,
            closed,
        };
        double at = 0;  // the desktop's time
        WindowNumber window = 0;
        Kind kind = Kind::created;
        Rect frame;  // screen points
        double alpha = 1;
        int level = 0;
        bool ignoresMouse = false;
        std::optional<std::size_t> stackIndex;
        bool operator==(const Change&) const = default;
    };
    // Every change so far, in order; of one window when given.
    std::vector<Change> timeline(std::optional<WindowNumber> window = std::nullopt) const;
    void clearTimeline();

    // What a window shows at a moment (now when none is given), its layers' presentation values
    // as their animations stand: `opacity` is the window's alpha times the most opaque picture in
    // its layer tree (masks not counted); `masked` when a layer of the tree has a mask.
    struct Sample {
        bool orderedIn = false;
        bool drawn = false;
        Rect frame;
        double alpha = 1;
        double opacity = 1;
        bool masked = false;
        bool ignoresMouse = false;
        int level = 0;
        std::optional<std::size_t> stackIndex;
    };
    std::optional<Sample> sample(WindowNumber window, std::optional<double> at = std::nullopt) const;
    // The shape the pointer shows now: that of the window the last pointer move went to (the arrow
    // over no window of a process, or over one that never said a shape).
    PointerStyle pointerStyle() const;
    // Mouse events delivered to windows so far, in order.
    std::vector<std::pair<WindowNumber, WindowMouseEvent>> deliveredMouseEvents() const;

    // A titled window's frame: its title bar (28 pt; over the top of the content of a window whose
    // content takes the full size, above the content otherwise) with the close, miniaturise and
    // zoom buttons at its left, left to right. Global points; none for a window without a title.
    enum class TitleButton { close, miniaturize, zoom };
    static constexpr double titleBarHeight = 28;
    static std::optional<Rect> titleBar(const WindowSpec& spec, Rect bounds);
    static Rect titleButtonFrame(Rect titleBar, TitleButton button);
    // Whether the window's style lets the button act; a button it does not allow is drawn grey.
    static bool titleButtonEnabled(const WindowSpec& spec, TitleButton button);

    // One on-screen window as the compositor draws it.
    struct Layer {
        enum class Kind { ordinary, menuBar, hiddenBar, missionControl };
        Kind kind = Kind::ordinary;
        WindowState state;  // for system windows: their number, owner and level; frame unused
        Rect bounds;        // global points
        std::uint32_t displayID = 0;  // the display whose bar a menu bar window is
    };
    // Every on-screen window, front to back.
    std::vector<Layer> stack() const;
    std::optional<WindowNumber> barWindow(std::uint32_t displayID) const;

    // The agent's hidden bar over the main display's bar.
    void showHiddenBar(bool shown);
    // Failures of the window list.
    void setListReadable(bool readable);
    void omitField(WindowNumber window, WindowField field);
    void clearOmittedFields();
    int listReads() const;

private:
    // One on-screen window in the stack's order without a copy of its state: an ordinary window's
    // state where the server holds it, a system window's in `system` (reserved, so it stays put).
    struct Ranked {
        Layer::Kind kind = Layer::Kind::ordinary;
        const WindowState* state = nullptr;
        Rect bounds;
        std::uint32_t displayID = 0;
    };
    std::vector<Ranked> rankedLocked(std::vector<WindowState>& system) const;
    bool ownWindow(WindowNumber window) const;
    void setHandling(std::optional<WindowNumber> window);
    struct Entry {
        WindowState state;
        WindowMouseHandler mouseHandler;
        WindowKeyHandler keyHandler;
        WindowNoticeHandler noticeHandler;
        bool miniaturized = false;
        std::optional<std::int64_t> space;  // its Space, for a window that does not join them all
        PointerStyle pointer = PointerStyle::arrow;  // the shape the pointer takes over it
        bool toldOccluded = false;  // the occlusion last posted for it (the program's windows)
    };
    bool occludedLocked(WindowNumber window) const;
    // Posts the occlusion change of each of the program's windows whose occlusion differs from
    // what was last posted for it; after every change of the stack, a frame or an alpha.
    void tellOcclusionLocked();
    // Key and main status: `loseStatus` when the window leaves the screen.
    void makeKeyLocked(WindowNumber window);
    void loseStatusLocked(WindowNumber window);
    void notifyLocked(WindowNumber window, WindowNotice notice);
    void record(WindowNumber window, Change::Kind kind);
    bool drawnLocked(const WindowState& state) const;
    bool onActiveSpaceLocked(WindowNumber window) const;
    void joinSpace(Entry& entry);
    std::optional<std::size_t> stackIndexLocked(WindowNumber window) const;
    Rect globalBounds(const Rect& screenFrame) const;
    void insertFront(WindowNumber number);
    void orderBeside(WindowNumber window, WindowNumber relativeTo, bool above);
    void detach(WindowNumber number);
    WindowNumber systemNumber(std::uint32_t displayID) const;
    template <typename F> void change(WindowNumber window, F edit);

    const SimDesktop& desktop;
    mutable std::recursive_mutex lock;
    std::map<WindowNumber, Entry> windows;
    std::vector<WindowNumber> front;  // on-screen windows opened by processes, front to back
    mutable std::map<std::uint32_t, WindowNumber> barWindows;
    mutable WindowNumber nextNumber = 1;
    WindowNumber hiddenBarNumber = 0;
    bool hiddenBarShown = false;
    bool readable = true;
    std::map<WindowNumber, std::set<WindowField>> omitted;
    mutable int reads = 0;
    bool missionControl = false;
    std::int64_t currentSpace = 1;
    std::set<std::int64_t> spacesSeen{1};
    std::optional<std::int32_t> mouseTargetOwner;
    std::map<std::uint32_t, WindowNumber> shieldWindows;
    std::vector<Change> changes;
    std::vector<std::pair<WindowNumber, WindowMouseEvent>> delivered;
    std::optional<WindowNumber> pointerWindow;  // where the last move went
    std::optional<WindowNumber> capturingWindow;  // where the left button went down
    // The title-bar button the left button went down on; it acts when the button comes up on it.
    std::optional<std::pair<WindowNumber, TitleButton>> pressedTitleButton;
    std::optional<std::pair<WindowNumber, TitleButton>> titleButtonAtLocked(Point global) const;
    void pressTitleButtonLocked(WindowNumber window, TitleButton button);
    // A resizable titled window's edges the pointer grabs just outside them (left, right, bottom;
    // a corner both); the drag that moves them, from where the left button went down.
    struct EdgeDrag {
        WindowNumber window = 0;
        bool left = false, right = false, bottom = false;
        Point from;        // global points
        Rect startFrame;   // screen points
    };
    static constexpr double edgeGrip = 5;
    std::optional<EdgeDrag> edgeDrag;
    std::optional<EdgeDrag> edgeAtLocked(Point global) const;
    void dragEdgeLocked(Point global);
    std::optional<WindowNumber> key, main;
    std::optional<WindowNumber> handling;  // the window whose event the program is handling
};

} // namespace trelis
