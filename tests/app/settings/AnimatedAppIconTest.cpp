// The animated application icon: its two trails' phases through a cycle, the still icon under
// reduce motion, and the mark drawn the same at every size.

#include "Trelis/settings/AnimatedAppIcon.h"
#include "platform/view/ViewHost.h"
#include "support/ViewWindowTest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trelis {
namespace {

TEST(AnimatedAppIcon, BothTrailsTakeTheirKeyframeValuesAtTheKeyframeTimesOfEveryCycle) {
    // -1: not checked at that moment.
    struct Case {
        double seconds, d1, d2;
    };
    // The far trail moves 0.05 s behind the near one, in and out.
    for (const auto& c : {Case{0, 0, 0}, Case{3.4, 0, 0}, Case{3.45, -1, 0}, Case{3.85, 1, -1}, Case{3.9, -1, 1},
                          Case{4.25, 1, -1}, Case{4.3, -1, 1}, Case{4.7, 0, -1}, Case{4.75, -1, 0}, Case{5.7, 0, 0}})
        for (int cycle = 0; cycle < 3; ++cycle) {
            const auto phases = AnimatedAppIcon::phasesAt(c.seconds + cycle * AnimatedAppIcon::cycle);
            if (c.d1 >= 0) {
                EXPECT_NEAR(phases.d1, c.d1, 1e-9) << c.seconds << " cycle " << cycle;
            }
            if (c.d2 >= 0) {
                EXPECT_NEAR(phases.d2, c.d2, 1e-9) << c.seconds << " cycle " << cycle;
            }
        }
    // Between keyframes the phase moves smoothly and stays within its ends.
    for (double t = 3.4; t <= 4.75; t += 0.01) {
        const auto phases = AnimatedAppIcon::phasesAt(t);
        EXPECT_GE(phases.d1, 0);
        EXPECT_LE(phases.d1, 1);
        EXPECT_LE(std::abs(AnimatedAppIcon::phasesAt(t + 0.01).d1 - phases.d1), 0.05) << t;
    }
}

class AnimatedAppIconPictureTest : public test::ViewWindowTest {
protected:
    AnimatedAppIconPictureTest() : ViewWindowTest(Rect::make(0, 0, 400, 400)) {}

    Bitmap draw(const AnimatedAppIcon& icon, double seconds) {
        auto window = open(icon.body(seconds).frame(icon.size, icon.size, Alignment::topLeading)
                               .frame(400, 400, Alignment::topLeading));
        auto picture = driver.picture(window->window());
        EXPECT_TRUE(picture);
        return picture.value_or(Bitmap{});
    }
    // The colour at a point of the design square, as 0xRRGGBB.
    static std::uint32_t colourAt(const Bitmap& picture, const AnimatedAppIcon& icon, double x, double y) {
        const double pixels = picture.width / 400.0 * icon.size / AnimatedAppIcon::designSize;
        const auto [b, g, r, a] = picture.pixel(static_cast<int>(x * pixels), static_cast<int>(y * pixels));
        (void)a;
        return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
    }
};

TEST_F(AnimatedAppIconPictureTest, WithReduceMotionTheIconNeverChanges) {
    AnimatedAppIcon icon(96);
    EXPECT_DOUBLE_EQ(icon.cornerRadius(), 21.6);
    EXPECT_DOUBLE_EQ(icon.size / AnimatedAppIcon::designSize, 0.09375);
    icon.reduceMotion = true;
    const Bitmap rest = draw(icon, 0);
    EXPECT_EQ(draw(icon, 3.9).bytes, rest.bytes);
    icon.reduceMotion = false;
    EXPECT_NE(draw(icon, 3.9).bytes, rest.bytes);
    EXPECT_EQ(draw(icon, AnimatedAppIcon::cycle).bytes, rest.bytes);
}

TEST_F(AnimatedAppIconPictureTest, TheMarkIsTheSameAtEverySize) {
    struct Spot {
        double x, y;
        std::uint32_t colour;
    };
    const std::uint32_t white = 0xFFFFFF, tile = AnimatedAppIcon::tileColour;
    for (double size : {96.0, 300.0}) {
        const AnimatedAppIcon icon(size);
        const Bitmap picture = draw(icon, 0);
        for (const auto& spot : {Spot{537.9, 512, white},   // the dot
                                 Spot{400, 380, white},     // the upper bar
                                 Spot{400, 650, white},     // the lower bar
                                 Spot{700, 512, white},     // the rounded end
                                 Spot{600, 512, tile},      // the mouth between dot and end
                                 Spot{150, 512, tile},      // the tile left of the bracket
                                 Spot{512, 150, tile}})     // above it
            EXPECT_EQ(colourAt(picture, icon, spot.x, spot.y), spot.colour)
                << size << " at " << spot.x << "," << spot.y;
        // The near trail shows at 65 % white over the tile one step left of the dot.
        const std::uint32_t trail = colourAt(picture, icon, 410, 512);
        EXPECT_NE(trail, tile);
        EXPECT_NE(trail, white);
    }
}

} // namespace
} // namespace trelis
