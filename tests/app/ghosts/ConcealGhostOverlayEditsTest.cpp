// Edits of bar pictures: cleared columns, cleared rectangles with soft edges, the smear of plain
// bar, and the item-layout signature.

#include "GhostPictures.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

using Overlay = ConcealGhostOverlay;
constexpr std::array<std::uint8_t, 4> bar{180, 180, 180, 255};

TEST(GhostEdits, ClearingColumnsRoundsTheSpanToWholeColumns) {
    GhostServicesScope scope;
    const auto shot = snapshot(solid(80, 4, bar), Rect::make(100, 958, 40, 2));
    auto same = Overlay::clearingColumns({shot}, {});
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].image, shot.image);  // the very same picture

    auto edited = Overlay::clearingColumns({shot}, {{100.2, 110.7}});
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0].windowFrame, shot.windowFrame);
    EXPECT_EQ(edited[0].image->pixel(0, 3)[3], 0);
    EXPECT_EQ(edited[0].image->pixel(20, 0)[3], 0);
    EXPECT_EQ(edited[0].image->pixel(21, 0), bar);
    // A span wholly left of the picture changes no pixel.
    EXPECT_EQ(*Overlay::clearingColumns({shot}, {{10, 20}})[0].image, *shot.image);
}

TEST(GhostEdits, ClearingRectsLeavesPartlyCoveredPixelsPartlyThere) {
    GhostServicesScope scope;
    const auto shot = snapshot(solid(80, 4, bar), Rect::make(100, 958, 40, 2));
    auto edited = Overlay::clearingRects(shot, {{100.2, 110.7}});
    const auto first = edited.image->pixel(0, 0);   // 0.6 of it cleared
    const auto last = edited.image->pixel(21, 0);   // 0.4 of it cleared
    EXPECT_EQ(first[3], 102);
    EXPECT_EQ(last[3], 153);
    EXPECT_EQ(edited.image->pixel(10, 1)[3], 0);
    EXPECT_EQ(edited.image->pixel(22, 1), bar);
}

TEST(GhostEdits, SmearRepeatsAColumnOfPlainBar) {
    GhostServicesScope scope;
    Bitmap picture = solid(100, 16, bar);
    for (int y = 0; y < 16; ++y) paint(picture, 59, y, {170, 181, 182, 255});  // plain bar, a little warmer
    for (int x = 80; x < 100; ++x)
        for (int y = 4; y < 12; ++y) paint(picture, x, y, {0, 0, 0, 255});
    const auto shot = snapshot(picture, Rect::make(1000, 958, 50, 8));

    auto same = Overlay::smearRight(shot, 1000.9);  // the edge column is 1: nothing to smear from
    EXPECT_EQ(same.image, shot.image);

    auto smeared = Overlay::smearRight(shot, 1030);  // g = 60, source 59
    EXPECT_TRUE(scope.lines.empty());
    for (int x = 60; x < 100; ++x) EXPECT_EQ(smeared.image->pixel(x, 6), picture.pixel(59, 6)) << x;

    // The column left of the edge holds ink: the smear takes the nearest plain column instead.
    Bitmap inked = picture;
    for (int x = 55; x < 60; ++x)
        for (int y = 4; y < 12; ++y) paint(inked, x, y, {0, 0, 0, 255});
    smeared = Overlay::smearRight(snapshot(inked, shot.windowFrame), 1030);
    EXPECT_EQ(scope.lines, (std::vector<std::string>{"ghost: smear column 5px further left — the one at the edge held ink, not bar"}));
    EXPECT_EQ(smeared.image->pixel(70, 6), bar);
}

TEST(GhostEdits, LayoutSignatureOnHalfPoints) {
    auto of = [](std::vector<Rect> frames) { return Overlay::itemLayoutSignature([=] { return frames; }); };
    EXPECT_EQ(of({Rect::make(10.0, 0, 22, 24)}), of({Rect::make(10.24, 0, 22, 24)}));
    EXPECT_EQ(of({Rect::make(10.24, 0, 22, 24)}), (std::vector<std::int64_t>{20 * 10000 + 44}));
    EXPECT_EQ(of({Rect::make(10.26, 0, 22, 24)}), (std::vector<std::int64_t>{21 * 10000 + 44}));
    EXPECT_EQ(of({Rect::make(50, 0, 10, 24), Rect::make(10, 0, 22, 24)}),
              (std::vector<std::int64_t>{20 * 10000 + 44, 100 * 10000 + 20}));
    EXPECT_TRUE(of({}).empty());
}

} // namespace
} // namespace trelis::test
