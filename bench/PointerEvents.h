#pragma once

// A person's pointer on the simulated desktop: an event of the mouse at a global point (y down
// from the top of the main display), posted where the hardware's events enter.

#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"

namespace trelis {

inline void postPointer(SimDesktop& desktop, EventType type, Point at) {
    InputEvent event;
    event.type = type;
    event.location = at;
    if (type != EventType::mouseMoved) event.clickCount = 1;
    desktop.events().post(TapLocation::hid, EventSource{}, event);
}

} // namespace trelis
