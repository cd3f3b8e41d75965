// Cover retakes on the simulated desktop: a Space change retakes the pictures under the assertion
// brought back for it, a change of the backdrop during a retake gives exactly one more, and a new
// wallpaper is heard through the watch of the wallpaper store.

#include "app/live/LiveModeFixture.h"

#include "core/model/JSONCoding.h"
#include "sim/SimCaptures.h"
#include "sim/SimWallpaperStore.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveCoverRetakeTest : public LiveModeFixture {};

TEST_F(LiveCoverRetakeTest, ASpaceChangeRetakesThePicturesUnderTheAssertionAndLiveModeGoesOn) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    const int generation = live().backdropGeneration;
    const int changes = live().changes;
    clearLog();

    desktop->changeSpace();
    time.runFor(8s);
    const long retake = indexOf("livemirror: cover retake — the Space changed");
    const long back = indexOf("livemirror: retake — assertion back at ");
    const long bare = indexOf("livemirror: retake — bar bare at ");
    const long down = indexOf("livemirror: assertion down at ");
    ASSERT_GE(retake, 0);
    EXPECT_LT(retake, back);
    EXPECT_LT(back, bare);
    EXPECT_LT(bare, down);
    EXPECT_EQ(countPrefix("livemirror: cover retake — "), 1);
    EXPECT_GT(live().backdropGeneration, generation);
    EXPECT_GT(live().changes, changes);
    EXPECT_TRUE(live().isActive);
    EXPECT_FALSE(live().entering);
    EXPECT_FALSE(live().retaking);
    ASSERT_TRUE(live().sides.at(0).cover);
    EXPECT_FALSE(hub->isRevealed());
}

// Each side keeps the display the capture service listed at the start, which a retake asks for
// anew: a side whose record went stale has it renewed.
TEST_F(LiveCoverRetakeTest, ARetakeRenewsEachSidesDisplayFromTheCaptureServicesList) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    const ShareableDisplay listed = live().sides.at(0).scDisplay;
    EXPECT_EQ(listed.displayID, 1u);
    EXPECT_EQ(listed.frame, Rect::make(0, 0, 1512, 982));
    live().sides.at(0).scDisplay = ShareableDisplay{1, Rect::make(0, 0, 1440, 900)};
    desktop->changeSpace();
    time.runFor(8s);
    ASSERT_TRUE(loggedPrefix("livemirror: retake — bar bare at "));
    ASSERT_TRUE(live().isActive);
    EXPECT_EQ(live().sides.at(0).scDisplay, listed);
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

TEST_F(LiveCoverRetakeTest, ABackdropChangeDuringARetakeGivesOneMore) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();

    desktop->changeSpace();
    time.runFor(400ms);
    ASSERT_TRUE(live().retaking);
    // The appearance changes while the retake runs: its own retake finds one under way.
    desktop->changeAppearance();
    time.runFor(12s);
    EXPECT_EQ(countPrefix("livemirror: cover retake — the Space changed"), 1);
    EXPECT_EQ(countPrefix("livemirror: cover retake — the appearance changed"), 0);
    EXPECT_EQ(countPrefix("livemirror: cover retake — the backdrop changed again"), 1);
    EXPECT_EQ(countPrefix("livemirror: cover retake — "), 2);
    EXPECT_TRUE(live().isActive);
    EXPECT_FALSE(live().retaking);
}

TEST_F(LiveCoverRetakeTest, EachNewWallpaperRetakesTheCoversThroughTheStoreWatch) {
    SimWallpaperStore::write(*desktop);
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    ASSERT_TRUE(live().wallpaperWatch);
    // Each new wallpaper replaces the store's file whole, so the second is heard only when the
    // watch followed the path to the new file; the loop's own backdrop poll would come later and
    // give another reason.
    for (const char* picture : {"/Pictures/Dune Ridge.heic", "/Pictures/Salt Flats.heic"}) {
        SCOPED_TRACE(picture);
        clearLog();
        SimWallpaperStore::changeWallpaper(*desktop, 1, picture);
        time.runFor(350ms);
        EXPECT_EQ(countPrefix("livemirror: cover retake — the wallpaper changed"), 1);
        time.runFor(10s);
        EXPECT_EQ(countPrefix("livemirror: cover retake — "), 1);
        EXPECT_TRUE(loggedPrefix("livemirror: retake — bar bare at "));
        EXPECT_TRUE(live().isActive);
        EXPECT_FALSE(live().retaking);
        EXPECT_EQ(live().sides.at(0).pictureGeneration, live().backdropGeneration);
    }
}

