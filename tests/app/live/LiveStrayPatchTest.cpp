// Patches over Always Hidden icons drawn right of a cover's end, on the simulated desktop with live
// mode running and Hidden brought out by a hover: the spans they cover, a patch cut from the bar's
// picture that stands beneath the cover, kept while the same strays stand there, and strays past
// the picture left as they are and said once.

#include "app/live/LiveModeFixture.h"

#include "Trelis/live/LiveMirrorText.h"
#include "sim/SimWindowServer.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using livetext::whole;

TEST(LiveStrayPatchSpans, StraysPastTheCoverEndMakeSpansOfAtLeastTwentyFourPoints) {
    using Span = LiveMirror::ClosedSpan;
    struct Case {
        const char* what;
        std::vector<Rect> drawn;
        std::vector<Span> spans;
    };
    const Case cases[] = {
        {"ending exactly 4 pt past the end", {Rect::make(90, 0, 14, 22)}, {}},
        {"ending 5 pt past it: centred, 24 pt wide", {Rect::make(91, 0, 14, 22)}, {{86, 110}}},
        {"two 1 pt apart: one span", {Rect::make(130, 0, 20, 22), Rect::make(110, 0, 19, 22)}, {{110, 150}}},
        {"two 2 pt apart: two spans", {Rect::make(110, 0, 20, 22), Rect::make(132, 0, 20, 22)}, {{108, 132}, {130, 154}}},
        {"one inside another's span", {Rect::make(110, 0, 40, 22), Rect::make(120, 0, 10, 22)}, {{110, 150}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LiveMirror::strayPatchSpans(c.drawn, 100), c.spans);
    }
}

class LiveStrayPatchTest : public LiveModeFixture {
protected:
    // Live with a pill, Hidden out under the covers after a hover on the bar.
    void liveWithHiddenOut() {
        liveWithPill();
        ASSERT_TRUE(live().isActive);
        move(800, 400);
        move(800, 10);
        time.runFor(2s);
        ASSERT_TRUE(live().hiddenOut);
        ASSERT_TRUE(side().cover && side().picture);
    }
    // What the last walk found drawn of the Always Hidden icons, as the walk records it.
    void strayAt(const Rect& frame) {
        side().alwaysDrawn = {frame};
        side().alwaysDrawnIDs = {ItemID("com.example.tunnelo")};
    }
    // Live with Hidden out and a stray 10 pt past the cover's end, patched by a run; its patch.
    std::shared_ptr<ConcealGhostOverlay> patchedStray() {
        liveWithHiddenOut();
        strayAt(Rect::make(side().coverMaxX + 10, 2, 16, 20));
        live().patchStrays(side(), false);
        return side().patch ? side().patch->overlays.at(0) : nullptr;
    }
};

TEST_F(LiveStrayPatchTest, AStrayIsPatchedFromThePictureBeneathTheCoverAndKeptWhileItStays) {
    liveWithHiddenOut();
    clearLog();
    const double end = side().coverMaxX;
    strayAt(Rect::make(end + 10, 2, 16, 20));
    live().patchStrays(side(), false);
    ASSERT_TRUE(side().patch);
    const auto patch = side().patch->overlays.at(0);
    const std::string spans = whole(end + 6) + ".." + whole(end + 30);
    EXPECT_TRUE(logged("livemirror: display 1 Always Hidden past the cover's end " + spans + " — patched (" +
                       side().patch->idList() + ")"));
    EXPECT_TRUE(patch->isLiveCover);
    EXPECT_TRUE(patch->isVisible());
    EXPECT_NEAR(patch->frame().minX(), end + 6, 1);
    EXPECT_NEAR(patch->frame().maxX(), end + 30, 1);
    // Directly beneath the cover whose picture it mends.
    const auto list = desktop->windowServer().onScreenWindows();
    ASSERT_TRUE(list);
    const auto at = [&](WindowNumber number) { return std::ranges::find(*list, std::optional(number), &WindowInfo::number); };
    EXPECT_LT(at(side().cover->overlays.at(0)->window.id()), at(patch->window.id()));

    // The same stray and picture: the patch stands as it is.
    live().patchStrays(side(), false);
    ASSERT_TRUE(side().patch);
    EXPECT_EQ(side().patch->overlays.at(0), patch);
    EXPECT_EQ(countPrefix("livemirror: display 1 Always Hidden past the cover's end "), 1);
}

// A walk finds a stray with no tight stretch of icons beside it: the blank stays, and the line that
// says so lists the strays in brackets.
TEST_F(LiveStrayPatchTest, ABlankThatStaysBesideAStrayNamesTheStraysInBrackets) {
    liveWithHiddenOut();
    clearLog();
    const double edge = 600;
    side().drawnHiddenEdge = edge;
    side().walked = {{ItemID("com.example.meetvia"), Rect::make(edge, 2, 22, 20)},
                     {ItemID("com.example.tunnelo"), Rect::make(edge + 40, 2, 22, 20)}};
    strayAt(Rect::make(edge + 40, 2, 22, 20));
    live().noteWalk(side(), true);
    EXPECT_TRUE(loggedPrefix("livemirror: display 1 the blank beside [com.example.tunnelo] stays — the walk from the "
                             "Hidden edge 600: "))
        << ::testing::PrintToString(liveLines());
}

TEST_F(LiveStrayPatchTest, AStrayPastThePictureIsLeftAsItIsAndSaidOnce) {
    const auto old = patchedStray();
    ASSERT_TRUE(old);
    clearLog();

    const double beyond = side().picture->windowFrame.maxX() + 100;
    strayAt(Rect::make(beyond, 2, 16, 20));
    live().patchStrays(side(), false);
    live().patchStrays(side(), false);
    EXPECT_FALSE(side().patch);
    EXPECT_EQ(countLogged("livemirror: display 1 Always Hidden past the cover's end " + whole(beyond - 4) + ".." +
                          whole(beyond + 20) + " — 1 past the picture too, left as it is"),
              1);
    // With no patch after it on a display that hides its icons, the old one goes 0.6 s later.
    time.runFor(500ms);
    EXPECT_FALSE(old->finished);
    time.runFor(200ms);
    EXPECT_TRUE(old->finished);
}

TEST_F(LiveStrayPatchTest, WithHiddenUnderTheCoverARunTakesThePatchDown) {
    const auto old = patchedStray();
    ASSERT_TRUE(old);
    // The pointer leaves the bar: Hidden goes back under the covers and the program's own runs
    // take the patch down.
    move(800, 500);
    time.runFor(toDuration(Seconds(hub->settings->rehideDelay + 2.5)));
    ASSERT_FALSE(live().hiddenOut);
    EXPECT_FALSE(side().patch);
    EXPECT_TRUE(old->finished);
}

} // namespace
} // namespace trelis::test
