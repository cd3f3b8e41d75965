#pragma once

// Captures of the bar on a simulated desktop on virtual time: one 400 × 300 display at 2×, the
// overlay's facilities and the count of open captures installed from it, a temporary home, every
// log line kept.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/ghosts/OpenCaptures.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimCaptures.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace trelis::test {

class CaptureDesktop : public ::testing::Test {
protected:
    CaptureDesktop() : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 400, 300), 24, 2});
        ConcealGhostOverlay::Services services;
        services.desktop = desktop.services();
        services.ownPID = desktop.ownPID();
        services.log = [this](std::string_view line) {
            std::lock_guard guard(lock);
            logLines.emplace_back(line);
        };
        ConcealGhostOverlay::install(std::move(services));
        installCaptures();
    }
    ~CaptureDesktop() override {
        // Every stop and time-out ends while this test's time still runs, so the last holder of
        // the count lets go of it, and of its capture queue, here and not while time is torn down.
        desktop.captures().releaseStuckStops();
        time.runFor(std::chrono::seconds(2));
        ConcealGhostOverlay::installCaptures({});
        ConcealGhostOverlay::install({});
        open.reset();
    }

    // A fresh count of open captures, with the neighbours' hooks given.
    void installCaptures(ConcealGhostOverlay::CaptureServices captures = {}) {
        open = std::make_shared<OpenCaptures>();
        captures.openCaptures = open;
        ConcealGhostOverlay::installCaptures(std::move(captures));
    }

    std::vector<std::string> lines() {
        std::lock_guard guard(lock);
        return logLines;
    }
    void clearLog() {
        std::lock_guard guard(lock);
        logLines.clear();
    }
    bool logged(const std::string& line) {
        auto all = lines();
        return std::ranges::find(all, line) != all.end();
    }
    int countLogged(const std::string& prefix) {
        auto all = lines();
        return static_cast<int>(std::ranges::count_if(all, [&](const std::string& line) { return line.starts_with(prefix); }));
    }

    // The program's defaults domain under the temporary home, given to the overlay.
    std::shared_ptr<UserDefaults> useDefaults() {
        ConcealGhostOverlay::services.defaults = UserDefaults::domain("app.example.ghostcap");
        return ConcealGhostOverlay::services.defaults;
    }

    TempHome home;
    VirtualTime time;
    SimDesktop desktop;
    std::shared_ptr<OpenCaptures> open;
    std::mutex lock;
    std::vector<std::string> logLines;
};

} // namespace trelis::test
