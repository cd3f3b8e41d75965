/*
 * Checks where a dragged icon would land. The first part maps a point to a section, the fold or
 * nothing, from the rectangles of the bar, the panel, its blocks and its tiles. The second part
 * picks the insertion gap in the bar nearest to an x position.
 */
#include "core/panel/PanelBarGap.h"
#include "core/panel/PanelDropZones.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using Hit = PanelDropZones::Hit;

// A panel from (100, 500) to (400, 800) under a bar at y 870..900; y grows upwards.
PanelDropZones zones() {
    PanelDropZones out;
    out.bar = Rect::make(0, 870, 1000, 30);
    out.panel = Rect::make(100, 500, 300, 300);
    return out;
}

TEST(PanelDropZonesTest, CatchRectAndBar) {
    auto z = zones();
    z.bar = Rect::make(0, 790, 1000, 30); // overlaps the catch rectangle
    // The panel grows by 16 on the left, right and top and by 28 below: x from 100 - 16 = 84, y
    // from 500 - 28 = 472, width 332, height 344.
    EXPECT_EQ(z.panelCatchRect(), Rect::make(84, 472, 332, 344));
    // The point lies in both the bar and the catch rectangle, and the bar wins.
    EXPECT_EQ(z.hit({200, 800}), Hit::into(Section::visible));
    EXPECT_EQ(z.hit({200, 480}), Hit::into(Section::hidden)); // 20 below: caught
    EXPECT_EQ(z.hit({80, 600}), Hit::none());                 // 20 left: not
    EXPECT_EQ(z.hit({84, 472}), Hit::into(Section::hidden));  // the corner is inside
}

TEST(PanelDropZonesTest, FoldHasAMargin) {
    auto z = zones();
    z.fold = Rect::make(300, 520, 40, 40);
    // The fold ends at x 340: 3 beyond it still counts, 5 beyond it does not.
    EXPECT_EQ(z.hit({343, 540}), Hit::fold());
    EXPECT_EQ(z.hit({345, 540}), Hit::into(Section::hidden));
}

TEST(PanelDropZonesTest, NearestTileWeighsVerticalDistanceDouble) {
    auto z = zones();
    z.groups = {{PanelSection::Kind::alwaysHidden, {Rect::make(180, 600, 40, 44)}},
                {PanelSection::Kind::hidden, {Rect::make(210, 630, 44, 44)}}};
    // 10 left of the hidden tile (score 100) and 6 above the Always Hidden one (score 144).
    EXPECT_EQ(z.hit({200, 650}), Hit::into(Section::hidden));
    // Inside the Always Hidden tile the score is 0; the hidden tile is 10 away both ways, giving
    // 100 + 400 = 500.
    EXPECT_EQ(z.hit({200, 620}), Hit::into(Section::alwaysHidden));
    z.groups.push_back({PanelSection::Kind::didntFit, {Rect::make(300, 760, 44, 30)}});
    // The nearest tile belongs to the group that didn't fit, which takes no drop.
    EXPECT_EQ(z.hit({320, 770}), Hit::none());
    // A group without tiles leaves nothing to be nearest to, so the result is none instead of the
    // hidden section.
    z.groups = {{PanelSection::Kind::hidden, {}}};
    EXPECT_EQ(z.hit({200, 600}), Hit::none());
}

TEST(PanelDropZonesTest, BlocksWithoutTiles) {
    auto z = zones();
    z.didntFit = Rect::make(100, 740, 300, 60);
    z.alwaysHidden = Rect::make(100, 500, 300, 100);
    // The block starts at y 740 and reaches a little below that: 4 under it is refused, 6 under it
    // falls through to hidden.
    EXPECT_EQ(z.hit({200, 736}), Hit::none());
    EXPECT_EQ(z.hit({200, 734}), Hit::into(Section::hidden));
    EXPECT_EQ(z.hit({200, 600}), Hit::into(Section::alwaysHidden));
}

TEST(PanelDropZonesTest, TargetSections) {
    EXPECT_EQ(Hit::fold().targetSection(), Section::alwaysHidden);
    EXPECT_EQ(Hit::none().targetSection(), std::nullopt);
    EXPECT_EQ(Hit::into(Section::hidden).targetSection(), Section::hidden);
    // The section carries no meaning when the kind is none, so equality ignores it.
    EXPECT_EQ((Hit{Hit::Kind::none, Section::hidden}), Hit::none());
}

TEST(PanelBarGapTest, GapsFollowMovableIcons) {
    const std::vector<PanelBarGap::Icon> icons{
        {ItemID{"c"}, 150, 170, true},
        {ItemID{"a"}, 100, 120, true},
        {ItemID{"b"}, 124, 144, false},
    };
    // Icons are taken by position, not list order: a, b, c. Between a and b the gap is (120 + 124)
    // / 2 = 122, and the result names the icon that follows it.
    EXPECT_EQ(PanelBarGap::nearest(icons, 90, 140), (PanelBarGap{122, ItemID{"b"}}));
    // The second argument bounds the bar on the left, so the first gap is (90 + 100) / 2 = 95.
    EXPECT_EQ(PanelBarGap::nearest(icons, 90, 96), (PanelBarGap{95, ItemID{"a"}}));
    EXPECT_EQ(PanelBarGap::nearest(icons, 90, 145), (PanelBarGap{122, ItemID{"b"}})); // none between b and c
    // Without a left bound the first gap would be a's own edge; past the last icon the gap is its
    // right edge, with no icon following.
    EXPECT_EQ(PanelBarGap::nearest(icons, std::nullopt, 300), (PanelBarGap{170, std::nullopt}));
    // A bound to the right of the first icon is not averaged in; the gap stays at that icon's
    // edge, 100.
    EXPECT_EQ(PanelBarGap::nearest(icons, 200, 0), (PanelBarGap{100, ItemID{"a"}}));
}

TEST(PanelBarGapTest, EdgeCases) {
    EXPECT_EQ(PanelBarGap::nearest({}, 0, 0), std::nullopt);
    // An immovable icon opens no gap after itself, so even x 500 gets the gap before it.
    EXPECT_EQ(PanelBarGap::nearest({{ItemID{"a"}, 100, 120, false}}, std::nullopt, 500),
              (PanelBarGap{100, ItemID{"a"}}));
    // Equal distance: the earlier gap stays.
    EXPECT_EQ(PanelBarGap::nearest({{ItemID{"a"}, 100, 120, true}}, std::nullopt, 110), (PanelBarGap{100, ItemID{"a"}}));
}

} // namespace
} // namespace trelis
