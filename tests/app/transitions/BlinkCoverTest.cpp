/*
 * Checks how blink covers are raised: which stretch of the bar they span, whether the picture
 * comes from a capture or from the kept idle picture, and when none is raised. The tests set the
 * coordinator's picture state directly, raise a cover on virtual time, then compare its span, the
 * capture count and the tag's last log line. The later tests turn to what brings a new idle
 * picture about: the end of the last press hold and the pointer nearing the bar. Captures light an
 * indicator for a while, so tests wait between them wherever a lit one would change the outcome.
 */
#include "app/transitions/BlinkFixture.h"

#include "platform/Captures.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class BlinkCoverTest : public BlinkFixture {};

// Every caller's tag raises its own cover with its own safety time, captured from the bar while
// no idle picture is kept; the clock stands still, so the cover ends 8 pt left of it after two walks.
TEST_F(BlinkCoverTest, EveryTagCoversTheStripUpToTheClockWithItsOwnSafetyTime) {
    start();
    const struct {
        const char* tag;
        double timeout;
    } cases[] = {{"press", 2.5}, {"clock", 2.5}, {"audiovideo", 4.1}, {"adopt", 6}, {"show", 2.5}, {"pass", 2.5}, {"apply", 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto strip = zone();
        forgetIdlePicture();
        // Read before the raise, which itself takes virtual time, so the safety end can be checked
        // as a lower bound without knowing how long the capture took.
        const auto raisedAt = MonotonicClock::now();
        auto cover = raise(c.tag, c.timeout);
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->span, (ClosedRange<double>{strip.minX, strip.maxX - 8}));
        EXPECT_EQ(cover->safety, c.timeout);
        EXPECT_FALSE(cover->dismissed);
        EXPECT_TRUE(cover->beneath.empty());
        ASSERT_FALSE(cover->current.overlays.empty());
        // The ghosts fade by themselves once the safety time has run out.
        EXPECT_GE(cover->current.overlays.front()->safetyEnd, raisedAt + toDuration(Seconds(c.timeout)));
        const auto line = lastLine(std::string(c.tag) + ": cover ");
        // Both anchors are the same because nothing has moved the clock during the capture. The
        // walk count belongs to the expected text; only the time taken is left open.
        EXPECT_TRUE(line.starts_with(std::string(c.tag) + ": cover up " + whole(strip.minX) + ".." +
                                     whole(strip.maxX - 8) + " anchor " + whole(strip.maxX) + "→" + whole(strip.maxX) +
                                     " after 2 walk(s), ready in "))
            << line;
        EXPECT_TRUE(line.ends_with("ms")) << line;
        cover->dismiss();
        EXPECT_TRUE(cover->current.overlays.front()->finished);
        // Past the capture indicator's time, so the next cover walks again.
        time.runFor(3s);
    }
}

// The second capture comes one second after the first cover, within the 2.5 s the indicator stays
// lit, so the log shows zero walks. The idle picture is forgotten again before it, as a kept one
// would spare the capture altogether.
TEST_F(BlinkCoverTest, ACaptureUnderTheLitIndicatorMakesNoWalk) {
    start();
    forgetIdlePicture();
    auto first = raise("press", 2.5);
    ASSERT_TRUE(first);
    first->dismiss();
    time.runFor(1s);
    forgetIdlePicture();
    auto second = raise("press", 2.5);
    ASSERT_TRUE(second);
    EXPECT_TRUE(lastLine("press: cover ").find("after 0 walk(s), indicator lit, ready in ") != std::string::npos)
        << lastLine("press: cover ");
    second->dismiss();
}

// The capture lights the system's indicator, which pushes the clock left: the cover is taken again
// to end clear of where the clock stands now.
TEST_F(BlinkCoverTest, ACoverRetakenToTheLeftWhenTheClockMovedAfterTheCapture) {
    start();
    desktop->captureIndicatorWidth = 30;
    forgetIdlePicture();
    const auto strip = zone();
    // The start may have captured already, so the tests compare the count before and after rather
    // than its absolute value.
    const int capturesBefore = desktop->captures().captureCount();
    auto cover = raise("audiovideo", 4.1);
    ASSERT_TRUE(cover);
    // With the strip ending at 1200, the first capture aims for 1192. The indicator then moves the
    // clock to 1170, so the second one ends at 1162, which is the 38 points used in the log line
    // below.
    EXPECT_EQ(cover->span.upperBound, strip.maxX - 30 - 8);
    EXPECT_EQ(desktop->captures().captureCount() - capturesBefore, 2);
    EXPECT_TRUE(lastLine("audiovideo: cover ").starts_with("audiovideo: cover up " + whole(strip.minX) + ".." +
                                                            whole(strip.maxX - 38) + " anchor " + whole(strip.maxX) +
                                                            "→" + whole(strip.maxX - 30) + " after 1 walk(s), ready in "))
        << lastLine("audiovideo: cover ");
    cover->dismiss();
}

