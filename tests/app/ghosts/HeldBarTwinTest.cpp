// Held-bar twins on the simulated desktop on virtual time: the twin cut to the real bar's icons
// after a capture, following them when they move, covering the window server's fade when Mission
// Control gives the held bar back, and the watches of the held bars and of the menu-bar agent.

#include "app/ghosts/GhostWindowsFixture.h"
#include "Trelis/ghosts/OpenCaptures.h"
#include "platform/Accessibility.h"
#include "platform/Captures.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCaptures.h"
#include "support/TempHome.h"

#include <cmath>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Four items of invented applications, of four widths so that no moved icon can be taken for
// another; the first is the rightmost.
class HeldBarTwins : public GhostWindowsFixture {
protected:
    // The hooks set here are static members of Overlay, so they outlive the fixture and the
    // destructor has to take each one back. The OpenCaptures object is handed to the capture
    // services as a shared pointer, so the test and the overlay work on the same one.
    HeldBarTwins() {
        Overlay::CaptureServices captures;
        captures.openCaptures = open;
        Overlay::installCaptures(std::move(captures));
        const std::vector<std::pair<const char*, double>> apps = {
            {"Quill", 34}, {"Loam", 26}, {"Tessel", 30}, {"Brindle", 22}};
        for (const auto& [name, width] : apps) {
            SimProcess process;
            process.bundleIdentifier = std::string("app.example.") + name;
            process.localizedName = name;
            SimItemSpec spec;
            spec.pid = desktop->launch(process);
            spec.title = name;
            spec.width = width;
            items.push_back(desktop->addItem(spec));
        }
        // The hook holds a plain pointer to the desktop, so it must be cleared before the desktop
        // goes. It reads the bar afresh at each call, which is why a test can change the icons
        // just by adding or removing items.
        Overlay::itemFrames = [screen = desktop.get()] {
            std::vector<Rect> frames;
            for (const auto& placed : screen->bar(1)) frames.push_back(placed.frame);
            return frames;
        };
        // Reads nothing and only notes the virtual time of the call, so the agent tests can
        // compare exact instants to learn when a check of the bar ran.
        Overlay::refreshBar = [this]() -> Task<void> {
            barReads.push_back(time.now());
            co_return;
        };
    }
    // The order matters: the held bars are finished first, then 2 s of virtual time let pending
    // work run while the hooks still answer, and only then are the hooks cleared. Both lambdas
    // point into this fixture or its desktop, so neither may be called after it is gone.
    ~HeldBarTwins() override {
        Overlay::GhostSet{Overlay::liveOverlays()}.finish();
        time.runFor(2s);
        Overlay::itemFrames = nullptr;
        Overlay::refreshBar = nullptr;
        Overlay::installCaptures({});
    }

