/*
 * Checks the box found around the visible part of a picture, judged by alpha alone. Picture starts
 * transparent, paint() sets alpha in a rectangle and scan() returns the box. The expected boxes
 * are one pixel wider than the ink on each side, cut off at the picture's edge.
 */
#include "core/pictures/InkBox.h"

#include <gtest/gtest.h>

#include <vector>

namespace trelis {
namespace {

using InkBox::Box;

// A transparent RGBA picture whose alpha bytes the tests paint.
struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> bytes;
    Picture(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w * h * 4), 0) {}
    void paint(int x0, int y0, int x1, int y1, std::uint8_t alpha) {  // inclusive
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) bytes[static_cast<std::size_t>((y * width + x) * 4 + 3)] = alpha;
    }
    // A refused size is recorded as a failure here, because value_or would otherwise make it look
    // like a picture without ink.
    std::optional<Box> scan() const {
        auto result = InkBox::scan(bytes, width, height);
        EXPECT_TRUE(result.has_value());
        return result.value_or(std::nullopt);
    }
};

TEST(InkBox, TransparentPictureHasNoBox) { EXPECT_EQ(Picture(8, 8).scan(), std::nullopt); }

TEST(InkBox, InkStartsAtAlpha25) {
    Picture p(4, 4);
    p.paint(0, 0, 0, 0, 24);
    EXPECT_EQ(p.scan(), std::nullopt);
    p.paint(0, 0, 0, 0, 25);
    // Ink at 0 widened by one would run from -1 to 1. Cut at the edge it is 0 to 1, a width of 2.
    EXPECT_EQ(p.scan(), (Box{0, 0, 2, 2}));
}

TEST(InkBox, FaintEdgeRowIsDropped) {
    Picture p(20, 20);
    p.paint(8, 8, 11, 11, 255);
    p.paint(0, 0, 19, 0, 100);
    // Ink from 8 to 11 widens to 7 to 12, which is 6. The faint top row adds nothing.
    EXPECT_EQ(p.scan(), (Box{7, 7, 6, 6}));
    p.paint(0, 19, 19, 19, 100);  // and along the bottom
    EXPECT_EQ(p.scan(), (Box{7, 7, 6, 6}));
}

TEST(InkBox, StrongEdgeRowStays) {
    Picture p(20, 20);
    p.paint(8, 8, 11, 11, 255);
    p.paint(8, 1, 11, 1, 200);
    EXPECT_EQ(p.scan(), (Box{7, 0, 6, 13}));
}

TEST(InkBox, FaintIconAloneStays) {
    Picture p(20, 20);
    p.paint(8, 0, 11, 11, 100);  // one run, touching the top
    EXPECT_EQ(p.scan(), (Box{7, 0, 6, 13}));
}

TEST(InkBox, ShortEdgeColumnIsDropped) {
    Picture p(30, 10);
    p.paint(10, 3, 19, 6, 255);  // the icon: a run of 10 columns
    p.paint(0, 3, 2, 6, 255);    // 3 columns at the left edge: under 40 %
    EXPECT_EQ(p.scan(), (Box{9, 2, 12, 6}));
    p.paint(0, 3, 3, 6, 255);    // 4 columns: exactly 40 % stays
    // Columns 0 to 19 now count, widened to 0 to 20, hence 21. The share is taken of the icon's 10
    // columns.
    EXPECT_EQ(p.scan(), (Box{0, 2, 21, 6}));
}

TEST(InkBox, FaintEdgeColumnIsDroppedWhateverItsLength) {
    Picture p(30, 10);
    p.paint(20, 3, 24, 6, 255);
    // Column 25 stays blank to keep two separate runs. The faint one has 4 columns against 5, well
    // over 40 %, and is dropped all the same.
    p.paint(25 + 1, 3, 29, 6, 100);  // reaches the right edge without strong ink
    EXPECT_EQ(p.scan(), (Box{19, 2, 7, 6}));
}

TEST(InkBox, RefusesBuffersOfTheWrongSize) {
    std::vector<std::uint8_t> bytes(4 * 4 * 4 - 1, 255);
    EXPECT_EQ(InkBox::scan(bytes, 4, 4), std::unexpected(PictureError::sizeMismatch));
    // The byte count here is 2 to the power of 62, so a size check done in 32 bits would overflow.
    EXPECT_EQ(InkBox::scan(bytes, 1 << 30, 1 << 30), std::unexpected(PictureError::sizeMismatch));
    for (int width : {0, -1}) {
        // A width of 0 or less with no bytes is no error: the call succeeds and holds no box.
        const auto empty = InkBox::scan({}, width, 5);
        ASSERT_TRUE(empty.has_value());
        EXPECT_EQ(*empty, std::nullopt);
    }
}

} // namespace
} // namespace trelis