// A clock pushed left by more than the whole strip leaves no stretch to cover: no second capture
// and no cover.
TEST_F(BlinkCoverTest, NoCoverWhenTheMovedClockLeavesNoSpan) {
    start();
    const auto strip = zone();
    // The push equals the strip's full width, which puts the clock at the strip's left end; the 8
    // pt gap then places the cover's end before its start.
    desktop->captureIndicatorWidth = strip.maxX - strip.minX;
    forgetIdlePicture();
    const int capturesBefore = desktop->captures().captureCount();
    EXPECT_FALSE(raise("press", 2.5));
    EXPECT_EQ(desktop->captures().captureCount() - capturesBefore, 1);
    EXPECT_TRUE(lastLine("press: cover ").starts_with("press: cover none — no span, ready in ")) << lastLine("press: cover ");
    // Finished ghosts may still be listed, so the check is that none is still up and not that the
    // list is empty.
    EXPECT_TRUE(ConcealGhostOverlay::liveOverlays().empty() ||
                std::ranges::all_of(ConcealGhostOverlay::liveOverlays(), [](const auto& ghost) { return ghost->finished; }));
}

TEST_F(BlinkCoverTest, NoCoverWithoutAPicture) {
    start();
    desktop->captures().setGranted(false);
    // Without this a picture kept since the start could serve the cover, and the missing
    // permission to capture would not be noticed.
    forgetIdlePicture();
    EXPECT_FALSE(raise("adopt", 6));
    EXPECT_TRUE(lastLine("adopt: cover ").starts_with("adopt: cover none — no picture, ready in ")) << lastLine("adopt: cover ");
}

TEST_F(BlinkCoverTest, TheDeveloperSwitchLeavesOnlyTheClockUncovered) {
    start();
    UserDefaults::standard()->set("trelis.debug.blinkNoCover", true);
    // The count has to stay the same for the clock's tag: the switch is answered before any
    // capture. The press that follows shows that other tags still get their cover.
    const int capturesBefore = desktop->captures().captureCount();
    EXPECT_FALSE(raise("clock", 2.5));
    EXPECT_TRUE(logged("clock: debug — no cover"));
    EXPECT_EQ(desktop->captures().captureCount(), capturesBefore);
    auto press = raise("press", 2.5);
    EXPECT_TRUE(press);
    if (press) press->dismiss();
}

TEST_F(BlinkCoverTest, TheKeptIdlePictureServesWithoutACapture) {
    start();
    const auto strip = zone();
    keepIdlePicture(barPicture(strip.minX, strip.maxX));
    ASSERT_FALSE(coordinator().revealCover.revealCoverSnapshot.empty());
    // Making the idle picture was itself a capture. The wait lets its indicator go out, and the
    // count is read only afterwards, so that capture is not held against the cover.
    time.runFor(3s);
    const int capturesBefore = desktop->captures().captureCount();
    auto cover = raise("clock", 2.5);
    ASSERT_TRUE(cover);
    EXPECT_EQ(desktop->captures().captureCount(), capturesBefore);
    EXPECT_EQ(cover->span, (ClosedRange<double>{strip.minX, strip.maxX - 8}));
    EXPECT_TRUE(lastLine("clock: cover ").starts_with("clock: cover up from the idle picture, no capture — ready in "));
    cover->dismiss();
}

// Where the idle picture ends decides where the cover ends: a picture that stops just short of the
// right bound sets the end, one farther short or past it leaves the bound.
TEST_F(BlinkCoverTest, TheIdlePictureEndsTheCoverOnlyWhenItStopsJustShortOfTheBound) {
    start();
    const auto strip = zone();
    const double bound = strip.maxX - 8;
    const struct {
        double pictureEndPastBound;  // the picture's maxX − 6, relative to the bound
        double coverEnd;
    } cases[] = {{-3, bound - 3}, {-5, bound}, {+4, bound}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pictureEndPastBound);
        // A capture reaches 6 pt past the stretch asked for.
        keepIdlePicture(barPicture(strip.minX, bound + c.pictureEndPastBound));
        ASSERT_EQ(coordinator().revealCover.revealCoverSnapshot.front().windowFrame.maxX() - 6, bound + c.pictureEndPastBound);
        ASSERT_FALSE(coordinator().revealCover.revealCoverSnapshot.empty());
        time.runFor(3s);
        auto cover = raise("press", 2.5);
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->span.upperBound, c.coverEnd);
        cover->dismiss();
        time.runFor(3s);
    }
}