    // A held bar made from a capture of the bar from `margin` left of the items to the screen's edge.
    std::shared_ptr<Overlay> heldBar(Duration afterCapture = 0ms, double margin = 200) {
        const double left = desktop->bar(1).front().frame.minX() - margin;
        auto snapshots = time.runTask(Overlay::captureBar({.zone = Rect::make(left, 0, 1512 - left, 24)}));
        // A failed capture, or one that did not give exactly one snapshot, comes back as null,
        // which callers must assert on before they use the ghost.
        if (!snapshots || snapshots->size() != 1) return nullptr;
        // The age of the capture picks the kind of twin: a held bar put up at once or 1 s after it
        // gets a cut twin, one put up 3 s after it keeps a whole one. Tests pass 3s when they want
        // a whole twin.
        time.runFor(afterCapture);
        auto set = Overlay::coverUnder(*snapshots, false, true, 600);
        return set ? set->overlays.front() : nullptr;
    }
    // A held bar whose twin has been cut to the icons, with the capture indicator out again.
    std::shared_ptr<Overlay> cutHeldBar(double margin = 200) {
        auto ghost = heldBar(0ms, margin);
        // Long enough for the twin to be cut. If it stayed whole there is no twinLayout, and null
        // is returned so that the caller's assertion stops the test there.
        time.runFor(4s);
        return ghost && ghost->twinLayout ? ghost : nullptr;
    }
    double twinAlpha(const Overlay& ghost) const {
        // Asks the simulated window server for the alpha instead of trusting the overlay's own
        // fields. A missing window gives -1, which matches neither the 0 nor the 1 that tests
        // expect.
        auto twin = state(ghost.twin.id());
        return twin ? twin->spec.alpha : -1;
    }
    int windowStreams() const {
        int count = 0;
        // The list keeps streams of earlier cases too, so callers compare the count before and
        // after. Streams with another kind of filter add 0.
        for (const auto& stream : desktop->captures().streams())
            count += stream.filter.kind == ContentFilter::Kind::window;
        return count;
    }
    // Runs time a millisecond at a time until the line is written, at most `limit`.
    bool stepUntilLogged(const std::string& line, Duration limit) {
        // The line is looked for before each step, so on success time stands at the millisecond it
        // was written and later waits can be measured from there. A limit of 8 ms gives nine
        // looks, at 0 to 8 ms; a failure leaves time one step past the limit.
        for (auto waited = 0ms; waited <= limit; waited += 1ms) {
            if (logged(line)) return true;
            time.runFor(1ms);
        }
        return false;
    }
    Duration nextWatchStep() const {
        // With no watch, or a watch with no date to fire, the answer is a duration no test
        // expects, so a comparison fails instead of reading an empty optional.
        if (!Overlay::heldBarWatch || !Overlay::heldBarWatch->fireDate()) return Duration::max();
        return *Overlay::heldBarWatch->fireDate() - time.now();
    }
    std::string held(int nth) const { return "ghost: held bar " + tag(nth); }
    using Subscriptions = std::vector<std::pair<std::int32_t, std::string>>;
    Subscriptions subscriptions() { return desktop->accessibility().subscriptions(); }
    // The subscriptions made after the first `before` of them.
    Subscriptions subscriptionsSince(std::size_t before) {
        // Clamping `before` to the size gives an empty list, not an iterator past the end, should
        // there be fewer subscriptions than before.
        auto all = subscriptions();
        return Subscriptions(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
    }

    TempHome home;
    std::shared_ptr<OpenCaptures> open = std::make_shared<OpenCaptures>();
    std::vector<SimItemKey> items;
    std::vector<MonotonicInstant> barReads;
};

TEST_F(HeldBarTwins, ATwinIsCutToTheIconsOnlyWhileACaptureHasJustRun) {
    struct Case {
        Duration afterCapture;
        bool cut;
    };
    // Both cases share one desktop and one log, so each is told apart by the ghost's own id and by
    // the difference in the stream count.
    for (const auto& c : {Case{1s, true}, Case{3s, false}}) {
        SCOPED_TRACE(c.cut ? "held bar 1 s after the capture" : "held bar 3 s after the capture");
        const int streamsBefore = windowStreams();
        auto ghost = heldBar(c.afterCapture);
        ASSERT_NE(ghost, nullptr);
        const std::string prefix = "ghost: held bar #" + std::to_string(ghost->id);
        // The twin is settled 1 s after the held bar goes up, so the two cases are judged about 2
        // s and 4 s after their captures.
        time.runFor(1100ms);
        EXPECT_EQ(ghost->twinLayout.has_value(), c.cut);
        EXPECT_EQ(ghost->twinCovers, c.cut);
        EXPECT_EQ(twinAlpha(*ghost), c.cut ? 1 : 0);
        EXPECT_EQ(windowStreams() - streamsBefore, c.cut ? 1 : 0);
        if (c.cut) {
            const auto all = lines();
            auto line = std::find_if(all.begin(), all.end(),
                                     [&](const std::string& l) { return l.starts_with(prefix + " twin cut to its icons ("); });
            ASSERT_NE(line, all.end());
            // Checked first because the cut is made again below from the twin's own picture and
            // glyphs.
            ASSERT_TRUE(ghost->twinCut.has_value() && ghost->twinCut->glyphs);
            // The kept share with its fraction dropped.
            const auto cut = Overlay::cutToIcons(*ghost->twinPicture, *ghost->twinCut->glyphs, 2, {}, {});
            ASSERT_TRUE(cut.has_value());
            EXPECT_EQ(*line, prefix + " twin cut to its icons (" + std::to_string(static_cast<int>(cut->kept * 100)) +
                                 "% of the picture), under it from now on");
            EXPECT_EQ(*ghost->twinImage->contents(), cut->picture);
            // The bar window alone, over the held bar's frame, at the display's scale.
            const auto stream = desktop->captures().streams().back();
            EXPECT_EQ(stream.filter, ContentFilter::ofWindow(*server().barWindow(1)));
            EXPECT_EQ(stream.configuration.width, std::lround(ghost->frame().width() * 2));
            // The bar is 24 points high, at 2 pixels a point.
            EXPECT_EQ(stream.configuration.height, 48);
            // The stream has to keep transparency, because the cut tells icons from empty bar by
            // the alpha of the glyph picture.
            EXPECT_FALSE(stream.configuration.opaque);
            // The icon frames at the time of the cut are kept with it, as the base from which
            // later moves are counted.
            EXPECT_EQ(ghost->twinCut->frames, Overlay::itemFrames());
        } else {
            EXPECT_TRUE(logged(prefix + " twin stays whole — the capture indicator is out"));
        }
        Overlay::GhostSet{{ghost}}.finish();
    }
}

TEST_F(HeldBarTwins, ShapeChangesGiveOneTwinRefreshASecondAfterTheLast) {
    // A whole twin is used because each refresh of it writes the "stays whole" line, which makes
    // refreshes countable.
    auto ghost = heldBar(3s);
    ASSERT_NE(ghost, nullptr);
    const std::string refreshed = held(0) + " twin stays whole — the capture indicator is out";
    for (int i = 1; i <= 3; ++i) {
        // Each change comes 400 ms after the last, inside the 1 s wait, and so starts the wait
        // again. The changes fall at 400, 800 and 1200 ms; the single refresh is due at 2200 ms,
        // not at 1400 ms.
        time.runFor(400ms);
        ghost->trimEnd(ghost->frame().maxX() - 10);
    }
    time.runFor(999ms);
    EXPECT_EQ(countPrefix(refreshed), 0);
    time.runFor(1ms);
    EXPECT_EQ(countPrefix(refreshed), 1);
    time.runFor(5s);
    EXPECT_EQ(countPrefix(refreshed), 1);
}

TEST_F(HeldBarTwins, ACutTwinFollowsItsIconsCountedFromTheCut) {
    auto ghost = cutHeldBar();
    ASSERT_NE(ghost, nullptr);
    // Copied before the icons move, to show below that following them leaves the recorded frames
    // alone.
    const auto cutFrames = ghost->twinCut->frames;
    // Each removal moves the icons left of it to the right; the agent tells its observers.
    desktop->removeItem(items[0]);
    // Covers the 0.5 s a notification waits and the 2 s between checks, so each removal gets a
    // check of its own.
    time.runFor(3s);
    desktop->removeItem(items[1]);
    time.runFor(3s);
    const auto all = lines();
    std::vector<std::string> follows;
    for (const auto& line : all)
        if (line.starts_with(held(0) + " twin follows the icons — since the cut ")) follows.push_back(line.substr(0, line.find(" (")));
    const std::string since = held(0) + " twin follows the icons — since the cut ";
    // Both counts start from the cut. After the second removal two icons are left, and both
    // removed ones are gone; counted from the previous follow, the line would say 1 gone.
    EXPECT_EQ(follows, (std::vector<std::string>{since + "3 moved, 0 new, 1 gone", since + "2 moved, 0 new, 2 gone"}));
    EXPECT_EQ(ghost->twinCut->frames, cutFrames);
    // Unlike the frames of the cut, twinLayout moves along and describes the bar as it is now.
    EXPECT_EQ(ghost->twinLayout, Overlay::itemLayoutSignature(Overlay::itemFrames));
    EXPECT_TRUE(ghost->twinCovers);
    EXPECT_EQ(twinAlpha(*ghost), 1);
    // Following reuses the picture and glyphs of the first cut, so no second cut is logged.
    EXPECT_EQ(countPrefix(held(0) + " twin cut to its icons"), 1);
}

TEST_F(HeldBarTwins, MissionControlClearsTheTwinAndItCoversTheFadeOnReturn) {
    struct Case {
        const char* name;
        bool cut;
        const char* offLine;
        const char* backLine;
        double alphaAfterFade;
    };
    // A cut twin rests at alpha 1 and returns to it. A whole twin rests at 0 and is shown only for
    // the length of the fade, so the last column is where they differ.
    const std::vector<Case> cases = {
        {"cut twin", true, " off screen (Mission Control or the like) — its twin covered the bar's fade, now clear",
         " back — its twin, cut to the icons, covers the window server's fade", 1},
        {"whole twin", false, " off screen (Mission Control or the like)",
         " back — its whole twin covers the window server's fade", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ghost = c.cut ? cutHeldBar() : heldBar(3s);
        ASSERT_NE(ghost, nullptr);
        time.runFor(1100ms);
        const std::string prefix = "ghost: held bar #" + std::to_string(ghost->id);
        ASSERT_EQ(twinAlpha(*ghost), c.cut ? 1 : 0);

        desktop->startMissionControl();
        // An on-screen held bar is looked at every 100 ms, so one step is enough to notice that it
        // has gone.
        EXPECT_TRUE(stepUntilLogged(prefix + c.offLine, 100ms));
        EXPECT_EQ(twinAlpha(*ghost), 0);
        EXPECT_TRUE(Overlay::offScreenHeldBars.contains(ghost->id));
        // Polled at 125 Hz while off screen, and reported once.
        EXPECT_EQ(nextWatchStep(), 8ms);
        // About 125 polls pass in this second, and none of them may log the line again.
        time.runFor(1s);
        EXPECT_EQ(countPrefix(prefix + " off screen"), 1);

        desktop->endMissionControl();
        // The limit is one poll of the fast watch, so the twin is up within 8 ms of the bar's
        // return.
        EXPECT_TRUE(stepUntilLogged(prefix + c.backLine, 8ms));
        EXPECT_EQ(twinAlpha(*ghost), 1);
        EXPECT_FALSE(Overlay::offScreenHeldBars.contains(ghost->id));
        EXPECT_EQ(nextWatchStep(), 100ms);
        // The cover lasts 400 ms from the return: still up at 399 ms, and dropped a millisecond
        // later if the twin is whole.
        time.runFor(399ms);
        EXPECT_EQ(twinAlpha(*ghost), 1);
        time.runFor(1ms);
        EXPECT_EQ(twinAlpha(*ghost), c.alphaAfterFade);
        Overlay::GhostSet{{ghost}}.finish();
    }
}

TEST_F(HeldBarTwins, IconsMovedPastTheCutMakeTheTwinWholeWhenTheHeldBarComesBack) {
    // The wide margin leaves room inside the held bar for the 600-point item added below.
    auto ghost = cutHeldBar(600);
    ASSERT_NE(ghost, nullptr);
    desktop->startMissionControl();
    time.runFor(100ms);
    // A new item covering most of the held bar arrives while the held bar is off screen: its
    // columns would keep far more of the picture than a cut may.
    SimProcess process;
    process.bundleIdentifier = "app.example.Sprawl";
    process.localizedName = "Sprawl";
    SimItemSpec spec;
    spec.pid = desktop->launch(process);
    spec.title = "Sprawl";
    spec.width = 600;
    desktop->addItem(spec);
    time.runFor(3s);
    // Three seconds would be enough for a check on screen, yet the cut still stands: it is judged
    // only when the held bar returns.
    EXPECT_TRUE(ghost->twinLayout.has_value());

    desktop->endMissionControl();
    time.runFor(8ms);
    EXPECT_TRUE(logged(held(0) + " twin whole — the icons moved past what its cut can follow"));
    EXPECT_TRUE(logged(held(0) + " back — its whole twin (the icons moved past its cut) covers the window server's fade"));
    // Going whole drops both the layout and the cut and puts the full picture back, so nothing is
    // left that could follow the icons.
    EXPECT_FALSE(ghost->twinLayout.has_value());
    EXPECT_FALSE(ghost->twinCut.has_value());
    EXPECT_EQ(ghost->twinImage->contents(), ghost->twinPicture);
    EXPECT_EQ(twinAlpha(*ghost), 1);
    // Now whole, the twin is cleared after the 400 ms fade, where a cut one would have stayed.
    time.runFor(400ms);
    EXPECT_EQ(twinAlpha(*ghost), 0);
}

TEST_F(HeldBarTwins, AHeldBarThatIsFadingGetsNoHelpWhenItComesBack) {
    auto ghost = cutHeldBar();
    ASSERT_NE(ghost, nullptr);
    desktop->startMissionControl();
    time.runFor(100ms);
    // Any opacity below full marks the held bar as on its way out. It still leaves the off-screen
    // set on return, but its twin stays clear and no "back" line is written.
    ghost->imageView->setOpacity(0.5);
    desktop->endMissionControl();
    time.runFor(100ms);
    EXPECT_FALSE(Overlay::offScreenHeldBars.contains(ghost->id));
    EXPECT_EQ(countPrefix(held(0) + " back"), 0);
    EXPECT_EQ(twinAlpha(*ghost), 0);
}

TEST_F(HeldBarTwins, TheWatchStopsWithTheLastHeldBarAndTheAgentWatchStays) {
    auto first = heldBar(3s);
    auto second = heldBar();
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(Overlay::heldBarWatch.has_value());
    desktop->startMissionControl();
    time.runFor(100ms);
    EXPECT_EQ(Overlay::offScreenHeldBars.size(), 2u);
    Overlay::GhostSet{{first}}.finish();
    // Just over one 8 ms poll, the step at which a finished held bar is dropped from the set.
    time.runFor(10ms);
    EXPECT_EQ(Overlay::offScreenHeldBars, std::set<int>{second->id});
    ASSERT_TRUE(Overlay::heldBarWatch.has_value());
    Overlay::GhostSet{{second}}.finish();
    time.runFor(10ms);
    EXPECT_FALSE(Overlay::heldBarWatch.has_value());
    EXPECT_TRUE(Overlay::offScreenHeldBars.empty());
    // The observer of the agent is not tied to the held bars and stays for the next one.
    ASSERT_NE(Overlay::agentObserver, nullptr);
    EXPECT_EQ(Overlay::agentPID, desktop->agentPID());
}

TEST_F(HeldBarTwins, TheAgentWatchSubscribesTwiceAndRetriesOnlyARealRefusal) {
    struct Case {
        const char* name;
        std::optional<AXError> refusal;
        bool logged;
        bool retried;
    };
    // "Already registered" counts as success: it is neither logged nor tried again. Only
    // cannotComplete, which is AXError -25204, is.
    const std::vector<Case> cases = {
        {"accepted", std::nullopt, false, false},
        {"already registered", AXErrorCode::notificationAlreadyRegistered, false, false},
        {"refused", AXErrorCode::cannotComplete, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Overlay::install(Overlay::services);  // no agent watch yet
        if (c.refusal) desktop->accessibility().failNextSubscription(AXNotification::elementDestroyed, *c.refusal);
        const auto before = subscriptions().size();
        auto ghost = heldBar(3s);
        ASSERT_NE(ghost, nullptr);
        const auto agent = desktop->agentPID();
        auto made = subscriptionsSince(before);
        // The layout subscription is made at once and the one for destroyed elements exactly 3 s
        // later, hence the waits of 2999 ms and 1 ms.
        EXPECT_EQ(made, (Subscriptions{{agent, "AXLayoutChanged"}}));
        time.runFor(2999ms);
        EXPECT_EQ(subscriptions().size() - before, 1u);
        time.runFor(1ms);
        made = subscriptionsSince(before);
        if (!c.refusal) {
            EXPECT_EQ(made.back(), (Subscriptions::value_type{agent, "AXUIElementDestroyed"}));
        }
        EXPECT_EQ(logged("ghost: agent watch refused a notification (AXError -25204)"), c.logged);

        // The next start of the watch schedules the subscription again only after a refusal.
        const auto afterFirst = subscriptions().size();
        desktop->startMissionControl();
        // Longer than the 3 s delay, so a subscription scheduled anew would have been made by now.
        // Only one failure was set up, so the retry goes through.
        time.runFor(4s);
        desktop->endMissionControl();
        const auto later = subscriptionsSince(afterFirst);
        const auto destroyed =
            std::count_if(later.begin(), later.end(), [](const auto& s) { return s.second == "AXUIElementDestroyed"; });
        EXPECT_EQ(destroyed, c.retried ? 1 : 0);
        Overlay::GhostSet{{ghost}}.finish();
        time.runFor(1s);
    }
}

TEST_F(HeldBarTwins, ARestartedAgentIsWatchedAnewWithinOneStep) {
    auto ghost = heldBar(3s);
    ASSERT_NE(ghost, nullptr);
    // Past the 3 s delay, so both subscriptions to the old agent are made before it restarts.
    time.runFor(4s);
    const auto oldObserver = Overlay::agentObserver;
    ASSERT_NE(oldObserver, nullptr);
    const int observersBefore = desktop->accessibility().observersCreated();
    const auto agent = desktop->restartAgent();
    time.runFor(100ms);
    EXPECT_EQ(Overlay::agentPID, agent);
    EXPECT_NE(Overlay::agentObserver, oldObserver);
    EXPECT_EQ(desktop->accessibility().observersCreated(), observersBefore + 1);
    // Taken after the new observer's first subscription, so only the delayed one can appear in the
    // 3 s that follow.
    const auto before = subscriptions().size();
    time.runFor(3s);
    auto made = subscriptionsSince(before);
    EXPECT_EQ(made, (Subscriptions{{agent, "AXUIElementDestroyed"}}));
}

TEST_F(HeldBarTwins, AgentNotificationsAreCoalescedIntoSpacedChecks) {
    // The twin must be cut, since notifications start no check while only whole twins are up.
    auto ghost = cutHeldBar();
    ASSERT_NE(ghost, nullptr);
    auto& ax = desktop->accessibility();
    const auto agent = desktop->agentPID();
    barReads.clear();

    // Ten within 0.1 s, no check for long: one check, 0.5 s after the first.
    const auto first = time.now();
    for (int i = 0; i < 10; ++i) {
        ax.postNotification(agent, "AXLayoutChanged");
        time.runFor(10ms);
    }
    time.runFor(3s);
    EXPECT_EQ(barReads, (std::vector<MonotonicInstant>{first + 500ms}));

    // One 0.3 s after a check that acted: its check waits out the 2 s since that check.
    barReads.clear();
    ax.postNotification(agent, "AXLayoutChanged");
    // Runs exactly to the check, so `check` is its instant. The next notification comes at check +
    // 300 ms and would be due at check + 800 ms, but is held back to check + 2 s.
    time.runFor(500ms);
    const auto check = time.now();
    time.runFor(300ms);
    ax.postNotification(agent, "AXLayoutChanged");
    time.runFor(5s);
    EXPECT_EQ(barReads, (std::vector<MonotonicInstant>{check, check + 2s}));

    // While a menu is tracked the notification waits for the tracking to end.
    barReads.clear();
    {
        // The mode lasts as long as this object, so the closing brace ends the tracking.
        auto tracking = RunLoop::main().enterMode(RunLoop::Mode::eventTracking);
        ax.postNotification(agent, "AXLayoutChanged");
        time.runFor(5s);
        EXPECT_TRUE(barReads.empty());
    }
    time.runFor(5s);
    EXPECT_EQ(barReads.size(), 1u);
}

TEST_F(HeldBarTwins, ANotificationWithOnlyWholeTwinsUpChecksNothing) {
    auto ghost = heldBar(3s);
    ASSERT_NE(ghost, nullptr);
    // Lets the twin settle as whole before the reads are counted.
    time.runFor(2s);
    barReads.clear();
    const auto lastChange = Overlay::lastLayoutChangeAt;
    desktop->accessibility().postNotification(desktop->agentPID(), "AXLayoutChanged");
    time.runFor(3s);
    EXPECT_TRUE(barReads.empty());
    EXPECT_EQ(Overlay::lastLayoutChangeAt, lastChange);
    EXPECT_FALSE(Overlay::agentCheckPending);
}

TEST_F(HeldBarTwins, TheBarWindowIsFilmedOverTheRectangleAtTheScale) {
    struct Case {
        const char* name;
        Rect rect;
        bool picture;
        int width;
    };
    // The rectangle counts y upwards: 958 + 24 = 982 is its top edge, which becomes y 0 in the
    // stream. The width is 80.25 × 2 = 160.5, rounded to 161.
    const std::vector<Case> cases = {
        {"half a pixel rounds away from zero", Rect::make(1000, 958, 80.25, 24), true, 161},
        {"off every bar", Rect::make(1000, 400, 80, 24), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a value afterwards can only come from this capture.
        Overlay::lastCaptureAt.reset();
        const auto streams = desktop->captures().streams().size();
        auto picture = time.runTask(Overlay::captureWindowAsync(c.rect, 2));
        // Off every bar the task still finishes, with a null picture inside the result; no stream
        // is opened and no capture time is noted.
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(*picture != nullptr, c.picture);
        EXPECT_EQ(Overlay::lastCaptureAt.has_value(), c.picture);
        const auto all = desktop->captures().streams();
        ASSERT_EQ(all.size() - streams, c.picture ? 1u : 0u);
        if (!c.picture) continue;
        EXPECT_EQ(all.back().configuration.width, c.width);
        EXPECT_EQ(all.back().configuration.height, 48);
        // The window server's coordinates, from the bar window's origin.
        EXPECT_EQ(all.back().configuration.sourceRect, Rect::make(1000, 0, 80.25, 24));
    }
}

} // namespace
} // namespace trelis::test
