#pragma once

// The one way reveal control makes its session event taps: head-inserted at the session point, with
// a callback that hands events back unchanged once its owner is gone (`alive` turned false).

#include "platform/EventSystem.h"

#include <functional>
#include <memory>

namespace trelis {

inline std::unique_ptr<EventTap> makeSessionTap(EventSystem* events, EventMask mask, bool listenOnly,
                                                std::shared_ptr<bool> alive, std::function<std::optional<InputEvent>(const InputEvent&)> handle) {
    if (!events) return nullptr;
    return events->createTap(TapLocation::session, mask, listenOnly,
                             [alive = std::move(alive), handle = std::move(handle)](const InputEvent& event) {
                                 return *alive ? handle(event) : std::optional<InputEvent>(event);
                             });
}

} // namespace trelis
