// The coordinator's kept pictures on the realistic simulated bar: the strip seeded at launch and its
// boot picture, the idle picture a precapture takes after a conceal, the backdrop watch parking and
// restoring it, whether it may serve a cover, its retake at a reveal, the settle picture of the
// revealed strip and when it is stale, the strip's geometry and show-rule changes.

#include "app/support/AppFixture.h"

#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "sim/SimEventSystem.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Three items are assigned away from the bar, two to Hidden and one to Always Hidden. Many numbers
// in the tests come from this: three launch frames and a concealable count of 3, but two hidden
// items in the boot and settle pictures.
class KeptPictures : public AppFixture {
protected:
    // The assignments are stored before started() launches the hub, so the launch already conceals
    // by them.
    void SetUp() override {
        buildRealisticBar();
        storeAssignments({{"com.example.meetvia", Section::hidden},
                          {"com.example.crateship", Section::hidden},
                          {"com.example.tunnelo", Section::alwaysHidden}});
    }

    // The hub started, its boot picture taken and the precapture after the launch's conceal ended.
    TransitionCoordinator& started() {
        // The system's Notification Center runs from the start; its panel is a window of it.
        SimProcess centre;
        centre.bundleIdentifier = "com.apple.notificationcenterui";
        centre.localizedName = "Notification Center";
        notificationCenter = desktop->launch(centre);
        // Puts the pointer far below the bar before the hub starts, so that no hover brings a
        // section out during the launch.
        pointAt(700, 500);
        startHub();
        time.runFor(10s);
        return hub->transitions();
    }

    // The coordinates are global: with a second display whose frame starts at x 1512, a point at x
    // 2450 lies on that one.
    void pointAt(double x, double y) {
        InputEvent event;
        event.type = EventType::mouseMoved;
        event.location = {x, y};
        desktop->events().userEvent(event);
    }

    // The tests change what lies under the bar first and call this afterwards; the backdrop line
    // is expected once the 50 ms have run.
    void mouseUp() {
        InputEvent event;
        event.type = EventType::leftMouseUp;
        event.location = {700, 500};
        desktop->events().userEvent(event);
        time.runFor(50ms);
    }

    // Returns the first match, or 0 when no such application runs. A wrong bundle therefore does
    // not fail here but gives a window with owner 0.
    std::int32_t appPID(const std::string& bundle) const {
        for (const auto& app : desktop->runningApplications())
            if (app.bundleIdentifier == bundle) return app.processIdentifier;
        return 0;
    }

    // A window of another application reaching over the bar's left half.
    std::uint32_t openWindowOverBar() {
        // The rect runs from x 200 to 1200 and begins at the top edge, so it lies under the bar.
        // The owner name given here is the one the backdrop line lists.
        return desktop->openWindow(
            {std::nullopt, 0, appPID("com.example.skyglass"), "Skyglass", "Forecast", 1.0, Rect::make(200, 0, 1000, 500)});
    }

    // Needs started() to have run, since the owner is 0 until then. The panel begins at y 30,
    // below the 24 pt bar, so it is an open panel without reaching under the bar.
    std::uint32_t openNotificationCenter() {
        return desktop->openWindow(
            {std::nullopt, 23, notificationCenter, std::nullopt, "Panel", 1.0, Rect::make(1150, 30, 350, 600)});
    }

    std::int32_t notificationCenter = 0;

    // Pretends the idle picture was taken `seconds` ago.
    void ageIdlePicture(TransitionCoordinator& coordinator, double seconds) {
        // Only the time stamp is moved; the picture and the facts recorded with it stay, so a test
        // can vary the age alone.
        for (auto& picture : coordinator.revealCover.revealCoverSnapshot)
            picture.takenAt = WallClock::now() - std::chrono::duration_cast<WallClock::duration>(Seconds(seconds));
    }
};

TEST_F(KeptPictures, LaunchSeedsTheStripTakesTheBootPictureAndThenAnIdlePicture) {
    auto& coordinator = started();

    // All three assigned items had a frame before they were concealed, hence 3 here and in
    // concealableCount. The boot picture counts 2, because tunnelo belongs to Always Hidden.
    EXPECT_TRUE(loggedPrefix("strip: seeded at boot from 3 pre-assertion frame(s) → "));
    EXPECT_EQ(coordinator.stripMeasure.concealableCount, 3);
    EXPECT_TRUE(coordinator.revealCover.lastConcealedStripRect.has_value());
    EXPECT_EQ(coordinator.boot.launchFrames.size(), 3u);
    EXPECT_TRUE(loggedPrefix("finished: boot picture taken (1 display(s), 2 hidden item(s), keep "));
    EXPECT_EQ(coordinator.stripPicture.revealedStripSnapshot.size(), 1u);
    EXPECT_TRUE(coordinator.stripPicture.revealedStripKeep.has_value());

    // The precapture that follows the launch's conceal keeps the idle picture with its facts.
    EXPECT_FALSE(coordinator.precapture.precaptureInFlight);
    ASSERT_EQ(coordinator.revealCover.revealCoverSnapshot.size(), 1u);
    // The rect the picture was taken for is kept with it, because a strip that later reaches past
    // this rect makes the picture too short to serve.
    EXPECT_EQ(coordinator.revealCover.revealCoverTakenRect, coordinator.changingBarRect());
    EXPECT_FALSE(coordinator.revealCover.revealCoverWanted);
    EXPECT_FALSE(coordinator.revealCover.revealCoverUnderPanel);
    EXPECT_EQ(coordinator.pictureUsable(false).size(), 1u);
}

