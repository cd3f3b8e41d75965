// The pure parts of the result rows and the actions list: which characters of a title are drawn
// semibold, and how typing filters an actions list.

#include "Trelis/commandbar/CommandBarActions.h"
#include "Trelis/commandbar/CommandBarView.h"
#include "platform/view/ViewHost.h"
#include "support/ViewWindowTest.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(CommandBarRowsTest, MatchedCharactersCountGraphemesAndRangesOutOfBoundsAreSkipped) {
    struct Case {
        std::string title;
        std::vector<CharacterRange> ranges;
        std::vector<std::pair<std::size_t, std::size_t>> bytes;
    };
    const Case cases[] = {
        {"Clocky", {{0, 3}}, {{0, 3}}},
        {"Clocky", {{4, 9}}, {}},             // ends past the six characters
        {"Clocky", {{2, 2}, {5, 6}}, {{5, 6}}},  // an empty range is skipped
        {"Café Zoë", {{3, 5}}, {{3, 6}}},     // "é " is three bytes
        {"👩‍💻 Dev", {{0, 1}, {2, 5}}, {{0, 11}, {12, 15}}},  // one character of eleven bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto runs = CommandBarRowView::titleRuns(c.title, c.ranges);
        ASSERT_EQ(runs.size(), c.bytes.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].start, c.bytes[i].first);
            EXPECT_EQ(runs[i].end, c.bytes[i].second);
            EXPECT_EQ(runs[i].weight, FontWeight::semibold);
        }
    }
}

TEST(CommandBarRowsTest, TypingFiltersTheActionsBestFirstAndAnEmptyFilterKeepsThemAll) {
    using Kind = CommandBarAction::Kind;
    const std::vector<CommandBarActionItem> items{
        {{Kind::openMenu}, "Open Menu", "cursorarrow.click", "↩"},
        {{Kind::showInBar}, "Show in Menu Bar", "eye", "⌘↩"},
        {{Kind::move, Section::visible}, "Move to Visible", "menubar.rectangle", std::nullopt},
        {{Kind::move, Section::alwaysHidden}, "Move to Always Hidden", "eye.slash", std::nullopt},
        {{Kind::setAlias}, "Add Alias…", "tag", std::nullopt},
    };
    for (const std::string& empty : {std::string(), std::string("  "), std::string("…!?")}) {
        const auto all = CommandBarActions::filter(items, empty);
        ASSERT_EQ(all.size(), items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(all[i].item, items[i]);
            EXPECT_TRUE(all[i].ranges.empty());
        }
    }
    const auto moves = CommandBarActions::filter(items, "move al");
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.front().item.action, (CommandBarAction{Kind::move, Section::alwaysHidden}));
    EXPECT_FALSE(moves.front().ranges.empty());
    EXPECT_TRUE(CommandBarActions::filter(items, "zzz").empty());
    EXPECT_EQ((CommandBarAction{Kind::move, Section::alwaysHidden}).id(), "move.alwaysHidden");
}

class CommandBarRowPictureTest : public test::ViewWindowTest {
protected:
    CommandBarRowPictureTest() : ViewWindowTest(Rect::make(40, 200, 640, 60)) {
        desktop.imagery().setSymbolAvailable("gearshape", true);
    }
    // The window's picture with the row drawn `width` points wide at its left.
    Bitmap pictureOf(ViewHost& window, const CommandBarRow& row, double width) {
        window.setRoot(Views::hStack({CommandBarRowView::make(row, false, false, [] {}, {}).frame(FrameSpec{.width = width}),
                                      Views::spacer(0)},
                                     VerticalAlignment::center, 0));
        time.runUntilIdle();
        driver.waitForIdle();
        auto picture = driver.picture(window.window());
        EXPECT_TRUE(picture);
        return picture.value_or(Bitmap{});
    }
};

// A row too narrow for its title, subtitle and synonym tag drops the subtitle whole, so the tag
// keeps its room; with room for all, the subtitle shows.
TEST_F(CommandBarRowPictureTest, ASubtitleWithNoRoomBesideTheSynonymTagGivesWayWhole) {
    CommandBarRow row{.id = "setting:panel.closedApps", .title = "Show closed apps", .titleRanges = {},
                      .subtitle = "Panel", .glyph = CommandBarGlyph::ofSymbol("gearshape"),
                      .synonymTag = "not running → Show closed apps", .sectionTag = std::nullopt,
                      .trailing = std::nullopt, .accessibilityLabel = "Show closed apps"};
    CommandBarRow without = row;
    without.subtitle.reset();
    auto window = open(View());
    EXPECT_TRUE(pictureOf(*window, row, 400) == pictureOf(*window, without, 400)) << "the subtitle gave way";
    EXPECT_FALSE(pictureOf(*window, row, 600) == pictureOf(*window, without, 600)) << "the subtitle shows";
    window.reset();
    time.runUntilIdle();
}

} // namespace
} // namespace trelis
