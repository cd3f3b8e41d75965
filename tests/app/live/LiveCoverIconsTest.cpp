// The picture of the Hidden icons under a live cover, on the simulated desktop: filmed once live
// mode runs, slid in with the cover's end when Hidden comes out and slid away when it goes back,
// never filmed when the reveal animation is not the smooth one, dropped when stale, kept over a
// hand-over, and the bare bar standing in for a stale picture during a retake.

#include "app/live/LiveModeFixture.h"

#include "Trelis/live/LiveMirrorText.h"
#include "sim/SimCaptures.h"

#include <algorithm>
#include <functional>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using livetext::whole;

class LiveCoverIconsTest : public LiveModeFixture {
protected:
    // Live with a pill while the Hidden icons stand just left of the chevron, under the cover; the
    // reveal animation as given.
    void liveWithHiddenUnderTheCover(RevealAnimation animation = RevealAnimation::smooth) {
        addPill("com.example.parcelo");
        started();
        hub->settings.modify([&](SettingsStore& s) { s.revealAnimation = animation; });
        placeLeftOfChevron({"com.example.meetvia", "com.example.crateship"});
        time.runFor(3s);
        report(1);
        time.runFor(6s);
    }
    void hover() {
        move(800, 400);
        move(800, 10);
    }
    void leaveTheBar() { move(800, 500); }
    // Hidden comes out under the pointer and goes back once it leaves; the rebuilt cover asks for a
    // filming of the icons under it. `during`, tried every 5 ms from then on until it answers
    // true, is what else happens on the desktop meanwhile.
    void hidesAgainAfterAReveal(const std::function<bool()>& during = {}) {
        hover();
        ASSERT_TRUE(runUntilLogged("livemirror: cover #")) << ::testing::PrintToString(liveLines());
        time.runFor(1s);
        clearLog();
        leaveTheBar();
        ASSERT_TRUE(runUntilLogged("livemirror: Hidden back under the covers", 10s)) << ::testing::PrintToString(liveLines());
        if (!during) return;
        bool done = false;
        for (Duration ran{}; ran < 5s && !done; ran += 5ms) {
            time.runFor(5ms);
            done = during();
        }
        ASSERT_TRUE(done);
    }
    // Runs in short steps until a line starting with `prefix` is written (at most `limit`).
    bool runUntilLogged(const std::string& prefix, Duration limit = 3s) {
        for (Duration ran{}; ran < limit; ran += 10ms) {
            if (loggedPrefix(prefix)) return true;
            time.runFor(10ms);
        }
        return loggedPrefix(prefix);
    }
    // The layer of the icons (or a rider holding them) on a cover's first overlay, if any.
    static std::shared_ptr<Layer> layerNamed(const ConcealGhostOverlay& overlay, const std::string& name) {
        for (const auto& layer : overlay.contentLayer->sublayers())
            if (layer->name == name) return layer;
        return nullptr;
    }
};

