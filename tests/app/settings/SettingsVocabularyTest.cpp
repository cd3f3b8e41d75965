// The settings window's shared vocabulary: its tabs with their persisted names and sidebar
// symbols, the searchable rows the command bar offers, and the snapping of stored delays to the
// choices the Behavior pane offers.

#include "Trelis/settings/SettingsIndex.h"
#include "Trelis/settings/SettingsPanes.h"
#include "Trelis/settings/SettingsTab.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace trelis {
namespace {

TEST(SettingsVocabulary, TabsReadBackOnlyFromTheirExactNames) {
    const std::pair<const char*, std::optional<SettingsTab>> cases[] = {
        {"Menu Bar", SettingsTab::menuBar}, {"General", SettingsTab::general}, {"About", SettingsTab::about},
        {"menu bar", std::nullopt},         {"MenuBar", std::nullopt},         {"", std::nullopt},
        {"general", std::nullopt}};
    for (const auto& [raw, tab] : cases) EXPECT_EQ(fromRaw<SettingsTab>(raw), tab) << raw;
    // Walking allSettingsTabs checks a tab added to that list without a new case here: its raw
    // name must read back to the same tab, equal its label, and come with a symbol.
    for (auto tab : allSettingsTabs) {
        EXPECT_EQ(fromRaw<SettingsTab>(toRaw(tab)), tab);
        EXPECT_EQ(label(tab), std::string(toRaw(tab)));
        EXPECT_FALSE(sidebarSymbol(tab).empty());
    }
    EXPECT_EQ(sidebarSymbol(SettingsTab::displays), "display.2");
    EXPECT_EQ(title(SettingsTab::thanks), "Thanks");
}

TEST(SettingsVocabulary, TheIndexHoldsThirtyFourDistinctRowsSpreadOverTheTabsThatShowThem) {
    const auto entries = SettingsIndex::entries();
    ASSERT_EQ(entries.size(), 34u);
    std::set<std::string> ids;
    std::map<SettingsTab, int> perTab;
    for (const auto& entry : entries) {
        // The set drops a repeated id, so two rows sharing one would leave fewer than 34 ids
        // below.
        ids.insert(entry.id);
        ++perTab[entry.tab];
    }
    EXPECT_EQ(ids.size(), 34u);
    // The counts add up to 34 (10 + 10 + 2 + 9 + 3). A tab enters perTab only through a row, so a
    // row on a tab not listed here, such as About, breaks the equality too.
    const std::map<SettingsTab, int> expected{{SettingsTab::general, 10}, {SettingsTab::behavior, 10},
                                              {SettingsTab::menuBar, 2},  {SettingsTab::panel, 9},
                                              {SettingsTab::search, 3}};
    EXPECT_EQ(perTab, expected);
}

TEST(SettingsVocabulary, AStoredDelaySnapsToTheNearestOfferedChoiceTiesGoingToTheLarger) {
    const std::vector<double> rehide{0, 0.5, 1, 2, 3, 5};
    const std::vector<double> hover{0.1, 0.2, 0.3, 0.4, 0.5};
    const struct {
        double value;
        const std::vector<double>* offered;
        // 0.75 lies 0.25 from both 0.5 and 1 and goes to 1; 4 and 2.5 are ties as well. 60 and
        // 0.05 lie outside their lists and land on the nearest end.
        double snapped;
    } cases[] = {{0.75, &rehide, 1}, {4, &rehide, 5}, {2.5, &rehide, 3}, {60, &rehide, 5},
                 {0.05, &hover, 0.1}, {2, &hover, 0.5}, {0.3, &hover, 0.3}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(nearestChoice(c.value, *c.offered), c.snapped) << c.value;
    // With no choices to snap to, the value comes back unchanged.
    EXPECT_DOUBLE_EQ(nearestChoice(7.5, {}), 7.5);
}

} // namespace
} // namespace trelis
