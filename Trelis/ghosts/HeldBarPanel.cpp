#include "Trelis/ghosts/HeldBarPanel.h"

#include <memory>

namespace trelis {

HeldBarPanel::HeldBarPanel(WindowServer* server, const WindowSpec& spec, std::function<Fallbacks()> fallbacks)
    : window(server, spec), fallbacks(std::move(fallbacks)) {
    if (!window) return;
    // The window server holds the handler; it reaches the panel only while the panel lives, and
    // the panel's window closes with it.
    server->setMouseHandler(window.id(), [this](const WindowMouseEvent& event) { sendEvent(event); });
}

void HeldBarPanel::sendEvent(const WindowMouseEvent& event) {
    switch (event.type) {
    case EventType::leftMouseDown:
    case EventType::rightMouseDown: {
        const Point point = event.location;
        if (clickHook) {
            clickHook(point, event);
            return;
        }
        const auto handlers = fallbacks ? fallbacks() : Fallbacks{};
        if (event.type == EventType::leftMouseDown) {
            if (!handlers.leftClick) return;
            auto* server = window.windowServer();
            handlers.leftClick(server ? server->displayOf(window.id()) : std::nullopt, event.clickCount);
        } else if (handlers.rightClick) {
            handlers.rightClick(point);
        }
        return;
    }
    default:
        // Ups and other buttons are dropped, so the real bar never sees half a click; moves,
        // drags, the scroll wheel and keys have nothing to do on a picture of the bar.
        return;
    }
}

} // namespace trelis
