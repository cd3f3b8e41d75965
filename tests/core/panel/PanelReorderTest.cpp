/*
 * Checks how a point or an index becomes a new tile order, and how a tile's picture is sized and
 * its scale chosen. The shared tiles feed small lists, and frames() gives them the rectangles that
 * plan() tests a point against. plan() yields an index, moved() applies one to a single list, and
 * move() and wouldChange() take a whole model. Each test builds its own input, so their order does
 * not matter.
 */
#include "core/panel/PanelPictureFrame.h"
#include "core/panel/PanelReorder.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

PanelTile item(const char* name) { return PanelTile::item(ItemID{name}); }

const PanelTile a = item("a");
const PanelTile b = item("b");
const PanelTile c = item("c");
const PanelTile d = item("d");
const PanelTile br = PanelTile::rowBreak();

// One row of 40-wide tiles, 10 apart, at y 0..40, in the given order.
std::unordered_map<PanelTile, Rect> frames(const std::vector<PanelTile>& row) {
    std::unordered_map<PanelTile, Rect> out;
    // Tile i starts at 50 * i, so four tiles cover x 0..40, 50..90, 100..140 and 150..190. The
    // tile is the map key, so a repeated tile would keep only its last frame.
    for (std::size_t i = 0; i < row.size(); ++i) out[row[i]] = Rect::make(50.0 * i, 0, 40, 40);
    return out;
}

// The index is the place the tile ends up in, counted with the tile already taken out. Without d
// the list is a, b, c, so inserting at 2 gives a, b, d, c.
TEST(PanelReorderTest, PlanWithinOneRow) {
    const std::vector list{a, d, b, c};
    const auto framed = frames(list);
    // Without frames there is nothing to aim at, so the result is no index rather than 0.
    EXPECT_EQ(PanelReorder::plan(list, {}, d, {0, 0}), std::nullopt);
    EXPECT_EQ(PanelReorder::plan(list, framed, d, {60, 20}), 1);  // over itself
    EXPECT_EQ(PanelReorder::plan(list, framed, d, {110, 20}), 2); // over b: takes b's place
    EXPECT_EQ(PanelReorder::plan(list, framed, d, {145, 20}), 2); // right of b, c follows in the row
    EXPECT_EQ(PanelReorder::plan(list, framed, d, {300, 20}), 3); // right of c: after it
    // Taking a out leaves d, b, c, so the end is 3, although c's old index plus one would be 4.
    EXPECT_EQ(PanelReorder::plan(list, framed, a, {300, 20}), 3);
}

TEST(PanelReorderTest, PlanForATileFromElsewhere) {
    const std::vector list{a, b, br, c};
    auto framed = frames({a, b});
    framed[c] = Rect::make(0, 50, 40, 40);
    EXPECT_EQ(PanelReorder::plan(list, framed, d, {5, 20}), 0);
    // d was never in the list, so no index shifts: b is at 1, and 2 puts d before the break, still
    // in the first row.
    EXPECT_EQ(PanelReorder::plan(list, framed, d, {95, 20}), 2); // right of b, the row ends in a break
    EXPECT_EQ(PanelReorder::plan(list, framed, d, {95, 70}), 4); // right of c, the last
}

TEST(PanelReorderTest, MovedKeepsLaunchersAndFoldLast) {
    const auto launcher = PanelTile::launcher("com.l");
    const std::vector list{a, launcher, b, PanelTile::fold(), c};
    EXPECT_EQ(PanelReorder::moved(c, list, 0), (std::vector{c, a, b, launcher, PanelTile::fold()}));
    // An index past the end is clamped: 99 lands after b and c but still before the launcher and
    // the fold. Below, -4 is clamped to 0.
    EXPECT_EQ(PanelReorder::moved(a, list, 99), (std::vector{b, c, a, launcher, PanelTile::fold()}));
    EXPECT_EQ(PanelReorder::moved(d, list, -4), (std::vector{d, a, b, c, launcher, PanelTile::fold()}));
}

