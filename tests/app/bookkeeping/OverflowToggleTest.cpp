/*
 * Checks how the overflow toggle on the menu bar is read from its accessibility label, opened for
 * a pass and closed afterwards. The fixture builds a crowded bar on a simulated desktop and runs
 * the toggle's tasks on virtual time. The defaults flag trelis.overflowLeftExpanded links the
 * cases: expandForPass sets it, collapseAfterPass removes it, and collapseIfLeftExpanded acts on
 * it when an earlier pass left it behind.
 */
#include "Trelis/bookkeeping/OverflowToggle.h"

#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDesktop.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

TEST(OverflowToggleLabelsTest, LabelsAreTrimmedAndTheTableAddsItsLanguages) {
    OverflowToggle::Labels english;
    // The label names the action on offer, so a "Show" label means collapsed (false) and a "Hide"
    // label means expanded (true).
    EXPECT_EQ(OverflowToggle::state(english, "Show Hidden Menu Bar Items \n"), false);
    EXPECT_EQ(OverflowToggle::state(english, "\tHide Menu Bar Items"), true);
    // A label not in the table gives no state at all, so unknown wording is not mistaken for
    // collapsed.
    EXPECT_EQ(OverflowToggle::state(english, "Menüleistenobjekte anzeigen"), std::nullopt);

    DefaultsValue::Dictionary german{{"menuBar.showOverflowItemsAccessibilityLabel", "Menüleistenobjekte anzeigen"},
                                     {"menuBar.hideOverflowItemsAccessibilityLabel", "Menüleistenobjekte ausblenden"}};
    // The table is keyed by language, then by label key. Its texts join the built-in English ones,
    // which still match below.
    auto labels = OverflowToggle::labelsFrom(DefaultsValue(DefaultsValue::Dictionary{{"de", german}}));
    EXPECT_EQ(OverflowToggle::state(labels, "Menüleistenobjekte anzeigen"), false);
    EXPECT_EQ(OverflowToggle::state(labels, "Menüleistenobjekte ausblenden"), true);
    EXPECT_EQ(OverflowToggle::state(labels, "Show Hidden Menu Bar Items"), false);

    // A value of the wrong type is not an error: one built-in label for each state remains.
    auto broken = OverflowToggle::labelsFrom(DefaultsValue(std::string("not a table")));
    EXPECT_EQ(broken.show.size(), 1u);
    EXPECT_EQ(broken.hide.size(), 1u);
}

class OverflowToggleTest : public ::testing::Test {
protected:
    OverflowToggleTest() : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
        SimDemoBar::addRealisticBar(desktop);
        // Limited room is what puts a toggle on this bar; the last test lifts the limit and finds
        // none.
        desktop.setBarRoom(1, 1300);
        context = {desktop.services(), UserDefaults::standard(), [this](std::string_view line) { lines.emplace_back(line); },
                   {}};
    }
    bool logged(const std::string& line) const { return std::ranges::count(lines, line) > 0; }

    // Members are built in this order, so the home and the virtual clock exist before the desktop
    // takes its time source.
    TempHome home;
    VirtualTime time;
    SimDesktop desktop;
    OverflowToggle::Context context;
    std::vector<std::string> lines;
};

TEST_F(OverflowToggleTest, APassExpandsTheToggleAndCollapsesItAfter) {
    auto toggle = OverflowToggle::find(context);
    ASSERT_TRUE(toggle.has_value());
    EXPECT_FALSE(toggle->expanded);
    // The outer optional says whether the task finished in the time given, the inner one whether
    // this pass expanded a toggle and so has to collapse it.
    auto finished = time.runTask(OverflowToggle::expandForPass(context), 1min);
    ASSERT_TRUE(finished.has_value());
    auto expanded = *finished;
    ASSERT_TRUE(expanded.has_value());
    EXPECT_TRUE(desktop.overflowToggle(1)->expanded);
    EXPECT_EQ(context.defaults->boolValue("trelis.overflowLeftExpanded"), true);
    EXPECT_TRUE(logged("overflow«: click 1 → expanded"));

    time.runTask(OverflowToggle::collapseAfterPass(context, *expanded), 1min);
    EXPECT_FALSE(desktop.overflowToggle(1)->expanded);
    // The flag is removed, not set to false.
    EXPECT_FALSE(context.defaults->object("trelis.overflowLeftExpanded").has_value());
}

TEST_F(OverflowToggleTest, AToggleTheUserExpandedIsLeftAsIs) {
    desktop.setOverflowExpanded(true);
    auto finished = time.runTask(OverflowToggle::expandForPass(context), 1min);
    ASSERT_TRUE(finished.has_value());
    // An empty inner result leaves the caller nothing to collapse, which keeps the user's choice.
    EXPECT_FALSE(finished->has_value());
    EXPECT_TRUE(logged("overflow«: already expanded by the user — left as is"));
    EXPECT_FALSE(context.defaults->object("trelis.overflowLeftExpanded").has_value());
    EXPECT_TRUE(desktop.overflowToggle(1)->expanded);
}

TEST_F(OverflowToggleTest, AToggleLeftExpandedByACrashedPassIsCollapsedAtTheNextPass) {
    desktop.setOverflowExpanded(true);
    // Only this flag tells a leftover of an earlier pass from a toggle the user expanded; the bar
    // looks the same in both cases.
    context.defaults->set("trelis.overflowLeftExpanded", true);
    time.runTask(OverflowToggle::collapseIfLeftExpanded(context), 1min);
    EXPECT_TRUE(logged("overflow«: left expanded by an earlier pass — collapsing"));
    EXPECT_FALSE(desktop.overflowToggle(1)->expanded);
    EXPECT_FALSE(context.defaults->object("trelis.overflowLeftExpanded").has_value());
}

TEST_F(OverflowToggleTest, NoToggleOnABarWithRoom) {
    desktop.setBarRoom(1, std::nullopt);
    EXPECT_TRUE(OverflowToggle::allToggles(context).empty());
    auto finished = time.runTask(OverflowToggle::expandForPass(context), 1min);
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(finished->has_value());
    EXPECT_TRUE(logged("overflow«: no toggle on the bar"));
}

} // namespace
} // namespace trelis::test
