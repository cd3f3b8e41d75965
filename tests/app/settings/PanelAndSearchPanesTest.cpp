// The Panel and Search panes' own rules: where a jump to a row not shown now lands, the caption
// of the Always Hidden row, the columns offered, the target caption, and the example queries.

#include "Trelis/settings/PanelPane.h"
#include "Trelis/settings/SearchPane.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using Mode = PanelOptions::AlwaysHiddenMode;
using Targets = std::set<RevealTarget>;

// Calls the two panes' rules as plain functions: everything they depend on is passed in, so no
// hub, window or fixture is needed. Most tests walk a table of inputs with the exact result
// expected. For a jump, a result of none means the row is shown and the jump stays where it was
// aimed; otherwise the result names the row to land on instead.
TEST(PanelPaneRules, AJumpToARowNotShownLandsOnOneThatIs) {
    // The empty set shows that the panel's absence sends a jump away, not the row's presence:
    // panelColumns is redirected with nothing in use at all.
    const Targets panel{RevealTarget::panel}, row{RevealTarget::row}, none{};
    struct Case {
        std::string row;
        Targets inUse;
        Mode mode;
        std::optional<std::string> lands;
    } cases[] = {
        {"panelNames", row, Mode::folded, "hiddenIconsIn"},
        {"panelColumns", none, Mode::folded, "hiddenIconsIn"},
        {"panelSettingsButton", row, Mode::folded, "hiddenIconsIn"},
        {"panelClosedApps", row, Mode::folded, std::nullopt},
        {"panelNames", panel, Mode::folded, std::nullopt},
        {"panelFold", panel, Mode::hidden, "panelAlwaysHidden"},
        {"panelFold", panel, Mode::asLeft, std::nullopt},
        // Not shown for the row alone: the panel-only redirect comes first.
        {"panelFold", row, Mode::hidden, "hiddenIconsIn"},
        {"hiddenIconsIn", none, Mode::hidden, std::nullopt},
    };
    // panelClosedApps stays put with the row alone, so it does not count among the panel-only
    // rows. hiddenIconsIn, where those jumps land, stays put even with nothing in use.
    for (const auto& c : cases)
        EXPECT_EQ(PanelPane::redirect(c.row, c.inUse, c.mode), c.lands) << c.row;
}

TEST(PanelPaneRules, TheAlwaysHiddenCaptionNamesTheHotKeyOnlyWhereItReachesThem) {
    // A cleared hot key is still a stored value and differs from none stored: cleared drops the
    // sentence about the key, while none names the default ⌃⌥⌘, whose comma is the key itself and
    // not punctuation.
    const HotkeySpec cleared{0xFFFFFFFFu, 0, ""};
    const HotkeySpec own{38, 0x900, "⌥⌘J"};
    struct Case {
        bool panel;
        Mode mode;
        std::optional<HotkeySpec> stored;
        std::string caption;
    } cases[] = {
        {true, Mode::folded, std::nullopt, "At the end of the panel, behind a fold."},
        {true, Mode::asLeft, own, "At the end of the panel, behind a fold."},
        {true, Mode::hidden, std::nullopt, "Out of the panel. Press ⌃⌥⌘, to reach them."},
        {true, Mode::hidden, own, "Out of the panel. Press ⌥⌘J to reach them."},
        {true, Mode::hidden, cleared, "Out of the panel."},
        {false, Mode::folded, std::nullopt, "Out of the row until you turn them on in its right-click menu."},
        {false, Mode::hidden, cleared, "Out of the row."},
        {false, Mode::hidden, own, "Out of the row. Press ⌥⌘J to reach them."},
    };
    // Only the hidden mode mentions a hot key. With the panel, asLeft reads the same as folded
    // even though a key of one's own is stored.
    for (const auto& c : cases) EXPECT_EQ(PanelPane::alwaysHiddenCaption(c.panel, c.mode, c.stored), c.caption);
}

TEST(PanelPaneRules, ColumnsOfferThreeToEightAndAStoredCountOutsideThem) {
    EXPECT_EQ(PanelPane::columnChoices(std::nullopt), (std::vector<int>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(PanelPane::columnChoices(5), (std::vector<int>{3, 4, 5, 6, 7, 8}));
    // A stored count outside 3 to 8 joins the list in numeric order, 12 at the end and 2 at the
    // front, while 5 above is not listed twice.
    EXPECT_EQ(PanelPane::columnChoices(12), (std::vector<int>{3, 4, 5, 6, 7, 8, 12}));
    EXPECT_EQ(PanelPane::columnChoices(2), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
}

TEST(PanelPaneRules, TheNotchSentenceFollowsTheCaptionWithoutASpaceAfterAnIdeographicStop) {
    EXPECT_EQ(PanelPane::targetCaption(RevealTarget::menuBar, true, true), "They slide out beside the chevron.");
    EXPECT_EQ(PanelPane::targetCaption(RevealTarget::panel, false, false),
              "A grid under the menu bar, in your menu bar order.");
    // The same two flags add nothing to the menu bar's caption above; here they add the notch
    // sentence, after a space because this caption ends in an ordinary full stop.
    EXPECT_EQ(PanelPane::targetCaption(RevealTarget::row, true, true),
              "One row under the menu bar, at menu bar size. Nothing hides behind the notch.");
}

TEST(SearchPaneRules, AnExampleQueryIsTheFirstWordLowerCasedAndLongOnesCut) {
    // Six letters stay whole, as in reveal, while the seven of Meetvia are cut to five. Leading
    // spaces are skipped, an empty title gives an empty query, and Ü is lower-cased as one letter
    // although it takes two bytes in UTF-8.
    const std::pair<std::string, std::string> cases[] = {
        {"Edit Layout", "edit"},   {"Reveal on hover", "reveal"}, {"Bluetooth", "bluet"},
        {"  Crateship  ", "crate"}, {"Meetvia", "meetv"},          {"", ""},
        {"Über Größe", "über"},    {"Schnellstart", "schne"},
    };
    for (const auto& [title, query] : cases) EXPECT_EQ(exampleQuery(title), query) << title;
}

} // namespace
} // namespace trelis
