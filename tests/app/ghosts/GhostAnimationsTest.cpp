// How ghosts come and go, played on virtual time: slides and fades with their curves, the wipe,
// the safety fade of a forgotten ghost, end fades, trims and riders.

#include "GhostWindowsFixture.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using Move = AnimationRecipe::Move;

constexpr TimingCurve entering{0.16, 1, 0.3, 1};
constexpr TimingCurve leaving{0.55, 0, 0.8, 0.4};
constexpr TimingCurve fading{0.42, 0, 0.58, 1};

class GhostAnimations : public GhostWindowsFixture {};

TEST_F(GhostAnimations, EnteringMovesFollowTheirCurves) {
    struct Case {
        const char* name;
        Move move;
        bool startsHidden;
        std::optional<LayerAnimation> slide;
        std::optional<LayerAnimation> fade;
        double opacityAt;  // at 200 ms
    };
    // The ghost's picture sits at x 0…300 of its window: its centre is at 150.
    const std::vector<Case> cases{
        {"pop keeps a hidden ghost hidden", Move::pop(), true, std::nullopt, std::nullopt, 0},
        {"pop keeps a shown ghost shown", Move::pop(), false, std::nullopt, std::nullopt, 1},
        {"fade", Move::fade(0.3), false, std::nullopt, LayerAnimation::basic("opacity", 0, 1, 0.3, fading), -1},
        {"slide: position over its time, opacity over 0.14 s", Move::slide(-20, 0.5), true,
         LayerAnimation::basic("position.x", 130, 150, 0.5, entering),
         LayerAnimation::basic("opacity", 0, 1, 0.14, entering), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ghost = one(1000, 300, false, 60, c.startsHidden);
        ghost->slide(c.move, true);
        auto slide = ghost->imageView->animation("trelisSlide");
        auto fade = ghost->imageView->animation("trelisAlphaFade");
        if (slide) slide->beginTime.reset();
        if (fade) fade->beginTime.reset();
        EXPECT_EQ(slide, c.slide);
        EXPECT_EQ(fade, c.fade);
        EXPECT_EQ(ghost->imageView->opacity(), c.startsHidden && !c.fade ? 0 : 1);
        time.runFor(200ms);
        if (c.opacityAt >= 0) {
            EXPECT_EQ(ghost->imageView->presentation().opacity, c.opacityAt);
        }
        time.runFor(400ms);
        EXPECT_EQ(ghost->imageView->presentation().frame.midX(), 150);
        EXPECT_FALSE(ghost->finished);
        Overlay::GhostSet{{ghost}}.finish();
    }
}

TEST_F(GhostAnimations, LeavingMovesFinishAtOnceAndStandDownAtTheirEnd) {
    auto faded = one(1000, 300, false);
    auto slid = one(600, 300, true);
    faded->slide(Move::fade(0.3), false);
    slid->slide(Move::slide(40, 0.5), false);
    for (const auto& ghost : {faded, slid}) {
        EXPECT_TRUE(ghost->finished);
        EXPECT_FALSE(ghost->stoodDown);
        EXPECT_FALSE(ghost->catcher || ghost->twin);
        EXPECT_TRUE(ghost->isVisible());
    }
    EXPECT_EQ(faded->imageView->animation("trelisAlphaFade")->timing, fading);
    EXPECT_EQ(slid->imageView->animation("trelisAlphaFade")->timing, leaving);
    EXPECT_EQ(slid->imageView->animation("trelisSlide")->values, (std::vector<double>{150, 190}));
    EXPECT_EQ(slid->imageView->position().x, 190);
    EXPECT_EQ(strips(), 1);

    time.runFor(350ms);
    EXPECT_TRUE(faded->stoodDown);
    EXPECT_FALSE(faded->isVisible());
    EXPECT_EQ(strips(), 0);
    EXPECT_FALSE(slid->stoodDown);
    time.runFor(200ms);
    EXPECT_TRUE(slid->stoodDown);

    // A finished ghost takes no further move, not even the position change.
    slid->slide(Move::slide(40, 0.2), false);
    EXPECT_EQ(slid->imageView->position().x, 190);
    EXPECT_FALSE(slid->imageView->hasAnimation("trelisSlide"));
}

TEST_F(GhostAnimations, FadeOutLeavesFinishedGhostsToTheirOwnEnd) {
    auto fading = one(1000, 100, false);
    auto up = one(1200, 100, false);
    fading->slide(Move::fade(0.5), false);
    Overlay::GhostSet{{fading, up}}.fadeOut(0.2);
    EXPECT_EQ(up->imageView->animation("trelisAlphaFade")->timing, leaving);
    EXPECT_EQ(fading->imageView->animation("trelisAlphaFade")->duration, 0.5);
    time.runFor(250ms);
    EXPECT_TRUE(up->stoodDown);
    EXPECT_FALSE(fading->stoodDown);
    EXPECT_EQ(strips(), 1);
    time.runFor(300ms);
    EXPECT_EQ(strips(), 0);
}

TEST_F(GhostAnimations, ForgottenGhostWakesEveryMinuteAndFadesAtItsSafetyEnd) {
    // Its holder keeps it but never finishes or extends it.
    auto ghost = one(1000, 300, false, 3600);
    time.runFor(3599s);
    EXPECT_FALSE(ghost->finished);
    time.runFor(1s);
    EXPECT_TRUE(logged("ghost: strip " + tag(0) + " safety fade"));
    EXPECT_TRUE(ghost->finished);
    const auto fade = ghost->imageView->animation("trelisAlphaFade");
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->duration, 0.16);
    EXPECT_EQ(fade->timing, leaving);
    time.runFor(200ms);
    EXPECT_TRUE(ghost->stoodDown);
    EXPECT_EQ(strips(), 0);
}