TEST_F(BlinkCoverTest, AnIdlePictureOfOtherOwnItemsIsDroppedForACapture) {
    start();
    const auto strip = zone();
    keepIdlePicture(barPicture(strip.minX, strip.maxX));
    // Set after `keepIdlePicture`, which clears this field, so that the recorded own items differ
    // from those shown now.
    coordinator().revealCover.revealCoverOwnBar = "an extra no longer shown";
    time.runFor(3s);
    auto cover = raise("show", 2.5);
    ASSERT_TRUE(cover);
    EXPECT_TRUE(logged("show: idle picture shows other own items, capturing"));
    EXPECT_TRUE(coordinator().revealCover.revealCoverSnapshot.empty());
    // The rejected picture is not merely skipped: it is cleared, along with any parked cover, and
    // marked as wanted, which is one of the conditions for a retake when the pointer nears the
    // bar.
    EXPECT_TRUE(coordinator().revealCover.revealCoverWanted);
    EXPECT_FALSE(coordinator().precapture.parkedCover);
    EXPECT_TRUE(lastLine("show: cover ").starts_with("show: cover up " + whole(strip.minX)));
    cover->dismiss();
}

TEST_F(BlinkCoverTest, WhileASectionIsOutTheIdlePictureIsNotUsed) {
    start();
    const auto strip = zone();
    keepIdlePicture(barPicture(strip.minX, strip.maxX));
    hub->picturePassSections = std::set<Section>{Section::hidden};
    time.runFor(3s);
    auto cover = raise("press", 2.5);
    ASSERT_TRUE(cover);
    // Both log forms begin with "cover up", so the test rules out the idle picture's wording and
    // also asks for the captured form, where the span's start follows directly.
    EXPECT_FALSE(loggedPrefix("press: cover up from the idle picture"));
    EXPECT_TRUE(loggedPrefix("press: cover up " + whole(cover->span.lowerBound)));
    hub->picturePassSections.reset();
    cover->dismiss();
}

// The holds count presses and long jobs; the last one to go asks for a fresh idle picture when
// none is kept.
TEST_F(BlinkCoverTest, EndingAPressHoldCountsDownAndAsksForAPictureAfterTheLast) {
    start();
    auto& c = coordinator();
    const struct {
        int holds;
        bool pictureKept;
        int holdsAfter;
        bool precaptureAsked;
    } cases[] = {{2, false, 1, false}, {1, false, 0, true}, {1, true, 0, false}, {0, false, 0, true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.holds);
        time.runFor(5s);
        c.pressHolds = row.holds;
        c.revealCover.revealCoverSnapshot.clear();
        // The capture takes virtual time, so it comes before the epoch and the generation are
        // read; otherwise changes made meanwhile could be put down to `endPressHold`.
        if (row.pictureKept) c.revealCover.revealCoverSnapshot = barPicture(zone().minX, zone().maxX);
        const auto epoch = c.pressEpoch;
        const auto generation = c.precapture.precaptureGeneration;
        c.endPressHold();
        EXPECT_EQ(c.pressHolds, row.holdsAfter);
        EXPECT_EQ(c.pressEpoch, epoch + 1);
        // The generation moves when a precapture is asked for, so comparing it shows the request
        // without waiting for the picture.
        EXPECT_EQ(c.precapture.precaptureGeneration != generation, row.precaptureAsked);
        if (row.precaptureAsked) {
            EXPECT_TRUE(c.precapture.precaptureFollowsConceal);
        }
    }
}

TEST_F(BlinkCoverTest, ThePointerNearingTheBarRetakesAWantedPictureOnlyWhenTheBarIsFree) {
    start();
    auto& c = coordinator();
    const struct {
        const char* name;
        bool wanted;
        bool inFlight;
        bool pictureKept;
        int holds;
        bool sectionOut;
        bool retakes;
    } cases[] = {
        {"wanted, bar free", true, false, false, 0, false, true},
        {"not wanted", false, false, false, 0, false, false},
        {"a retake runs", true, true, false, 0, false, false},
        {"a picture is kept", true, false, true, 0, false, false},
        {"a press holds the bar", true, false, false, 1, false, false},
        {"a section is out", true, false, false, 0, true, false},
    };
    const auto picture = barPicture(zone().minX, zone().maxX);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        clearLog();
        c.revealCover.revealCoverWanted = row.wanted;
        c.precapture.precaptureInFlight = row.inFlight;
        c.revealCover.revealCoverSnapshot = row.pictureKept ? picture : std::vector<ConcealGhostOverlay::BarSnapshot>{};
        c.pressHolds = row.holds;
        if (row.sectionOut) hub->picturePassSections = std::set<Section>{Section::hidden};
        c.retakeCoverOnApproach();
        EXPECT_EQ(logged("cover: retaking on approach"), row.retakes);
        // The bar is freed before time moves on, so a retake begun by this row can finish and the
        // next row does not inherit its section or hold.
        hub->picturePassSections.reset();
        c.pressHolds = 0;
        time.runFor(5s);
    }
}

} // namespace
} // namespace trelis::test