TEST_F(LiveCoverRetakeTest, FocusChangesWithinHalfASecondGiveOneDimRetake) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();
    // The mirrors' re-measure asks for a dim retake at each change of a display's focus.
    live().scheduleDimRetake();
    time.runFor(200ms);
    live().scheduleDimRetake();
    time.runFor(250ms);
    EXPECT_EQ(countPrefix("livemirror: cover retake — "), 0);
    time.runFor(8s);
    EXPECT_EQ(countPrefix("livemirror: cover retake — the bar's dim changed"), 1);
    EXPECT_EQ(countPrefix("livemirror: cover retake — "), 1);
}

// A focus change while a dim retake runs is one that retake may not have pictured: it is not
// dropped, and the running retake ends with one more.
TEST_F(LiveCoverRetakeTest, AFocusChangeWhileADimRetakeRunsGivesOneMore) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();
    live().scheduleDimRetake();
    ASSERT_TRUE(runUntil([&] { return live().retaking; }, 3s));
    live().scheduleDimRetake();
    time.runFor(12s);
    EXPECT_EQ(countPrefix("livemirror: cover retake — the bar's dim changed"), 1);
    EXPECT_EQ(countPrefix("livemirror: cover retake — the backdrop changed again"), 1);
    EXPECT_TRUE(live().isActive);
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

// A pill's card the user left open is pressed closed by a retake, and the mirrors start over:
// provisional, without their look or the texts their still was cut with, a locked clock stepping
// on its own whole seconds.
TEST_F(LiveCoverRetakeTest, ARetakeClosesAnOpenCardAndStartsTheMirrorsOver) {
    liveWithCardOpen();
    auto* m = &side().mirrors.at(0);
    ASSERT_TRUE(m->look);
    // The clock as the loop learned it, with its next step moved far off: the retake puts it back.
    m->clock.locked = true;
    m->clock.tick = JSONCoding::instantFromReferenceSeconds(WallClock::toSecondsSince2001(WallClock::now())) - std::chrono::milliseconds(2300);
    m->clock.next = *m->clock.tick + std::chrono::hours(1);
    const auto tick = *m->clock.tick;
    clearLog();
    desktop->changeSpace();
    ASSERT_TRUE(runUntil([&] { return loggedPrefix("livemirror: retake — assertion back at "); }, 3s));
    m = &side().mirrors.at(0);
    EXPECT_TRUE(m->provisional);
    EXPECT_FALSE(m->look);
    EXPECT_FALSE(m->snapTexts);
    ASSERT_TRUE(m->clock.next);
    EXPECT_LT(*m->clock.next - tick, std::chrono::seconds(5));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(*m->clock.next - tick).count() % 1000, 0);
    EXPECT_TRUE(logged("livemirror: card open (retake) — closing it"));
    time.runFor(8s);
    EXPECT_TRUE(desktop->pills.openCards().empty());
    EXPECT_TRUE(live().isActive);
    EXPECT_FALSE(live().retaking);
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

