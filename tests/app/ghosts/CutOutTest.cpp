/*
 * Checks how a picture of the bar is cut against a picture of the bare background, so that only
 * what differs, such as icons, stays visible. cutOut finds each strip a background on the same
 * bottom edge, cutStrip compares the two where they overlap and empties the clear spans, and a
 * keep span crops the strip to where its own display's bar ends. A refused cut gives no result and
 * writes one line to the log, which the fixture collects in logLines, so tests with several
 * refusals clear it in between. The last two tests need no desktop: they cover the text that names
 * a backdrop change and the drawing of a picture into a bitmap of another size.
 */
#include "app/ghosts/PictureDesktop.h"
#include "platform/Bitmap.h"
#include "platform/WindowList.h"

namespace trelis::test {
namespace {

using Span = ConcealGhostOverlay::ClearSpan;

// The channels are in the order blue, green, red, alpha.
constexpr Pixel bar{100, 100, 100, 255};
// Frames count up from the display's bottom edge: 900 - 24 = 876.
const Rect primaryBar = Rect::make(0, 876, 1440, 24);

class CutOutTest : public PictureDesktop {};

// The distance is the largest difference in any one colour channel; alpha does not count. Up to 6
// a pixel turns clear, from 26 on it stays as it is, and between them its opacity is (distance -
// 6) / 20. Distance 7 gives 255 / 20 = 12 after cutting off, and the colours are scaled by that
// alpha: 107 * 12 / 255 = 5 and 100 * 12 / 255 = 4.
TEST_F(CutOutTest, EachPixelFadesAlongTheChannelDistanceRamp) {
    struct Case {
        const char* what;
        Pixel strip;
        Pixel expected;
    };
    const std::vector<Case> cases = {
        {"the same colour", bar, {0, 0, 0, 0}},
        {"distance 6", {106, 100, 94, 255}, {0, 0, 0, 0}},
        {"distance 7", {107, 100, 100, 255}, {5, 4, 4, 12}},
        {"distance 25 in red", {100, 100, 125, 255}, {94, 94, 118, 242}},
        {"distance 26", {100, 74, 100, 255}, {100, 74, 100, 255}},
        {"a difference in alpha alone", {100, 100, 100, 40}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Bitmap strip = solid(10, 1, bar);
        // One changed pixel in ten keeps the strip well below the share of differing pixels at
        // which a cut is refused.
        paint(strip, 3, 0, c.strip);
        auto cut = ConcealGhostOverlay::cutStrip(snapshotOf(strip, Rect::make(100, 876, 10, 24)),
                                                 snapshotOf(solid(10, 1, bar), Rect::make(100, 876, 10, 24)), {});
        ASSERT_TRUE(cut) << c.what;
        EXPECT_EQ(cut->pixel(3, 0), c.expected) << c.what;
        // The neighbour equals the background and must be clear whatever the case paints beside
        // it.
        EXPECT_EQ(cut->pixel(2, 0), (Pixel{0, 0, 0, 0})) << c.what;
    }
    // A cut that goes through writes nothing to the log.
    EXPECT_TRUE(logLines.empty());
}

// The strip has 2 px per point, and the result keeps its 40 by 4 pixels and its frame. A strip
// with nothing left on it is still a valid cut, not a refusal.
TEST_F(CutOutTest, AStripCutAgainstItselfIsClearAtItsOwnSize) {
    const auto strip = snapshotOf(solid(40, 4, bar), Rect::make(100, 876, 20, 24));
    auto cuts = ConcealGhostOverlay::cutOut({strip}, {strip}, {}, std::nullopt);
    ASSERT_TRUE(cuts);
    ASSERT_EQ(cuts->size(), 1u);
    EXPECT_EQ(*(*cuts)[0].image, Bitmap::clear(40, 4));
    EXPECT_EQ((*cuts)[0].windowFrame, strip.windowFrame);
}

TEST_F(CutOutTest, OnlyTheOverlapIsComparedAndClearSpansGoAfterTheCount) {
    // The background covers the strip's right half only: the left half stays as it was.
    Bitmap strip = solid(20, 2, bar);
    // The end column is not painted, so this fills columns 2 and 3.
    paintColumns(strip, 2, 4, {0, 0, 0, 255});
    paintColumns(strip, 12, 14, {0, 0, 0, 255});  // icons in the overlap
    paintColumns(strip, 18, 20, {0, 0, 0, 255});
    // The strip covers 100 to 120 and the background 110 to 140, so columns 10 to 19 are compared,
    // and 4 of those 10 differ. Clear spans work on the whole strip and round inwards: 101.6 to
    // 103.4 becomes column 2 alone, 117.5 to 200 starts at column 18 and stops at the strip's end.
    auto cut = ConcealGhostOverlay::cutStrip(snapshotOf(strip, Rect::make(100, 876, 20, 24)),
                                             snapshotOf(solid(30, 2, bar), Rect::make(110, 876, 30, 24)),
                                             {{101.6, 103.4}, {117.5, 200}});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->pixel(0, 0), bar);                     // outside the overlap
    EXPECT_EQ(cut->pixel(2, 0), (Pixel{0, 0, 0, 0}));     // the first span clears column 2 alone
    EXPECT_EQ(cut->pixel(3, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(cut->pixel(10, 1), (Pixel{0, 0, 0, 0}));    // matches the background
    EXPECT_EQ(cut->pixel(12, 1), (Pixel{0, 0, 0, 255}));  // differs
    EXPECT_EQ(cut->pixel(18, 0), (Pixel{0, 0, 0, 0}));    // differs, but the second span clears it
}

TEST_F(CutOutTest, EachRefusalWritesItsLineAndGivesNothing) {
    const auto background = snapshotOf(solid(40, 2, bar), Rect::make(100, 876, 20, 24));
    Bitmap sixTenths = solid(10, 1, bar);
    paintColumns(sixTenths, 0, 6, {0, 0, 0, 255});
    struct Case {
        const char* what;
        Snapshot strip;
        Snapshot background;
        std::string line;
    };
    // Each case sits on its limit or just past it. The first strip starts at 116 and the
    // background ends at 120, which leaves 4 pt; 404 px over 200 pt is a scale of 2.02; 6 of 10
    // columns are black.
    const std::vector<Case> cases = {
        {"overlap of exactly 4 pt", snapshotOf(solid(40, 2, bar), Rect::make(116, 876, 20, 24)), background,
         "ghost: cut-out skipped — strip and background don't overlap"},
        {"scales 2 and 2.02", snapshotOf(solid(404, 2, bar), Rect::make(100, 876, 200, 24)),
         snapshotOf(solid(400, 2, bar), Rect::make(100, 876, 200, 24)),
         "ghost: cut-out skipped — strip and background scales differ"},
        {"60 % differs", snapshotOf(sixTenths, Rect::make(100, 876, 10, 24)),
         snapshotOf(solid(10, 1, bar), Rect::make(100, 876, 10, 24)),
         "ghost: cut-out skipped — 60% of the strip differs from the background"},
    };
    for (const auto& c : cases) {
        // Without this, lines from earlier cases would break the comparison, which expects exactly
        // one.
        logLines.clear();
        EXPECT_FALSE(ConcealGhostOverlay::cutStrip(c.strip, c.background, {})) << c.what;
        EXPECT_EQ(logLines, std::vector<std::string>{c.line}) << c.what;
    }

    // Just inside each limit the cut goes through.
    EXPECT_TRUE(ConcealGhostOverlay::cutStrip(snapshotOf(solid(40, 2, bar), Rect::make(115.5, 876, 20, 24)),
                                              background, {}));
    // 401 px over 200 pt is a scale of 2.005, close enough to 2.
    EXPECT_TRUE(ConcealGhostOverlay::cutStrip(snapshotOf(solid(401, 2, bar), Rect::make(100, 876, 200, 24)),
                                              snapshotOf(solid(400, 2, bar), Rect::make(100, 876, 200, 24)), {}));
    Bitmap justUnder = solid(1000, 1, bar);
    // 599 of 1000 columns is 59.9 %, just under the 60 % that is refused.
    paintColumns(justUnder, 0, 599, {0, 0, 0, 255});
    EXPECT_TRUE(ConcealGhostOverlay::cutStrip(snapshotOf(justUnder, Rect::make(0, 876, 1000, 24)),
                                              snapshotOf(solid(1000, 1, bar), Rect::make(0, 876, 1000, 24)), {}));
}

TEST_F(CutOutTest, EveryStripNeedsABackgroundOnItsOwnBottomEdge) {
    const auto first = snapshotOf(solid(40, 2, bar), Rect::make(100, 876, 20, 24));
    const auto second = snapshotOf(solid(40, 2, bar), Rect::make(300.7, 876, 20, 24));
    const auto firstBackground = snapshotOf(solid(40, 2, bar), Rect::make(100, 876, 20, 24));
    // Overlapping, but its bottom edge lies 1 pt off.
    const auto offBackground = snapshotOf(solid(40, 2, bar), Rect::make(300, 877, 20, 24));
    // The first strip has a fitting background, yet the whole call gives nothing: there is no
    // partial result. The log line cuts the second strip's 300.7 to 300.
    EXPECT_FALSE(ConcealGhostOverlay::cutOut({first, second}, {firstBackground, offBackground}, {}, std::nullopt));
    EXPECT_EQ(logLines, std::vector<std::string>{"ghost: cut-out skipped — no background under the strip @x=300"});
    // No strips also means no result, but without a line, so the count stays at the one written
    // above.
    EXPECT_FALSE(ConcealGhostOverlay::cutOut({}, {firstBackground}, {}, std::nullopt));
    EXPECT_EQ(logLines.size(), 1u);
}

// Keep spans are given in the primary display's coordinates and move with the right end of each
// bar. The second bar ends at 2880 instead of 1440, so 100 there becomes 1540.
TEST_F(CutOutTest, AKeepSpanCropsEachStripWhereItsDisplaysBarEnds) {
    // A second display right of the first: its bar ends 1440 pt further right.
    desktop.addDisplay({2, Rect::make(1440, 0, 1440, 900), 24, 1});
    Bitmap icons = solid(1440, 2, bar);
    paintColumns(icons, 150, 160, {0, 0, 0, 255});
    const auto onPrimary = snapshotOf(icons, primaryBar);
    const auto onSecond = snapshotOf(icons, Rect::make(1440, 876, 1440, 24));
    const auto backgrounds = std::vector{snapshotOf(solid(1440, 2, bar), primaryBar),
                                         snapshotOf(solid(1440, 2, bar), Rect::make(1440, 876, 1440, 24))};

    // The strips go in with the second display first, and the cuts come back in that order. The
    // end at 200.2 is rounded down, which leaves 100 columns.
    auto cuts = ConcealGhostOverlay::cutOut({onSecond, onPrimary}, backgrounds, {}, Span{100, 200.2});
    ASSERT_TRUE(cuts);
    ASSERT_EQ(cuts->size(), 2u);
    EXPECT_EQ((*cuts)[0].windowFrame, Rect::make(1540, 876, 100, 24));
    EXPECT_EQ((*cuts)[1].windowFrame, Rect::make(100, 876, 100, 24));
    EXPECT_EQ((*cuts)[1].image->width, 100);
    // The icon starts at column 150 of the strip, which is column 50 once the crop begins at 100.
    EXPECT_EQ((*cuts)[1].image->pixel(50, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(ConcealGhostOverlay::primaryAlignedX(onSecond, {onSecond, onPrimary}), 0);

    struct Case {
        Span keep;
        std::string line;
    };
    // The first span leaves just 4 px. The second starts beyond the strip: its end is held to the
    // strip's 1440 px but its start is not, so the range runs backwards and is refused.
    const std::vector<Case> refused = {
        {{100, 104}, "ghost: cut-out skipped — keep 100..104 maps to 100..104 px on the strip @x=0"},
        {{2000, 2100.9}, "ghost: cut-out skipped — keep 2000..2100 maps to 2000..1440 px on the strip @x=0"},
    };
    for (const auto& c : refused) {
        logLines.clear();
        EXPECT_FALSE(ConcealGhostOverlay::cutOut({onPrimary}, backgrounds, {}, c.keep));
        EXPECT_EQ(logLines, std::vector<std::string>{c.line});
    }
}

TEST_F(CutOutTest, WithoutAStripOnThePrimaryDisplayTheStripNearestTheOriginLeads) {
    const auto far = snapshotOf(solid(10, 1, bar), Rect::make(-3000, 0, 100, 24));
    const auto near = snapshotOf(solid(10, 1, bar), Rect::make(-2000, 0, 200, 24));
    // The nearer strip ends at -1800 and the far one at -2900, so the far one moves right by 1100,
    // from -3000 to -1900, and both then end at the same place.
    EXPECT_EQ(ConcealGhostOverlay::primaryAlignedX(far, {far, near}), -3000 - (-2900 - -1800));
    // With no strips to align to, the result is 0, not the strip's own x.
    EXPECT_EQ(ConcealGhostOverlay::primaryAlignedX(far, {}), 0);
}

TEST(BackdropChangeTextTest, NamesWhatCameWentOrMovedBehindTheBar) {
    auto entry = [](std::uint32_t number, std::optional<std::string> owner) {
        WindowInfo info;
        info.number = number;
        info.ownerName = std::move(owner);
        return info;
    };
    const std::vector<WindowInfo> list = {entry(1, "Tallyho"), entry(2, "Quillpad"), entry(3, "Brisket"),
                                          entry(4, "Ferrule"), entry(5, "Gantry"),   entry(6, "Hoopla"),
                                          entry(7, std::nullopt)};
    // The last two numbers of a signature describe the backdrop itself; before them come groups of
    // five per window: number, x, y, width, height.
    const std::vector<std::int64_t> backdrop = {11, 22};
    auto signature = [&](std::vector<std::int64_t> windows, std::vector<std::int64_t> tail) {
        windows.insert(windows.end(), tail.begin(), tail.end());
        return windows;
    };
    struct Case {
        const char* what;
        std::vector<std::int64_t> from, to;
        std::optional<std::vector<WindowInfo>> list;
        std::string expected;
    };
    // Owners are named in the order of the window list, not of the signature, and after four of
    // them an ellipsis stands for the rest. Windows that are not listed or have no owner share a
    // single "closed". In the short last group, 2 and 0 are left over before the two backdrop
    // numbers, and window 2 is still named.
    const std::vector<Case> cases = {
        {"equal signatures", signature({1, 0, 0, 10, 10}, backdrop), signature({1, 0, 0, 10, 10}, backdrop), list, ""},
        {"another wallpaper", signature({1, 0, 0, 10, 10}, backdrop), signature({1, 0, 0, 10, 10}, {11, 23}), list,
         "wallpaper or appearance"},
        {"a window that moved", signature({2, 0, 0, 10, 10}, backdrop), signature({2, 5, 0, 10, 10}, backdrop), list,
         "Quillpad"},
        {"six windows of six owners gone",
         signature({6, 0, 0, 1, 1, 5, 0, 0, 1, 1, 4, 0, 0, 1, 1, 3, 0, 0, 1, 1, 2, 0, 0, 1, 1, 1, 0, 0, 1, 1}, backdrop),
         backdrop, list, "Tallyho, Quillpad, Brisket, Ferrule, …"},
        {"a window no longer listed and one without an owner", signature({9, 0, 0, 1, 1, 7, 0, 0, 1, 1}, backdrop),
         backdrop, list, "closed"},
        {"no window list", signature({1, 0, 0, 1, 1}, backdrop), backdrop, std::nullopt, "closed"},
        {"a short last group", signature({1, 0, 0, 1, 1, 2, 0}, backdrop), signature({1, 0, 0, 1, 1}, backdrop), list,
         "Quillpad"},
        {"signatures shorter than two numbers", {5}, {5}, list, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConcealGhostOverlay::backdropChangeText(c.from, c.to, c.list), c.expected) << c.what;
}

TEST(BarBitmapTest, DrawsThePictureTopAlignedIntoAClearBitmap) {
    Bitmap picture = solid(2, 2, {1, 2, 3, 4});
    // The target is 3 px wide and 1 high: column 2 has no picture above it and stays clear, and
    // the picture's second row falls away.
    auto wider = ConcealGhostOverlay::barBitmap(picture, 3, 1);
    ASSERT_TRUE(wider);
    EXPECT_EQ(wider->pixel(1, 0), (Pixel{1, 2, 3, 4}));
    EXPECT_EQ(wider->pixel(2, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_FALSE(ConcealGhostOverlay::barBitmap(picture, 0, 1));
    // One byte short of what 2 by 2 pixels need, so the picture must be refused before it is
    // drawn.
    picture.bytes.pop_back();
    EXPECT_FALSE(ConcealGhostOverlay::barBitmap(picture, 2, 2));
}

} // namespace
} // namespace trelis::test
