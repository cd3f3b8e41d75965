// The command bar's row pictures as bitmaps of 18 pt at the sharpest screen's scale, fitted and
// centred, and the small cache that keeps them, on the simulated desktop's images.

#include "Trelis/commandbar/RowGlyphBitmap.h"

#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <string>

namespace trelis::test {
namespace {

struct Desk {
    explicit Desk(double scale) : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 1440, 900), 24, 1});
        if (scale > 1) desktop.addDisplay({2, Rect::make(1440, 0, 1280, 800), 24, scale});
    }
    VirtualTime time;
    SimDesktop desktop;
};

Image icon(const std::string& name, Size size) { return Image{Image::Kind::applicationIcon, name, size, false, {}}; }

int alphaAt(const PixelImage& image, int x, int y) { return image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3]; }

TEST(RowGlyphBitmap, IsEighteenPointsAtTheSharpestScreensScaleWithTheSourceFittedAndCentred) {
    struct Case {
        double sharpest;
        int side;
    };
    for (const auto c : {Case{1, 18}, Case{2, 36}}) {
        Desk desk(c.sharpest);
        const auto bitmap =
            RowGlyph::bitmapImage(desk.desktop.services(), icon("wide " + std::to_string(c.side), {40, 20}));
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->width, c.side);
        EXPECT_EQ(bitmap->height, c.side);
        // 40 × 20 fitted: the full width, half the height, clear above and below.
        EXPECT_EQ(alphaAt(*bitmap, c.side / 2, 0), 0);
        EXPECT_EQ(alphaAt(*bitmap, c.side / 2, c.side - 1), 0);
        EXPECT_GT(alphaAt(*bitmap, c.side / 2, c.side / 2), 0);
    }
}

TEST(RowGlyphBitmap, KeepsOneBitmapPerSourceUntilTheCacheOverflows) {
    Desk desk(2);
    const auto services = desk.desktop.services();
    const Image first = icon("kept first", {16, 16});
    const auto bitmap = RowGlyph::bitmapImage(services, first);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(RowGlyph::bitmapImage(services, first), bitmap);  // the very same object
    // A symbol and a source of no size stand as they are.
    EXPECT_FALSE(RowGlyph::bitmapImage(services, Image{Image::Kind::symbol, "wifi", {16, 16}, true, {}}));
    EXPECT_FALSE(RowGlyph::bitmapImage(services, icon("empty", {0, 16})));
    // 96 more sources: the cache empties once on the way, so the first is drawn again.
    for (int i = 0; i < 96; ++i) ASSERT_TRUE(RowGlyph::bitmapImage(services, icon("other " + std::to_string(i), {16, 16})));
    const auto again = RowGlyph::bitmapImage(services, first);
    ASSERT_TRUE(again);
    EXPECT_NE(again, bitmap);
    EXPECT_EQ(*again, *bitmap);
    // A template source keeps its flag as a key of its own.
    Image templated = first;
    templated.isTemplate = true;
    EXPECT_NE(RowGlyph::bitmapImage(services, templated), again);
}

} // namespace
} // namespace trelis::test