TEST_F(LiveCoverIconsTest, TheIconsUnderTheCoverAreFilmedAndSlideInAndAwayWithHidden) {
    liveWithHiddenUnderTheCover();
    ASSERT_TRUE(live().isActive);
    time.runFor(3s);
    ASSERT_TRUE(side().icons) << ::testing::PrintToString(liveLines());
    const auto icons = *side().icons;
    ASSERT_TRUE(side().runEdge);
    EXPECT_EQ(icons.edge, *side().runEdge);
    EXPECT_EQ(icons.chevron, chevronFrame()->minX());
    EXPECT_EQ(icons.generation, live().backdropGeneration);
    EXPECT_FALSE(icons.out);
    EXPECT_TRUE(logged("livemirror: display 1 icons under the cover filmed " + whole(icons.picture.windowFrame.minX()) + ".." +
                       whole(icons.picture.windowFrame.maxX()) + ", Hidden from " + whole(icons.edge) + ", « at " +
                       whole(icons.chevron)));
    // The icons alone: ink where Meetvia stands.
    const auto& image = *icons.picture.image;
    const double scale = image.width / icons.picture.windowFrame.width();
    const auto meetvia = *desktop->frameOnMain(keys.at("com.example.meetvia"));
    const auto column = [&](double x) { return static_cast<int>((x - icons.picture.windowFrame.minX()) * scale); };
    int inked = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = column(meetvia.minX()); x < column(meetvia.maxX()); ++x) inked += image.pixel(x, y)[3] > 0;
    EXPECT_GT(inked, 0);

    // Hidden comes out: the cover's end moves back with the icons sliding in on it.
    clearLog();
    hover();
    ASSERT_TRUE(runUntilLogged("livemirror: cover #")) << ::testing::PrintToString(liveLines());
    const auto& overlay = *side().cover->overlays.at(0);
    EXPECT_TRUE(loggedPrefix("livemirror: cover #" + std::to_string(overlay.id) + " on display 1 "));
    const auto lines = liveLines();
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        return line.starts_with("livemirror: cover #") && line.ends_with("(hidden out, ended in place, slid)");
    })) << ::testing::PrintToString(lines);
    const auto sliding = layerNamed(overlay, "icons under the cover");
    ASSERT_TRUE(sliding);
    EXPECT_TRUE(sliding->hasAnimation("trelisIn"));
    EXPECT_TRUE(sliding->hasAnimation("trelisInFade"));
    EXPECT_NEAR(side().coverMaxX, *side().runEdge - 1, 0.5);
    ASSERT_TRUE(side().endArrives);
    time.runFor(1s);
    EXPECT_FALSE(sliding->superlayer());
    EXPECT_FALSE(side().endArrives && *side().endArrives > WallClock::now());

    // Hidden goes back: a new cover reaches the chevron again and the icons slide away on it.
    clearLog();
    leaveTheBar();
    ASSERT_TRUE(runUntilLogged("livemirror: Hidden back under the covers", 10s)) << ::testing::PrintToString(liveLines());
    ASSERT_TRUE(side().leavingIcons);
    const auto leaving = side().leavingIcons;
    EXPECT_TRUE(leaving->hasAnimation("trelisOut"));
    EXPECT_TRUE(leaving->hasAnimation("trelisOutFade"));
    EXPECT_EQ(leaving->superlayer(), side().cover->overlays.at(0)->contentLayer);
    time.runFor(500ms);
    EXPECT_FALSE(side().leavingIcons);
    EXPECT_FALSE(leaving->superlayer());
}

// The capture indicator comes into the bar with the first still of a filming and pushes every icon
// 30 pt left, the chevron with them: once they stand still the icons are filmed again where they
// now are, the edge and the chevron moved by as much.
TEST_F(LiveCoverIconsTest, IconsPushedAlongByTheCaptureIndicatorAreFilmedAgainWhereTheyStand) {
    liveWithHiddenUnderTheCover();
    time.runFor(3s);
    ASSERT_TRUE(side().icons && side().runEdge);
    desktop->captureIndicatorWidth = 30;
    time.runFor(6s);
    const double x0 = chevronFrame()->minX();
    const double edge = *side().runEdge;
    ASSERT_EQ(side().icons->edge - side().icons->chevron, edge - x0);

    hidesAgainAfterAReveal();
    ASSERT_TRUE(runUntilLogged("livemirror: display 1 icons under the cover filmed ")) << ::testing::PrintToString(liveLines());
    const double x1 = x0 - 30;
    EXPECT_EQ(chevronFrame()->minX(), x1);
    EXPECT_TRUE(logged("livemirror: display 1 the « moved " + whole(x0) + " → " + whole(x1) +
                       " with the film (capture indicator) — icons filmed again"))
        << ::testing::PrintToString(liveLines());
    ASSERT_TRUE(side().icons);
    const auto& icons = *side().icons;
    EXPECT_EQ(icons.chevron, x1);
    EXPECT_EQ(icons.edge, edge - 30);
    EXPECT_TRUE(logged("livemirror: display 1 icons under the cover filmed " + whole(icons.picture.windowFrame.minX()) + ".." +
                       whole(icons.picture.windowFrame.maxX()) + ", Hidden from " + whole(edge - 30) + ", « at " + whole(x1)));
    EXPECT_FALSE(loggedPrefix("livemirror: display 1 icons under the cover not filmed"));
}

