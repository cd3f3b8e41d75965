// Which windows lie over the bar, the windows behind the bar's band, band notes and crops.

#include "GhostPictures.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

using Overlay = ConcealGhostOverlay;

// Fills in just the fields the bar checks read; any other field of WindowInfo keeps its default.
// The layer is a plain number here, so a case without one has to reset it afterwards.
WindowInfo window(std::uint32_t number, std::int32_t pid, std::int32_t layer, Rect bounds,
                  std::optional<std::string> owner) {
    WindowInfo info;
    info.number = number;
    info.ownerPID = pid;
    info.layer = layer;
    info.bounds = bounds;
    info.ownerName = std::move(owner);
    return info;
}

// Bounds count down from the top of the screen, so the bar covers y 0 to 24. A window 25 pt tall
// still passes for a bar, 25.5 does not; a top edge at 23.5 counts as below the bar. In the calls
// 4242 is the program's own process, whose windows are reported on layer 101 alone.
TEST(GhostWindowLists, WhatCountsAsOverTheBar) {
    const Rect bar = Rect::make(1000, 0, 300, 24);
    struct Case {
        const char* name;
        WindowInfo entry;
        std::optional<Overlay::OverBarEntry> expected;
    };
    // Its position and height would pass, so the missing layer alone has to rule it out.
    WindowInfo noLayer = window(9, 77, 101, Rect::make(1000, 0, 200, 300), "Quillpad");
    noLayer.layer.reset();
    const Case cases[] = {
        {"a menu hanging from the bar", window(1, 77, 101, Rect::make(1010, 0, 200, 300), "Quillpad"),
         Overlay::OverBarEntry{"Quillpad", 1}},
        {"without an owner name", window(2, 77, 24, Rect::make(1010, 2, 200, 300), std::nullopt),
         Overlay::OverBarEntry{"pid 77", 2}},
        {"the bar window itself", window(3, 88, 24, Rect::make(0, 0, 1512, 24), "Window Server"), std::nullopt},
        {"as tall as the bar plus 1 pt", window(4, 77, 24, Rect::make(1010, 0, 200, 25), "Quillpad"), std::nullopt},
        {"a little taller", window(5, 77, 24, Rect::make(1010, 0, 200, 25.5), "Quillpad"),
         Overlay::OverBarEntry{"Quillpad", 5}},
        {"top at the bar's bottom less 0.5 pt", window(6, 77, 101, Rect::make(1010, 23.5, 200, 300), "Quillpad"),
         std::nullopt},
        {"below the main-menu level", window(7, 77, 20, Rect::make(1010, 0, 200, 300), "Quillpad"), std::nullopt},
        {"the program's own menu", window(8, 4242, 101, Rect::make(1010, 0, 200, 300), "Trelis"),
         Overlay::OverBarEntry{"Trelis menu", 8}},
        {"the program's own ghost", window(10, 4242, 25, Rect::make(1000, 0, 300, 24), "Trelis"), std::nullopt},
        {"elsewhere on the screen", window(11, 77, 101, Rect::make(100, 0, 200, 300), "Quillpad"), std::nullopt},
        {"an entry without a layer", noLayer, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Overlay::overBarEntry(c.entry, 24, 4242, 101, bar, 24), c.expected) << c.name;
}

// Window 5 comes before 3 in the list and in the result, so sorting by number would fail here.
// listIndex gives the position in the list, counted from 0, and nothing for a number not in it.
TEST(GhostWindowLists, WindowsInBandKeepTheListsOrder) {
    GhostServicesScope scope;
    std::vector<WindowInfo> list{window(5, 77, 101, Rect::make(1010, 0, 200, 300), "Quillpad"),
                                 window(3, 78, 24, Rect::make(1100, 0, 200, 400), "Ledgerly")};
    auto found = Overlay::windowsInBand(list, Rect::make(1000, 0, 300, 24), 24);
    EXPECT_EQ(found, (std::vector<Overlay::OverBarEntry>{{"Quillpad", 5}, {"Ledgerly", 3}}));
    EXPECT_EQ(Overlay::listIndex(3, list), 1u);
    EXPECT_EQ(Overlay::listIndex(4, list), std::nullopt);
}

TEST(GhostWindowLists, WindowsBehindTheBand) {
    // The second display ends at 1440 + 1840 = 3280, which is 1840 pt right of the first. A band
    // at 600 to 1000 therefore lies at 2440 to 2840 there, and window 18 reaches into it from
    // 2820.
    GhostServicesScope scope({{1, Rect::make(0, 0, 1440, 900), 2, 24, {}}, {2, Rect::make(1440, 0, 1840, 1000), 2, 24, {}}});
    std::vector<WindowInfo> list{
        window(30, 77, 0, Rect::make(1010.7, 10.2, 400.9, 300), "Quillpad"),
        window(12, 79, 20, Rect::make(0, 0, 1440, 900), "Dock"),
        window(13, 79, 20, Rect::make(600, 0, 300, 60), "Dock"),
        window(14, 4242, 0, Rect::make(1000, 0, 300, 300), "Trelis"),
        window(15, 91, 0, Rect::make(1000, 0, 300, 300), "Notification Center"),
        window(16, 77, 101, Rect::make(1000, 0, 300, 300), "Quillpad"),
        window(17, 77, 0, Rect::make(1000, 500, 300, 300), "Quillpad"),
        // Right of the first display's band, but on the second display's shifted band.
        window(18, 80, 0, Rect::make(2820, 0, 100, 100), "Ledgerly"),
    };
    // Each window gives five numbers: its own number, x, y, width and height, cut to whole points
    // (400.9 becomes 400). The groups are ordered by window number, not by the list, so a mere
    // change of stacking leaves the result equal.
    EXPECT_EQ(Overlay::windowsOverBar(Rect::make(600, 0, 400, 24), list, false),
              (std::vector<std::int64_t>{13, 600, 0, 300, 60, 18, 2820, 0, 100, 100, 30, 1010, 10, 400, 300}));
    // With the last argument true, window 18 drops out, as it touches the band on the second
    // display only.
    EXPECT_EQ(Overlay::windowsOverBar(Rect::make(600, 0, 400, 24), list, true),
              (std::vector<std::int64_t>{13, 600, 0, 300, 60, 30, 1010, 10, 400, 300}));
    // A band of 8 pt is too narrow to look behind, and a missing band gives an empty result as
    // well.
    EXPECT_TRUE(Overlay::windowsOverBar(Rect::make(600, 0, 8, 24), list, false).empty());
    EXPECT_TRUE(Overlay::windowsOverBar(std::nullopt, list, false).empty());
}

TEST(GhostWindowLists, BandNoteIsWrittenOncePerChange) {
    GhostServicesScope scope;
    std::vector<WindowInfo> list{window(5, 77, 101, Rect::make(1010, 0, 200, 300), "Quillpad"),
                                 window(6, 78, 101, Rect::make(1300, 0, 120.5, 80), std::nullopt)};
    Overlay::noteBandLeftOut({5}, 2, list, 24.7);
    // The same windows on the same display again: this call must add no line.
    Overlay::noteBandLeftOut({5}, 2, list, 24.7);
    // This has to stop the test on a mismatch, since back() below needs at least one line. The
    // height 24.7 is written as 24.
    ASSERT_EQ(scope.lines, (std::vector<std::string>{"ghost: display 2 band 24pt, left out — Quillpad 200×300 at 1010,0 layer 101"}));
    // Window 6 is what makes this a change. It has no owner name and shows as "?", and its width
    // of 120.5 is cut to 120.
    Overlay::noteBandLeftOut({5, 6}, 2, list, 24);
    EXPECT_EQ(scope.lines.back(),
              "ghost: display 2 band 24pt, left out — Quillpad 200×300 at 1010,0 layer 101; ? 120×80 at 1300,0 layer 101");
    EXPECT_EQ(scope.lines.size(), 2u);
}

// The picture is 400 px over 200 pt, so 2 px per point, and the crop takes 6 pt more on either
// side. For 1050 to 1100 that is 1044 to 1106, or 44 and 106 pt from the frame's left edge:
// columns 88 to 212.
TEST(GhostWindowLists, CropColumns) {
    const Rect frame = Rect::make(1000, 958, 200, 24);
    struct Case {
        const char* name;
        int width;
        double minX;
        double maxX;
        std::optional<std::pair<int, int>> expected;
    };
    // On the left the margin is clamped to column 0. On the right 1195 + 6 = 1201 passes the edge
    // at 1200 by a whole point and is refused, while 1200.5 is clamped to 400. The narrow cases
    // end at 1004 and 1004.5, which makes 8 and 9 columns.
    const Case cases[] = {
        {"margins on both sides", 400, 1050, 1100, std::pair{88, 212}},
        {"left margin shrinks at the picture's edge", 400, 1002, 1100, std::pair{0, 212}},
        {"right margin that does not fit", 400, 1050, 1195, std::nullopt},
        {"right margin within half a point", 400, 1050, 1194.5, std::pair{88, 400}},
        {"fewer than 9 pixels", 400, 990, 998, std::nullopt},
        {"9 pixels are enough", 400, 990, 998.5, std::pair{0, 9}},
        {"a picture without pixels", 0, 1050, 1100, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Overlay::BarSnapshot::cropColumns(c.width, c.minX, c.maxX, frame), c.expected) << c.name;
}

TEST(GhostWindowLists, CropsFollowEachDisplaysBar) {
    // The second display, below the first, ends 400 pt further right.
    GhostServicesScope scope({{1, Rect::make(0, 0, 1440, 900), 1, 24, {}}, {2, Rect::make(0, 900, 1840, 1000), 1, 24, {}}});
    // Snapshot frames count up from the first display's bottom edge, unlike the display bounds
    // above. The first bar is at 900 - 24 = 876, and the one on the display below it at -24.
    const auto first = snapshot(solid(1440, 24, {1, 2, 3, 255}), Rect::make(0, 876, 1440, 24));
    const auto second = snapshot(solid(1840, 24, {1, 2, 3, 255}), Rect::make(0, -24, 1840, 24));
    auto crops = Overlay::BarSnapshot::cropped({first, second}, 1000, 1100);
    ASSERT_EQ(crops.size(), 2u);
    // 1000 to 1100 with 6 pt on either side gives 994 and a width of 112; the second crop is the
    // same span moved right by 400.
    EXPECT_EQ(crops[0].windowFrame, Rect::make(994, 876, 112, 24));
    EXPECT_EQ(crops[1].windowFrame, Rect::make(1394, -24, 112, 24));
    EXPECT_EQ(crops[1].image->width, 112);
    // 8 pt is too narrow; 8.5 pt crops.
    EXPECT_TRUE(Overlay::BarSnapshot::cropped({first}, 1000, 1008).empty());
    EXPECT_EQ(Overlay::BarSnapshot::cropped({first}, 1000, 1008.5).size(), 1u);
    // One snapshot that cannot be cropped empties the whole result.
    EXPECT_TRUE(Overlay::BarSnapshot::cropped({first, second}, 1300, 1436).empty());
}

} // namespace
} // namespace trelis::test
