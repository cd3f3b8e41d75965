// The effects on the bar end to end on the simulated desktop: reveals, conceals and narrowings
// through the bar presenter, covers up before the system is asked, and how covers come down.

#include "app/reveal/RevealFixture.h"

#include "Trelis/transitions/TransitionCoordinator.h"
#include "platform/Sleep.h"

#include "sim/SimWindowServer.h"

#include <charconv>
#include <mutex>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using Overlay = ConcealGhostOverlay;

class BarEffectsTest : public RevealFixture {
protected:
    ~BarEffectsTest() override {
        // Ghosts hold windows of the desktop: let every safety end come due while it stands.
        Overlay::GhostSet{Overlay::liveOverlays()}.finish();
        time.runFor(61s);
    }

    // The setting changes only after the start. The local `hub` hides the fixture's member, so
    // callers have to assign the result to it.
    std::shared_ptr<AppState> startedWith(RevealAnimation animation) {
        auto hub = started();
        hub->settings.modify([&](SettingsStore& store) { store.revealAnimation = animation; });
        return hub;
    }

    // An opaque picture of the stretch of the bar from x, `width` points wide, at 2×.
    static Overlay::BarSnapshot barPicture(double x, double width) {
        // At two pixels per point, 200 points make 400 pixels, and the bar's 24 points make 48
        // rows. Each pixel takes four bytes, the last being the alpha set below.
        Bitmap picture = Bitmap::clear(static_cast<int>(width * 2), 48);
        for (std::size_t i = 0; i < picture.bytes.size(); i += 4) picture.bytes[i + 3] = 255;
        return {std::make_shared<const Bitmap>(std::move(picture)), Rect::make(x, 958, width, 24), WallClock::now()};
    }
    // A refused cover turns into an empty set, which `up` reports as not up, so a test stops at
    // its own assertion.
    static Overlay::GhostSet coverOf(double x, double width) {
        auto cover = Overlay::coverUnder({barPicture(x, width)}, false, false, 2.5);
        return cover.value_or(Overlay::GhostSet{});
    }
    // The emptiness check is needed because `all_of` holds for an empty range, which would make a
    // missing cover count as up.
    static bool up(const Overlay::GhostSet& set) {
        return !set.overlays.empty() && std::ranges::all_of(set.overlays, [](const auto& g) { return !g->finished; });
    }

    // No kept idle picture left for a cover.
    void forgetIdlePicture() {
        hub->transitions().revealCover.revealCoverSnapshot.clear();
        hub->transitions().precapture.parkedCover.reset();
    }

    std::shared_ptr<PerfTrace> trace(const std::string& kind) const {
        return std::make_shared<PerfTrace>(kind, std::nullopt, hub->environment().log);
    }

    // Starts a coordinator task without waiting for it; the test then moves virtual time to carry
    // it along. Whatever `body` captures by reference, such as a local `lifted`, has to outlive
    // the task.
    template <typename F> static void run(F body) {
        spawnDetached(RunLoop::main(), [body = std::move(body)]() -> Task<void> {
            auto step = body();
            co_await std::move(step);
        });
    }
};

// With neither a kept nor a parked picture, a smooth reveal has nothing to cover the bar with, and
// the log has to say so at both ends: `cover=false` in the effect line and "uncovered" in the perf
// line.
TEST_F(BarEffectsTest, ASmoothRevealWithoutAKeptPictureGoesUncoveredAndItsConcealPutsTheIconsBack) {
    hub = startedWith(RevealAnimation::smooth);
    forgetIdlePicture();
    clearLog();
    hub->reveal({Section::hidden}, RevealReason::hotkey);
    time.runFor(2s);
    EXPECT_TRUE(hiddenOut());
    EXPECT_TRUE(logged("effect reveal [\"hidden\"] → engine (anim=smooth, cover=false, finished=false)"));
    EXPECT_TRUE(logged("effect reveal settled"));
    EXPECT_TRUE(loggedPrefix("perf reveal(hotkey): "));
    auto all = lines();
    auto perf = std::ranges::find_if(all, [](const auto& l) { return l.starts_with("perf reveal(hotkey): "); });
    ASSERT_NE(perf, all.end());
    EXPECT_NE(perf->find("cover (none"), std::string::npos) << *perf;
    // The duration varies, so the expected ending is built from the line's own last word: for a
    // line ending in "uncovered 12ms" that word is "12ms", and the check is that "uncovered "
    // stands right before it.
    EXPECT_TRUE(perf->ends_with("uncovered " + perf->substr(perf->rfind(' ') + 1))) << *perf;
    EXPECT_EQ(hub->transitions().lastRevealedSections, std::set<Section>{Section::hidden});
    EXPECT_TRUE(std::holds_alternative<RehideStateMachine::State::Revealed>(hub->rehide->state.value));

    hub->concealNow();
    time.runFor(2s);
    EXPECT_FALSE(onBar("com.example.meetvia"));
    EXPECT_TRUE(logged("effect conceal → engine (anim=smooth, cover=false, strip=false)"));
    EXPECT_TRUE(logged("effect conceal settled"));
    EXPECT_TRUE(hub->rehide->state.isConcealed());
}

