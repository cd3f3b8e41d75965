// The icons beside a stray filmed on a display that shows all its icons while live mode runs.

#include "app/live/LiveModeFixture.h"

#include "Trelis/press/DisplayUUID.h"
#include "Trelis/live/LiveMirrorText.h"
#include "sim/SimCaptures.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using livetext::whole;

class LiveGapFilmTest : public LiveModeFixture {
protected:
    // The concealed icons stand right of the chevron as strays, so the chevron lies inside the
    // second display's picture.
    LiveGapFilmTest() { placedLeftOfChevron = {}; }
    // Live on both displays, the second showing all its icons.
    void liveWithTheSecondShowingAll() {
        liveWithASecondDisplayShowingAll();
        ASSERT_TRUE(shown().showsAll);
    }
    LiveMirror::Side& shown() { return live().sides.at(1); }
    // Films the icons slid by `plan` on the second display, as a walk that wanted it would.
    void film(const GapPlan& plan) {
        shown().gapWanted = plan;
        shown().runEdge = plan.run.lower;
        shown().gapFilming = true;
        time.runTask(LiveMirror::filmGap(live().weak_from_this(), 2, plan), std::chrono::seconds(5));
    }
};

// On the second display's real bar the chevron stands inside the cover's picture. A plan that
// slides it 26 pt right stands for icons slid past a stray: the film is made of the real bar's
// stills under the cover, and the cover stretches over the slid chevron.
GapPlan chevronSlid(const LiveMirror::Side& side) {
    const auto chevron = std::ranges::find_if(side.walked, [](const LiveMirror::Walked& w) {
        return w.id.rawValue().ends_with("::Trelis.StatusItem");
    });
    GapPlan plan;
    if (chevron == side.walked.end()) return plan;
    const double x = chevron->frame.minX();
    plan.run = {x, x + 48};
    plan.width = 26;
    plan.icons = {{chevron->id, x, x + 26, chevron->frame.width()}};
    return plan;
}

TEST_F(LiveGapFilmTest, TheIconsBesideAStrayAreFilmedAndTheCoverStretchesOverThem) {
    liveWithTheSecondShowingAll();
    const GapPlan plan = chevronSlid(shown());
    ASSERT_FALSE(plan.icons.empty());
    // The walk wanted this plan and the Hidden run starts where it does.
    clearLog();
    film(plan);

    auto& side = shown();
    EXPECT_FALSE(side.gapFilming);
    ASSERT_TRUE(side.gap) << ::testing::PrintToString(liveLines());
    const auto& film = side.gap->layer->contents();
    ASSERT_TRUE(film);
    // 22 pt of slid icons at the display's two pixels a point, as high as the bar's picture.
    EXPECT_EQ(film->width, 44);
    EXPECT_EQ(film->height, side.picture->image->height);
    // The chevron's glyph is in the film, and the film is clear where no glyph lands.
    bool ink = false;
    for (int y = 0; y < film->height && !ink; ++y)
        for (int x = 0; x < film->width && !ink; ++x) ink = film->pixel(x, y)[3] > 200;
    EXPECT_TRUE(ink);
    EXPECT_EQ(film->pixel(0, 0)[3], 0);
    const std::string x = whole(plan.run.lower);
    bool filmed = false;
    for (const auto& line : liveLines())
        filmed = filmed || (line.starts_with("livemirror: display 2 icons beside the stray filmed in ") &&
                            line.ends_with("ms — [" + plan.icons[0].id.rawValue() + " " + x + "→" + whole(plan.run.lower + 26) +
                                           "], the blank 26pt"));
    EXPECT_TRUE(filmed) << ::testing::PrintToString(liveLines());
    // The cover reaches over the slid icons and shows the film on it.
    EXPECT_NEAR(side.coverMaxX, plan.run.upper - 1, 0.5);
    EXPECT_TRUE(logged("livemirror: display 2 the blank closed — cover to " + whole(side.coverMaxX) + ", the icons from " + x +
                       " drawn 26pt right"));
    ASSERT_TRUE(side.gapAttached);
    EXPECT_EQ(side.gapAttached, side.gap->layer);
    EXPECT_TRUE(side.gapAttached->hasAnimation("trelisGap"));
    EXPECT_EQ(side.gap->layer->superlayer(), side.cover->overlays.at(0)->contentLayer);

    // A new film of the same arrangement only swaps the picture.
    const auto layer = side.gap->layer;
    shown().gapFilming = true;
    clearLog();
    time.runTask(LiveMirror::filmGap(live().weak_from_this(), 2, plan), 5s);
    EXPECT_EQ(shown().gap->layer, layer);
    EXPECT_EQ(countPrefix("livemirror: display 2 icons beside the stray filmed"), 0);
    EXPECT_EQ(countPrefix("livemirror: display 2 the blank closed"), 0);
}

