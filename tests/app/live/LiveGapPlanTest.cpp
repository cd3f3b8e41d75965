// Gap plans beside Always Hidden strays: the planner's table of arrangements, and when a plan seen
// on the walks is steady enough to film; and where a position measured on one display stands on another.

#include "app/live/LiveModeFixture.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using Walked = LiveMirror::Walked;

// Put before a short name, this makes the id of one of the agent's icons. The planner judges by
// it: in the table an agent icon may stand 11 pt before a stray, while an ordinary one is refused
// at 5 pt.
const std::string agent = "status:com.apple.MenuBarAgent::";

// Takes both edges, as the table is written in edges, and turns them into the width that
// Rect::make wants.
Walked item(const std::string& id, double minX, double maxX) { return {ItemID(id), Rect::make(minX, 0, maxX - minX, 24)}; }

// In each expected plan the run goes from the first icon's left edge to the last stray's right
// edge, and every icon slides by the plan's width. That width is the run's end less the cut.
// Between ordinary icons the cut lies midway in the space: 144 and 148 give 146, and 172 - 146 =
// 26, so h1 goes from 100 to 126. After an agent icon it is 155 - 120 = 35.
TEST(LiveGapPlan, PlansTheSlidesOnlyForATightStretchFromTheHiddenEdge) {
    struct Case {
        const char* what;
        std::vector<Walked> walked;
        std::vector<std::string> strays;
        // No value means that the planner must refuse the arrangement.
        std::optional<GapPlan> expected;
    };
    const ItemID h1("com.example.h1"), h2("com.example.h2"), a("com.example.a");
    const std::vector<Case> cases = {
        {"two Hidden icons left of a stray",
         {item("com.example.h1", 100, 120), item("com.example.h2", 124, 144), item("com.example.s", 148, 172)},
         {"com.example.s"},
         GapPlan{{100, 172}, 26, {{h1, 100, 126, 20}, {h2, 124, 150, 20}}}},
        {"one icon, 4 pt before the stray",
         {item("com.example.a", 100, 120), item("com.example.s", 124, 148)},
         {"com.example.s"},
         GapPlan{{100, 148}, 26, {{a, 100, 126, 20}}}},
        {"5 pt between icon and stray", {item("com.example.a", 100, 120), item("com.example.s", 125, 149)}, {"com.example.s"},
         std::nullopt},
        {"an agent icon 11 pt before an ordinary stray: the cut is the agent's end",
         {item(agent + "a", 100, 120), item("com.example.s", 131, 155)},
         {"com.example.s"},
         GapPlan{{100, 155}, 35, {{ItemID(agent + "a"), 100, 135, 20}}}},
        {"an agent stray at the end with nothing right of it",
         {item("com.example.a", 100, 120), item(agent + "s", 124, 148)}, {agent + "s"}, std::nullopt},
        {"neighbours overlapping by 3 pt", {item("com.example.a", 100, 120), item("com.example.s", 117, 141)},
         {"com.example.s"}, std::nullopt},
        {"the first icon 2.5 pt off the edge", {item("com.example.a", 102.5, 120), item("com.example.s", 124, 148)},
         {"com.example.s"}, std::nullopt},
        {"a stray that ends within 4 pt of the edge", {item("com.example.s", 90, 104)}, {"com.example.s"}, std::nullopt},
        {"only strays: nothing slides", {item("com.example.s", 100, 124), item("com.example.t", 126, 150)},
         {"com.example.s", "com.example.t"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<ItemID> strays;
        for (const auto& s : c.strays) strays.emplace_back(s);
        // The Hidden edge is 100 for every case, so the x values in the table are to be read
        // against it.
        EXPECT_EQ(LiveMirror::planGap(c.walked, strays, 100), c.expected) << c.what;
    }
}

// A position measured on one display keeps its distance from the right edge on a side's display; one
// measured on no display at all stays where it is, whichever side it is placed on.
TEST(LiveSideAlignment, AFrameMovesByTheRightEdgesOfItsScreenAndASidesOrStaysWhenOnNoScreen) {
    // The widths differ on purpose: the left edges are 1512 pt apart but the right edges (1512 and
    // 3432) are 1920 apart, so aligning by the wrong edge would give another number.
    Screen first, second;
    first.frame = Rect::make(0, 0, 1512, 982);
    second.frame = Rect::make(1512, 0, 1920, 1080);
    const LiveMirror::Side onFirst(1, first, {}), onSecond(2, second, {});
    const std::vector<Screen> screens{first, second};
    struct Case {
        const char* what;
        // A reference, so the sides have to outlive the table.
        const LiveMirror::Side& side;
        Rect frame;
        double expected;
    };
    // For example, 1070 is 442 short of the first display's right edge, and 3432 - 442 = 2990,
    // which is 1070 + 1920.
    const Case cases[] = {
        {"on the first display, placed on the second", onSecond, Rect::make(1070, 0, 22, 24), 1070 + 1920},
        {"on the second display, placed on the first", onFirst, Rect::make(3000, 0, 22, 24), 3000 - 1920},
        {"on the second display, placed on its own", onSecond, Rect::make(3000, 0, 22, 24), 3000},
        {"right of every display, placed on the second", onSecond, Rect::make(3500, 0, 22, 24), 3500},
        {"right of every display, placed on the first", onFirst, Rect::make(3500, 0, 22, 24), 3500},
        {"its middle above every display", onSecond, Rect::make(1070, -30, 22, 24), 1070},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(each.side.alignedMinX(each.frame, screens), each.expected);
    }
}

TEST(LiveGapPlan, PlansMatchWithinHalfAPointAndMoveWhole) {
    const GapPlan plan{{100, 172}, 26, {{ItemID("com.example.h1"), 100, 126, 20}}};
    auto close = plan;
    close.icons[0].to += 0.4;
    EXPECT_TRUE(plan.matches(close));
    // Adds to the 0.4 already there, so the icon's end is now 0.6 off.
    close.icons[0].to += 0.2;
    EXPECT_FALSE(plan.matches(close));
    // The run and both ends of each icon's slide shift together; the width is a distance and
    // stays.
    const auto moved = plan.movedBy(3);
    EXPECT_EQ(moved.run, (GapPlan::Run{103, 175}));
    EXPECT_EQ(moved.width, 26);
    EXPECT_EQ(moved.icons[0].from, 103);
    EXPECT_EQ(moved.icons[0].to, 129);
    EXPECT_FALSE(plan.matches(moved));
    EXPECT_TRUE(plan.matches(moved.movedBy(-3)));
}

// Unlike planGap, which is called on the class, gapIsSteady needs the live mode of a started hub.
class LiveGapSteadiness : public LiveModeFixture {};

TEST_F(LiveGapSteadiness, APlanIsSteadyOnceSeenForASecondOfWalks) {
    started();
    LiveMirror::Side side(1, Screen{}, ShareableDisplay{});
    const GapPlan plan{{100, 172}, 26, {{ItemID("com.example.h1"), 100, 126, 20}}};
    struct Case {
        std::chrono::milliseconds seenBefore;
        bool steady;
    };
    // The time seen is set back from the walk itself, so the span is exactly 900 or 1000 ms; a
    // full second already counts.
    for (const auto& c : {Case{900ms, false}, Case{1000ms, true}}) {
        side.walkedAt = WallClock::now();
        side.gapSeen = LiveMirror::SeenPlan{plan, side.walkedAt - c.seenBefore};
        EXPECT_EQ(live().gapIsSteady(side, plan), c.steady) << c.seenBefore.count();
    }
    // A failed film holds the same arrangement back for 300 s, any other for 30 s.
    side.gapSeen = LiveMirror::SeenPlan{plan, side.walkedAt - 2s};
    // Shifted by 20 pt, the failed plan would not pass matches(), yet it still counts as the same
    // arrangement: 31 s is past the shorter wait and the plan is held back all the same.
    side.gapFailed = LiveMirror::SeenPlan{plan.movedBy(-20), WallClock::now() - 31s};
    EXPECT_FALSE(live().gapIsSteady(side, plan));
    side.gapFailed->at = WallClock::now() - 301s;
    EXPECT_TRUE(live().gapIsSteady(side, plan));
    // Another width is enough to make it a different arrangement, which gets the shorter wait:
    // refused at 29 s, allowed at 31 s.
    auto other = plan;
    other.width = 30;
    side.gapFailed = LiveMirror::SeenPlan{other, WallClock::now() - 29s};
    EXPECT_FALSE(live().gapIsSteady(side, plan));
    side.gapFailed->at = WallClock::now() - 31s;
    EXPECT_TRUE(live().gapIsSteady(side, plan));
    // A walk older than 1.5 s holds it back.
    side.walkedAt = WallClock::now() - 1600ms;
    EXPECT_FALSE(live().gapIsSteady(side, plan));
}

} // namespace
} // namespace trelis::test
