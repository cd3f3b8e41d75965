#include "core/model/OrderEditSettle.h"

#include "core/model/TrelisBundle.h"

#include "support/ItemIDs.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using test::id;
using test::ids;
using test::idSet;

// Hidden items h*, everything else visible; every listed item exists unless a case says not.
struct OrderEditSettleSections : testing::Test {
    std::map<ItemID, Section> assignments{
        {id("h1"), Section::hidden}, {id("h2"), Section::hidden}, {id("h3"), Section::hidden}};
    std::set<ItemID> observed = idSet({"h1", "h2", "h3", "v1", "v2"});
    OrderEdits edits;

    std::set<Section> settled(const std::vector<ItemID>& bar, bool atRest = true) {
        return OrderEditSettle::settledSections(edits, bar, observed, {}, {}, {}, atRest, assignments);
    }
};

TEST_F(OrderEditSettleSections, NothingSettlesWhileTheBarMoves) {
    edits.order[Section::hidden] = ids({"h1", "h2"});
    EXPECT_TRUE(settled(ids({"h1", "h2"}), false).empty());
    EXPECT_EQ(settled(ids({"h1", "h2"})), std::set<Section>{Section::hidden});
}

TEST_F(OrderEditSettleSections, DrawnItemsInDrawnOrderSettleEvenWithOthersBetween) {
    edits.order[Section::hidden] = ids({"h1", "h3"});
    edits.order[Section::visible] = ids({"v2", "v1"});
    EXPECT_EQ(settled(ids({"h1", "h2", "h3", "v1", "v2"})), std::set<Section>{Section::hidden});
    EXPECT_EQ(settled(ids({"h3", "h1", "v2", "v1"})), std::set<Section>{Section::visible});
}

TEST_F(OrderEditSettleSections, SectionsTouchedByAMoveNeverSettle) {
    edits.order[Section::hidden] = ids({"h1", "h2"});
    edits.order[Section::visible] = ids({"v1"});
    edits.previousSection[id("h2")] = Section::visible;  // h2 moved in from Visible
    EXPECT_TRUE(settled(ids({"h1", "h2", "v1"})).empty());
}

TEST_F(OrderEditSettleSections, DrawnItemNotShownInItsSection) {
    edits.order[Section::hidden] = ids({"h1", "h2", "h3"});
    const auto bar = ids({"h3", "h1"});  // h2 exists but is not on the bar
    // Without a matching baseline it stays unsettled.
    EXPECT_TRUE(settled(bar).empty());
    edits.previousOrder[Section::hidden] = ids({"h2", "h1", "h3"});
    EXPECT_TRUE(settled(bar).empty());
    // The baseline lists the section's items in exactly the drawn order: the rest must match.
    edits.previousOrder[Section::hidden] = ids({"x", "h1", "h2", "h3"});
    EXPECT_TRUE(settled(bar).empty());  // h3, h1 on the bar against h1, h3 drawn
    EXPECT_EQ(settled(ids({"h1", "h3"})), std::set<Section>{Section::hidden});
    // Unless the missing item came with the edit.
    edits.created.insert(id("h2"));
    EXPECT_TRUE(settled(ids({"h1", "h3"})).empty());
}

TEST_F(OrderEditSettleSections, ItemsThatExistNowhereAreLeftOut) {
    edits.order[Section::hidden] = ids({"h1", "ghost", "h2"});
    EXPECT_EQ(settled(ids({"h1", "h2"})), std::set<Section>{Section::hidden});
    // An extra that is shown counts as existing.
    auto shown = OrderEditSettle::settledSections(edits, ids({"h1", "h2"}), observed, {}, {}, {id("ghost")}, true,
                                                  assignments);
    EXPECT_TRUE(shown.empty());
}

TEST_F(OrderEditSettleSections, ConcealedOwnItemsExistOnlyOnTheBarOrBehindTheOverflow) {
    const ItemID own = ItemID::status(TrelisBundle::builtInID, "Trelis.Timer");
    const ItemID app = ItemID::status("com.example.app", "Clock");
    assignments[own] = Section::hidden;
    assignments[app.rosterKey()] = Section::hidden;
    edits.order[Section::hidden] = {id("h1"), own, app.rosterKey()};
    const auto bar = ids({"h1"});
    const auto check = [&](const std::set<ItemID>& behindOverflow) {
        return OrderEditSettle::settledSections(edits, bar, observed, {own}, behindOverflow, {}, true, assignments);
    };
    EXPECT_EQ(check({}), std::set<Section>{Section::hidden});
    EXPECT_TRUE(check({own}).empty());
    // Another application's concealed item always exists.
    const auto withApp = OrderEditSettle::settledSections(edits, bar, observed, {app}, {}, {}, true, assignments);
    EXPECT_TRUE(withApp.empty());
}

TEST(OrderEditSettleTest, SettledItemsCompareNeighboursOfCommonItems) {
    std::map<Section, std::vector<ItemID>> wanted{{Section::hidden, ids({"a", "x", "b", "y", "c", "z"})}};
    std::map<Section, std::vector<ItemID>> reference{{Section::hidden, ids({"a", "x", "new", "b", "c", "y"})}};
    // Common: wanted a x b y c / reference a x b c y.
    EXPECT_EQ(OrderEditSettle::settledItems(wanted, reference, idSet({"a", "x", "b", "y", "c", "z"})),
              idSet({"a", "x"}));
    // y ends the reference but not the wanted list.
    EXPECT_FALSE(OrderEditSettle::settledItems(wanted, reference, idSet({"y"})).contains(id("y")));
    EXPECT_TRUE(OrderEditSettle::settledItems(wanted, {}, idSet({"a"})).empty());
    EXPECT_TRUE(OrderEditSettle::settledItems(wanted, {{Section::visible, ids({"a"})}}, idSet({"a"})).empty());

    OrderEdits edits;
    edits.order = wanted;
    edits.previousOrder = reference;
    edits.dropped = idSet({"x", "c"});
    EXPECT_EQ(OrderEditSettle::settledItems(edits), idSet({"x"}));
}

} // namespace
} // namespace trelis