// A cover rebuilt while the slid icons' film shows: the old cover, fading out under the new one,
// keeps a strip of the film, so the slid icons do not blink out before the new cover takes it.
TEST_F(LiveGapFilmTest, ACoverRebuiltOverAShownFilmLeavesTheFilmsStripOnTheOldCover) {
    liveWithTheSecondShowingAll();
    const GapPlan plan = chevronSlid(shown());
    ASSERT_FALSE(plan.icons.empty());
    film(plan);
    ASSERT_TRUE(shown().gapAttached);
    ASSERT_FALSE(shown().gapAttached->isHidden());
    const auto old = shown().cover;
    const auto film = shown().gap->layer->contents();
    ASSERT_TRUE(old && film);

    auto& side = shown();
    ASSERT_TRUE(live().buildCover(side, "the frontmost app's menus", false, side.coverMinX + 20, side.coverMaxX));
    ASSERT_TRUE(shown().cover);
    ASSERT_NE(shown().cover->overlays.at(0)->id, old->overlays.at(0)->id);
    const auto& kept = old->overlays.at(0)->contentLayer->sublayers();
    EXPECT_TRUE(std::ranges::any_of(kept, [&](const auto& layer) { return layer->contents() == film; }));
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

TEST_F(LiveGapFilmTest, AFilmThatCannotBeMadeSaysWhyAndLeavesThePatch) {
    liveWithTheSecondShowingAll();
    const GapPlan plan = chevronSlid(shown());
    ASSERT_FALSE(plan.icons.empty());
    const GapPlan pastThePicture = plan.movedBy(shown().picture->windowFrame.maxX() + 40 - plan.run.upper);
    using Outcome = SimCaptures::Outcome;
    struct Case {
        const char* what;
        GapPlan plan;
        std::deque<Outcome> captures;
        std::string reason;
    };
    const Case cases[] = {
        {"a run past the picture", pastThePicture, {},
         "the picture ends at " + whole(shown().picture->windowFrame.maxX()) + ", short of " + whole(pastThePicture.run.upper)},
        {"the still of the bar fails", plan, {Outcome::error}, "the bar's capture failed"},
        {"the still of the empty bar fails", plan, {Outcome::picture, Outcome::error}, "the empty bar couldn't be filmed"},
        {"the bar's icons fade out between the stills", plan, {Outcome::picture, Outcome::blankFrame},
         "the icons couldn't be cut from the empty bar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shown().gapWanted = c.plan;
        shown().gapFailed.reset();
        shown().gapFilming = true;
        desktop->captures().scriptCaptures(c.captures);
        clearLog();
        time.runTask(LiveMirror::filmGap(live().weak_from_this(), 2, c.plan), 5s);
        EXPECT_FALSE(shown().gapFilming);
        EXPECT_FALSE(shown().gap);
        EXPECT_TRUE(logged("livemirror: display 2 film beside the stray: " + c.reason)) << ::testing::PrintToString(liveLines());
        EXPECT_TRUE(logged("livemirror: display 2 the icons beside the stray (" + whole(c.plan.run.lower) + ".." +
                           whole(c.plan.run.upper) + ") couldn't be filmed — the patch stays, nothing moves"));
        ASSERT_TRUE(shown().gapFailed);
        EXPECT_EQ(shown().gapFailed->plan, c.plan);
    }
    // The bar moved meanwhile: the film is dropped and the next walk tries again.
    shown().gapWanted = pastThePicture;
    shown().gapFailed.reset();
    clearLog();
    time.runTask(LiveMirror::filmGap(live().weak_from_this(), 2, plan), 5s);
    EXPECT_TRUE(logged("livemirror: display 2 the bar moved while the icons beside the stray were filmed — again at the next walk"));
    EXPECT_FALSE(shown().gapFailed);
    EXPECT_FALSE(shown().gap);
}

} // namespace
} // namespace trelis::test
