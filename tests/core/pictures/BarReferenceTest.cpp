/*
 * Checks how a bar picture is compared with its own top and bottom bands, how it is compared with
 * a reference picture, and how a reference is fitted to a picture. Picture builds the four-byte
 * pixels for all tests, and ink() and unexplained() unwrap the results. The two fractions count
 * only the middle pixels, so a picture ten rows high has eight rows that matter. Fitting writes
 * into the reference buffer, so those tests make fresh pictures.
 */
#include "core/pictures/BarReference.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace trelis {
namespace {

using Colour = std::array<std::uint8_t, 3>;

struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> bytes;
    // The fourth byte gets a filler that set() never touches, so comparing whole buffers also
    // shows whether a call has written to it.
    Picture(int w, int h, Colour fill = {120, 130, 140})
        : width(w), height(h), bytes(static_cast<std::size_t>(w * h * 4), 0xAB) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(x, y, fill);
    }
    void set(int x, int y, Colour c) {
        const auto at = static_cast<std::size_t>((y * width + x) * 4);
        for (std::size_t i = 0; i < 3; ++i) bytes[at + i] = c[i];
    }
    std::uint8_t channel(int x, int y, int c) const { return bytes[static_cast<std::size_t>((y * width + x) * 4 + c)]; }
};

// value() throws when the sizes are refused, so a wrong buffer fails the test instead of passing
// as a fraction of 0.
double ink(const Picture& p) { return BarReference::inkFraction(p.bytes, p.width, p.height).value(); }
double unexplained(const Picture& p, const Picture& r) {
    return BarReference::unexplainedFraction(p.bytes, r.bytes, p.width, p.height).value();
}

TEST(BarReference, FlatAndEvenlyBlendedBarsHaveNoInk) {
    Picture flat(40, 22);
    EXPECT_EQ(ink(flat), 0);
    EXPECT_LT(ink(flat), BarReference::emptyInkLimit);

    // Red climbs from 0 to 180 and blue falls from 200 to 110 in equal steps, so each row lies
    // exactly on the line between the first and the last.
    Picture blend(6, 10);  // bands of one row: t = y / 9
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 6; ++x) blend.set(x, y, {static_cast<std::uint8_t>(20 * y), 50, static_cast<std::uint8_t>(200 - 10 * y)});
    EXPECT_EQ(ink(blend), 0);
}

// Nine rows are too few to measure, so even a white pixel on black gives 0, and so does a width of
// 0.
TEST(BarReference, TooSmallPicturesGiveZero) {
    Picture short9(5, 9, {0, 0, 0});
    short9.set(2, 4, {255, 255, 255});
    EXPECT_EQ(ink(short9), 0);
    EXPECT_EQ(BarReference::inkFraction({}, 0, 20).value(), 0);
    EXPECT_EQ(unexplained(short9, Picture(5, 9, {9, 9, 9})), 0);
}

TEST(BarReference, InkCountsFrom26) {
    Picture p(5, 10, {100, 100, 100});
    p.set(2, 5, {100, 126, 100});
    // Eight middle rows of 5 pixels make 40. Green is off by 26, which counts, while blue at 75
    // below is off by 25, which does not. One channel is enough.
    EXPECT_DOUBLE_EQ(ink(p), 1.0 / 40);
    p.set(2, 5, {100, 100, 75});
    EXPECT_EQ(ink(p), 0);
    // Top and bottom bands are the reference, never counted themselves.
    p.set(0, 0, {0, 0, 0});
    // Column 0 is now expected to climb from 0 to 100. Row 1 should be about 11 but is 100, so
    // unchanged middle pixels turn into ink.
    EXPECT_GT(ink(p), 0);
}

TEST(BarReference, EmptyBelowTheLimitOnly) {
    Picture p(25, 10, {0, 0, 0});  // 200 middle pixels
    for (int x = 0; x < 16; ++x) p.set(x, 4, {255, 255, 255});
    // 16 of 200 pixels make 0.08, which is no longer empty, and 15 make 0.075, which still is.
    // Callers must therefore compare with a strict less-than.
    EXPECT_EQ(ink(p), 0.08);
    EXPECT_FALSE(ink(p) < BarReference::emptyInkLimit);
    p.set(15, 4, {0, 0, 0});
    EXPECT_LT(ink(p), BarReference::emptyInkLimit);
}

