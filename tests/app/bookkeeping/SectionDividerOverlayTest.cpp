#include "Trelis/bookkeeping/SectionDividerOverlay.h"

#include "sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trelis::test {
namespace {

class SectionDividerOverlayTest : public ::testing::Test {
protected:
    SectionDividerOverlayTest() : desktop(runtimeTimeSource()) { desktop.addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2}); }

    SectionDividerOverlay overlay() {
        return SectionDividerOverlay(&desktop, desktop.services().windows, [this](std::string_view line) { lines.emplace_back(line); });
    }
    int count(const std::string& line) const { return static_cast<int>(std::ranges::count(lines, line)); }

    SimDesktop desktop;
    std::vector<std::string> lines;
    const ItemID left{"bundle:com.example.left"};
    const ItemID right{"bundle:com.example.right"};
    const std::map<ItemID, Section> assignments{{ItemID("bundle:com.example.left"), Section::alwaysHidden}};
    std::function<std::optional<double>(const ItemID&)> noInk = [](const ItemID&) { return std::nullopt; };
};

TEST_F(SectionDividerOverlayTest, TwoNeighboursWithoutPicturesGetALineFillingTheirGap) {
    auto divider = overlay();
    divider.update(assignments, {{left, {Rect::make(100, 0, 18, 22)}}, {right, {Rect::make(120, 0, 18, 22)}}}, noInk);
    ASSERT_TRUE(divider.frames.contains(1));
    EXPECT_EQ(divider.frames.at(1), Rect::make(118, 6, 2, 10));
    EXPECT_EQ(count("divider: display 1 shown at 118,6 between 100…118 and 120…138, ink ?/?"), 1);
    auto shown = divider.shown(1);
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->front);
    EXPECT_EQ(shown->frame, Rect::make(118, 982 - 16, 2, 10));  // bottom-left based

    divider.hide();
    divider.hide();
    EXPECT_EQ(count("divider: reveal ended or busy, hidden"), 1);
    EXPECT_FALSE(divider.shown(1)->front);
}

TEST_F(SectionDividerOverlayTest, AnAlwaysHiddenIconAtTheRightEndHasNoBoundaryLoggedOnce) {
    auto divider = overlay();
    const std::map<ItemID, std::vector<Rect>> copies{{right, {Rect::make(100, 0, 18, 22)}},
                                                     {left, {Rect::make(120, 0, 18, 22)}}};
    divider.update(assignments, copies, noInk);
    divider.update(assignments, copies, noInk);
    EXPECT_EQ(count("divider: display 1 no boundary (1 always-hidden, 2 frames)"), 1);
    EXPECT_TRUE(divider.frames.empty());
}

TEST_F(SectionDividerOverlayTest, ALiveModeCoverOverTheBoundaryTakesThatDividerAway) {
    auto divider = overlay();
    divider.coveredByLiveMode = [](const Rect&) { return true; };
    divider.update(assignments, {{left, {Rect::make(100, 0, 18, 22)}}, {right, {Rect::make(120, 0, 18, 22)}}}, noInk);
    EXPECT_EQ(count("divider: display 1 bar covered"), 1);
    EXPECT_FALSE(divider.shown(1).has_value());
}

} // namespace
} // namespace trelis::test
