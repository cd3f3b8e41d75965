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

#include "platform/WindowList.h"
#include "platform/WindowServer.h"

#include <cstdint>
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
    std::optional<WindowState> window(WindowNumber window) const override;
    std::optional<WindowNumber> windowNumberAt(Point global) const override;
    std::optional<WindowNumber> mouseTargetAt(Point global) const override;

    // The window list, front to back.
    std::optional<std::vector<WindowInfo>> onScreenWindows() const override;

    // One on-screen window as the compositor draws it.
    struct Layer {
        enum class Kind { ordinary, menuBar, hiddenBar };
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
    struct Entry {
        WindowState state;
    };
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
};

} // namespace trelis