TEST(PanelReorderTest, MoveBetweenSections) {
    const PanelModel model{{{PanelSection::Kind::hidden, {a, b}, false}, {PanelSection::Kind::alwaysHidden, {c}, true}},
                           a};
    // The flag decides whether b also stays where it was: false takes it out of the hidden
    // section, true below leaves it there.
    const auto across = PanelReorder::move(b, PanelSection::Kind::alwaysHidden, 0, false, model);
    EXPECT_EQ(across.sections[0].tiles, std::vector{a});
    EXPECT_EQ(across.sections[1].tiles, (std::vector{b, c}));
    EXPECT_EQ(across.bestMatch, a);
    const auto both = PanelReorder::move(b, PanelSection::Kind::alwaysHidden, 0, true, model);
    EXPECT_EQ(both.sections[0].tiles, (std::vector{a, b}));
    // The model has no didntFit section, so the move returns it unchanged, and b is not lost from
    // its old section.
    EXPECT_EQ(PanelReorder::move(b, PanelSection::Kind::didntFit, 0, false, model), model);

    EXPECT_FALSE(PanelReorder::wouldChange(b, PanelSection::Kind::didntFit, 0, model));
    EXPECT_TRUE(PanelReorder::wouldChange(b, PanelSection::Kind::alwaysHidden, 5, model));
    // b already sits at index 1 of the hidden section, so this drop changes nothing, while index 0
    // would swap it with a.
    EXPECT_FALSE(PanelReorder::wouldChange(b, PanelSection::Kind::hidden, 1, model));
    EXPECT_TRUE(PanelReorder::wouldChange(b, PanelSection::Kind::hidden, 0, model));
}

TEST(PanelReorderTest, Neighbour) {
    const std::vector list{a, br, b, c, PanelTile::launcher("x"), br};
    // The flag tells whether a row break was crossed on the way to the next item, here the one
    // between a and b.
    EXPECT_EQ(PanelReorder::neighbour(a, list), (PanelNeighbour{ItemID{"b"}, true}));
    EXPECT_EQ(PanelReorder::neighbour(b, list), (PanelNeighbour{ItemID{"c"}, false}));
    // A launcher is no item, so the search passes it and reaches the end with the final break
    // crossed.
    EXPECT_EQ(PanelReorder::neighbour(c, list), (PanelNeighbour{std::nullopt, true}));
    EXPECT_EQ(PanelReorder::neighbour(d, list), PanelNeighbour{});
    EXPECT_EQ(PanelReorder::neighbour(c, {a, c}), PanelNeighbour{});
}

TEST(PanelPictureFrameTest, FitsOnWholeDevicePixels) {
    // The origin centres the picture: (44 - 22) / 2 = 11 and (44 - 16) / 2 = 14. 44 by 32 pixels
    // at scale 2 fill 22 by 16 points exactly, hence true.
    EXPECT_EQ(PanelPictureFrame::fitScale(44, 32, {22, 16}, {44, 44}, {38, 38}, 2),
              (PanelPictureFrame{Rect::make(11, 14, 22, 16), true}));
    // Too large: shrunk to the largest size, no longer one to one.
    EXPECT_EQ(PanelPictureFrame::fitScale(100, 50, {50, 25}, {44, 44}, {38, 38}, 2),
              (PanelPictureFrame{Rect::make(3, 12.5, 38, 19), false}));
    // A 1x display centres on whole points; a zero-size picture still gets one pixel.
    EXPECT_EQ(PanelPictureFrame::fitScale(0, 0, {0, 0}, {45, 45}, {38, 38}, 0.5),
              (PanelPictureFrame{Rect::make(22, 22, 1, 1), false}));
}

TEST(PanelPictureFrameTest, ScaleChoice) {
    const std::vector<double> scales{1, 2, 3};
    EXPECT_EQ(PanelPictureFrame::bestScaleIndex(scales, 2), 1u);
    EXPECT_EQ(PanelPictureFrame::bestScaleIndex(scales, 1.995), 1u);
    // A wanted scale above every entry falls back to the largest, 3 at index 2.
    EXPECT_EQ(PanelPictureFrame::bestScaleIndex(scales, 4), 2u);
    // With equal scales the first index wins, so the choice does not depend on later duplicates.
    EXPECT_EQ(PanelPictureFrame::bestScaleIndex(std::vector<double>{2, 3, 2}, 1), 0u);
    EXPECT_EQ(PanelPictureFrame::bestScaleIndex(std::vector<double>{1, 1}, 5), 0u);
    EXPECT_EQ(PanelPictureFrame::bestScaleIndex({}, 1), std::nullopt);
    EXPECT_TRUE(PanelPictureFrame::lacksScale(std::vector<double>{1, 2}, 3));
    EXPECT_FALSE(PanelPictureFrame::lacksScale(std::vector<double>{1, 2}, 0.5));
    EXPECT_TRUE(PanelPictureFrame::lacksScale({}, 1));
}

} // namespace
} // namespace trelis
