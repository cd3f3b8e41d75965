/*
 * Checks how items that have landed on the menu bar are slotted into a model's stored section
 * lists, and how a stored list is reordered from the bar. The tests fill a SectionModel, hand it
 * to OrderSlotting together with the bar's items from left to right, and then compare both the
 * return value and the lists, because the model is changed in place. An item without an assignment
 * counts as visible.
 */
#include "core/model/OrderSlotting.h"

#include "support/ItemIDs.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using test::id;
using test::ids;

TEST(OrderSlottingTest, SlotsNextToBarNeighbours) {
    SectionModel model;
    model.assignments = {{id("a"), Section::hidden}, {id("b"), Section::hidden}, {id("x"), Section::hidden}};
    model.order[Section::hidden] = ids({"a", "b"});
    model.order[Section::visible] = ids({"v", "x"});
    // a and b already stand in the list of their section, so x alone is moved and reported. Its
    // stale place in the Visible list has to go, or x would be listed in two sections.
    EXPECT_EQ(OrderSlotting::slotLandedItems(model, ids({"a", "x", "b"}), std::nullopt, {}), ids({"x"}));
    EXPECT_EQ(model.order[Section::hidden], ids({"a", "x", "b"}));
    EXPECT_EQ(model.order[Section::visible], ids({"v"}));

    // First of its section on the bar: right before its right neighbour.
    SectionModel front;
    front.order[Section::visible] = ids({"p", "a"});
    EXPECT_EQ(OrderSlotting::slotLandedItems(front, ids({"x", "a"}), std::nullopt, {}), ids({"x"}));
    EXPECT_EQ(front.order[Section::visible], ids({"p", "x", "a"}));
}

TEST(OrderSlottingTest, NeighbourSearchStopsAtTheAnchor) {
    SectionModel model;
    model.order[Section::visible] = ids({"a"});
    EXPECT_EQ(OrderSlotting::slotLandedItems(model, ids({"a", "c", "x"}), id("c"), {}), ids({"x"}));
    EXPECT_EQ(model.order[Section::visible], ids({"a", "x"}));  // appended, not placed after a

    SectionModel left;
    left.order[Section::visible] = ids({"p", "b"});
    // b lies beyond the anchor c, so x finds no neighbour and goes to the end. A search across c
    // would have given p, x, b.
    EXPECT_EQ(OrderSlotting::slotLandedItems(left, ids({"x", "c", "b"}), id("c"), {}), ids({"x"}));
    EXPECT_EQ(left.order[Section::visible], ids({"p", "b", "x"}));
}

TEST(OrderSlottingTest, LeavesStoredAnchorAndLeftAloneItems) {
    SectionModel model;
    model.assignments = {{id("h"), Section::hidden}};
    model.order[Section::visible] = ids({"a", "b"});
    const auto before = model;
    // a and b keep their stored order although the bar shows b first: slotting adds what is
    // missing and does not re-sort.
    EXPECT_TRUE(OrderSlotting::slotLandedItems(model, ids({"b", "c", "a", "y"}), id("c"), {id("y")}).empty());
    EXPECT_EQ(model, before);
    EXPECT_TRUE(OrderSlotting::slotLandedItems(model, {}, std::nullopt, {}).empty());
    EXPECT_EQ(model, before);

    // A new section list is created; later items see earlier slots.
    EXPECT_EQ(OrderSlotting::slotLandedItems(model, ids({"h", "g"}), std::nullopt, {}), ids({"h", "g"}));
    EXPECT_EQ(model.order[Section::hidden], ids({"h"}));
    EXPECT_EQ(model.order[Section::visible], ids({"a", "b", "g"}));
}

TEST(OrderSlottingTest, SlotsUnderTheRosterKeysSection) {
    SectionModel model;
    const ItemID clock = ItemID::status("com.example.app", "Clock");
    // The assignment is stored for the whole bundle, so the item must be looked up by its roster
    // key; its own identity has no entry.
    model.assignments = {{ItemID::bundle("com.example.app"), Section::alwaysHidden}};
    model.order[Section::alwaysHidden] = ids({"q"});
    model.order[Section::visible] = {clock};
    EXPECT_EQ(OrderSlotting::slotLandedItems(model, {clock}, std::nullopt, {}), std::vector<ItemID>{clock});
    EXPECT_EQ(model.order[Section::alwaysHidden], (std::vector<ItemID>{id("q"), clock}));
    EXPECT_TRUE(model.order[Section::visible].empty());
}

TEST(OrderSlottingTest, SeedsFromTheBar) {
    SectionModel model;
    model.assignments = {{id("p"), Section::hidden}, {id("q"), Section::hidden}, {id("r"), Section::hidden},
                         {id("s"), Section::hidden}};
    model.order[Section::hidden] = ids({"p", "q", "r", "s"});
    // Just q and s are both listed and on the bar. They share out the places 1 and 3 they already
    // hold, now in bar order, while p and r stay put and the unlisted x is ignored.
    EXPECT_TRUE(OrderSlotting::seedOrderFromBar(model, Section::hidden, ids({"s", "x", "q"})));
    EXPECT_EQ(model.order[Section::hidden], ids({"p", "s", "r", "q"}));
    EXPECT_FALSE(OrderSlotting::seedOrderFromBar(model, Section::hidden, ids({"s", "x", "q"})));

    // Entries that moved to another section or are not on the bar keep their positions.
    model.assignments.erase(id("s"));
    EXPECT_TRUE(OrderSlotting::seedOrderFromBar(model, Section::hidden, ids({"q", "s", "p"})));
    EXPECT_EQ(model.order[Section::hidden], ids({"q", "s", "r", "p"}));

    EXPECT_FALSE(OrderSlotting::seedOrderFromBar(model, Section::alwaysHidden, ids({"p"})));
    // Asks with contains, since operator[] would itself create the list that must not exist.
    EXPECT_FALSE(model.order.contains(Section::alwaysHidden));
}

} // namespace
} // namespace trelis