TEST_F(KeptPictures, PrecaptureAfterAConcealWaitsForTheBarAndTheNewestRunClearsTheFlag) {
    auto& coordinator = started();
    // Emptied so that a picture found at the end can only come from the precaptures scheduled
    // here.
    coordinator.revealCover.revealCoverSnapshot.clear();
    const auto before = coordinator.precapture.precaptureGeneration;

    // Each call raises the generation at once, before anything is captured, which gives before +
    // 2. The second call is the newest run, and its conceal flag is the one in force.
    coordinator.schedulePrecapture(false);
    coordinator.schedulePrecapture(true);
    EXPECT_EQ(coordinator.precapture.precaptureGeneration, before + 2);
    EXPECT_TRUE(coordinator.precapture.precaptureFollowsConceal);

    // The bar is long quiet, yet a precapture after a conceal gives it 0.3 s more.
    time.runFor(250ms);
    // At 250 ms the newest run still has 50 ms of its extra wait to go. The overtaken first run
    // must neither have cleared the in-flight flag nor left a picture.
    EXPECT_TRUE(coordinator.precapture.precaptureInFlight);
    EXPECT_TRUE(coordinator.revealCover.revealCoverSnapshot.empty());
    time.runFor(2s);
    EXPECT_FALSE(coordinator.precapture.precaptureInFlight);
    EXPECT_EQ(coordinator.revealCover.revealCoverSnapshot.size(), 1u);
}