// The chevron still moves while the filming takes its third still (the clock's application widens
// its item): no picture is kept, the old one stays.
TEST_F(LiveCoverIconsTest, IconsStillMovingAfterTheIndicatorCameAreNotFilmed) {
    liveWithHiddenUnderTheCover();
    time.runFor(3s);
    ASSERT_TRUE(side().icons);
    const auto before = side().icons->picture.image;
    desktop->captureIndicatorWidth = 30;
    time.runFor(6s);
    const double x0 = chevronFrame()->minX();
    const auto opened = desktop->captures().streams().size();

    // The strip, the bare bar, then the third still: while it is taken the clock grows by 10 pt.
    hidesAgainAfterAReveal([&] {
        const auto streams = desktop->captures().streams();
        if (streams.size() < opened + 3 || streams.back().stopped) return false;
        desktop->redrawItem(keys.at("com.apple.menuextra.clock"), 134);
        return true;
    });
    ASSERT_TRUE(runUntilLogged("livemirror: display 1 icons under the cover not filmed")) << ::testing::PrintToString(liveLines());
    EXPECT_TRUE(logged("livemirror: display 1 icons under the cover not filmed — the « was still moving (" + whole(x0) + " → " +
                       whole(x0 - 30) + ")"))
        << ::testing::PrintToString(liveLines());
    EXPECT_EQ(chevronFrame()->minX(), x0 - 40);
    ASSERT_TRUE(side().icons);
    EXPECT_EQ(side().icons->picture.image, before);
    EXPECT_FALSE(loggedPrefix("livemirror: display 1 the « moved "));
    EXPECT_FALSE(loggedPrefix("livemirror: display 1 icons under the cover filmed "));
}

// After each filming of the icons under a cover the gap beside a stray gets its chance. Tunnelo
// (Always Hidden) first comes out right of the chevron, past the cover's picture: its film is
// refused at once and recorded. Later macOS puts Tunnelo among the Hidden icons: the filming that
// follows finds the new arrangement not yet steady, waits for a walk a second later and films
// Meetvia slid past Tunnelo; once Hidden comes out the cover closes the blank.
TEST_F(LiveCoverIconsTest, TheGapIsFilmedAfterTheIconsOnceItsArrangementHolds) {
    placedLeftOfChevron = {"com.example.meetvia", "com.example.crateship"};  // Tunnelo a stray
    liveWithHiddenUnderTheCover();
    time.runFor(3s);
    const Rect outside = *desktop->frameOnMain(keys.at("com.example.tunnelo"));
    ASSERT_TRUE(side().picture && side().runEdge);
    ASSERT_GT(outside.minX(), chevronFrame()->maxX());
    EXPECT_TRUE(logged("livemirror: display 1 film beside the stray: the picture ends at " +
                       whole(side().picture->windowFrame.maxX()) + ", short of " + whole(outside.maxX())))
        << ::testing::PrintToString(liveLines());
    EXPECT_TRUE(logged("livemirror: display 1 the icons beside the stray (" + whole(*side().runEdge) + ".." +
                       whole(outside.maxX()) + ") couldn't be filmed — the patch stays, nothing moves"));
    ASSERT_TRUE(side().gapFailed);
    EXPECT_FALSE(side().gap);

    // Past the hold-off after a failure, macOS moves Tunnelo between Meetvia and Crateship.
    time.runFor(30s);
    clearLog();
    placeLeftOfChevron({"com.example.meetvia", "com.example.tunnelo", "com.example.crateship"});
    ASSERT_TRUE(runUntilLogged("livemirror: display 1 icons under the cover filmed ", 5s)) << ::testing::PrintToString(liveLines());
    ASSERT_TRUE(side().gapWanted && side().gapSeen);
    EXPECT_LT(side().walkedAt - side().gapSeen->at, 1s) << "first seen by the filming's own walk";
    EXPECT_FALSE(side().gapFilming);
    const auto walked = side().walkedAt;
    ASSERT_TRUE(runUntilLogged("livemirror: display 1 icons beside the stray filmed in ")) << ::testing::PrintToString(liveLines());
    EXPECT_GT(side().walkedAt, walked);
    EXPECT_GE(side().walkedAt - side().gapSeen->at, 1s) << "walked again a second after the plan was first seen";
    const Rect meetvia = *desktop->frameOnMain(keys.at("com.example.meetvia"));
    const Rect tunnelo = *desktop->frameOnMain(keys.at("com.example.tunnelo"));
    bool said = false;
    for (const auto& line : liveLines())
        said = said || (line.starts_with("livemirror: display 1 icons beside the stray filmed in ") &&
                        line.ends_with("ms — [status:com.example.meetvia::MeetviaItem " + whole(meetvia.minX()) + "→" +
                                       whole(meetvia.minX() + 22) + "], the blank 22pt"));
    EXPECT_TRUE(said) << ::testing::PrintToString(liveLines());
    ASSERT_TRUE(side().gap);
    EXPECT_EQ(side().gap->plan, *side().gapWanted);
    EXPECT_EQ(side().gap->plan.run.upper, tunnelo.maxX());
    // Hidden is still under the cover: the film waits on the side for a reveal.
    EXPECT_FALSE(side().gapAttached);
    EXPECT_FALSE(loggedPrefix("livemirror: display 1 the blank closed"));

    clearLog();
    hover();
    ASSERT_TRUE(runUntilLogged("livemirror: cover #")) << ::testing::PrintToString(liveLines());
    const auto lines = liveLines();
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        return line.starts_with("livemirror: cover #") && line.ends_with("(hidden out, ended in place, slid, the blank closed)");
    })) << ::testing::PrintToString(lines);
    EXPECT_NEAR(side().coverMaxX, tunnelo.maxX() - 1, 0.5);
    time.runFor(1s);
    ASSERT_TRUE(side().gapAttached);
    EXPECT_EQ(side().gapAttached, side().gap->layer);
    EXPECT_FALSE(side().gapAttached->isHidden());
}