TEST_F(BarEffectsTest, EveryAnimationRevealsAndConcealsOnTheBar) {
    hub = started();
    for (auto animation : allRevealAnimations) {
        const std::string name(toRaw(animation));
        hub->settings.modify([&](SettingsStore& store) { store.revealAnimation = animation; });
        hub->reveal({Section::hidden}, RevealReason::hotkey);
        time.runFor(3s);
        EXPECT_TRUE(hiddenOut()) << name;
        // The prefix stops at `cover=` because this test accepts either answer; it cares about the
        // bar's state and not about how the change was hidden.
        EXPECT_TRUE(loggedPrefix("effect reveal [\"hidden\"] → engine (anim=" + name + ", cover=")) << name;
        hub->concealNow();
        time.runFor(3s);
        EXPECT_FALSE(onBar("com.example.crateship")) << name;
        EXPECT_TRUE(loggedPrefix("effect conceal → engine (anim=" + name + ", cover=")) << name;
        // A count above zero here would mean that a cover's lift from this round was still running
        // three seconds after the conceal.
        EXPECT_EQ(hub->transitions().liftsInFlight, 0) << name;
        clearLog();
    }
}

// Both sections are out first, then the bar is narrowed to Hidden: the item of the dropped section
// has to leave while the Hidden ones stay, and the sections remembered as revealed shrink to
// match.
TEST_F(BarEffectsTest, ANarrowingTakesBackWhatNoLongerStaysOutAndNeverRaisesACover) {
    hub = started();
    hub->reveal({Section::hidden, Section::alwaysHidden}, RevealReason::hotkey);
    time.runFor(2s);
    ASSERT_TRUE(onBar("com.example.tunnelo"));
    clearLog();
    auto& coordinator = hub->transitions();
    run([&coordinator, t = trace("narrow")] { return coordinator.narrow({Section::hidden}, false, t); });
    time.runFor(2s);
    EXPECT_FALSE(onBar("com.example.tunnelo"));
    EXPECT_TRUE(hiddenOut());
    EXPECT_TRUE(logged("effect narrow to [\"hidden\"] → engine"));
    EXPECT_TRUE(logged("effect narrow settled"));
    EXPECT_EQ(coordinator.lastRevealedSections, std::set<Section>{Section::hidden});
    auto all = lines();
    auto perf = std::ranges::find_if(all, [](const auto& l) { return l.starts_with("perf narrow"); });
    ASSERT_NE(perf, all.end());
    EXPECT_NE(perf->find("uncovered"), std::string::npos) << *perf;
}

TEST_F(BarEffectsTest, AConcealCoverStaysUntilItsDeadlineOrGoesAtOnceWhenItHasPassed) {
    struct Case {
        std::string name;
        Duration deadlineIn;
        Duration stillUpAt;  // zero: goes at once
    };
    // The first row is checked at 400 ms, before its 420 ms deadline, and again at 450 ms, after
    // it. The second row's deadline lies a second back, so the early check is skipped and the
    // cover has to be gone within the 50 ms.
    const std::vector<Case> cases{{"deadline ahead", 420ms, 400ms}, {"deadline past", -1s, Duration::zero()}};
    hub = started();
    auto& coordinator = hub->transitions();
    for (const auto& c : cases) {
        auto cover = coverOf(700, 200);
        ASSERT_TRUE(up(cover)) << c.name;
        // Counted by hand because the lift is called directly here: `liftConcealCover` takes one
        // off the count when it ends, and the checks below expect 1 while it runs and 0
        // afterwards.
        ++coordinator.liftsInFlight;
        run([&coordinator, cover, deadline = MonotonicClock::now() + c.deadlineIn, t = trace("conceal")] {
            return coordinator.liftConcealCover(cover, deadline, t);
        });
        if (c.stillUpAt > Duration::zero()) {
            time.runFor(c.stillUpAt);
            EXPECT_TRUE(up(cover)) << c.name;
            EXPECT_EQ(coordinator.liftsInFlight, 1) << c.name;
        }
        time.runFor(50ms);
        EXPECT_FALSE(up(cover)) << c.name;
        EXPECT_EQ(coordinator.liftsInFlight, 0) << c.name;
    }
}