TEST_F(KeptPictures, PrecaptureSkipsWhileTheBarIsBusyAndKeepsTheEarlierPicture) {
    // busy brings about the one reason to skip, and line is what the skip logs. None means that
    // the skip writes no cover line at all.
    struct Case {
        const char* name;
        std::function<void()> busy;
        std::optional<std::string> line;
    };
    auto& coordinator = started();
    const Case cases[] = {
        {"an item press holds the bar", [&] { coordinator.pressHolds = 1; },
         "cover: item press holds the bar, precapture skipped"},
        {"Notification Center is open", [&] { openNotificationCenter(); }, "cover: panel open, precapture skipped"},
        {"a section is out", [&] { hub->picturePassSections = {Section::hidden}; }, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A copy, so that the stamps can be compared after the coordinator has had its chance to
        // replace the picture.
        auto kept = coordinator.revealCover.revealCoverSnapshot;
        ASSERT_EQ(kept.size(), 1u);
        row.busy();
        // Cleared after busy(), so that a line written while the state was set up does not count
        // for the row.
        clearLog();
        coordinator.schedulePrecapture(true);
        time.runFor(5s);
        EXPECT_FALSE(coordinator.precapture.precaptureInFlight);
        // An equal stamp shows that the picture was neither retaken nor replaced, which the size
        // alone would not tell.
        EXPECT_EQ(coordinator.revealCover.revealCoverSnapshot.front().takenAt, kept.front().takenAt);
        // The else below belongs to this if: gtest's EXPECT macros expand to a complete if/else,
        // so they can stand here without braces.
        if (row.line) EXPECT_TRUE(logged(*row.line));
        else EXPECT_FALSE(loggedPrefix("cover: "));
        // Free again for the next row.
        coordinator.pressHolds = 0;
        // All three causes are undone whichever the row used. One left standing would make the
        // next row skip for the wrong reason.
        desktop->closeWindowsOf(notificationCenter);
        hub->picturePassSections.reset();
    }
}

TEST_F(KeptPictures, AWindowOverTheBarParksTheIdlePictureAndItsLeavingRestoresIt) {
    auto& coordinator = started();
    // Copied by value before anything changes; its stamp later proves that the very same picture
    // came back and not a new one.
    const auto kept = coordinator.revealCover.revealCoverSnapshot;
    ASSERT_EQ(kept.size(), 1u);

    auto window = openWindowOverBar();
    mouseUp();
    // The strip picture was kept with the same backdrop as the idle one: it stays, as icons to cut
    // out against the idle picture.
    EXPECT_TRUE(logged("backdrop: changed under the bar (1 window(s): Skyglass) — cover dropped, retake on approach, "
                       "finish kept as a cut-out"));
    // The strip picture now holds a background of its own. That is what makes the second change
    // further down log "finish kept" without the cut-out.
    EXPECT_EQ(coordinator.stripPicture.revealedStripBackground.size(), 1u);
    EXPECT_TRUE(coordinator.revealCover.revealCoverSnapshot.empty());
    EXPECT_TRUE(coordinator.revealCover.revealCoverWanted);
    // Asserted, because the restore below takes the picture from here. Without a parked cover the
    // only way back would be a new capture.
    ASSERT_TRUE(coordinator.precapture.parkedCover.has_value());

    desktop->closeWindow(window);
    mouseUp();
    EXPECT_TRUE(logged("backdrop: back as it was (0 window(s)) — cover restored, no capture"));
    ASSERT_EQ(coordinator.revealCover.revealCoverSnapshot.size(), 1u);
    EXPECT_EQ(coordinator.revealCover.revealCoverSnapshot.front().takenAt, kept.front().takenAt);
    EXPECT_FALSE(coordinator.revealCover.revealCoverWanted);
    EXPECT_FALSE(coordinator.precapture.parkedCover.has_value());

    // A strip picture with its background no longer counts as changed.
    clearLog();
    // A change of appearance counts as a changed backdrop even though no window lies under the
    // bar, hence "0 window(s)" with the other cause named.
    desktop->setAppearance(SimAppearance::dark);
    mouseUp();
    EXPECT_TRUE(logged("backdrop: changed under the bar (0 window(s): wallpaper or appearance) — cover dropped, "
                       "retake on approach, finish kept"));
    // Back in light the backdrop matches the parked picture again, so it is restored, and the last
    // part starts with one picture to drop.
    desktop->setAppearance(SimAppearance::light);
    mouseUp();
    ASSERT_EQ(coordinator.revealCover.revealCoverSnapshot.size(), 1u);

    // While a section is out the picture is dropped, not parked, and no retake is wanted.
    hub->picturePassSections = {Section::hidden};
    clearLog();
    openWindowOverBar();
    mouseUp();
    // The prefix ends at "finish ", so this leaves open what became of the strip picture and
    // checks only the cover's part of the line.
    EXPECT_TRUE(loggedPrefix("backdrop: changed under the bar (1 window(s): Skyglass) — cover dropped, finish "));
    EXPECT_TRUE(coordinator.revealCover.revealCoverSnapshot.empty());
    EXPECT_FALSE(coordinator.revealCover.revealCoverWanted);
    EXPECT_FALSE(coordinator.precapture.parkedCover.has_value());
}

// Before the first click nobody knows the active display: the idle picture records none, and a
// reveal by a hover over another display's bar still finds none, the same, and its cover is that
// picture.
TEST_F(KeptPictures, BeforeTheFirstClickTheIdlePictureServesWhereverThePointerIs) {
    // Added before started(), so that the launch already sees both displays. The second one's
    // frame runs from x 1512 to 3024, with its middle at 2268.
    desktop->addDisplay({2, Rect::make(1512, 0, 1512, 982), 24, 2});
    auto& coordinator = started();
    ASSERT_FALSE(coordinator.revealCover.revealCoverSnapshot.empty());
    EXPECT_EQ(coordinator.revealCover.revealCoverActiveDisplay, std::nullopt);
    clearLog();
    // The second display's hover zone: right of its middle, short of where the « stands on it.
    pointAt(2450, 500);
    time.runFor(500ms);
    // The pointer goes in two moves with half a second between: first onto the second display at y
    // 500, then up into its bar at y 10.
    pointAt(2450, 10);
    time.runFor(3s);
    ASSERT_TRUE(logged("reveal: bar from display 2 (hover)"));
    // Held in a local, because the iterator found next points into this list and is read after the
    // search.
    const auto all = lines();
    const auto perf = std::ranges::find_if(all, [](const auto& line) { return line.starts_with("perf reveal(hover): "); });
    ASSERT_NE(perf, all.end());
    EXPECT_THAT(*perf, HasSubstr(", cover (precaptured) "));
    EXPECT_FALSE(loggedPrefix("cover: picture from another active display"));
    // No miss was recorded, so the picture passed the check: none recorded with it and none found
    // now count as the same display.
    EXPECT_EQ(coordinator.revealCover.lastCoverMiss, std::nullopt);
}

TEST_F(KeptPictures, TheIdlePictureServesOnlyWhileItsFactsStillHold) {
    struct Case {
        const char* name;
        // The age limit includes its end: 899.9 s still serves, while exactly 900 s is a miss.
        double age;
        // The display stored with the picture. None prints as 0 in the log line, so none followed
        // by display 1 reads "0 → 1".
        std::optional<std::uint32_t> recordedDisplay;
        std::optional<std::optional<std::uint32_t>> relayDisplay;  // outer none: no clock relay
        bool takenUnderPanel;
        bool panelOpenNow;
        std::optional<std::string> miss;
        std::optional<std::string> line;
    };
    // The active display is the relay's last mouse-down: none before the first click, and two
    // nones are the same display.
    const Case cases[] = {
        {"fresh, no relay", 0, std::nullopt, std::nullopt, false, false, std::nullopt, std::nullopt},
        {"just under 900 s", 899.9, std::nullopt, std::nullopt, false, false, std::nullopt, std::nullopt},
        {"900 s old", 900, std::nullopt, std::nullopt, false, false, "picture 900s old, over 900s", std::nullopt},
        {"the relay saw no click yet", 0, std::nullopt, std::optional<std::uint32_t>{}, false, false, std::nullopt,
         std::nullopt},
        {"same display", 0, 2u, 2u, false, false, std::nullopt, std::nullopt},
        {"another display", 0, 1u, 2u, false, false, "picture from another active display",
         "cover: picture from another active display (1 → 2), not used"},
        {"taken before the first click, judged after it", 0, std::nullopt, 1u, false, false,
         "picture from another active display", "cover: picture from another active display (0 → 1), not used"},
        {"taken after a click, the relay gone since", 0, 1u, std::nullopt, false, false,
         "picture from another active display", "cover: picture from another active display (1 → 0), not used"},
        {"panel opened since", 0, std::nullopt, std::nullopt, false, true, "picture taken with the panel closed",
         "cover: picture taken with the panel closed, not used"},
        {"panel closed since", 0, std::nullopt, std::nullopt, true, false, "picture taken with the panel open",
         "cover: picture taken with the panel open, not used"},
    };
    auto& coordinator = started();
    const auto kept = coordinator.revealCover.revealCoverSnapshot;
    ASSERT_EQ(kept.size(), 1u);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts from the saved copy and sets every fact anew, so neither an age nor a
        // display carries over from the row before.
        coordinator.revealCover.revealCoverSnapshot = kept;
        ageIdlePicture(coordinator, row.age);
        coordinator.revealCover.revealCoverActiveDisplay = row.recordedDisplay;
        coordinator.revealCover.revealCoverUnderPanel = row.takenUnderPanel;
        hub->clockRelayMouseDownDisplay = nullptr;
        // The captured value is the inner optional. A relay that answers none therefore differs
        // from no relay at all, yet both mean that no display is known.
        if (row.relayDisplay) hub->clockRelayMouseDownDisplay = [shown = *row.relayDisplay] { return shown; };
        std::optional<std::uint32_t> panel;
        if (row.panelOpenNow) panel = openNotificationCenter();
        clearLog();

        auto usable = coordinator.pictureUsable(false);
        // A miss gives an empty result and a reason in lastCoverMiss. Age alone writes no log
        // line; a display or panel that no longer matches writes one as well.
        EXPECT_EQ(usable.empty(), row.miss.has_value());
        EXPECT_EQ(coordinator.revealCover.lastCoverMiss, row.miss);
        if (row.line) EXPECT_TRUE(logged(*row.line));
        else EXPECT_FALSE(loggedPrefix("cover: "));
        // An unusable picture stays kept.
        EXPECT_EQ(coordinator.revealCover.revealCoverSnapshot.size(), 1u);
        if (panel) desktop->closeWindow(*panel);
    }
    // With nothing kept there are no facts to judge, and the reason becomes "no picture" instead
    // of one of those above.
    coordinator.revealCover.revealCoverSnapshot.clear();
    EXPECT_TRUE(coordinator.pictureUsable(true).empty());
    EXPECT_EQ(coordinator.revealCover.lastCoverMiss, "no picture");
}