TEST_F(GhostAnimations, ExtendedSafetyWaitsAgainWithTheSameWordsForHeldBars) {
    auto held = one(1000, 300, true, 2);
    Overlay::GhostSet{{held}}.setSafetyEnd(10);
    time.runFor(2s);
    EXPECT_FALSE(held->finished);
    time.runFor(8s);
    EXPECT_TRUE(logged("ghost: strip " + tag(0) + " safety fade"));
    EXPECT_TRUE(held->finished);
    EXPECT_FALSE(held->catcher || held->twin);
}

TEST_F(GhostAnimations, WipeBringsTheCoverInFromTheRightOneEdgePerStep) {
    auto ghost = one(1000, 300, false);
    ghost->wipe({0}, 1.0 / 60, 0, 8);
    EXPECT_FALSE(ghost->contentLayer->mask());
    ghost->wipe({0, 10, 20}, 1.0 / 60, 0.05, 8);
    const auto mask = ghost->contentLayer->mask();
    ASSERT_TRUE(mask);
    const auto wipe = mask->animation("trelisWipe");
    ASSERT_TRUE(wipe);
    EXPECT_NEAR(wipe->duration, 1.0 / 30, 1e-12);
    EXPECT_TRUE(wipe->fillsBackwards);
    EXPECT_NEAR(*wipe->beginTime, Layer::currentTime() + 0.05, 1e-9);
    // The boundary: the screen's right edge less the distance, less the window's left edge and
    // half the feather.
    EXPECT_EQ(wipe->values, (std::vector<double>{508, 498, 488}));
    EXPECT_EQ(mask->translationX(), 488);
    EXPECT_EQ(mask->frame(), Rect::make(0, 0, 608, 24));
    EXPECT_EQ(mask->gradient()->locations, (std::vector<double>{0, 8.0 / 608, 1}));
    time.runFor(40ms);
    EXPECT_EQ(mask->presentation().translationX, 508);  // the first offset holds until it begins
    time.runFor(50ms);
    EXPECT_EQ(mask->presentation().translationX, 488);
}