TEST_F(LiveCoverIconsTest, WithoutTheSmoothAnimationNothingIsFilmedAndTheEndFadesOrCutsAtOnce) {
    liveWithHiddenUnderTheCover(RevealAnimation::fade);
    time.runFor(3s);
    ASSERT_TRUE(live().isActive);
    EXPECT_FALSE(side().icons);
    EXPECT_FALSE(loggedPrefix("livemirror: display 1 icons under the cover"));

    clearLog();
    hover();
    ASSERT_TRUE(runUntilLogged("livemirror: cover #")) << ::testing::PrintToString(liveLines());
    auto lines = liveLines();
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        return line.starts_with("livemirror: cover #") && line.ends_with("(hidden out, ended in place, faded)");
    })) << ::testing::PrintToString(lines);
    leaveTheBar();
    ASSERT_TRUE(runUntilLogged("livemirror: Hidden back under the covers", 10s));
    EXPECT_FALSE(side().leavingIcons);

    hub->settings.modify([](SettingsStore& s) { s.revealAnimation = RevealAnimation::instant; });
    time.runFor(3s);
    clearLog();
    hover();
    ASSERT_TRUE(runUntilLogged("livemirror: cover #")) << ::testing::PrintToString(liveLines());
    lines = liveLines();
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        return line.starts_with("livemirror: cover #") && line.ends_with("(hidden out, ended in place)");
    })) << ::testing::PrintToString(lines);
    EXPECT_FALSE(side().endArrives);
    EXPECT_FALSE(side().icons);
}