TEST_F(KeptPictures, TheIdlePictureIsRetakenWhenTheStripReachesPastItByMoreThanOnePoint) {
    struct Case {
        const char* name;
        // The area the picture covers, compared with the zone 780…1260. At 781 it is 1 pt short
        // and stays; at 781.5 it is 1.5 pt short and is retaken. On the right 780 + 478.5 gives
        // 1258.5, which the log shows without its fraction as 1258.
        Rect taken;
        std::optional<std::string> line;
    };
    // The strip 900…1200 with 5 concealable items: its zone runs 780…1260.
    const Case cases[] = {
        {"exactly the zone", Rect::make(780, 0, 480, 24), std::nullopt},
        {"1 pt short on the left", Rect::make(781, 0, 479, 24), std::nullopt},
        {"1.5 pt short on the left", Rect::make(781.5, 0, 478.5, 24),
         "cover: idle picture 781..1260 is short of the strip 780..1260, retaking"},
        {"1.5 pt short on the right", Rect::make(780, 0, 478.5, 24),
         "cover: idle picture 780..1258 is short of the strip 780..1260, retaking"},
    };
    auto& coordinator = started();
    const auto kept = coordinator.revealCover.revealCoverSnapshot;
    // Without a bar reading the changing rect is the concealed zone alone.
    hub->snapshot.set(std::nullopt);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        coordinator.revealCover.revealCoverSnapshot = kept;
        coordinator.revealCover.revealCoverWanted = false;
        coordinator.revealCover.revealCoverTakenRect = row.taken;
        // The widest strip seen is remembered across calls and would pull the zone further left,
        // so it is forgotten before each row.
        coordinator.stripMeasure.widestStripMinX.reset();
        // Has to be set before the rect is stored: the zone depends on the count, and storing the
        // rect is what compares the picture with the zone.
        coordinator.stripMeasure.concealableCount = 5;
        clearLog();
        coordinator.setLastConcealedStripRect(Rect::make(900, 2, 300, 22));
        EXPECT_EQ(coordinator.concealedStripZone(), Rect::make(780, 2, 480, 22));
        if (row.line) {
            EXPECT_TRUE(logged(*row.line));
            EXPECT_TRUE(coordinator.revealCover.revealCoverSnapshot.empty());
            // The rect goes together with the picture it describes, and the wanted flag asks for a
            // new one.
            EXPECT_FALSE(coordinator.revealCover.revealCoverTakenRect.has_value());
            EXPECT_TRUE(coordinator.revealCover.revealCoverWanted);
        } else {
            EXPECT_FALSE(loggedPrefix("cover: "));
            EXPECT_EQ(coordinator.revealCover.revealCoverSnapshot.size(), 1u);
        }
    }
    // A wider strip seen before widens the zone on the left; storing none changes nothing else.
    coordinator.stripMeasure.widestStripMinX = 700;
    coordinator.setLastConcealedStripRect(Rect::make(900, 2, 300, 22));
    // The left edge lies 120 pt before the leftmost strip start known: 900 gives 780 in the rows
    // above, and the remembered 700 gives 580 here.
    EXPECT_EQ(coordinator.concealedStripZone()->minX(), 580);
    coordinator.setLastConcealedStripRect(std::nullopt);
    // Without a strip there is no zone, even though the widest start stays remembered for the next
    // strip.
    EXPECT_FALSE(coordinator.concealedStripZone().has_value());
    EXPECT_EQ(coordinator.stripMeasure.widestStripMinX, 700);
}

