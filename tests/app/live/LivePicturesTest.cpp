// The covers' and mirrors' picture operations on small pictures whose every pixel the test knows.

#include "Trelis/live/LivePictures.h"

#include <gtest/gtest.h>

#include <limits>

namespace trelis::test {
namespace {

// A picture of one opaque colour (blue, green, red as the bytes lie).
Bitmap filled(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    Bitmap image = Bitmap::clear(width, height);
    for (std::size_t i = 0; i < image.bytes.size(); i += 4) {
        image.bytes[i] = blue;
        image.bytes[i + 1] = green;
        image.bytes[i + 2] = red;
        image.bytes[i + 3] = 255;
    }
    return image;
}

std::uint8_t* at(Bitmap& image, int x, int y) { return &image.bytes[(static_cast<std::size_t>(y) * image.width + x) * 4]; }

TEST(LivePictures, PixelsDifferOnlyPastFortyPerChannelAndOnlyInTheAreaAsked) {
    const Bitmap base = filled(10, 4, 100, 100, 100);
    struct Case {
        const char* what;
        int x, y, channel, by;
        std::vector<Rect> rects;
        DiffArea area;
        long long expected;
    };
    const std::vector<Case> cases = {
        {"40 in every channel is the same", -1, 0, 0, 40, {}, DiffArea::outsideRects, 0},
        {"41 in one channel of one pixel differs", 3, 1, 2, 41, {}, DiffArea::outsideRects, 1},
        {"alpha alone never counts", 3, 1, 3, -200, {}, DiffArea::outsideRects, 0},
        {"outside: a rect over the pixel hides it", 3, 1, 0, 41, {Rect::make(3, 1, 1, 1)}, DiffArea::outsideRects, 0},
        {"outside: a rect beside it does not", 3, 1, 0, 41, {Rect::make(4, 1, 1, 1)}, DiffArea::outsideRects, 1},
        {"inside: only the rect is watched", 3, 1, 0, 41, {Rect::make(4, 0, 6, 4)}, DiffArea::insideRects, 0},
        {"inside: the pixel's centre in a rect counts", 3, 1, 1, 41, {Rect::make(3.4, 1.4, 0.2, 0.2)},
         DiffArea::insideRects, 1},
    };
    for (const auto& c : cases) {
        Bitmap other = base;
        if (c.x < 0) {
            for (std::size_t i = 0; i < other.bytes.size(); i += 4)
                for (int k = 0; k < 3; ++k) other.bytes[i + k] = static_cast<std::uint8_t>(other.bytes[i + k] + c.by);
        } else {
            at(other, c.x, c.y)[c.channel] = static_cast<std::uint8_t>(at(other, c.x, c.y)[c.channel] + c.by);
        }
        EXPECT_EQ(imagesDifferInRect(base, other, c.rects, c.area), c.expected) << c.what;
    }
    EXPECT_EQ(imagesDifferInRect(base, filled(10, 5, 100, 100, 100), {}, DiffArea::outsideRects),
              std::numeric_limits<long long>::max());
}

TEST(LivePictures, CropLayerRefusesTheFirstColumnAndStretchesOfEightPixelsOrLess) {
    // 200 px over 100 pt from x = 500: two pixels a point.
    ConcealGhostOverlay::BarSnapshot picture{std::make_shared<const Bitmap>(filled(200, 48, 1, 2, 3)),
                                             Rect::make(500, 958, 100, 24), {}};
    EXPECT_EQ(LivePictures::cropLayer(picture, 500, 520), nullptr);      // l = 0
    EXPECT_EQ(LivePictures::cropLayer(picture, 510, 514), nullptr);      // 8 px
    EXPECT_EQ(LivePictures::cropLayer(picture, 590, 600.5), nullptr);    // past the last column
    auto layer = LivePictures::cropLayer(picture, 510, 514.5);           // 9 px
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->contents()->width, 9);
    EXPECT_EQ(layer->contents()->height, 48);
    EXPECT_EQ(layer->bounds(), Rect::make(0, 0, 4.5, 24));
}

TEST(LivePictures, WipingBlendsFromTwoRowsAboveToTwoRowsBelowAndFallsBackAtTheEdges) {
    // Row r holds the value 10 × r in every byte.
    Bitmap rows = Bitmap::clear(3, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 4; ++k) at(rows, x, y)[k] = static_cast<std::uint8_t>(10 * y);

    // Rect rows 5..6 widen to 4..7; references rows 2 and 9 (20 → 90 over four rows).
    auto middle = imageWipingRects(rows, {Rect::make(1, 5, 1, 2)});
    const int expected[] = {20, 43, 66, 90};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(at(middle, 0, 4 + k)[1], expected[k]) << "row " << 4 + k;
    EXPECT_EQ(at(middle, 2, 7)[3], 90);
    EXPECT_EQ(at(middle, 1, 3)[0], 30) << "the row above the widened rect stays";

    // At the top the blend starts from row 0; at the bottom it ends on the last row.
    auto top = imageWipingRects(rows, {Rect::make(0, 1, 1, 1)});
    EXPECT_EQ(at(top, 0, 0)[0], 0);
    EXPECT_EQ(at(top, 0, 2)[0], 40);  // rows 0..2 from row 0 (0) to row 4 (40)
    auto bottom = imageWipingRects(rows, {Rect::make(0, 10, 1, 1)});
    EXPECT_EQ(at(bottom, 0, 9)[0], 70);   // from row 7
    EXPECT_EQ(at(bottom, 0, 11)[0], 110); // to the last row

    // An empty picture comes back as it is.
    EXPECT_EQ(imageWipingRects(Bitmap{}, {Rect::make(0, 0, 1, 1)}), Bitmap{});
}

TEST(LivePictures, CapsuleClipClearsTheCornersAndLeavesSmallRectsAlone) {
    const Bitmap image = filled(20, 10, 9, 9, 9);
    auto clipped = imageClippedToRoundedRect(image, Rect::make(0, 0, 20, 10));
    EXPECT_EQ(at(clipped, 0, 0)[3], 0) << "corner";
    EXPECT_EQ(at(clipped, 19, 9)[3], 0) << "corner";
    EXPECT_EQ(at(clipped, 10, 0)[3], 255) << "top middle";
    EXPECT_EQ(at(clipped, 0, 5)[3], 255) << "left middle";
    EXPECT_EQ(imageClippedToRoundedRect(image, Rect::make(2, 2, 4, 8)), image);
    EXPECT_EQ(imageClippedToRoundedRect(image, Rect::make(2, 2, 8, 4)), image);
}

} // namespace
} // namespace trelis::test