// A picture of the icons made by hand over a stretch of the real cover: 200 pt from x 1000 at two
// pixels a point, Hidden from 1100 with the chevron where it stands now.
TEST_F(LiveCoverIconsTest, APictureServesAStretchThatStartsAtItsEdgeAndIsDroppedOnceStale) {
    liveWithPill();
    ASSERT_TRUE(live().isActive && side().cover);
    const double chevron = chevronFrame()->minX();
    const auto& overlay = *side().cover->overlays.at(0);
    const auto make = [&](int generation) {
        LiveMirror::IconsPicture icons;
        icons.picture = {std::make_shared<const Bitmap>(Bitmap::clear(400, 48)), Rect::make(1000, overlay.frame().minY(), 200, 24),
                         WallClock::now()};
        icons.edge = 1100;
        icons.chevron = chevron;
        icons.generation = generation;
        return icons;
    };
    struct Case {
        const char* what;
        double from;
        double to;
        bool otherGeneration;
        bool served;
    };
    const Case cases[] = {
        {"a stretch from the edge less its point", 1099, 1150, false, true},
        {"1.4 pt off the edge", 1100.4, 1150, false, true},
        {"1.5 pt off the edge", 1100.5, 1150, false, false},
        {"a stretch of exactly 8 pt", 1099, 1107, false, false},
        {"a stretch past the picture's end by more than a point", 1099, 1201.5, false, false},
        {"another backdrop", 1099, 1150, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        side().icons = make(live().backdropGeneration + (c.otherGeneration ? 1 : 0));
        clearLog();
        const auto layer = live().iconsLayer(side(), overlay, c.from, c.to);
        EXPECT_EQ(layer != nullptr, c.served);
        EXPECT_EQ(side().icons.has_value(), c.served);
        EXPECT_EQ(loggedPrefix("livemirror: display 1 picture of the icons is stale (Hidden from 1100, « " + whole(chevron) +
                               " → " + whole(chevron) + ", wanted " + whole(c.from) + ".." + whole(c.to) + ") — this one fades"),
                  !c.served);
    }
    // Served: the part from..to of the picture, placed in the cover's window.
    side().icons = make(live().backdropGeneration);
    const auto layer = live().iconsLayer(side(), overlay, 1099, 1150);
    ASSERT_TRUE(layer && layer->contents());
    EXPECT_EQ(layer->contents()->width, 102);
    EXPECT_DOUBLE_EQ(layer->frame().minX(), 1099 - overlay.frame().minX());
    EXPECT_DOUBLE_EQ(layer->frame().width(), 51);
    // The chevron moved 10 pt right since the filming: the icons moved with it.
    auto moved = make(live().backdropGeneration);
    moved.chevron = chevron - 10;
    side().icons = moved;
    const auto shifted = live().iconsLayer(side(), overlay, 1109, 1160);
    ASSERT_TRUE(shifted);
    EXPECT_DOUBLE_EQ(shifted->frame().minX(), 1109 - overlay.frame().minX());
}

TEST_F(LiveCoverIconsTest, AHandOverKeepsTheIconsPictureForTheNextStart) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    time.runFor(3s);
    ASSERT_TRUE(side().icons);
    const auto filmed = side().icons->picture.image;
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    click(700, 10);
    time.runFor(1s);
    ASSERT_FALSE(live().isActive);
    ASSERT_EQ(live().keptIcons.count(1), 1u);
    EXPECT_EQ(live().keptIcons.at(1).picture.image, filmed);

    click(400, 600);
    time.runFor(6s);
    ASSERT_TRUE(live().isActive);
    // The new side starts with the kept icons; a filming after the new covers may replace them.
    ASSERT_TRUE(side().icons);
    EXPECT_TRUE(loggedPrefix("livemirror: live at "));
}

TEST_F(LiveCoverIconsTest, ARetakeStandsTheBareBarInForTheStalePicture) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();
    desktop->changeSpace();
    time.runFor(8s);
    const long standIn = indexOf("livemirror: display 1 stand-in picture ");
    const long back = indexOf("livemirror: retake — assertion back at ");
    ASSERT_GE(standIn, 0) << ::testing::PrintToString(liveLines());
    EXPECT_LT(standIn, back);
    EXPECT_TRUE(live().isActive);

    // No still of the bare bar: the old picture stays for the retake.
    clearLog();
    desktop->captures().scriptStreams({StreamScript{.startFails = true}});
    desktop->changeSpace();
    time.runFor(8s);
    EXPECT_TRUE(logged("livemirror: display 1 has no stand-in picture — the old cover stays up for the retake"))
        << ::testing::PrintToString(liveLines());
    EXPECT_TRUE(live().isActive);
}

} // namespace
} // namespace trelis::test
