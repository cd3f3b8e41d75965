#pragma once

// The click catcher directly above a held bar: it takes the clicks meant for the covered bar, so
// that no half of a click ever reaches the real bar underneath. Live mode routes them through
// `clickHook`; without one a left mouse-down goes to the held-bar click handler and a right one to
// the right-click handler. Main thread only.

#include "Trelis/ghosts/OwnedWindow.h"
#include "base/Geometry.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace trelis {

class HeldBarPanel {
public:
    // The handlers a catcher without `clickHook` falls back to, as they stand when a click comes.
    struct Fallbacks {
        std::function<void(std::optional<std::uint32_t>, std::int64_t)> leftClick;
        std::function<void(Point)> rightClick;
    };

    HeldBarPanel(WindowServer* server, const WindowSpec& spec, std::function<Fallbacks()> fallbacks);
    HeldBarPanel(const HeldBarPanel&) = delete;
    HeldBarPanel& operator=(const HeldBarPanel&) = delete;

    // Called with the screen point and the event of each mouse-down; none when made.
    std::function<void(Point, const WindowMouseEvent&)> clickHook;

    WindowNumber id() const { return window.id(); }
    void sendEvent(const WindowMouseEvent& event);

private:
    OwnedWindow window;
    std::function<Fallbacks()> fallbacks;
    // The window server hands events over on a later turn; the handler reaches the panel through
    // this only while the panel lives.
    std::shared_ptr<HeldBarPanel*> self;
};

} // namespace trelis
