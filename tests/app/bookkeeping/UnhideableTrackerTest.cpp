/*
 * Feeds the tracker hand-made visible and concealed sets with invented times, then reads its
 * public candidates and confirmed sets to check when a verdict is reached, held or dropped.
 */
#include "Trelis/bookkeeping/UnhideableTracker.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

const ItemID a("status:com.example.a::A");
const ItemID b("status:com.example.b::B");

// Takes fractional seconds such as 103.9, so no test waits on a real clock.
WallClock::time_point at(double seconds) {
    return WallClock::time_point(std::chrono::duration_cast<Duration>(Seconds(seconds)));
}

TEST(UnhideableTrackerTest, AnItemVisibleWhileConcealedIsConfirmedAfterFourSeconds) {
    UnhideableTracker tracker;
    tracker.update({a}, {a, b}, at(100));  // b is off the bar: the assertion works
    EXPECT_TRUE(tracker.candidates.contains(a));
    // 3.9 s after the first sighting at 100 is too short; at 104 the wait is exactly 4 s, which
    // already counts.
    tracker.update({a}, {a, b}, at(103.9));
    EXPECT_TRUE(tracker.confirmed.empty());
    tracker.update({a}, {a, b}, at(104));
    EXPECT_EQ(tracker.confirmed, std::set<ItemID>{a});
    EXPECT_TRUE(tracker.candidates.contains(a));  // stays confirmed without a new wait
}

TEST(UnhideableTrackerTest, NothingIsJudgedWhileTheAssertionIsNotInEffect) {
    UnhideableTracker tracker;
    tracker.confirmed = {a};
    tracker.candidates[b] = at(1);
    tracker.update({a, b}, {a, b}, at(100));  // every concealed item still shows
    EXPECT_TRUE(tracker.candidates.empty());
    EXPECT_EQ(tracker.confirmed, std::set<ItemID>{a});
    // Put back because the previous update emptied the candidates; without it the next emptiness
    // check would prove nothing.
    tracker.candidates[b] = at(1);
    tracker.update({a, b}, {}, at(200));  // nothing concealed
    EXPECT_TRUE(tracker.candidates.empty());
    EXPECT_EQ(tracker.confirmed, std::set<ItemID>{a});
}

TEST(UnhideableTrackerTest, AConfirmedItemThatHidesLosesTheVerdict) {
    UnhideableTracker tracker;
    tracker.confirmed = {a};
    tracker.candidates[a] = at(1);
    // One update with a concealed and no longer visible clears both records at once.
    tracker.update({}, {a}, at(100));
    EXPECT_TRUE(tracker.confirmed.empty());
    EXPECT_TRUE(tracker.candidates.empty());
}

} // namespace
} // namespace trelis::test
