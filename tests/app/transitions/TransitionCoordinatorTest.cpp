// The coordinator's core on the simulated desktop: the busy reason, the bar hold and its release,
// the presenter's entries, and the bounded waits on the picture pass and on lifts.

#include "app/reveal/RevealFixture.h"

#include "Trelis/transitions/TransitionCoordinator.h"
#include "platform/Sleep.h"

#include <charconv>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using BarHold = TransitionCoordinator::BarHold;

class TransitionCoordinatorTest : public RevealFixture {
protected:
    // The milliseconds of the last line that starts with `prefix`, and what follows them.
    std::optional<std::pair<long long, std::string>> waited(const std::string& prefix) const {
        auto all = lines();
        for (auto line = all.rbegin(); line != all.rend(); ++line) {
            if (!line->starts_with(prefix)) continue;
            const std::string_view text = *line;
            long long ms = 0;
            auto rest = std::from_chars(text.data() + prefix.size(), text.data() + text.size(), ms);
            return std::pair{ms, std::string(text.substr(static_cast<std::size_t>(rest.ptr - text.data())))};
        }
        return std::nullopt;
    }

    // Runs `body` on the main thread after `delay`.
    static void after(Duration delay, std::function<void()> body) {
        spawnDetached(RunLoop::main(), [delay, body = std::move(body)]() -> Task<void> {
            if (co_await sleepFor(delay)) body();
        });
    }
};

TEST_F(TransitionCoordinatorTest, BusyReasonNamesTheFirstJobThatHasTheBar) {
    struct Case {
        bool live, ending, lifted, revealed;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {false, false, false, false, std::nullopt},
        {true, true, true, true, "the live mirror has the bar"},
        {false, true, true, true, "the bar is settling from a Live Activities lift"},
        {false, false, true, true, "a Live Activities lift has the bar"},
        {false, false, true, false, std::nullopt},
    };
    auto hub = started();
    auto& coordinator = hub->transitions();
    for (const auto& c : cases) {
        coordinator.liveModeActive = c.live;
        coordinator.lift.liftEnding = c.ending;
        coordinator.lift.lifted = c.lifted;
        hub->picturePassSections = c.revealed ? std::optional<std::set<Section>>({Section::hidden})
                                              : std::optional<std::set<Section>>(std::set<Section>{});
        EXPECT_EQ(coordinator.busyReason(), c.expected) << c.live << c.ending << c.lifted << c.revealed;
    }
    coordinator.liveModeActive = coordinator.lift.liftEnding = coordinator.lift.lifted = false;
    hub->picturePassSections.reset();
}

TEST_F(TransitionCoordinatorTest, ReleasingTheBarHoldNeverCountsBelowZeroAndFreesTheBar) {
    auto hub = started();
    auto& coordinator = hub->transitions();
    const int epoch = coordinator.pressEpoch;
    coordinator.releaseBarHold();
    EXPECT_EQ(coordinator.pressHolds, 0);
    EXPECT_EQ(coordinator.pressEpoch, epoch + 1);

    coordinator.takeBarHold(BarHold::picturePass);
    coordinator.passHasWaiter = true;
    coordinator.takeBarHold(BarHold::picturePass);
    EXPECT_FALSE(coordinator.passHasWaiter);  // each take starts the waiter flag afresh
    EXPECT_EQ(coordinator.pressHolds, 2);
    coordinator.releaseBarHold();
    EXPECT_FALSE(coordinator.barHold);
    EXPECT_EQ(coordinator.pressHolds, 1);
    EXPECT_EQ(coordinator.pressEpoch, epoch + 4);
}

TEST_F(TransitionCoordinatorTest, APresentWhileTheBarIsHeldAnnouncesItsWaiter) {
    auto hub = started();
    auto& coordinator = hub->transitions();
    coordinator.startRevealTask({Section::hidden}, std::make_shared<PerfTrace>("reveal", std::nullopt, LogSink{}));
    EXPECT_FALSE(coordinator.passHasWaiter);
    time.runFor(2s);
    hub->concealNow();
    time.runFor(2s);

    coordinator.takeBarHold(BarHold::picturePass);
    coordinator.startRevealTask({Section::hidden}, std::make_shared<PerfTrace>("reveal", std::nullopt, LogSink{}));
    EXPECT_TRUE(coordinator.passHasWaiter);
    after(1s, [&coordinator] { coordinator.releaseBarHold(); });
    time.runFor(3s);
    EXPECT_TRUE(hiddenOut());
}

TEST_F(TransitionCoordinatorTest, ADismissForgetsTheLiftBeforeItsConcealRuns) {
    auto hub = started();
    hub->reveal({Section::hidden}, RevealReason::hotkey);
    time.runFor(2s);
    auto& coordinator = hub->transitions();
    coordinator.lift.lifted = true;
    coordinator.lift.liftRequestedAt = MonotonicClock::now();
    ASSERT_TRUE(coordinator.busyReason());
    hub->concealNow();
    EXPECT_FALSE(coordinator.lift.lifted);
    EXPECT_FALSE(coordinator.lift.liftRequestedAt);
    EXPECT_FALSE(coordinator.busyReason());
    time.runFor(2s);
}