TEST_F(KeptPictures, TheRevealRetakesAMissingPictureAndWaitsForItAtMostAWhile) {
    // Every row starts with no picture. liftEnding holds the precapture up, so the reveal has to
    // give up its wait; smooth is the animation that neither retakes nor waits.
    struct Case {
        const char* name;
        RevealAnimation animation;
        bool liftEnding;
        std::optional<std::string> waited;  // the end of the wait's line; none: no retake
    };
    const Case cases[] = {
        {"fade", RevealAnimation::fade, false, "ms for the retake — ready"},
        {"instant, the precapture held up", RevealAnimation::instant, true, "ms for the retake — not ready"},
        {"smooth", RevealAnimation::smooth, false, std::nullopt},
    };
    auto& coordinator = started();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // An empty store with the wanted flag set is the state that a dropped picture leaves
        // behind, as after a backdrop change.
        coordinator.revealCover.revealCoverSnapshot.clear();
        coordinator.revealCover.revealCoverWanted = true;
        coordinator.lift.liftEnding = row.liftEnding;
        clearLog();
        // The lambda goes to spawn uncalled. The captures of a coroutine lambda live in the
        // closure and not in the coroutine's frame, so a closure that died early would leave them
        // dangling.
        auto retake = spawn(RunLoop::main(), [&coordinator, animation = row.animation]() -> Task<void> {
            co_await coordinator.retakeCoverAtReveal(animation);
        });
        time.runFor(1s);
        // Done within a second even when the precapture is held up: the wait has an upper limit
        // and does not depend on the picture arriving.
        EXPECT_TRUE(retake.isDone());
        EXPECT_EQ(logged("cover: retaking at the reveal"), row.waited.has_value());
        const auto all = lines();
        const bool waitLogged = std::ranges::any_of(all, [&](const std::string& line) {
            return row.waited && line.starts_with("cover: waited ") && line.ends_with(*row.waited);
        });
        EXPECT_EQ(waitLogged, row.waited.has_value());
        coordinator.lift.liftEnding = false;
        // With liftEnding cleared, a precapture that was held up gets time to end before the next
        // row empties the store again.
        time.runFor(10s);
    }
}

