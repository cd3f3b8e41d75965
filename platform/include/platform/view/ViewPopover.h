#pragma once

// A popover: a panel of the window server next to a view of another window, on the side of that
// view its arrow edge names (below it for `bottom`), centred along that side: a rounded body
// around the content (which brings its own inset) and an arrow whose tip touches the view. Shown
// at a view, it takes that window's environment (fonts, appearance, accent, reduce motion). A click anywhere outside the popover (other windows of the program, the bar,
// other applications) closes it, unless that dismissal is switched off; then only its owner
// closes it. Escape closes it too, unless something inside takes the key (a focused control, a
// cancel button, a monitor such as a recording shortcut recorder). Its content is an ordinary view host, readable through Accessibility and operated
// through the pointer. `onClose` runs once per showing, on whichever close. Main thread only.

#include "platform/DesktopServices.h"
#include "platform/EventMonitors.h"
#include "platform/view/ViewAnimation.h"
#include "platform/view/ViewHost.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trelis {

struct PopoverOptions {
    ViewEdge arrowEdge = ViewEdge::bottom;
    bool closesOnOutsideClick = true;
};

class ViewPopover {
public:
    // Room the arrow takes between the view and the popover's body.
    static constexpr double arrowLength = 10;

    ViewPopover(const DesktopServices& services, View content, PopoverOptions options = {});
    ~ViewPopover();
    ViewPopover(const ViewPopover&) = delete;
    ViewPopover& operator=(const ViewPopover&) = delete;

    // Anchored to the view of `host` whose accessibility identifier is `anchor` (the whole
    // content when no view has it). Showing it again moves it to the new anchor.
    void show(const ViewHost& host, const std::string& anchor);
    // Anchored to a rectangle in screen points.
    void show(Rect anchor);
    void close();

    bool isShown() const { return host != nullptr; }
    std::optional<WindowNumber> window() const;
    // The frame the popover stands in (screen points); empty when it is closed.
    Rect frame() const;
    void setContent(View content);
    // While held, a click outside does not close a popover that otherwise closes on one.
    void holdAgainstOutsideClicks(bool hold) { holdsAgainstOutsideClicks = hold; }

    std::function<void()> onClose;

private:
    void outsideClick(const InputEvent& event);

    DesktopServices services;
    View content;
    PopoverOptions options;
    ViewEnvironment environment;  // the presenting window's
    std::unique_ptr<ViewHost> host;
    std::unique_ptr<EventMonitor> globalClicks, localClicks;
    std::shared_ptr<ViewPopover*> self;
    bool holdsAgainstOutsideClicks = false;
};

} // namespace trelis