TEST_F(TransitionCoordinatorTest, ThePicturePassWaitKeepsTheLimitOfTheJobItFound) {
    struct Case {
        std::string name;
        BarHold first;
        std::optional<BarHold> handedTo;  // at 1 s
        Duration heldFor;
        long long atLeast, atMost;
        std::string suffix;
    };
    const std::vector<Case> cases{
        {"a quiet apply of 10 s is waited out", BarHold::quietApply, std::nullopt, 10s, 10000, 10015, ""},
        {"a pass of 10 s is given up on", BarHold::picturePass, std::nullopt, 10s, 4500, 4515,
         " — still running, going on"},
        {"a pass handed to a quiet apply keeps the pass's limit", BarHold::picturePass, BarHold::quietApply, 10s,
         4500, 4515, " — still running, going on"},
    };
    auto hub = started();
    auto& coordinator = hub->transitions();
    for (const auto& c : cases) {
        clearLog();
        coordinator.takeBarHold(c.first);
        if (c.handedTo)
            after(1s, [&coordinator, to = *c.handedTo] {
                coordinator.releaseBarHold();
                coordinator.takeBarHold(to);
            });
        after(c.heldFor, [&coordinator] { coordinator.releaseBarHold(); });
        spawnDetached(RunLoop::main(), [&coordinator]() -> Task<void> { co_await coordinator.waitForPicturePass(); });
        time.runFor(c.heldFor + 1s);
        auto line = waited("transition: waited ");
        ASSERT_TRUE(line) << c.name;
        EXPECT_GE(line->first, c.atLeast) << c.name;
        EXPECT_LE(line->first, c.atMost) << c.name;
        EXPECT_EQ(line->second, "ms for the picture pass" + c.suffix) << c.name;
        // A new hold starts the waiter flag afresh; the wait itself leaves it set.
        EXPECT_EQ(coordinator.passHasWaiter, !c.handedTo) << c.name;
    }
}

TEST_F(TransitionCoordinatorTest, TheLiftWaitEndsAStepAfterTheLastLiftOrGivesUpAt800ms) {
    auto hub = started();
    auto& coordinator = hub->transitions();
    coordinator.liftsInFlight = 1;
    after(100ms, [&coordinator] { coordinator.liftsInFlight = 0; });
    spawnDetached(RunLoop::main(), [&coordinator]() -> Task<void> { co_await coordinator.waitForLastLift(); });
    time.runFor(1s);
    auto line = waited("transition: waited ");
    ASSERT_TRUE(line);
    EXPECT_GE(line->first, 100);
    EXPECT_LE(line->first, 115);
    EXPECT_EQ(line->second, "ms for the last lift");

    clearLog();
    coordinator.liftsInFlight = 1;
    spawnDetached(RunLoop::main(), [&coordinator]() -> Task<void> { co_await coordinator.waitForLastLift(); });
    time.runFor(1s);
    line = waited("transition: waited ");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->first, 810);  // the first check at or past 800 ms, every 15 ms
    EXPECT_EQ(line->second, "ms for the last lift — still up, going on");
    coordinator.liftsInFlight = 0;
}

TEST_F(TransitionCoordinatorTest, AFreeBarIsNotWaitedForAndNothingIsLogged) {
    auto hub = started();
    auto& coordinator = hub->transitions();
    clearLog();
    bool done = false;
    spawnDetached(RunLoop::main(), [&coordinator, &done]() -> Task<void> {
        co_await coordinator.waitForPicturePass();
        co_await coordinator.waitForLastLift();
        done = true;
    });
    time.runFor(1ms);
    EXPECT_TRUE(done);
    EXPECT_FALSE(coordinator.passHasWaiter);
    EXPECT_FALSE(loggedPrefix("transition: waited "));
}

TEST_F(TransitionCoordinatorTest, ACancelledWaiterStillPausesBetweenItsChecks) {
    auto hub = started();
    auto& coordinator = hub->transitions();
    coordinator.takeBarHold(BarHold::picturePass);
    // The job the waiter waits for needs the main thread: a waiter that spun would starve it.
    after(1s, [&coordinator] { coordinator.releaseBarHold(); });
    auto waiter = spawn(RunLoop::main(), [&coordinator]() -> Task<void> { co_await coordinator.waitForPicturePass(); });
    time.runFor(100ms);
    waiter.cancel();
    time.runFor(2s);
    EXPECT_TRUE(waiter.isDone());
    auto line = waited("transition: waited ");
    ASSERT_TRUE(line);
    EXPECT_GE(line->first, 1000);
    EXPECT_LE(line->first, 1015);
    EXPECT_EQ(line->second, "ms for the picture pass");
}

} // namespace
} // namespace trelis::test
