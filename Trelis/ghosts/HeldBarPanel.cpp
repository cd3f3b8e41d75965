#include "Trelis/ghosts/HeldBarPanel.h"

#include <utility>

namespace trelis {

HeldBarPanel::HeldBarPanel(WindowServer* server, const WindowSpec& spec, std::function<Fallbacks()> fallbacks)
    : window(server, spec), fallbacks(std::move(fallbacks)), self(std::make_shared<HeldBarPanel*>(this)) {
    if (!window) return;
    server->setMouseHandler(window.id(), [weak = std::weak_ptr<HeldBarPanel*>(self)](const WindowMouseEvent& event) {
        if (auto panel = weak.lock()) (*panel)->sendEvent(event);
    });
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
    case EventType::leftMouseUp:
    case EventType::rightMouseUp:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
        // Dropped, so the real bar never sees half a click.
        return;
    default:
        // Moves, drags, the scroll wheel and keys: a panel has nothing of its own to do with them.
        return;
    }
}

} // namespace trelis
