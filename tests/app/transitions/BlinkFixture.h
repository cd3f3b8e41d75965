#pragma once

// The application on the realistic simulated bar (Meetvia and Crateship filed under Hidden),
// started and at rest, with its transition coordinator at hand: blink covers raised and their
// log lines, on virtual time.

#include "app/support/AppFixture.h"

#include "Trelis/transitions/TransitionCoordinator.h"
#include "platform/Backdrop.h"
#include "sim/SimCaptures.h"

#include <chrono>
#include <cmath>
#include <string>

namespace trelis::test {

class BlinkFixture : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        storeAssignments({{"com.example.meetvia", Section::hidden}, {"com.example.crateship", Section::hidden}});
    }

    // Every ghost's own safety end falls due before the desktop goes (the longest cover here is
    // the quiet apply's, 25 s).
    void TearDown() override {
        if (hub) time.runFor(std::chrono::seconds(40));
    }

    void start() {
        startHub();
        // Past the launch's precapture and the 2.5 s its capture keeps the indicator lit.
        time.runFor(std::chrono::seconds(8));
    }

    TransitionCoordinator& coordinator() { return hub->transitions(); }

    std::shared_ptr<BlinkCover> raise(const std::string& tag, double timeout) {
        auto raised = time.runTask(coordinator().raiseBlinkCover(tag, timeout), std::chrono::seconds(30));
        return raised ? *raised : nullptr;
    }

    // The zone the covers span; every test here runs on a bar that has one.
    TransitionCoordinator::StripZone zone() {
        auto found = coordinator().revealedStripZone();
        EXPECT_TRUE(found.has_value());
        return found.value_or(TransitionCoordinator::StripZone{});
    }

    // A picture of the bar over `minX` to `maxX` (bar points; the capture reaches 6 pt beyond each
    // end), as the precapture keeps it.
    std::vector<ConcealGhostOverlay::BarSnapshot> barPicture(double minX, double maxX) {
        const auto row = zone().row;
        auto taken = time.runTask(ConcealGhostOverlay::captureBar({.zone = Rect::make(minX, row.minY(), maxX - minX, row.height())}),
                                  std::chrono::seconds(10));
        return taken.value_or(std::vector<ConcealGhostOverlay::BarSnapshot>{});
    }

    // No idle picture, parked or kept: the next cover is captured.
    void forgetIdlePicture() {
        auto& c = coordinator();
        c.revealCover.revealCoverSnapshot.clear();
        c.precapture.parkedCover.reset();
    }

    // Keeps `pictures` as the idle picture, recorded with the backdrop and own items of now, as
    // the precapture would.
    void keepIdlePicture(std::vector<ConcealGhostOverlay::BarSnapshot> pictures) {
        auto& c = coordinator();
        auto signature = ConcealGhostOverlay::windowsOverBar(c.changingBarRect(), std::nullopt, false);
        const auto backdrop = ConcealGhostOverlay::backdropSignature();
        signature.insert(signature.end(), backdrop.begin(), backdrop.end());
        c.revealCover.revealCoverSnapshot = std::move(pictures);
        c.revealCover.revealCoverBackdrop = std::move(signature);
        c.revealCover.revealCoverOwnBar.clear();
        c.precapture.parkedCover.reset();
    }

    // The last line that starts with `prefix`, or an empty text.
    std::string lastLine(const std::string& prefix) const {
        std::string found;
        for (const auto& line : lines())
            if (line.starts_with(prefix)) found = line;
        return found;
    }

    static std::string whole(double points) { return std::to_string(static_cast<long long>(std::trunc(points))); }
};

} // namespace trelis::test
