#include "platform/Layers.h"

#include "platform/Runtime.h"
#include "platform/VirtualTime.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;

class LayersTest : public ::testing::Test {
protected:
    double now() const { return Layer::currentTime(); }

    VirtualTime time;
};

struct CurveCase {
    const char* name;
    TimingCurve curve;
    double progress;
    double low;
    double high;
};

TEST_F(LayersTest, TimingCurvesFollowTheirControlPoints) {
    const CurveCase cases[] = {
        {"linear midway", TimingCurve::linear(), 0.5, 0.5, 0.5},
        {"fade is symmetric", {0.42, 0, 0.58, 1}, 0.5, 0.5, 0.5},
        {"fade starts slowly", {0.42, 0, 0.58, 1}, 0.1, 0.01, 0.03},
        {"entering is nearly there halfway", {0.16, 1, 0.3, 1}, 0.5, 0.95, 1.0},
        {"leaving lags behind", {0.55, 0, 0.8, 0.4}, 0.5, 0.05, 0.2},
        {"the start is 0", {0.16, 1, 0.3, 1}, 0, 0, 0},
        {"the end is 1", {0.55, 0, 0.8, 0.4}, 1, 1, 1},
    };
    for (const auto& c : cases) {
        const double value = c.curve.valueAt(c.progress);
        EXPECT_GE(value, c.low - 1e-6) << c.name;
        EXPECT_LE(value, c.high + 1e-6) << c.name;
    }
}

TEST_F(LayersTest, AFadeShowsItsPresentationValueUntilItEndsAndThenTheModelValue) {
    auto layer = Layer::make();
    layer->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, 1, 0, 0.4), "trelisAlphaFade");
    layer->setOpacity(0);
    const double start = now();

    EXPECT_DOUBLE_EQ(layer->presentation().opacity, 1);
    EXPECT_NEAR(layer->presentationAt(start + 0.1).opacity, 0.75, 1e-6);
    EXPECT_TRUE(layer->hasAnimation("trelisAlphaFade"));

    time.runFor(200ms);
    EXPECT_NEAR(layer->presentation().opacity, 0.5, 1e-6);
    time.runFor(200ms);
    EXPECT_FALSE(layer->hasAnimation("trelisAlphaFade"));
    EXPECT_DOUBLE_EQ(layer->presentation().opacity, 0);
    EXPECT_DOUBLE_EQ(layer->opacity(), 0);
}

TEST_F(LayersTest, AKeyframeWipeWaitsForItsBeginTimeAndFillsBackwardsMeanwhile) {
    auto mask = Layer::makeGradient({{0x00000000, 0xFF000000, 0xFF000000}, {0, 0.1, 1}});
    auto wipe = LayerAnimation::keyframes(LayerKeyPath::translationX, {-100, -90, -80}, 1.0 / 30);
    wipe.beginTime = now() + 0.5;
    wipe.fillsBackwards = true;
    mask->addAnimation(wipe, "trelisWipe");
    mask->setTranslationX(-80);

    EXPECT_DOUBLE_EQ(mask->presentation().translationX, -100);  // held before it begins
    EXPECT_NEAR(mask->presentationAt(now() + 0.5 + 1.0 / 60).translationX, -90, 1e-6);
    EXPECT_NEAR(mask->presentationAt(now() + 0.5 + 1.0 / 120).translationX, -95, 1e-6);

    wipe.fillsBackwards = false;
    mask->addAnimation(wipe, "trelisWipe");
    EXPECT_DOUBLE_EQ(mask->presentation().translationX, -80);  // without the fill: the model value
    time.runFor(600ms);
    EXPECT_DOUBLE_EQ(mask->presentation().translationX, -80);
    EXPECT_FALSE(mask->hasAnimation("trelisWipe"));
}

TEST_F(LayersTest, AnAdditiveSlideMovesThePositionFromItsModelValue) {
    auto layer = Layer::make();
    layer->setFrame(Rect::make(0, 0, 100, 24));
    auto slide = LayerAnimation::basic(LayerKeyPath::positionX, 30, 0, 0.5);
    slide.additive = true;
    layer->addAnimation(slide, "trelisSlide");
    EXPECT_DOUBLE_EQ(layer->presentation().position().x, 80);
    EXPECT_DOUBLE_EQ(layer->presentationAt(now() + 0.25).frame.minX(), 15);
    EXPECT_DOUBLE_EQ(layer->model().position().x, 50);
}

TEST_F(LayersTest, ATransactionCompletesWhenItsLastAnimationEndsOrIsRemoved) {
    auto layer = Layer::make();
    std::vector<double> completed;
    {
        LayerTransaction transaction;
        transaction.setDisableActions(true);
        transaction.setCompletion([&] { completed.push_back(now()); });
        layer->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, 0, 1, 0.14), "trelisAlphaFade");
        layer->addAnimation(LayerAnimation::basic(LayerKeyPath::positionX, 10, 0, 0.5), "trelisSlide");
    }
    const double start = now();
    time.runFor(300ms);
    EXPECT_TRUE(completed.empty());
    time.runFor(300ms);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_NEAR(completed[0] - start, 0.5, 1e-6);

    {
        LayerTransaction transaction;
        transaction.setCompletion([&] { completed.push_back(now()); });
        layer->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, 1, 0, 10), "trelisEnd");
    }
    time.runFor(100ms);
    EXPECT_EQ(completed.size(), 1u);
    // Replacing the animation under its key ends the old one: its transaction completes.
    layer->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, 1, 0, 10), "trelisEnd");
    time.runUntilIdle();
    EXPECT_EQ(completed.size(), 2u);

    {
        LayerTransaction transaction;
        transaction.setCompletion([&] { completed.push_back(now()); });
    }
    EXPECT_EQ(completed.size(), 2u);  // not inside the commit
    time.runUntilIdle();
    EXPECT_EQ(completed.size(), 3u);  // nothing added: the next turn
}

TEST_F(LayersTest, SublayersKeepTheirOrderAndMoveWhenAddedElsewhere) {
    auto content = Layer::make();
    auto picture = Layer::make();
    auto rider = Layer::make();
    auto top = Layer::make();
    content->addSublayer(picture);
    content->addSublayer(top);
    content->insertSublayer(rider, picture);
    ASSERT_EQ(content->sublayers().size(), 3u);
    EXPECT_EQ(content->sublayers()[1], rider);
    EXPECT_EQ(rider->superlayer(), content);

    auto other = Layer::make();
    other->insertSublayer(rider, 0);
    EXPECT_EQ(content->sublayers().size(), 2u);
    EXPECT_EQ(rider->superlayer(), other);
    rider->removeFromSuperlayer();
    EXPECT_TRUE(other->sublayers().empty());
    EXPECT_EQ(rider->superlayer(), nullptr);
}

} // namespace
} // namespace trelis
