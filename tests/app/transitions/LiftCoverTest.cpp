// The coordinator's side of a Live Activities lift: how long a request counts, the re-hide cover
// cut from the picture kept before the lift, and the hold-down that ends the lift.

#include "app/transitions/HeldBarsFixture.h"

#include "platform/Bitmap.h"
#include "platform/RunLoop.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using Snapshot = ConcealGhostOverlay::BarSnapshot;

class LiftCover : public HeldBarsFixture {
protected:
    // A plain picture of a bar stretch, framed in screen points (bottom-left based).
    static Snapshot picture(Rect frame) {
        return {std::make_shared<const Bitmap>(Bitmap::clear(static_cast<int>(frame.width()), 24)), frame,
                WallClock::now()};
    }
    // The first display's bar ends at y = 982; the second's (1080 tall, top-aligned) too.
    static Rect onSecondBar(double x, double width) { return Rect::make(x, 958, width, 24); }
};

struct RequestCase {
    const char* label;
    Duration age;
    bool inFlight;
    bool taken;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.label; }

class LiftRequests : public LiftCover, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(LiftRequests, ARequestCountsForThreeSeconds) {
    makeHub();
    auto& lift = coordinator();
    lift.lift.liftRequestedAt = MonotonicClock::now();
    time.runFor(GetParam().age);
    EXPECT_EQ(lift.liftInFlight(), GetParam().inFlight);
    EXPECT_EQ(lift.takeLiftRequest(), GetParam().taken);
    EXPECT_EQ(lift.lift.lifted, GetParam().taken);
    EXPECT_FALSE(lift.lift.liftRequestedAt.has_value());
    EXPECT_EQ(lift.liftInFlight(), GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(LiftCover, LiftRequests,
                         ::testing::Values(RequestCase{"fresh", 1s, true, true},
                                           RequestCase{"almostStale", 2900ms, true, true},
                                           RequestCase{"stale", 3s, false, false},
                                           RequestCase{"long gone", 4s, false, false}),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             std::erase(name, ' ');
                             return name;
                         });

TEST_F(LiftCover, TheReHideCoverStandsSevenPointsInOnItsOwnDisplay) {
    startHub();
    auto& lift = coordinator();
    // The second display's right edge lies 1920 pt right of the first's: its bar's 1612…1812
    // is -308…-108 in bar coordinates, and the cover keeps 7 pt clear at each end.
    lift.lift.liftPicture = {picture(onSecondBar(1612, 200))};
    clearLog();
    auto cover = lift.reHideCoverForLift();
    ASSERT_TRUE(cover.has_value());
    ASSERT_EQ(cover->overlays.size(), 1u);
    const Rect frame = cover->overlays.front()->frame();
    EXPECT_DOUBLE_EQ(frame.minX(), 1619);
    EXPECT_DOUBLE_EQ(frame.maxX(), 1805);
    EXPECT_TRUE(logged("liveactivity: re-hide cover " + cover->idList() + " on 1619..1805"));
    EXPECT_TRUE(lift.lift.liftPicture.empty());
    ASSERT_TRUE(lift.lift.liftCover.has_value());
    EXPECT_EQ(lift.lift.liftCover->idList(), cover->idList());
    cover->finish();
}

TEST_F(LiftCover, NoReHideCoverWithoutAPictureThatFitsTheBar) {
    startHub();
    auto& lift = coordinator();
    clearLog();
    EXPECT_FALSE(lift.reHideCoverForLift().has_value());
    EXPECT_TRUE(logged("liveactivity: re-hide uncovered — no picture kept"));

    lift.lift.liftPicture = {picture(onSecondBar(1612, 14))};  // nothing left 7 pt in from each end
    EXPECT_FALSE(lift.reHideCoverForLift().has_value());
    EXPECT_TRUE(logged("liveactivity: re-hide uncovered — the picture won't crop to the bar"));
    EXPECT_FALSE(lift.lift.liftCover.has_value());
}

TEST_F(LiftCover, WithTheBarOutAndNoIdlePictureTheReHideGoesUncovered) {
    startHub();
    hub->picturePassSections = std::set<Section>{Section::hidden};
    clearLog();
    time.runTask(coordinator().prepareLiftPicture(), 1min);
    EXPECT_TRUE(logged("liveactivity: re-hide picture — none (the bar is out, no idle picture), the re-hide goes uncovered"));
    EXPECT_TRUE(coordinator().lift.liftPicture.empty());
    hub->picturePassSections.reset();
}

TEST_F(LiftCover, OnlyTheLatestEndOfALiftEndsIt) {
    startHub();
    auto& lift = coordinator();
    auto endOne = [&](std::optional<ConcealGhostOverlay::GhostSet> cover) {
        lift.lift.liftEnding = true;
        const auto generation = ++lift.lift.liftEndGeneration;
        return spawn(RunLoop::main(), [&lift, generation, cover]() -> Task<void> {
            auto hold = lift.holdReHideCover(generation, cover);
            co_await std::move(hold);
        });
    };
    clearLog();
    auto first = endOne(std::nullopt);
    time.runFor(200ms);
    lift.lift.liftPicture = {picture(Rect::make(1000, 958, 300, 24))};
    auto cover = lift.reHideCoverForLift();
    ASSERT_TRUE(cover.has_value());
    auto second = endOne(cover);

    ASSERT_TRUE(time.runUntil([&] { return first.isDone(); }, 1min));
    EXPECT_TRUE(loggedPrefix("liveactivity: re-hide settled at "));
    EXPECT_TRUE(lift.lift.liftEnding);  // the newer end still settles
    ASSERT_TRUE(time.runUntil([&] { return second.isDone(); }, 1min));
    EXPECT_FALSE(lift.lift.liftEnding);
    EXPECT_FALSE(lift.lift.liftCover.has_value());
    EXPECT_TRUE(loggedPrefix("liveactivity: re-hide cover " + cover->idList() + " down — concealed gone at "));
    EXPECT_TRUE(cover->overlays.front()->finished);
}

} // namespace
} // namespace trelis::test
