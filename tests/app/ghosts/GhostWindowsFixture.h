#pragma once

// Ghost windows on a simulated desktop on virtual time: one 1512 × 982 display at 2× with a 24 pt
// bar, the overlay's facilities installed from the desktop, and the lines it writes. Class-level
// state lives on between tests in one process: tests read ids and counts relative to where they
// start, and the fixture finishes every ghost and clears every hook it may have set.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "platform/VirtualTime.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace trelis::test {

class GhostWindowsFixture : public ::testing::Test {
protected:
    using Overlay = ConcealGhostOverlay;

    GhostWindowsFixture() : desktop(std::make_unique<SimDesktop>(runtimeTimeSource())) {
        desktop->addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
        Overlay::Services services;
        services.desktop = desktop->services();
        services.ownPID = desktop->ownPID();
        services.log = [this](std::string_view line) {
            std::lock_guard guard(lock);
            logLines.emplace_back(line);
        };
        Overlay::install(std::move(services));
        firstID = Overlay::idCounter + 1;
        stripsBefore = Overlay::openStripCount;
    }
    ~GhostWindowsFixture() override {
        // Fades under way hold their ghosts until they end: let them, and the checks, come due
        // before the desktop that holds the ghosts' windows goes.
        Overlay::GhostSet{Overlay::liveOverlays()}.finish();
        time.runFor(std::chrono::seconds(61));
        Overlay::onCoverUp = nullptr;
        Overlay::onHeldBarClick = nullptr;
        Overlay::onHeldBarRightClick = nullptr;
        Overlay::itemFrames = nullptr;
        Overlay::refreshBar = nullptr;
        Overlay::coversPassClicks = false;
        Overlay::install({});
        time.runUntilIdle();
    }

    std::vector<std::string> lines() const {
        std::lock_guard guard(lock);
        return logLines;
    }
    bool logged(const std::string& line) const {
        auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    int countPrefix(const std::string& prefix) const {
        auto all = lines();
        return static_cast<int>(
            std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
    }
    // "#<n>" for the n-th ghost this test made, counting from 0.
    std::string tag(int nth) const { return "#" + std::to_string(firstID + nth); }
    int strips() const { return Overlay::openStripCount - stripsBefore; }

    // An opaque picture of a stretch of the bar at 2×, at the bar's height.
    Overlay::BarSnapshot snapshot(double x, double width) const {
        Bitmap picture = Bitmap::clear(static_cast<int>(width * 2), 48);
        for (std::size_t i = 0; i < picture.bytes.size(); i += 4) picture.bytes[i + 3] = 255;
        return {std::make_shared<const Bitmap>(std::move(picture)), Rect::make(x, 958, width, 24), WallClock::now()};
    }
    std::shared_ptr<Overlay> one(double x, double width, bool heldBar, double safety = 60, bool startsHidden = false) {
        auto set = Overlay::coverUnder({snapshot(x, width)}, startsHidden, heldBar, safety);
        return set ? set->overlays.front() : nullptr;
    }

    SimWindowServer& server() { return desktop->windowServer(); }
    std::optional<std::size_t> stackIndex(WindowNumber number) const {
        auto s = desktop->windowServer().sample(number);
        return s ? s->stackIndex : std::nullopt;
    }
    std::optional<WindowState> state(WindowNumber number) const { return desktop->windowServer().window(number); }

    VirtualTime time;
    std::unique_ptr<SimDesktop> desktop;
    int firstID = 0;
    int stripsBefore = 0;

private:
    mutable std::mutex lock;
    std::vector<std::string> logLines;
};

} // namespace trelis::test
