#pragma once

// The tooltip of a host's views (`View::help`): once the pointer has rested on a view with help
// text for the hover delay (on the runtime's clock, so virtual time plays it), a small window
// under the view shows the text, readable through Accessibility; it goes when the pointer leaves
// the view, a button goes down, or the host goes. Main thread only.

#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "platform/Executor.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace trelis {

class ViewHost;

class ViewTooltip {
public:
    static constexpr Duration hoverDelay = std::chrono::seconds(1);

    explicit ViewTooltip(const DesktopServices& services);
    ~ViewTooltip();
    ViewTooltip(const ViewTooltip&) = delete;
    ViewTooltip& operator=(const ViewTooltip&) = delete;

    // The pointer now rests on a view with this help text, whose frame is `anchor` (screen
    // points); none: on no such view.
    void hover(std::optional<std::string> text, Rect anchor);
    void dismiss();
    std::optional<WindowNumber> window() const;

private:
    void show();

    DesktopServices services;
    std::optional<std::string> text;
    Rect anchor;
    std::optional<TimerID> timer;
    std::unique_ptr<ViewHost> shown;
    std::shared_ptr<ViewTooltip*> self;
};

} // namespace trelis