// The two looks bracket the 340 ms fade: at 330 ms the lift still counts, at 350 ms it is over.
// The count is raised by hand, as the hold only takes it down.
TEST_F(BarEffectsTest, AFadeKeepsItsLiftCountedForTheFadesLength) {
    hub = started();
    auto& coordinator = hub->transitions();
    ++coordinator.liftsInFlight;
    run([&coordinator] { return coordinator.holdLiftForFade(0.34); });
    time.runFor(330ms);
    EXPECT_EQ(coordinator.liftsInFlight, 1);
    time.runFor(20ms);
    EXPECT_EQ(coordinator.liftsInFlight, 0);
}

TEST_F(BarEffectsTest, ABlinkCoverComesDownOnceTheConcealedItemsAreGoneOrAtTheLatest1500msAfterTheQuiet) {
    struct Case {
        std::string name;
        double linger;  // seconds the concealed items stay listed after the swap
        long long goneFrom, goneBelow;
        bool readFails = false;  // every read of the bar lists nothing
    };
    // The bounds are milliseconds for the "concealed gone at" figure in the log. Items that linger
    // 0.1 s are gone early. Items that linger 6 s run into the 1500 ms limit, with up to 400 ms
    // more allowed. In the last row they linger as long, but an unreadable bar lists none of them,
    // so the wait ends early.
    const std::vector<Case> cases{{"gone at once", 0.1, 0, 400},
                                  {"still listed", 6.0, 1500, 1900},
                                  {"a read that lists nothing lists none of them", 6.0, 0, 400, true}};
    hub = started();
    auto& coordinator = hub->transitions();
    for (const auto& c : cases) {
        hub->reveal({Section::hidden}, RevealReason::hotkey);
        time.runFor(2s);
        // Set after the reveal has settled and before the conceal, so that it governs how long
        // this conceal's items stay listed.
        desktop->framework.concealDelay = c.linger;
        hub->concealNow();
        time.runFor(50ms);  // the engine has swapped the assertion
        auto cover = std::make_shared<BlinkCover>();
        cover->current = coverOf(700, 200);
        bool lifted = false;
        clearLog();
        if (c.readFails) desktop->failAgentTree(AXErrorCode::cannotComplete);
        run([&coordinator, cover, &lifted] {
            return coordinator.takeCoverDown(cover, "show", [&lifted] { lifted = true; });
        });
        // Only the row that runs into the limit can be caught with its cover still up; the other
        // two may have lifted it well before 1400 ms.
        if (c.goneFrom > 0) {
            time.runFor(1400ms);
            EXPECT_TRUE(up(cover->current)) << c.name;
        }
        time.runFor(3s);
        EXPECT_TRUE(lifted) << c.name;
        EXPECT_TRUE(cover->dismissed) << c.name;
        EXPECT_FALSE(up(cover->current)) << c.name;
        const std::string prefix = "show: cover " + cover->idList() + " down — concealed gone at ";
        auto all = lines();
        auto line = std::ranges::find_if(all, [&](const auto& l) { return l.starts_with(prefix); });
        ASSERT_NE(line, all.end()) << c.name;
        // The -1 marks a number that could not be read: it falls below every row's `goneFrom`, so
        // a malformed line fails the range check.
        long long gone = -1, at = -1;
        // Parsing stops at the first character that is no digit, so `rest.ptr` points at the text
        // between the numbers, and the second number is read from behind it.
        auto rest = std::from_chars(line->data() + prefix.size(), line->data() + line->size(), gone);
        const std::string middle = "ms, lifted at ";
        ASSERT_EQ(std::string(rest.ptr, middle.size()), middle) << *line;
        std::from_chars(rest.ptr + middle.size(), line->data() + line->size(), at);
        EXPECT_GE(gone, c.goneFrom) << *line;
        EXPECT_LT(gone, c.goneBelow) << *line;
        EXPECT_GE(at, gone) << *line;
        // The lift has to follow directly on the items being gone, within 20 ms, whichever way the
        // wait ended.
        EXPECT_LT(at - gone, 20) << *line;
        EXPECT_TRUE(line->ends_with("ms")) << *line;
        // Puts back the delay and the bar's readability, then waits longer than the 6 s linger, so
        // that items from this round are no longer listed when the next one reveals.
        desktop->framework.concealDelay = 0.1;
        desktop->failAgentTree(std::nullopt);
        time.runFor(7s);
    }
}