TEST_F(KeptPictures, ACancelledRevealStillLetsTheRetakeFinishWhileItWaits) {
    auto& coordinator = started();
    coordinator.revealCover.revealCoverSnapshot.clear();
    coordinator.revealCover.revealCoverWanted = true;
    // The end of a Live Activities lift holds the precapture up past the reveal's wait.
    coordinator.lift.liftEnding = true;
    auto retake = spawn(RunLoop::main(), [&coordinator]() -> Task<void> {
        co_await coordinator.retakeCoverAtReveal(RevealAnimation::fade);
    });
    // 20 ms is enough for the retake to begin, and the assertion confirms it, so the cancel below
    // falls into the wait and not before it.
    time.runFor(20ms);
    ASSERT_TRUE(coordinator.precapture.precaptureInFlight);
    retake.cancel();
    time.runFor(1s);
    EXPECT_TRUE(retake.isDone());
    const auto all = lines();
    // The logged wait begins with a 6, not with a number near the 20 ms at which the task was
    // cancelled. The cancel therefore did not cut the wait short, and the line was still written.
    EXPECT_TRUE(std::ranges::any_of(all, [](const std::string& line) {
        return line.starts_with("cover: waited 6") && line.ends_with("ms for the retake — not ready");
    }));
    coordinator.lift.liftEnding = false;
    time.runFor(10s);
}