TEST_F(GhostAnimations, EndFadeTrimsTheCompanionsAtOnceAndTheCoverAtItsEnd) {
    auto ghost = one(1000, 300, true, 600);
    // Nothing to fade: the end state at once.
    EXPECT_EQ(ghost->animateEnd(1, false, Move::fade(0.3), TimingCurve::linear(), 1200, 1), 0);
    EXPECT_FALSE(ghost->movingEnd);
    // Left of the cover: no animation, and no trim either.
    EXPECT_EQ(ghost->animateEnd(1, false, Move::fade(0.3), TimingCurve::linear(), 990, 0), 0);
    EXPECT_EQ(ghost->frame().width(), 300);

    const double duration = ghost->animateEnd(1, false, Move::fade(0.3), TimingCurve::linear(), 1200.3, 0);
    EXPECT_DOUBLE_EQ(duration, 0.3);
    ASSERT_TRUE(ghost->movingEnd);
    EXPECT_EQ(ghost->movingEnd->animation("trelisEnd")->values, (std::vector<double>{1, 0}));
    // The cut lies on a whole device pixel (2×): 200.5 pt, while the trim goes to the given x.
    EXPECT_EQ(ghost->movingEnd->frame().minX(), 200.5);
    EXPECT_NEAR(state(ghost->catcher->id())->spec.frame.width(), 200.3, 1e-9);
    EXPECT_NEAR(state(ghost->twin.id())->spec.frame.width(), 200.3, 1e-9);
    EXPECT_EQ(ghost->frame().width(), 300);
    const auto mask = ghost->imageView->mask();
    time.runFor(350ms);
    EXPECT_FALSE(ghost->movingEnd);
    EXPECT_NEAR(ghost->frame().width(), 200.3, 1e-9);
    EXPECT_EQ(ghost->imageView->mask(), mask);
    time.runFor(150ms);
    EXPECT_FALSE(ghost->imageView->mask());
    ghost->trimEnd(ghost->frame().maxX());  // at the right edge: nothing
    EXPECT_NEAR(ghost->frame().width(), 200.3, 1e-9);

    // Continuing a fade back in starts from where no end fade runs: 1 − to.
    EXPECT_DOUBLE_EQ(ghost->animateEnd(0, true, Move::slide(10, 0.4), TimingCurve::linear(), 1100, 1), 0.4);
    EXPECT_EQ(ghost->movingEnd->animation("trelisEnd")->values, (std::vector<double>{0, 1}));
}

TEST_F(GhostAnimations, ASecondRiderSupersedesTheFirst) {
    auto ghost = one(1000, 300, false);
    auto first = Layer::make();
    auto second = Layer::make();
    ghost->addLayer(first);
    ghost->attachEndRider(first, 1250, 0.3);
    ghost->insertLayerAbovePicture(second);
    EXPECT_EQ(ghost->contentLayer->sublayers()[1], second);
    ghost->attachEndRider(second, 1200, 0.1);
    EXPECT_FALSE(first->superlayer());
    EXPECT_TRUE(second->superlayer());
    time.runFor(150ms);
    EXPECT_EQ(ghost->frame().width(), 200);
    EXPECT_FALSE(ghost->endRider);
    EXPECT_TRUE(second->superlayer());
    time.runFor(100ms);
    EXPECT_FALSE(second->superlayer());
    time.runFor(300ms);
    EXPECT_EQ(ghost->frame().width(), 200);  // the first rider's step found its generation gone

    // A finished ghost only lets the rider go.
    auto late = Layer::make();
    ghost->addLayer(late);
    Overlay::GhostSet{{ghost}}.finish();
    ghost->attachEndRider(late, 1100, 0.1);
    EXPECT_FALSE(late->superlayer());
}

} // namespace
} // namespace trelis::test
