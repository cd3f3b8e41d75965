/*
 * Runs layer animations on a virtual clock and compares what a layer shows with the model values
 * beneath. Moving the clock with runFor lets animations end and transactions complete, while
 * presentationAt looks at a later moment without moving it. The later tests turn to the layer tree
 * and to rendered pixels, where fades and sublayers are checked by colour.
 */
#include "platform/Layers.h"

#include "platform/LayerDrawing.h"

#include "platform/Runtime.h"
#include "platform/VirtualTime.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace trelis {
namespace {

using namespace std::chrono_literals;

class LayersTest : public ::testing::Test {
protected:
    // In seconds, on the clock that the fixture's virtual time moves.
    double now() const { return Layer::currentTime(); }

    // A fixture member is built before the test body and destroyed after its locals, so the layers
    // made there live wholly within virtual time.
    VirtualTime time;
};

// One sample of a curve and the band its value must fall in; low equals high where the result is
// exact.
struct CurveCase {
    const char* name;
    TimingCurve curve;
    double progress;
    double low;
    double high;
};

TEST_F(LayersTest, TimingCurvesFollowTheirControlPoints) {
    // The second curve's control points mirror each other about the middle (0.42 + 0.58 = 1, 0 + 1
    // = 1), which is why half the time gives half the way.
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
        // The slack lets the exact cases, where low equals high, survive rounding.
        EXPECT_GE(value, c.low - 1e-6) << c.name;
        EXPECT_LE(value, c.high + 1e-6) << c.name;
    }
}

TEST_F(LayersTest, AFadeShowsItsPresentationValueUntilItEndsAndThenTheModelValue) {
    auto layer = Layer::make();
    // The model is set to the fade's end value, so nothing jumps back to 1 when the animation
    // goes. The fade is linear: after 0.1 s of 0.4 s the opacity is 1 - 0.25 = 0.75.
    layer->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, 1, 0, 0.4), "trelisAlphaFade");
    layer->setOpacity(0);
    const double start = now();

    EXPECT_DOUBLE_EQ(layer->presentation().opacity, 1);
    EXPECT_NEAR(layer->presentationAt(start + 0.1).opacity, 0.75, 1e-6);
    EXPECT_TRUE(layer->hasAnimation("trelisAlphaFade"));

    time.runFor(200ms);
    EXPECT_NEAR(layer->presentation().opacity, 0.5, 1e-6);
    // The two runs add up to exactly 0.4 s, and the animation already counts as ended at that
    // instant.
    time.runFor(200ms);
    EXPECT_FALSE(layer->hasAnimation("trelisAlphaFade"));
    EXPECT_DOUBLE_EQ(layer->presentation().opacity, 0);
    EXPECT_DOUBLE_EQ(layer->opacity(), 0);
}

TEST_F(LayersTest, AKeyframeWipeWaitsForItsBeginTimeAndFillsBackwardsMeanwhile) {
    auto mask = Layer::makeGradient({{0x00000000, 0xFF000000, 0xFF000000}, {0, 0.1, 1}});
    // Three values share 1/30 s as two steps of 1/60 s. So -90 is reached 1/60 s after the
    // beginning, and 1/120 s after it the value is halfway between -100 and -90, at -95.
    auto wipe = LayerAnimation::keyframes(LayerKeyPath::translationX, {-100, -90, -80}, 1.0 / 30);
    // The begin time is a point on the layer clock, not a delay, so the wait is added to now.
    wipe.beginTime = now() + 0.5;
    wipe.fillsBackwards = true;
    mask->addAnimation(wipe, "trelisWipe");
    mask->setTranslationX(-80);

    EXPECT_DOUBLE_EQ(mask->presentation().translationX, -100);  // held before it begins
    EXPECT_NEAR(mask->presentationAt(now() + 0.5 + 1.0 / 60).translationX, -90, 1e-6);
    EXPECT_NEAR(mask->presentationAt(now() + 0.5 + 1.0 / 120).translationX, -95, 1e-6);

    // The clock has not moved, so the wipe added again under the same key still lies 0.5 s ahead;
    // just the fill differs.
    wipe.fillsBackwards = false;
    mask->addAnimation(wipe, "trelisWipe");
    EXPECT_DOUBLE_EQ(mask->presentation().translationX, -80);  // without the fill: the model value
    // Passes the 0.5 s wait and the 1/30 s wipe, about 533 ms together.
    time.runFor(600ms);
    EXPECT_DOUBLE_EQ(mask->presentation().translationX, -80);
    EXPECT_FALSE(mask->hasAnimation("trelisWipe"));
}

