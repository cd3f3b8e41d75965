/*
 * Tests the pixel work on pictures of bar items, using small drawn images whose every pixel can be
 * worked out by hand. An item's column and the same stretch of empty bar go into inkCutOut, which
 * gives back a white mask, or none, and whether the item was highlighted; capsule judges the plate
 * behind an item. enlargedCopy and inkBox then work on a mask. The PNG coding is checked for exact
 * round trips, damaged input and size limits. No simulated desktop is needed, since the functions
 * work on the images alone.
 */
#include "Trelis/press/ItemPictures.h"

#include <gtest/gtest.h>

#include <array>

namespace trelis::test {
namespace {

using RGB = std::array<std::uint8_t, 3>;

// A column of the bar: `bar` everywhere, a plate across all columns on rows [plateTop, plateBottom),
// and ink on a 6 × 8 block in the middle.
PixelImage column(int width, int height, RGB bar, std::optional<RGB> plate, std::optional<RGB> ink,
                  int plateTop = 2, int plateBottom = 20) {
    // The result is dereferenced unchecked, so callers have to ask for a size that make accepts.
    auto image = *PixelImage::make(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Later layers win: the plate covers the bar and the ink covers both.
            RGB c = bar;
            if (plate && y >= plateTop && y < plateBottom) c = *plate;
            // In a 16 × 22 column the ink fills x 5 to 10 and y 7 to 14. In a column four pixels
            // wide the block would start at x = -1, so it is clipped and covers the full width.
            if (ink && x >= width / 2 - 3 && x < width / 2 + 3 && y >= height / 2 - 4 && y < height / 2 + 4) c = *ink;
            // Rows follow each other without padding at four bytes a pixel: in a 16-pixel-wide
            // image, (8, 11) starts at byte (11 × 16 + 8) × 4 = 736.
            auto* p = &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(x)) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    return image;
}

std::uint8_t alphaAt(const PixelImage& image, int x, int y) {
    // There is no range check, so x and y have to lie inside the image.
    return image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                       static_cast<std::size_t>(x)) * 4 + 3];
}

constexpr RGB light{230, 230, 230};
constexpr RGB dark{30, 30, 30};

TEST(ItemPicturesAnalysis, CutsOneInkAndRefusesEverythingElse) {
    struct Case {
        const char* what;
        RGB bar;
        std::optional<RGB> plate;
        std::optional<RGB> ink;
        bool cut;
        bool highlighted;
    };
    // The refused drawings differ in kind: red ink has a colour of its own that a mask would lose,
    // 195 on 230 is a difference of just 35, and the last one equals the bar. Both capsules are
    // cut, but the blue one alone counts as highlighted.
    for (const auto& c : {
             Case{"dark ink on a light bar", light, std::nullopt, RGB{10, 10, 10}, true, false},
             Case{"light ink on a dark bar", dark, std::nullopt, RGB{250, 250, 250}, true, false},
             Case{"dark ink on a grey capsule", light, RGB{180, 180, 180}, RGB{10, 10, 10}, true, false},
             Case{"white ink on a blue capsule", dark, RGB{40, 110, 230}, RGB{255, 255, 255}, true, true},
             Case{"a coloured drawing", light, std::nullopt, RGB{200, 20, 20}, false, false},
             Case{"ink too faint", light, std::nullopt, RGB{195, 195, 195}, false, false},
             Case{"nothing drawn", light, std::nullopt, std::nullopt, false, false},
         }) {
        // The second image is the same bar without plate or ink, which gives the cut something to
        // compare each pixel with.
        auto [cut, highlighted] =
            ItemPictures::inkCutOut(column(16, 22, c.bar, c.plate, c.ink), column(16, 22, c.bar, std::nullopt, {}));
        EXPECT_EQ(cut.has_value(), c.cut) << c.what;
        EXPECT_EQ(highlighted, c.highlighted) << c.what;
        // A refusal leaves no mask to look into, though the highlighted flag above is checked
        // either way.
        if (!cut) continue;
        EXPECT_EQ(alphaAt(*cut, 8, 11), 255) << c.what;  // the ink
        // Column 1 lies left of the ink, and row 11 is within the plate's rows 2 to 19, so in the
        // capsule cases this reads the plate.
        EXPECT_EQ(alphaAt(*cut, 1, 11), 0) << c.what;    // the bar, or the capsule's own colour
        EXPECT_EQ(cut->rgba[(11 * 16 + 8) * 4], 255) << c.what;  // white ink
    }
}

TEST(ItemPicturesAnalysis, InkOnBothSidesOfTheBarIsNotOneInk) {
    auto item = column(16, 22, RGB{128, 128, 128}, std::nullopt, RGB{10, 10, 10});
    // Half the block lighter than the bar.
    for (int y = 7; y < 11; ++y)
        for (int x = 5; x < 11; ++x) {
            // Rows 7 to 10 become 250, which is 122 above the bar, while rows 11 to 14 stay at 10,
            // which is 118 below. Both halves are strong enough to be ink, so the opposite
            // directions must cause the refusal.
            auto* p = &item.rgba[(static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x)) * 4];
            p[0] = p[1] = p[2] = 250;
        }
    EXPECT_FALSE(ItemPictures::inkCutOut(item, column(16, 22, RGB{128, 128, 128}, std::nullopt, {})).first);
}