TEST_F(KeptPictures, TheSettlePictureOfTheHiddenStripAndWhenItNoLongerFits) {
    auto& coordinator = started();
    // A reveal of Hidden has settled.
    hub->picturePassSections = {Section::hidden};
    clearLog();
    coordinator.startSettleCheck();
    time.runFor(4s);
    ASSERT_TRUE(logged("finished: picture taken at settle (1 display(s), 2 hidden item(s))"));
    EXPECT_EQ(coordinator.stripPicture.revealedStripSnapshot.size(), 1u);
    // The picture fits before any change. Each row relies on this, because its undo has to lead
    // back to exactly this state.
    EXPECT_EQ(coordinator.stripPictureStaleReason(), std::nullopt);

    struct Case {
        const char* name;
        // Makes one change and returns what takes it back, so that every row is judged with a
        // single fact altered.
        std::function<std::function<void()>()> change;  // gives the undo step
        std::string reason;
    };
    const Case cases[] = {
        {"900 s later",
         [&] {
             // A reference into the kept pictures, which the undo step also holds. It is valid
             // only while the list is not replaced or resized between the change and its undo.
             auto& strip = coordinator.stripPicture.revealedStripSnapshot.front();
             auto before = strip.takenAt;
             strip.takenAt = WallClock::now() - std::chrono::seconds(900);
             return std::function<void()>([&strip, before] { strip.takenAt = before; });
         },
         "picture stale"},
        {"Hidden reordered",
         [&] {
             // The whole model is copied, not just the order, so the undo puts everything back as
             // it was.
             auto before = hub->settings->sectionModel;
             hub->settings.modify([](SettingsStore& s) {
                 // The same two items as in the picture, in the other order. Order counts as well
                 // as membership, because the picture shows the icons side by side.
                 s.sectionModel.order[Section::hidden] = {ItemID::bundle("com.example.meetvia"),
                                                          ItemID::bundle("com.example.crateship")};
             });
             return std::function<void()>([this, before] {
                 hub->settings.modify([&](SettingsStore& s) { s.sectionModel = before; });
             });
         },
         "hidden section changed since the picture — was [\"bundle:com.example.crateship\", \"bundle:com.example.meetvia\"] "
         "now [\"bundle:com.example.meetvia\", \"bundle:com.example.crateship\"]"},
        {"a click on another display",
         [&] {
             // The picture was taken with no click known, so any display the relay names now
             // differs from it. Removing the relay makes the two match again.
             hub->clockRelayMouseDownDisplay = [] { return std::optional<std::uint32_t>(2); };
             return std::function<void()>([this] { hub->clockRelayMouseDownDisplay = nullptr; });
         },
         "picture from another active display"},
        {"Notification Center opened",
         [&] {
             auto panel = openNotificationCenter();
             return std::function<void()>([this, panel] { desktop->closeWindow(panel); });
         },
         "picture taken with the panel closed"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto undo = row.change();
        // The reason is worked out from the present facts at the call. No time needs to run, and a
        // picture found stale is not dropped: after the undo it fits again.
        EXPECT_EQ(coordinator.stripPictureStaleReason(), row.reason);
        undo();
        EXPECT_EQ(coordinator.stripPictureStaleReason(), std::nullopt);
    }
}

TEST_F(KeptPictures, NoSettlePictureWithMoreThanHiddenOutOrAnIconOutAlone) {
    auto& coordinator = started();
    // The picture in place here is the one from the launch. Its stamp has to survive both attempts
    // below.
    const auto before = coordinator.stripPicture.revealedStripSnapshot.front().takenAt;
    hub->picturePassSections = {Section::hidden, Section::alwaysHidden};
    clearLog();
    coordinator.startSettleCheck();
    time.runFor(4s);
    // With Always Hidden out as well the settle check ends without a word, unlike the second
    // attempt, which names its reason.
    EXPECT_FALSE(loggedPrefix("finished: "));

    hub->picturePassSections = {Section::hidden};
    // tunnelo belongs to Always Hidden, so it is on the bar in addition to the revealed section,
    // and a picture of the strip would not show Hidden alone.
    hub->itemsInBar = {ItemID::bundle("com.example.tunnelo")};
    coordinator.startSettleCheck();
    time.runFor(4s);
    EXPECT_TRUE(logged("finished: an icon is out on the bar, no picture at settle"));
    EXPECT_EQ(coordinator.stripPicture.revealedStripSnapshot.front().takenAt, before);
}

TEST_F(KeptPictures, ABootCaptureOvertakenByAShowRuleChangeIsDropped) {
    auto& coordinator = started();
    // Once the hidden icons are concealed a reading of the bar lacks them, so the snapshot is put
    // together from the frames noted at launch.
    auto preAssertion = coordinator.boot.launchFrames;
    EngineSnapshot bar;
    for (const auto& [key, frame] : preAssertion) {
        ObservedItem item;
        item.id = key;
        item.frame = frame;
        bar.items.push_back(item);
    }

    // Undisturbed, the boot picture is taken again from these frames.
    clearLog();
    auto boot = spawn(RunLoop::main(), [&coordinator, bar]() -> Task<void> { co_await coordinator.bootPictureStart(bar); });
    time.runFor(2s);
    EXPECT_TRUE(loggedPrefix("finished: boot picture taken (1 display(s), 2 hidden item(s), keep "));

    // A show rule changes the bar while the capture runs: the strip's pictures stay dropped.
    clearLog();
    // The order of the two spawns matters: the capture has to be under way when the rule change
    // resets the strip. No time is run between them, so the reset comes before the capture can
    // finish.
    auto overtaken =
        spawn(RunLoop::main(), [&coordinator, bar]() -> Task<void> { co_await coordinator.bootPictureStart(bar); });
    auto rule = spawn(RunLoop::main(), [&coordinator]() -> Task<void> {
        coordinator.showRuleChanged({ItemID::bundle("com.example.meetvia")});
        // Makes the lambda a coroutine. Without it the body would be a plain function that ends
        // without returning its Task.
        co_return;
    });
    time.runFor(2s);
    EXPECT_TRUE(loggedPrefix("cover: a show rule changed the bar ("));
    EXPECT_TRUE(logged("finished: boot picture dropped — the strip was reset during the capture"));
    // The late result must not bring back pictures that the reset has dropped, so the strip
    // picture and its keep both stay empty.
    EXPECT_TRUE(coordinator.stripPicture.revealedStripSnapshot.empty());
    EXPECT_FALSE(coordinator.stripPicture.revealedStripKeep.has_value());
}

TEST_F(KeptPictures, AShowRuleChangeDropsThePicturesOnceAndRetakesWhenNothingIsOut) {
    auto& coordinator = started();
    // A set is sorted, so the log lists crateship before meetvia although they are written the
    // other way round here.
    const std::set<ItemID> shown = {ItemID::bundle("com.example.meetvia"), ItemID::bundle("com.example.crateship")};

    clearLog();
    coordinator.showRuleChanged(shown);
    EXPECT_TRUE(logged("cover: a show rule changed the bar ([\"bundle:com.example.crateship\", "
                       "\"bundle:com.example.meetvia\"]) — pictures dropped, retaking"));
    EXPECT_TRUE(coordinator.revealCover.revealCoverSnapshot.empty());
    EXPECT_TRUE(coordinator.stripPicture.revealedStripSnapshot.empty());
    EXPECT_TRUE(coordinator.revealCover.revealCoverWanted);
    // The set is remembered, which is how the same set given again further down is recognised as
    // no change.
    EXPECT_EQ(coordinator.ruleShownHidden(), shown);
    // Nothing is scheduled by the test itself: the rule change starts the retake on its own when
    // no section is out.
    time.runFor(5s);
    EXPECT_EQ(coordinator.revealCover.revealCoverSnapshot.size(), 1u);

    // The same set again drops nothing; another one while a section is out wants no retake.
    clearLog();
    coordinator.showRuleChanged(shown);
    time.runFor(1s);
    EXPECT_FALSE(loggedPrefix("cover: "));
    EXPECT_EQ(coordinator.revealCover.revealCoverSnapshot.size(), 1u);
    hub->picturePassSections = {Section::hidden};
    // An empty set differs from the remembered one, so it counts as a change and drops the
    // pictures like any other.
    coordinator.showRuleChanged({});
    EXPECT_TRUE(logged("cover: a show rule changed the bar ([]) — pictures dropped"));
    EXPECT_FALSE(coordinator.revealCover.revealCoverWanted);
    time.runFor(5s);
    EXPECT_TRUE(coordinator.revealCover.revealCoverSnapshot.empty());
}

TEST_F(KeptPictures, ANewPrimaryDisplayDropsTheStripMeasurementsAndTheIdlePicture) {
    auto& coordinator = started();
    ASSERT_TRUE(coordinator.stripMeasure.stripPrimary.has_value());
    // As long as the primary display is the one the strip was measured with, the check returns
    // false and drops nothing.
    EXPECT_FALSE(coordinator.stripPrimaryCheck());
    EXPECT_FALSE(loggedPrefix("strip: dropped"));

    // Copied out first, because the check clears the stored rect and the expected line still needs
    // its span.
    const auto strip = *coordinator.revealCover.lastConcealedStripRect;
    // The display keeps its width of 1512 pt and only its number can no longer be read, logged as
    // "?". That alone makes the old measurements invalid.
    desktop->setScreenNumberMissing(1, true);
    clearLog();
    EXPECT_TRUE(coordinator.stripPrimaryCheck());
    EXPECT_TRUE(logged("strip: dropped " + TransitionCoordinator::spanText(strip, "..") +
                       " — measured with display 1 as primary 1512pt, now display ? 1512pt"));
    EXPECT_FALSE(coordinator.revealCover.lastConcealedStripRect.has_value());
    EXPECT_FALSE(coordinator.stripMeasure.widestStripMinX.has_value());
    EXPECT_TRUE(coordinator.revealCover.revealCoverSnapshot.empty());
    EXPECT_TRUE(coordinator.revealCover.revealCoverWanted);
    EXPECT_FALSE(coordinator.stripRect().has_value());
}

TEST_F(KeptPictures, TheStripMeasuredFromTheBarAndItsSpan) {
    auto& coordinator = started();
    // Concealed, the hidden icons have left the bar: nothing to join.
    clearLog();
    auto measured = time.runTask(coordinator.measureRevealedStrip(), 5s);
    ASSERT_TRUE(measured.has_value());
    // Two optionals are nested here: the outer one holds the task's result, the inner one is the
    // strip, which is none when no item was found.
    EXPECT_FALSE(measured->has_value());
    EXPECT_TRUE(logged("strip: 0 items → nil"));
    // Measuring overwrites the count, so the 3 from the launch becomes 0 here and 2 once Hidden is
    // out.
    EXPECT_EQ(coordinator.stripMeasure.concealableCount, 0);

    // With Hidden out the two hidden icons make the strip.
    time.runTask(hub->engine->reveal({Section::hidden}), 5s);
    time.runFor(2s);
    measured = time.runTask(coordinator.measureRevealedStrip(), 5s);
    ASSERT_TRUE(measured.has_value());
    ASSERT_TRUE(measured->has_value());
    EXPECT_TRUE(logged("strip: 2 items → " + TransitionCoordinator::spanText(**measured, "..")));
    EXPECT_EQ(coordinator.stripMeasure.concealableCount, 2);
    time.runTask(hub->engine->conceal(), 5s);
    time.runFor(2s);

    // The span reaches from 16 pt left of the widest strip to 6 pt left of the chevron.
    const auto rect = *coordinator.revealCover.lastConcealedStripRect;
    auto chevron = coordinator.chevronMinX();
    ASSERT_TRUE(chevron.has_value());
    auto span = coordinator.stripRect();
    ASSERT_TRUE(span.has_value());
    // The lower bound takes whichever starts further left, the last strip or the widest one seen.
    // With starts at 900 and 700 it would be 700 - 16 = 684.
    EXPECT_EQ(span->lowerBound, std::min(rect.minX(), *coordinator.stripMeasure.widestStripMinX) - 16);
    EXPECT_EQ(span->upperBound, *chevron - 6);
    EXPECT_THAT(coordinator.spanText(*span), HasSubstr(".."));
}

} // namespace
} // namespace trelis::test
