// The Apply button's count on the simulated desktop: the pending line explains the count and is
// logged once per change; a count that drops to 0 while edits wait is held for 0.3 s, and the
// timer redraws the button when the hold ends.

#include "app/layout/RestingBarFixture.h"

#include "Trelis/apply/ApplyPass.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class ApplyButtonCountTest : public RestingBarFixture {
protected:
    void SetUp() override {
        RestingBarFixture::SetUp();
        barKeys = barOrder();
    }

    // The Visible keys of the bar, left to right, with `moved` put right before `anchor`.
    std::vector<ItemID> visibleWith(const ItemID& moved, const ItemID& anchor) const {
        std::vector<ItemID> visible;
        for (const auto& key : barKeys)
            if (key.bundleID() && key.bundleID()->starts_with("com.example.")) visible.push_back(key);
        if (moved == anchor) return visible;
        std::erase(visible, moved);
        visible.insert(std::ranges::find(visible, anchor), moved);
        return visible;
    }
    // A pending drawing of the Visible section, without reading the bar again.
    void draw(std::vector<ItemID> visible) {
        hub->settings.modify([&](SettingsStore& s) {
            s.sectionModel.order[Section::visible] = visible;
            s.orderEdits.order[Section::visible] = visible;
        });
    }
    int shown() { return hub->updateApplyButtonCount(MonotonicClock::now()); }

    std::vector<ItemID> barKeys;
    const ItemID boxwell = ItemID::bundle("com.example.boxwell");
    const ItemID tunnelo = ItemID::bundle("com.example.tunnelo");
};

TEST_F(ApplyButtonCountTest, ThePendingLineNamesEachMoveAndIsLoggedOncePerChange) {
    draw(visibleWith(boxwell, tunnelo));
    clearLog();
    EXPECT_EQ(hub->pendingCount(), 1);
    EXPECT_EQ(hub->pendingCount(), 1);
    EXPECT_EQ(countLogged("apply: pending "), 1);
    const auto all = lines();
    auto line = std::ranges::find_if(all, [](const std::string& l) { return l.starts_with("apply: pending "); });
    ASSERT_NE(line, all.end());
    EXPECT_TRUE(line->starts_with("apply: pending 1 move(s) + 0 trapped + 0 concealed = 1 — bundle:com.example.boxwell after="))
        << *line;
    EXPECT_NE(line->find(" before=bundle:com.example.tunnelo"), std::string::npos) << *line;
    EXPECT_TRUE(line->ends_with(" | trapped= concealed=")) << *line;

    draw(visibleWith(boxwell, boxwell));  // the drawing the bar already shows
    EXPECT_EQ(hub->pendingCount(), 0);
    EXPECT_EQ(countLogged("apply: pending "), 2);
    EXPECT_TRUE(logged("apply: pending 0 move(s) + 0 trapped + 0 concealed = 0 —  | trapped= concealed="));
}

TEST_F(ApplyButtonCountTest, ACountThatDropsToZeroWhileEditsWaitIsHeldForAMoment) {
    draw(visibleWith(boxwell, tunnelo));
    EXPECT_EQ(shown(), 1);

    // The drawing now matches the bar while the edit still waits: the button keeps its number.
    clearLog();
    draw(visibleWith(boxwell, boxwell));
    const int tick = hub->applyCountTick.get();
    EXPECT_EQ(shown(), 1);
    EXPECT_TRUE(logged("apply: button holds (1) over a count of 0"));
    time.runFor(250ms);
    EXPECT_EQ(hub->applyCountTick.get(), tick);
    time.runFor(100ms);
    EXPECT_EQ(hub->applyCountTick.get(), tick + 1);  // the timer redrew the button
    EXPECT_TRUE(logged("apply: button hold over — shows Apply"));
    EXPECT_EQ(shown(), 0);

    // A number during a hold shows at once and the timer is called off.
    draw(visibleWith(boxwell, tunnelo));
    EXPECT_EQ(shown(), 1);
    draw(visibleWith(boxwell, boxwell));
    EXPECT_EQ(shown(), 1);
    draw(visibleWith(boxwell, tunnelo));
    EXPECT_EQ(shown(), 1);
    const int after = hub->applyCountTick.get();
    time.runFor(1s);
    EXPECT_EQ(hub->applyCountTick.get(), after);

    // Nothing pending: 0 at once, no hold; after a reset a 0 shows at once too.
    draw(visibleWith(boxwell, boxwell));
    hub->settings.modify([](SettingsStore& s) { s.orderEdits = OrderEdits{}; });
    clearLog();
    EXPECT_EQ(shown(), 0);
    EXPECT_FALSE(loggedPrefix("apply: button holds"));
    draw(visibleWith(boxwell, tunnelo));
    EXPECT_EQ(shown(), 1);
    hub->resetApplyCount();
    draw(visibleWith(boxwell, boxwell));
    EXPECT_EQ(shown(), 0);
    EXPECT_FALSE(loggedPrefix("apply: button holds"));
}

} // namespace
} // namespace trelis::test
