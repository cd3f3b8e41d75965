// The chevron menu's card in the Behavior pane, on the started program: ticked, dragged and reset
// through the pointer, with what it stores in the settings document.

#include "app/reveal/RevealFixture.h"

#include "Trelis/settings/ChevronMenuCard.h"
#include "Trelis/settings/SettingsWindowController.h"
#include "platform/view/ViewWindow.h"
#include "sim/SimAccessibility.h"
#include "support/SimDrawingCheck.h"
#include "support/ViewDriver.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using Entry = ChevronMenuEntry;

struct PositionCase {
    std::string_view text;
    std::optional<std::ptrdiff_t> position;
};

TEST(ChevronMenuCardDrop, OnlyADecimalNumberIsARowPosition) {
    const PositionCase cases[] = {
        {"3", 3},          {"+3", 3},           {"-1", -1},          {"0", 0},
        {"3abc", {}},      {"", {}},            {"+", {}},           {"-", {}},
        {" 3", {}},        {"3 ", {}},          {"0x3", {}},         {"--3", {}},
        {"+-3", {}},       {"Search…", {}},
        // Digits beyond any row: still a number, so the drop is taken and changes nothing.
        {"99999999999999999999999", std::numeric_limits<std::ptrdiff_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(draggedRowPosition(c.text), c.position) << c.text;
}

class ChevronMenuCardTest : public RevealFixture {
protected:
    ChevronMenuCardTest() : driver(desktop->accessibility(), desktop->events(), time, desktop->ownPID()) { driver.checkDrawings(drawingCheckOf(*desktop)); }

    // The Behavior tab, scrolled to the card the way a jump brings it.
    void openCard() {
        started();
        hub->settingsFocusRow.set("chevronMenu");
        hub->showSettingsWindow(SettingsTab::behavior);
        time.runFor(2s);
    }

    std::optional<FoundView> row(std::size_t position) {
        return driver.findIdentifier("chevronMenu.row." + std::to_string(position));
    }

    std::optional<FoundView> button(std::string_view label) { return driver.find("AXButton", label); }

    const ChevronMenu& menu() const { return hub->settings->chevronMenu; }

    std::vector<ChevronMenuSlot> slots(std::initializer_list<std::optional<Entry>> entries) {
        std::vector<ChevronMenuSlot> out;
        for (auto e : entries) out.push_back(e ? ChevronMenuSlot::of(*e) : ChevronMenuSlot::separator());
        return out;
    }

    ViewDriver driver;
};

TEST_F(ChevronMenuCardTest, UntickingBringsResetAndResetBringsBackTheBuiltInMenu) {
    openCard();
    EXPECT_EQ(menu(), ChevronMenu());
    EXPECT_FALSE(button("Reset"));
    // Settings and Quit have no tick box (a lock stands there) yet show in the menu.
    EXPECT_TRUE(driver.find("AXStaticText", "Quit Ambrel"));
    EXPECT_FALSE(driver.find("AXCheckBox", "Ambrel Settings…"));
    EXPECT_FALSE(driver.find("AXCheckBox", "Quit Ambrel"));
    auto hiddenOnes = driver.find("AXCheckBox", "Check for Updates…");
    ASSERT_TRUE(hiddenOnes);
    EXPECT_EQ(hiddenOnes->number(), std::optional<double>(0));

    auto search = driver.find("AXCheckBox", "Search…");
    ASSERT_TRUE(search);
    driver.press(*search);
    time.runFor(500ms);
    EXPECT_TRUE(menu().isHidden(Entry::search));
    EXPECT_EQ(menu().order, ChevronMenu::defaultOrder);
    auto reset = button("Reset");
    ASSERT_TRUE(reset);

    driver.press(*reset);
    time.runFor(500ms);
    EXPECT_EQ(menu(), ChevronMenu());
    EXPECT_FALSE(button("Reset"));
}

TEST_F(ChevronMenuCardTest, ADraggedRowLandsJustBeforeTheRowItIsDroppedOn) {
    openCard();
    auto first = row(0), fourth = row(3);
    ASSERT_TRUE(first && fourth);
    driver.drag(*first, *fourth);
    time.runFor(500ms);
    EXPECT_EQ(menu().order, slots({Entry::settings, std::nullopt, Entry::search, Entry::toggle, Entry::showAll,
                                   std::nullopt, Entry::animation, Entry::revealTarget, Entry::checkForUpdates,
                                   Entry::editMenuBar, std::nullopt, Entry::quit}));
    EXPECT_FALSE(SettingsWindowController::shared().window() == nullptr);
    EXPECT_TRUE(button("Reset"));

    // Back up to the top: the fourth row (now search) dropped on the first becomes first.
    driver.drag(*row(2), *row(0));
    time.runFor(500ms);
    EXPECT_EQ(menu().order, ChevronMenu::defaultOrder);
}

TEST_F(ChevronMenuCardTest, DropsOfTextThatIsNoRowAreRefusedAndNumbersBeyondTheMenuChangeNothing) {
    openCard();
    ChevronMenuCard card(*hub, {});
    const ChevronMenu before = menu();
    EXPECT_FALSE(card.drop(1, {"3abc"}));
    EXPECT_FALSE(card.drop(1, {}));
    EXPECT_EQ(menu(), before);
    EXPECT_TRUE(card.drop(1, {"40"}));
    EXPECT_TRUE(card.drop(4, {"4"}));
    EXPECT_EQ(menu(), before);
    // Pinned entries never hide, even when asked to.
    card.setShown(Entry::quit, false);
    EXPECT_FALSE(menu().isHidden(Entry::quit));
}

} // namespace
} // namespace trelis::test
