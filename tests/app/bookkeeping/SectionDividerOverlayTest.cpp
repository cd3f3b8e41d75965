/*
 * Checks the thin line drawn on the bar at the boundary between an always-hidden icon and its
 * right neighbour. Each test passes update() the sections, the icons' frames and an ink lookup.
 * The outcome is then read from the overlay's own frames, from its log lines and from the window
 * held by the simulated window server. Counting log lines shows that an unchanged state is not
 * reported twice.
 */
#include "Trelis/bookkeeping/SectionDividerOverlay.h"

#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trelis::test {
namespace {

// One display of 1512 by 982 points at scale 2; the flipped coordinates and the pixel columns
// below follow from these numbers.
class SectionDividerOverlayTest : public ::testing::Test {
protected:
    SectionDividerOverlayTest() : desktop(runtimeTimeSource()) { desktop.addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2}); }

    SectionDividerOverlay overlay() {
        // The log callback writes into this fixture's lines, so the overlay must not outlive the
        // test.
        return SectionDividerOverlay(&desktop, desktop.services().windows, desktop.services().windowServer,
                                     [this](std::string_view line) { lines.emplace_back(line); });
    }
    // The divider's window on display 1, as the window server holds it; none before it was made.
    std::optional<WindowState> window(const SectionDividerOverlay& divider) const {
        auto found = divider.windows.find(1);
        if (found == divider.windows.end()) return std::nullopt;
        return desktop.windowServer().window(found->second->id());
    }
    int count(const std::string& line) const { return static_cast<int>(std::ranges::count(lines, line)); }

    SimDesktop desktop;
    std::vector<std::string> lines;
    const ItemID left{"bundle:com.example.left"};
    const ItemID right{"bundle:com.example.right"};
    // Only the left icon has an entry. The right one has none, which is enough to put it on the
    // other side of the boundary.
    const std::map<ItemID, Section> assignments{{ItemID("bundle:com.example.left"), Section::alwaysHidden}};
    // No ink position for either icon, which the log shows as ?/?.
    std::function<std::optional<double>(const ItemID&)> noInk = [](const ItemID&) { return std::nullopt; };
};

TEST_F(SectionDividerOverlayTest, TwoNeighboursWithoutPicturesGetALineFillingTheirGap) {
    auto divider = overlay();
    divider.update(assignments, {{left, {Rect::make(100, 0, 18, 22)}}, {right, {Rect::make(120, 0, 18, 22)}}}, noInk);
    ASSERT_TRUE(divider.frames.contains(1));
    // The left icon ends at 100 + 18 = 118 and the right one starts at 120, so the line is 2
    // points wide. Its 10 points are centred in the 22-point icons: (22 - 10) / 2 = 6.
    EXPECT_EQ(divider.frames.at(1), Rect::make(118, 6, 2, 10));
    EXPECT_EQ(count("divider: display 1 shown at 118,6 between 100…118 and 120…138, ink ?/?"), 1);
    auto shown = window(divider);
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->onScreen);
    // The line's lower edge is 6 + 10 = 16 points below the top, which is 966 when counted from
    // the bottom.
    EXPECT_EQ(shown->spec.frame, Rect::make(118, 982 - 16, 2, 10));  // bottom-left based
    EXPECT_EQ(shown->spec.level, 25);
    EXPECT_EQ(shown->spec.collectionBehavior, 73u);
    // Clicks on the line go through to what lies beneath it.
    EXPECT_TRUE(shown->spec.ignoresMouseEvents);
    EXPECT_FALSE(shown->spec.opaque);
    EXPECT_FALSE(shown->spec.hasShadow);

    // Drawn over the bar: its left point darker than the bar there, its right one lighter.
    SimCompositor::Request line{.displayID = 1, .area = Rect::make(118, 6, 2, 10), .scale = 2, .width = 0, .height = 0, .excluded = {}};
    auto bare = line;
    // The same area without the divider's window shows the bare bar, so the comparison needs no
    // fixed colours.
    bare.excluded = {shown->number};
    const auto drawn = SimCompositor::compose(desktop, line);
    const auto under = SimCompositor::compose(desktop, bare);
    ASSERT_TRUE(drawn && under);
    // Two points at scale 2 make four pixels: columns 0 and 1 are the left point, 2 and 3 the
    // right one.
    ASSERT_EQ(drawn->width, 4);
    for (int y = 0; y < drawn->height; ++y)
        for (int c = 0; c < 3; ++c) {
            EXPECT_LT(drawn->pixel(0, y)[c], under->pixel(0, y)[c]) << "row " << y;
            EXPECT_LT(drawn->pixel(1, y)[c], under->pixel(1, y)[c]) << "row " << y;
            EXPECT_GT(drawn->pixel(2, y)[c], under->pixel(2, y)[c]) << "row " << y;
            EXPECT_GT(drawn->pixel(3, y)[c], under->pixel(3, y)[c]) << "row " << y;
        }

    divider.hide();
    // A second hide() finds the line already hidden and must not log again.
    divider.hide();
    EXPECT_EQ(count("divider: reveal ended or busy, hidden"), 1);
    // Hiding takes the window off the screen but keeps it, so the lookup still finds it.
    EXPECT_FALSE(window(divider)->onScreen);
}

TEST_F(SectionDividerOverlayTest, AnAlwaysHiddenIconAtTheRightEndHasNoBoundaryLoggedOnce) {
    auto divider = overlay();
    // The icons have swapped places: the always-hidden one is now the rightmost, with no neighbour
    // to its right to draw a line against.
    const std::map<ItemID, std::vector<Rect>> copies{{right, {Rect::make(100, 0, 18, 22)}},
                                                     {left, {Rect::make(120, 0, 18, 22)}}};
    divider.update(assignments, copies, noInk);
    // The same input again must add no second log line.
    divider.update(assignments, copies, noInk);
    EXPECT_EQ(count("divider: display 1 no boundary (1 always-hidden, 2 frames)"), 1);
    EXPECT_TRUE(divider.frames.empty());
}

TEST_F(SectionDividerOverlayTest, ALiveModeCoverOverTheBoundaryTakesThatDividerAway) {
    auto divider = overlay();
    // Answers true for any area, as if live mode covered the whole bar.
    divider.coveredByLiveMode = [](const Rect&) { return true; };
    divider.update(assignments, {{left, {Rect::make(100, 0, 18, 22)}}, {right, {Rect::make(120, 0, 18, 22)}}}, noInk);
    EXPECT_EQ(count("divider: display 1 bar covered"), 1);
    // The cover was there before the first update, so no window was made at all, not even a hidden
    // one.
    EXPECT_FALSE(window(divider).has_value());
}

} // namespace
} // namespace trelis::test