TEST(BarReference, UnexplainedFraction) {
    Picture picture(3, 10, {0, 0, 0});
    EXPECT_EQ(unexplained(picture, picture), 0);

    // No column agrees anywhere: every middle pixel counts.
    EXPECT_EQ(unexplained(picture, Picture(3, 10, {255, 255, 255})), 1);

    // A middle pixel on a straight blend of its agreeing neighbours is explained...
    Picture reference(3, 10, {0, 0, 0});
    // Columns 0 and 2 match the reference and column 1 does not. Its 50 is halfway between 0 and
    // 100, so the neighbours explain it.
    for (int y = 0; y < 10; ++y) {
        picture.set(0, y, {0, 0, 0});
        picture.set(1, y, {50, 50, 50});
        picture.set(2, y, {100, 100, 100});
        reference.set(0, y, {0, 0, 0});
        reference.set(1, y, {200, 200, 200});
        reference.set(2, y, {100, 100, 100});
    }
    EXPECT_EQ(unexplained(picture, reference), 0);
    // ...one off the blend is not.
    picture.set(1, 5, {90, 50, 50});
    EXPECT_DOUBLE_EQ(unexplained(picture, reference), 1.0 / 24);
}

TEST(BarReference, OneSidedNeighbourExplainsByItsColour) {
    Picture picture(3, 10, {10, 10, 10});
    Picture reference(3, 10, {10, 10, 10});
    for (int y = 0; y < 10; ++y) {
        reference.set(1, y, {200, 200, 200});
        reference.set(2, y, {200, 200, 200});
    }
    EXPECT_EQ(unexplained(picture, reference), 0);  // only column 0 agrees; its colour explains the rest
    // Column 2 has no agreeing column to its right, so it is held against column 0's colour alone.
    // Red 40 against 10 is too far off, which makes one pixel of 24.
    picture.set(2, 3, {40, 10, 10});
    EXPECT_DOUBLE_EQ(unexplained(picture, reference), 1.0 / 24);
}

// Where the reference has no local range there is no slack either, so the picture's 250 and 0
// cannot pull it away from 100.
TEST(BarReference, FitKeepsAFlatReference) {
    Picture reference(3, 3, {100, 100, 100});
    Picture picture(3, 3, {250, 0, 100});
    ASSERT_TRUE(BarReference::fitReference(reference.bytes, picture.bytes, 3, 3));
    EXPECT_EQ(reference.bytes, Picture(3, 3, {100, 100, 100}).bytes);  // alpha untouched too
}

TEST(BarReference, FitAllowsSlackAroundTheLocalRange) {
    // Red spans 90 to 110 around the centre, and the slack is 8 on either side. 200 is cut to 118,
    // 50 is raised to 82, and 100 lies inside and is taken over.
    for (auto [in, out] : {std::pair{100, 100}, {200, 118}, {50, 82}}) {
        Picture reference(3, 3, {100, 100, 100});
        reference.set(0, 0, {90, 100, 100});
        reference.set(2, 2, {110, 100, 100});
        Picture picture(3, 3, {static_cast<std::uint8_t>(in), 100, 100});
        ASSERT_TRUE(BarReference::fitReference(reference.bytes, picture.bytes, 3, 3));
        EXPECT_EQ(reference.channel(1, 1, 0), out) << in;
    }
}

TEST(BarReference, FitReadsRangesFromTheUnfittedReference) {
    Picture reference(3, 1, {0, 0, 0});
    reference.set(0, 0, {90, 0, 0});
    reference.set(1, 0, {110, 0, 0});
    reference.set(2, 0, {110, 0, 0});
    const Picture picture(3, 1, {200, 0, 0});
    ASSERT_TRUE(BarReference::fitReference(reference.bytes, picture.bytes, 3, 1));
    EXPECT_EQ(reference.channel(0, 0, 0), 118);
    EXPECT_EQ(reference.channel(1, 0, 0), 118);
    // The original neighbours of pixel 2 are 110 and 110, a flat range. Had pixel 1's fitted 118
    // been read instead, the range would have opened and the result would have moved.
    EXPECT_EQ(reference.channel(2, 0, 0), 110);
}

TEST(BarReference, RefusesBuffersOfTheWrongSize) {
    Picture good(4, 10);
    std::vector<std::uint8_t> shortBuffer(good.bytes.size() - 4, 0);
    EXPECT_EQ(BarReference::inkFraction(shortBuffer, 4, 10), std::unexpected(PictureError::sizeMismatch));
    EXPECT_EQ(BarReference::unexplainedFraction(good.bytes, shortBuffer, 4, 10),
              std::unexpected(PictureError::sizeMismatch));
    // Either buffer may be the wrong one, so both positions are tried.
    EXPECT_EQ(BarReference::fitReference(shortBuffer, good.bytes, 4, 10), std::unexpected(PictureError::sizeMismatch));
    EXPECT_EQ(BarReference::fitReference(good.bytes, shortBuffer, 4, 10), std::unexpected(PictureError::sizeMismatch));
}

} // namespace
} // namespace trelis