TEST_F(LayersTest, AnAdditiveSlideMovesThePositionFromItsModelValue) {
    auto layer = Layer::make();
    // The position is the frame's centre, so the model's x is 50. The additive slide puts 30 on
    // top for 80; halfway it adds 15, which moves the left edge from 0 to 15.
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
        // Animations added while this object lives belong to its transaction, and leaving the
        // block commits it.
        LayerTransaction transaction;
        transaction.setDisableActions(true);
        transaction.setCompletion([&] { completed.push_back(now()); });
        layer->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, 0, 1, 0.14), "trelisAlphaFade");
        layer->addAnimation(LayerAnimation::basic(LayerKeyPath::positionX, 10, 0, 0.5), "trelisSlide");
    }
    const double start = now();
    // Far enough to end the 0.14 s fade but not the 0.5 s slide, so one ended animation must not
    // complete the transaction.
    time.runFor(300ms);
    EXPECT_TRUE(completed.empty());
    time.runFor(300ms);
    ASSERT_EQ(completed.size(), 1u);
    // Uses the time noted inside the completion: the clock itself already stands at 0.6 s.
    EXPECT_NEAR(completed[0] - start, 0.5, 1e-6);

    {
        LayerTransaction transaction;
        transaction.setCompletion([&] { completed.push_back(now()); });
        layer->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, 1, 0, 10), "trelisEnd");
    }
    // The new fade lasts 10 s, so its completion must still be pending here.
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
    // Given a layer, the insertion goes directly above it: the order becomes picture, rider, top.
    content->insertSublayer(rider, picture);
    ASSERT_EQ(content->sublayers().size(), 3u);
    EXPECT_EQ(content->sublayers()[1], rider);
    EXPECT_EQ(rider->superlayer(), content);

    auto other = Layer::make();
    // Given a number, it goes to that index. The rider is not removed from its first parent
    // beforehand; the move itself must do that.
    other->insertSublayer(rider, 0);
    EXPECT_EQ(content->sublayers().size(), 2u);
    EXPECT_EQ(rider->superlayer(), other);
    rider->removeFromSuperlayer();
    EXPECT_TRUE(other->sublayers().empty());
    EXPECT_EQ(rider->superlayer(), nullptr);
}

// One opaque colour, {blue, green, red} as the picture stores them.
std::shared_ptr<const Bitmap> solid(int width, int height, std::array<std::uint8_t, 3> bgr) {
    auto picture = Bitmap::clear(width, height);
    // Four bytes a pixel. An alpha of 255 leaves the colour bytes the same whether or not they are
    // premultiplied.
    for (std::size_t at = 0; at < picture.bytes.size(); at += 4) {
        picture.bytes[at] = bgr[0];
        picture.bytes[at + 1] = bgr[1];
        picture.bytes[at + 2] = bgr[2];
        picture.bytes[at + 3] = 255;
    }
    return std::make_shared<const Bitmap>(std::move(picture));
}

TEST_F(LayersTest, AContentsCrossFadeMixesTheOldPictureIntoTheNewUntilItEnds) {
    const auto red = solid(4, 4, {0, 0, 255});
    const auto blue = solid(4, 4, {255, 0, 0});
    auto layer = Layer::make();
    layer->setFrame(Rect::make(0, 0, 10, 10));
    layer->setContents(blue);
    // The model already holds blue, and the animation carries the old red picture. The share is
    // that of the new picture: after 0.05 s of 0.2 s it is 0.25.
    layer->addAnimation(LayerAnimation::contentsFade(red, 0.2), "trelisStill");
    const double start = now();

    EXPECT_EQ(layer->presentationAt(start).fadingFrom, red);
    EXPECT_DOUBLE_EQ(layer->presentationAt(start).contentsShare, 0);
    EXPECT_NEAR(layer->presentationAt(start + 0.05).contentsShare, 0.25, 1e-6);
    // Halfway the picture is half of each, never darker than either.
    time.runFor(100ms);
    auto half = renderLayerBitmap(*layer, 1);
    ASSERT_TRUE(half);
    const auto mixed = half->pixel(5, 5);
    // Half of 255 is 127.5, so 2 allows for rounding. Alpha must stay 255: laying two
    // half-transparent pictures over each other would leave about 191.
    EXPECT_NEAR(mixed[0], 128, 2);
    EXPECT_NEAR(mixed[2], 128, 2);
    EXPECT_EQ(mixed[3], 255);
    time.runFor(150ms);
    EXPECT_FALSE(layer->hasAnimation("trelisStill"));
    EXPECT_EQ(layer->presentation().fadingFrom, nullptr);
    auto after = renderLayerBitmap(*layer, 1);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->pixel(5, 5), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

TEST_F(LayersTest, ALayerRendersIntoAStillOfItsBoundsAtAScale) {
    struct Case {
        const char* name;
        Rect frame;
        double scale;
        // Width and height in pixels, 40.5 x 2 = 81 and 20 x 2 = 40 in the first case; empty where
        // no still may be made.
        std::optional<std::pair<int, int>> pixels;
    };
    const Case cases[] = {
        {"a mirror at two pixels a point", Rect::make(30, 2, 40.5, 20), 2, std::pair{81, 40}},
        {"no width", Rect::make(30, 2, 0, 20), 2, std::nullopt},
        {"no height", Rect::make(30, 2, 40, 0), 2, std::nullopt},
        {"less than a pixel", Rect::make(0, 0, 0.4, 10), 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = Layer::make();
        layer->setFrame(c.frame);
        layer->setOpacity(0.5);  // its own opacity is left to whoever shows the still
        auto text = Layer::make();
        // At scale 2 this covers pixels 20 to 40 across and 10 to 30 down, so (30, 20) is its
        // middle and (2, 2) lies outside.
        text->setFrame(Rect::make(10, 5, 10, 10));
        text->setContents(solid(8, 8, {0, 255, 0}));
        layer->addSublayer(text);
        auto still = renderLayerImage(*layer, c.scale);
        ASSERT_EQ(still != nullptr, c.pixels.has_value());
        if (!still) continue;
        // The still keeps the frame in points, position included; the scale shows in its pixels
        // alone.
        EXPECT_EQ(still->frame(), c.frame);
        ASSERT_TRUE(still->contents());
        EXPECT_EQ(std::pair(still->contents()->width, still->contents()->height), *c.pixels);
        // The sublayer is drawn where it stands, scaled; clear around it.
        EXPECT_EQ(still->contents()->pixel(30, 20), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
        EXPECT_EQ(still->contents()->pixel(2, 2)[3], 0);
    }
}

} // namespace
} // namespace trelis
