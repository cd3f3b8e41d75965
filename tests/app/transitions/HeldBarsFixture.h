#pragma once

// The application on two displays: the first (1512 × 982 at 2×) as the app fixture makes it, and
// a second, 1920 × 1080 at 1×, to its right. Two applications' icons are filed under Hidden. The
// second display collapses; the first does too unless a test makes it show all.

#include "app/support/AppFixture.h"

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/press/DisplayUUID.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "sim/SimWindowServer.h"

#include <algorithm>
#include <string>

namespace trelis::test {

class HeldBarsFixture : public AppFixture {
protected:
    using Overlay = ConcealGhostOverlay;

    HeldBarsFixture() {
        desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
        buildRealisticBar();
        storeAssignments({{"com.example.tunewisp", Section::hidden}, {"com.example.skyglass", Section::hidden}});
    }
    ~HeldBarsFixture() override {
        // The hub goes first, so that nothing lays a new cover; then every ghost goes and its
        // timers run out while this test's time and desktop still exist.
        if (hub) {
            time.runTask(hub->engine->stop(), std::chrono::minutes(1));
            time.runFor(std::chrono::seconds(5));
            dropHub();
            time.runUntilIdle();
        }
        Overlay::GhostSet{Overlay::liveOverlays()}.finish();
        time.runFor(std::chrono::seconds(61));
    }

    TransitionCoordinator& coordinator() { return hub->transitions(); }

    void showAllOn(std::uint32_t display) {
        auto key = DisplayUUID::displayUUID(hub->environment().desktop, display);
        ASSERT_TRUE(key.has_value());
        hub->settings.modify([&](SettingsStore& s) { s.displayOverrides[*key] = DisplayBehavior::alwaysShowAll; });
    }

    // A bar reveal on the first display that holds the others.
    void revealHoldingOthers() { hub->revealDecision = RevealDecision{1, std::nullopt, RevealTarget::menuBar, false, true}; }

    // Where the concealed strip was last seen: the 150 pt left of the chevron on the first display's bar.
    void seeConcealedStrip() {
        ASSERT_TRUE(hub->snapshot.get().has_value());
        for (const auto& item : hub->snapshot.get()->items)
            if (item.frame && item.id.rawValue().ends_with("::Trelis.StatusItem") && item.frame->maxX() <= 1512) {
                coordinator().setLastConcealedStripRect(Rect::make(item.frame->minX() - 160, 0, 150, 24));
                return;
            }
        FAIL() << "no chevron on the first display's bar";
    }

    // The ids of a display's held cover, as the log writes them; empty when none is up.
    std::string heldIDs(std::uint32_t display) {
        auto found = coordinator().heldBars.held.find(display);
        return found == coordinator().heldBars.held.end() ? std::string() : found->second.idList();
    }
    bool heldLive(std::uint32_t display) { return coordinator().liveHeldDisplays().contains(display); }

    int loggedExactly(const std::string& line) const {
        auto all = lines();
        return static_cast<int>(std::ranges::count(all, line));
    }
};

} // namespace trelis::test
