#pragma once

// One display of the simulated desktop on virtual time, and the user's pointer and buttons, for
// the tests of the bar's event taps.

#include "platform/EventSystem.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"

#include <gtest/gtest.h>

namespace trelis::test {

class TapFixture : public ::testing::Test {
protected:
    TapFixture() : desktop(runtimeTimeSource()) { desktop.addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2}); }

    void post(EventType type, Point at) {
        InputEvent event;
        event.type = type;
        event.location = at;
        desktop.events().userEvent(event);
    }
    int swallowed() { return static_cast<int>(desktop.events().swallowed().size()); }

    VirtualTime time;
    SimDesktop desktop;
};

} // namespace trelis::test