// The retake photographs the concealed bar under its own standing covers: the covers and their
// mirrors stay out of the new picture, so a pill that leaves after the retake leaves nothing of
// its mirror on the cover, and the one that stays shows as one capsule only.
TEST_F(LiveCoverRetakeTest, ARetakesPictureHoldsNoneOfTheCoversItWasTakenUnder) {
    addPill("com.example.scoreline");
    addPill("com.example.parcelo");
    started();
    report(2);
    time.runFor(6s);
    ASSERT_TRUE(live().isActive);
    ASSERT_EQ(side().mirrors.size(), 2u);
    clearLog();
    desktop->changeSpace();
    time.runFor(8s);
    ASSERT_TRUE(loggedPrefix("livemirror: retake — bar bare at "));
    ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
    ASSERT_FALSE(live().retaking);

    desktop->removeItem(keys.at("com.example.scoreline.pill"));
    report(1);
    time.runFor(4s);
    ASSERT_TRUE(live().isActive);
    ASSERT_EQ(side().mirrors.size(), 1u) << ::testing::PrintToString(liveLines());
    const auto& kept = side().mirrors.front();
    ASSERT_TRUE(kept.global && kept.shown);
    // Dark capsule ink in a still of the bar under the cover, outside the mirror that stays.
    const auto still = SimCompositor::compose(*desktop, {.displayID = 1, .area = Rect::make(0, 0, 1512, 24), .scale = 2, .width = 0, .height = 0, .excluded = {}});
    ASSERT_TRUE(still);
    int stray = 0;
    for (int x = static_cast<int>(side().coverMinX * 2); x < static_cast<int>(side().coverMaxX * 2); ++x) {
        if (x >= static_cast<int>(kept.global->minX() * 2) - 2 && x < static_cast<int>(kept.global->maxX() * 2) + 2) continue;
        for (int y = 0; y < still->height; ++y)
            if (still->pixel(x, y)[1] < 80) ++stray;
    }
    EXPECT_EQ(stray, 0) << "capsule ink beside the mirror " << kept.key;
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

// A display that shows all its icons may have had them moved while the covers stood: a retake
// walks it again before it works out where that display's cover ends.
TEST_F(LiveCoverRetakeTest, ARetakeWalksADisplayThatShowsAllBeforeItsPicture) {
    liveWithASecondDisplayShowingAll();
    clearLog();
    desktop->changeSpace();
    ASSERT_TRUE(runUntil([&] { return loggedPrefix("livemirror: retake — bar bare at "); }, 4s));
    ASSERT_EQ(live().sides.size(), 2u);
    const int walks = live().sides.at(1).walks;
    ASSERT_TRUE(runUntil([&] { return loggedPrefix("livemirror: display 2 picture "); }, 4s))
        << ::testing::PrintToString(liveLines());
    EXPECT_GT(live().sides.at(1).walks, walks) << ::testing::PrintToString(liveLines());
    time.runFor(8s);
    EXPECT_TRUE(live().isActive);
    EXPECT_FALSE(live().retaking);
}

// A window of another application that fills the display came just after live mode last looked
// for bar-less displays, then the appearance changed: the retake looks again, finds no bar to
// picture and does not start.
TEST_F(LiveCoverRetakeTest, ARetakeAfterAnAppearanceChangeLooksForBarlessDisplaysAfresh) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    const auto before = live().barlessReadAt;
    ASSERT_TRUE(runUntil([&] { return live().barlessReadAt != before; }, 4s));
    clearLog();
    WindowInfo player;
    player.ownerPID = 7072;
    player.ownerName = "Cinemo";
    player.layer = 0;
    player.bounds = Rect::make(0, 0, 1512, 982);
    desktop->openWindow(player);
    desktop->changeAppearance();
    time.runFor(400ms);
    EXPECT_FALSE(loggedPrefix("livemirror: cover retake — ")) << ::testing::PrintToString(liveLines());
    EXPECT_TRUE(logged("livemirror: no bar drawn on display 1 — a full-screen app has it, or it hides itself"))
        << ::testing::PrintToString(liveLines());
}

// A retake whose read of the shareable content fails calls live mode off as a strike: the same
// failure would meet the next start at once.
TEST_F(LiveCoverRetakeTest, ARetakeWithoutShareableContentCallsLiveModeOffAndHoldsOff) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();
    desktop->changeSpace();
    // The read that fails is the retake's own, after the still of the bare bar stood in.
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("livemirror: display 1 stand-in picture "); }, 2s));
    desktop->captures().failNextContentFetch();
    time.runFor(3s);
    EXPECT_TRUE(logged("livemirror: enter aborted — retake — no chevron or no shareable content"));
    EXPECT_EQ(live().abortStrikes, 1);
    EXPECT_EQ(live().holdOffWhy, "the last start was called off (retake — no chevron or no shareable content) — holding "
                                 "off 5s (a new activity ends the hold-off)");
    EXPECT_FALSE(live().isActive);
    EXPECT_FALSE(ConcealGhostOverlay::liveCoversUp);
    // Past the hold-off live mode comes back.
    time.runFor(8s);
    EXPECT_TRUE(live().isActive);
}

} // namespace
} // namespace trelis::test