TEST(ItemPicturesAnalysis, SizesAndNarrowColumns) {
    // One row of difference in height is enough to refuse, as the pixels of the two images no
    // longer correspond.
    EXPECT_FALSE(ItemPictures::inkCutOut(column(16, 22, light, {}, RGB{0, 0, 0}), column(16, 21, light, {}, {})).first);
    EXPECT_FALSE(ItemPictures::inkCutOut(PixelImage{}, PixelImage{}).first);
    // Four pixels wide: never a capsule, still cut in plain mode.
    auto narrow = column(4, 22, light, RGB{180, 180, 180}, {});
    // The plate covers 18 of the 22 rows, so its height is ample and the width must be what rules
    // it out.
    EXPECT_FALSE(ItemPictures::capsule(narrow, column(4, 22, light, {}, {})));
    auto plain = column(4, 22, light, {}, RGB{10, 10, 10});
    EXPECT_TRUE(ItemPictures::inkCutOut(plain, column(4, 22, light, {}, {})).first);
    // A plate on fewer than a third of the rows is no capsule.
    auto thin = column(16, 22, light, RGB{180, 180, 180}, {}, 0, 7);
    EXPECT_FALSE(ItemPictures::capsule(thin, column(16, 22, light, {}, {})));
    // A third of 22 rows is 7.33: the seven rows above fall short, and these eight are enough.
    auto third = column(16, 22, light, RGB{180, 180, 180}, {}, 0, 8);
    EXPECT_TRUE(ItemPictures::capsule(third, column(16, 22, light, {}, {})));
}

TEST(ItemPicturesAnalysis, EnlargedCopyIsBlackAndTwiceTheSize) {
    auto mask = *PixelImage::make(3, 2);
    // With one value throughout there are no edges to blend, so each enlarged pixel has to carry
    // the same alpha of 100.
    for (std::size_t i = 0; i < mask.rgba.size(); i += 4) mask.rgba[i] = mask.rgba[i + 1] = mask.rgba[i + 2] = mask.rgba[i + 3] = 100;
    auto big = ItemPictures::enlargedCopy(mask);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->width, 6);
    EXPECT_EQ(big->height, 4);
    for (std::size_t i = 0; i < big->rgba.size(); i += 4) {
        EXPECT_EQ(big->rgba[i], 0);
        EXPECT_EQ(big->rgba[i + 3], 100);  // no contrast: the smoothly scaled alpha
    }
    EXPECT_FALSE(ItemPictures::enlargedCopy(PixelImage{}));
}

TEST(ItemPicturesAnalysis, InkBox) {
    auto picture = column(16, 22, light, {}, RGB{10, 10, 10});
    auto [cut, highlighted] = ItemPictures::inkCutOut(picture, column(16, 22, light, {}, {}));
    ASSERT_TRUE(cut);
    auto box = ItemPictures::inkBox(*cut);
    ASSERT_TRUE(box);
    // The ink covers x 5 up to, but not including, 11. The box may be wider than that but must not
    // cut into it.
    EXPECT_LE(box->minX(), 5);
    EXPECT_GE(box->maxX(), 11);
    // A picture nobody has drawn on has no ink, hence no box.
    EXPECT_FALSE(ItemPictures::inkBox(*PixelImage::make(4, 4)));
}

TEST(PNGCoding, RoundTripsAndRefusesDamage) {
    auto image = column(7, 5, RGB{12, 200, 90}, {}, {});
    auto png = PNGCoding::encode(image);
    ASSERT_TRUE(png);
    EXPECT_EQ(PNGCoding::decode(*png), image);
    // Half of the file keeps the header but loses image data, so the same bytes serve both for a
    // failing decode here and for a successful size query below.
    auto truncated = std::vector<std::uint8_t>(png->begin(), png->begin() + static_cast<long>(png->size() / 2));
    EXPECT_FALSE(PNGCoding::decode(truncated));
    // Four of the eight bytes of a PNG signature: too short even to be recognised.
    EXPECT_FALSE(PNGCoding::decode(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
    EXPECT_FALSE(PNGCoding::encode(PixelImage{}));

    // The header states the size without a decode, and a decode refuses a picture beyond a limit.
    EXPECT_EQ(PNGCoding::dimensions(*png), (PNGCoding::Dimensions{7, 5}));
    EXPECT_EQ(PNGCoding::dimensions(truncated), (PNGCoding::Dimensions{7, 5}));
    EXPECT_FALSE(PNGCoding::dimensions(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
    // The limit is inclusive, and the two calls below exceed it by one pixel in one direction
    // each, so width and height are checked separately.
    EXPECT_EQ(PNGCoding::decode(*png, {7, 5}), image);
    EXPECT_FALSE(PNGCoding::decode(*png, {6, 5}));
    EXPECT_FALSE(PNGCoding::decode(*png, {7, 4}));
}

} // namespace
} // namespace trelis::test
