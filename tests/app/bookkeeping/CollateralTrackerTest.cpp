/*
 * Feeds a CollateralTracker the items on the bar, the bundles with concealed items, a running
 * check and an invented time, then reads its sets directly. An item that goes missing becomes a
 * candidate and, after four seconds, confirmed, unless concealment or quitting explains the
 * absence. State carries over from one update to the next, so the times in a test must run
 * forward.
 */
#include "Trelis/bookkeeping/CollateralTracker.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

const ItemID notes("bundle:com.example.notes");
const ItemID timer("bundle:com.example.timer");

WallClock::time_point at(double seconds) {
    return WallClock::time_point(std::chrono::duration_cast<Duration>(Seconds(seconds)));
}

struct Running {
    std::set<std::string> bundles{"com.example.notes", "com.example.timer", "com.example.vpn"};
    std::function<bool(const std::string&)> test() const {
        // Captures this, so the Running must outlive the function, and a bundle erased later
        // counts as quit from the next call on.
        return [this](const std::string& bundle) { return bundles.contains(bundle); };
    }
};

TEST(CollateralTrackerTest, AVanishedItemOfARunningApplicationIsConfirmedAfterFourSeconds) {
    CollateralTracker tracker;
    Running running;
    tracker.update({notes, timer}, {"com.example.vpn"}, running.test(), at(10));
    tracker.update({timer}, {"com.example.vpn"}, running.test(), at(11));
    EXPECT_TRUE(tracker.candidates.contains(notes));
    // 3.9 s after the absence was first seen at 11, so still short; at 15 the difference is
    // exactly 4 and counts.
    tracker.update({timer}, {"com.example.vpn"}, running.test(), at(14.9));
    EXPECT_TRUE(tracker.confirmed.empty());
    tracker.update({timer}, {"com.example.vpn"}, running.test(), at(15));
    EXPECT_EQ(tracker.confirmed, std::set<ItemID>{notes});

    tracker.update({notes, timer}, {"com.example.vpn"}, running.test(), at(16));  // back on the bar
    EXPECT_TRUE(tracker.confirmed.empty());
}

TEST(CollateralTrackerTest, ConcealmentOrQuittingExplainsAnAbsence) {
    CollateralTracker tracker;
    Running running;
    tracker.update({notes, timer}, {"com.example.vpn"}, running.test(), at(10));
    // Its own application has concealed items: never destroyed.
    tracker.update({timer}, {"com.example.notes"}, running.test(), at(11));
    // Nine seconds after the item went missing, so time alone would have confirmed it.
    tracker.update({timer}, {"com.example.notes"}, running.test(), at(20));
    EXPECT_TRUE(tracker.confirmed.empty());
    EXPECT_FALSE(tracker.candidates.contains(notes));

    // Quitting forgets it entirely.
    running.bundles.erase("com.example.notes");
    tracker.update({timer}, {"com.example.vpn"}, running.test(), at(21));
    EXPECT_FALSE(tracker.everSeen.contains(notes));
}

TEST(CollateralTrackerTest, NothingConcealedDropsCandidatesAndKeepsVerdicts) {
    CollateralTracker tracker;
    Running running;
    tracker.confirmed = {notes};
    tracker.everSeen = {notes, timer};
    // At 10 this candidate is nine seconds old, yet an update with nothing concealed drops it
    // instead of confirming it.
    tracker.candidates[timer] = at(1);
    tracker.update({}, {}, running.test(), at(10));
    EXPECT_TRUE(tracker.candidates.empty());
    EXPECT_EQ(tracker.confirmed, std::set<ItemID>{notes});
}

} // namespace
} // namespace trelis::test
