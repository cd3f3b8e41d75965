#pragma once

// The ghost overlay on a simulated desktop on virtual time: one 1512 × 982 display at 2× with a
// 24 pt bar, the overlay's services installed from the desktop, and the lines it writes.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "platform/VirtualTime.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCaptures.h"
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

class GhostDesktop : public ::testing::Test {
protected:
    GhostDesktop() : desktop(std::make_unique<SimDesktop>(runtimeTimeSource())) {
        desktop->addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
        const auto services = desktop->services();
        GhostServices ghost;
        ghost.displays = services.displays;
        ghost.windows = services.windows;
        ghost.windowServer = services.windowServer;
        ghost.captures = services.captures;
        ghost.accessibility = services.accessibility;
        ghost.workspace = services.workspace;
        ghost.defaultCenter = services.defaultCenter;
        ghost.backdrop = services.backdrop;
        ghost.ownPID = desktop->ownPID();
        ghost.log = [this](std::string_view line) {
            std::lock_guard guard(lock);
            logLines.emplace_back(line);
        };
        ConcealGhostOverlay::install(std::move(ghost));
    }
    ~GhostDesktop() override {
        // Pending safety checks and twin steps hold ghosts: let them all come due before the
        // desktop whose windows the ghosts own goes away.
        ConcealGhostOverlay::GhostSet{ConcealGhostOverlay::liveOverlays()}.finish();
        desktop->captures().releaseStuckStops();
        time.runFor(std::chrono::seconds(61));
        ConcealGhostOverlay::install({});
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
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
    }

    // Every line so far, one a line: the context of a failed expectation.
    std::string dump() const {
        std::string text;
        for (const auto& line : lines()) text += line + "\n";
        return text;
    }
    int countEnding(const std::string& suffix) const {
        auto all = lines();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& l) {
            return l.starts_with("ghost: display ") && l.ends_with(suffix);
        }));
    }

    // A picture of a stretch of the bar, as the transition coordinator takes them.
    std::vector<ConcealGhostOverlay::BarSnapshot> captureZone(double minX, double maxX) {
        ConcealGhostOverlay::CaptureRequest request;
        request.zone = Rect::make(minX, 0, maxX - minX, 24);
        auto shots = time.runTask(ConcealGhostOverlay::captureBar(request), std::chrono::seconds(10));
        return shots.value_or(std::vector<ConcealGhostOverlay::BarSnapshot>{});
    }
    ConcealGhostOverlay::BarSnapshot plainSnapshot(double x, double width) {
        Bitmap picture = Bitmap::clear(static_cast<int>(width * 2), 48);
        for (std::size_t i = 0; i < picture.bytes.size(); i += 4) picture.bytes[i + 3] = 255;
        return {std::make_shared<const Bitmap>(std::move(picture)), Rect::make(x, 958, width, 24), WallClock::now()};
    }
    std::optional<SimWindowServer::Sample> sample(WindowNumber number) const {
        return desktop->windowServer().sample(number);
    }
    std::optional<std::size_t> stackIndex(WindowNumber number) const {
        auto s = sample(number);
        return s ? s->stackIndex : std::nullopt;
    }

    VirtualTime time;
    std::unique_ptr<SimDesktop> desktop;

private:
    mutable std::mutex lock;
    std::vector<std::string> logLines;
};

} // namespace trelis::test
