#pragma once

// A fixture for tests of the program's own windows: the simulated desktop with one 800 × 600
// display, virtual time, and a driver that reads and operates the windows through Accessibility
// and the event pipeline.

#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/view/ViewHost.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "support/SimDrawingCheck.h"
#include "support/UnknownSymbols.h"
#include "support/ViewDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

namespace trelis::test {

class ViewWindowTest : public ::testing::Test {
protected:
    // Windows open at `frame` (screen points, y up).
    explicit ViewWindowTest(Rect frame)
        : desktop(runtimeTimeSource()),
          driver(desktop.accessibility(), desktop.events(), time, desktop.ownPID(),
                 [this](WindowNumber window) { return SimCompositor::composeWindow(desktop, window); }),
          windowFrame(frame) {
        desktop.addDisplay({1, Rect::make(0, 0, 800, 600), 24, 1});
        driver.checkDrawings(drawingCheckOf(desktop));
        driver.afterEachStep = [this] { expectEverySymbolDrawn(desktop.imagery()); };
    }
    ~ViewWindowTest() override { expectEverySymbolDrawn(desktop.imagery()); }

    std::unique_ptr<ViewHost> open(View root, ViewEnvironment environment = {}, bool opaque = true) {
        WindowSpec spec;
        spec.frame = windowFrame;
        spec.title = "Sample";
        spec.opaque = opaque;
        auto host = std::make_unique<ViewHost>(desktop.services(), spec, std::move(root), environment);
        host->show();
        time.runUntilIdle();
        return host;
    }

    FoundView element(std::string_view role, std::string_view label) {
        auto found = driver.find(role, label);
        EXPECT_TRUE(found) << role << " " << label;
        return found.value_or(FoundView{});
    }

    VirtualTime time;
    SimDesktop desktop;
    ViewDriver driver;
    Rect windowFrame;
};

} // namespace trelis::test