// The coordinator gets an empty weak pointer for its hub but a working engine. It can then neither
// wait on the bar nor log, yet the cover must not be left up and the caller must still hear of the
// lift, here within 10 ms.
TEST_F(BarEffectsTest, WithTheHubGoneATakeDownStillDismissesTheCoverAndReportsTheLift) {
    hub = started();
    auto cover = std::make_shared<BlinkCover>();
    cover->current = coverOf(700, 200);
    // An orphan coordinator: its hub has gone.
    auto orphan = std::make_shared<TransitionCoordinator>(std::weak_ptr<AppState>{}, hub->engine);
    bool lifted = false;
    clearLog();
    run([orphan, cover, &lifted] { return orphan->takeCoverDown(cover, "show", [&lifted] { lifted = true; }); });
    time.runFor(10ms);
    EXPECT_TRUE(lifted);
    EXPECT_TRUE(cover->dismissed);
    EXPECT_FALSE(loggedPrefix("show: cover"));
}

// What the program had drawn over the bar each time the concealing assertion changed.
struct AssertionWatch {
    std::mutex lock;
    // One entry for each change, in order; an empty inner list records a change made with nothing
    // of the program's showing.
    std::vector<std::vector<WindowNumber>> coversAtChange;
};

TEST_F(BarEffectsTest, ACoveredEffectHasItsCoverOnScreenBeforeTheAssertionChanges) {
    struct Case {
        RevealAnimation animation;
        bool keptPicture;
        bool revealCovered, concealCovered;
    };
    // All three animations are covered when a picture is kept. The last row repeats smooth without
    // one, which shows that the picture and not the animation decides.
    const std::vector<Case> cases = {
        {RevealAnimation::instant, true, true, true},
        {RevealAnimation::smooth, true, true, true},
        {RevealAnimation::fade, true, true, true},
        {RevealAnimation::smooth, false, false, false},
    };
    hub = started();
    placeLeftOfChevron({"com.example.meetvia", "com.example.crateship"});
    time.runFor(3s);
    auto watch = std::make_shared<AssertionWatch>();
    // The callback is stored on the desktop itself, so it holds a plain pointer to it; the watch
    // is shared, so the callback keeps it alive.
    desktop->assertionChanged = [watch, desktop = desktop.get()] {
        std::vector<WindowNumber> covers;
        for (const auto& layer : desktop->windowServer().stack())
            if (layer.kind == SimWindowServer::Layer::Kind::ordinary && layer.state.ownerPID == desktop->ownPID()) {
                // A window that is in the stack but still fully transparent hides nothing, so it
                // does not count as a cover.
                auto shown = desktop->windowServer().sample(layer.state.number);
                if (shown && shown->opacity > 0) covers.push_back(layer.state.number);
            }
        std::lock_guard guard(watch->lock);
        watch->coversAtChange.push_back(std::move(covers));
    };
    // Whether anything of the program's was up at the first change since the last question.
    const auto coveredAtFirstChange = [&]() -> std::optional<bool> {
        std::lock_guard guard(watch->lock);
        std::optional<bool> covered;
        // Only the first change tells whether the cover came in time; one raised late would show
        // up in later entries only. With no change at all the answer stays empty, which equals
        // neither true nor false, so even the uncovered row fails if the assertion never moved.
        if (!watch->coversAtChange.empty()) covered = !watch->coversAtChange.front().empty();
        watch->coversAtChange.clear();
        return covered;
    };
    for (const auto& c : cases) {
        const std::string name(toRaw(c.animation));
        SCOPED_TRACE(name + (c.keptPicture ? ", kept picture" : ", no kept picture"));
        hub->settings.modify([&](SettingsStore& store) { store.revealAnimation = c.animation; });
        // A warm-up round under this row's animation, left to settle, so the measured reveal
        // starts from a bar at rest with whatever picture that round left behind.
        hub->reveal({Section::hidden}, RevealReason::hotkey);
        time.runFor(3s);
        hub->concealNow();
        time.runFor(5s);
        if (!c.keptPicture) forgetIdlePicture();
        // Asked only for its side effect: it empties the record, so the changes of the warm-up
        // round are not taken for those of the measured reveal.
        coveredAtFirstChange();

        hub->reveal({Section::hidden}, RevealReason::hotkey);
        time.runFor(3s);
        ASSERT_TRUE(hiddenOut());
        EXPECT_EQ(coveredAtFirstChange(), c.revealCovered);
        hub->concealNow();
        time.runFor(5s);
        ASSERT_FALSE(onBar("com.example.meetvia"));
        EXPECT_EQ(coveredAtFirstChange(), c.concealCovered);
    }
    // Unhooked before the test ends, so changes made while the fixture shuts down no longer call
    // into it.
    desktop->assertionChanged = nullptr;
}

} // namespace
} // namespace trelis::test
