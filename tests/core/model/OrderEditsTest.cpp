/*
 * Exercises `OrderEdits`, a record of how the user rearranged the sections. `order` holds the
 * drawn lists and `previousOrder` the baseline they are compared with, while `previousSection`,
 * `created` and `dropped` mark single items. An item counts as edited while its neighbours differ
 * between the two lists or a mark says so; settling an item rewrites the baseline to match the
 * bar, and once a section has no items left to settle its lists are cleared. The remaining tests
 * cover removing the application's own vanished items and the JSON form.
 */
#include "core/model/OrderEdits.h"

#include "core/model/JSONCoding.h"
#include "core/model/TrelisBundle.h"

#include "support/ItemIDs.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using test::id;
using test::ids;

// Settling an item the record does not know must not leave empty entries behind, as the final
// comparison with a fresh record shows.
TEST(OrderEditsTest, EmptyRecordIsNeutral) {
    OrderEdits edits;
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_FALSE(edits.isEdited(id("a")));
    EXPECT_TRUE(edits.settleAll(ids({"a"}), {}, ids({"a"})).empty());
    EXPECT_FALSE(edits.dropRemovedOwnItems({}));
    EXPECT_EQ(edits, OrderEdits{});
}

// A baseline, created items or dropped items mean nothing without an edit to go with them, so they
// do not keep a record alive. A remembered section change does, even when no order is drawn.
TEST(OrderEditsTest, IsEmptyLooksOnlyAtOrderAndPreviousSection) {
    OrderEdits edits;
    edits.previousOrder[Section::hidden] = ids({"a"});
    edits.created.insert(id("b"));
    edits.dropped.insert(id("c"));
    EXPECT_TRUE(edits.isEmpty());
    edits.previousSection[id("a")] = Section::visible;
    EXPECT_FALSE(edits.isEmpty());
}

// Compares left and right neighbours rather than positions, and the end of a list counts as a
// neighbour of its own. For c these are b and d in the drawn list but a and b in the baseline, so
// it is edited.
TEST(OrderEditsTest, IsEditedComparesNeighboursWithTheBaseline) {
    OrderEdits edits;
    edits.order[Section::hidden] = ids({"a", "b", "c", "d"});
    edits.previousOrder[Section::hidden] = ids({"a", "c", "b", "d", "e"});

    struct Case {
        const char* item;
        bool edited;
    };
    const Case cases[] = {
        {"a", true},   // right neighbour b vs c
        {"b", true},   // a|c vs c|d
        {"c", true},
        {"d", true},   // right end vs e
        {"x", false},  // not listed anywhere
    };
    for (const auto& c : cases) {
        EXPECT_EQ(edits.isEdited(id(c.item)), c.edited) << c.item;
    }

    edits.previousOrder[Section::hidden] = ids({"a", "b", "c", "d"});
    for (const char* item : {"a", "b", "c", "d"}) {
        EXPECT_FALSE(edits.isEdited(id(item))) << item;
    }
    // Dropped or moved items count as edited even when their neighbours agree.
    edits.dropped.insert(id("b"));
    edits.previousSection[id("c")] = Section::visible;
    EXPECT_TRUE(edits.isEdited(id("b")));
    EXPECT_TRUE(edits.isEdited(id("c")));
    // Created items are not consulted.
    edits.created.insert(id("a"));
    EXPECT_FALSE(edits.isEdited(id("a")));
}

// `settle` removes the section mark but does not create a baseline where there is none, so the
// item still has nothing to match. Code that waits for `isEdited` to turn false would wait forever
// here; clearing the section is what ends such an edit.
TEST(OrderEditsTest, ItemWithoutBaselineStaysEditedAfterSettling) {
    OrderEdits edits;
    edits.order[Section::hidden] = ids({"a"});
    edits.previousSection[id("a")] = Section::visible;
    EXPECT_TRUE(edits.isEdited(id("a")));
    edits.settle(id("a"), ids({"a"}));
    EXPECT_TRUE(edits.previousSection.empty());
    EXPECT_TRUE(edits.isEdited(id("a")));
    // A baseline that lacks the item also counts as edited.
    edits.previousOrder[Section::hidden] = ids({"b"});
    EXPECT_TRUE(edits.isEdited(id("a")));
}

// The item is first taken out of the baseline, every copy of it, and then put back by the first
// rule that fits: after its left bar neighbour, before its right one, or at its old place. In the
// first case both q and p are known, and the left one, q, wins: p x q becomes p q x.
TEST(OrderEditsTest, SettleInsertsNextToBarNeighbours) {
    struct Case {
        const char* name;
        std::vector<ItemID> baseline;
        std::vector<ItemID> bar;
        Section section;
        std::vector<ItemID> expected;
    };
    const Case cases[] = {
        {"after left neighbour", ids({"p", "x", "q"}), ids({"q", "x", "p"}), Section::hidden, ids({"p", "q", "x"})},
        {"before right neighbour", ids({"p", "q", "x"}), ids({"z", "x", "p"}), Section::hidden, ids({"x", "p", "q"})},
        {"unknown neighbours keep old place", ids({"p", "x", "q"}), ids({"z", "x", "y"}), Section::hidden,
         ids({"p", "x", "q"})},
        {"not on bar keeps old place", ids({"p", "x", "q"}), ids({"p", "q"}), Section::hidden, ids({"p", "x", "q"})},
        {"new visible item goes first", ids({"p", "q"}), ids({"x"}), Section::visible, ids({"x", "p", "q"})},
        {"new hidden item goes last", ids({"p", "q"}), ids({"x"}), Section::hidden, ids({"p", "q", "x"})},
        {"new always-hidden item goes last", ids({"p", "q"}), ids({}), Section::alwaysHidden, ids({"p", "q", "x"})},
        {"duplicates collapse", ids({"x", "p", "x"}), ids({"p", "x"}), Section::hidden, ids({"p", "x"})},
    };
    for (const auto& c : cases) {
        OrderEdits edits;
        edits.order[c.section] = ids({"x"});
        edits.previousOrder[c.section] = c.baseline;
        edits.settle(id("x"), c.bar);
        EXPECT_EQ(edits.previousOrder[c.section], c.expected) << c.name;
    }
}

// x was moved from Visible to Hidden, so it stands in two baselines. Settling takes it out of both
// and puts it back just in the section whose drawn list has it, after its bar neighbour a. The
// section mark has to go as well, or x would still count as edited.
TEST(OrderEditsTest, SettleMakesTheItemUnedited) {
    OrderEdits edits;
    edits.order[Section::hidden] = ids({"a", "x", "b"});
    edits.previousOrder[Section::hidden] = ids({"x", "a", "b"});
    edits.previousOrder[Section::visible] = ids({"x", "v"});
    edits.previousSection[id("x")] = Section::visible;
    ASSERT_TRUE(edits.isEdited(id("x")));
    edits.settle(id("x"), ids({"a", "x", "b", "v"}));
    EXPECT_FALSE(edits.isEdited(id("x")));
    EXPECT_EQ(edits.previousOrder[Section::hidden], ids({"a", "x", "b"}));
    EXPECT_EQ(edits.previousOrder[Section::visible], ids({"v"}));
}

// Whether an item is settled at all depends on a drawn list or a section mark, not on the
// baselines: x stands in two of them and is still left untouched at first.
TEST(OrderEditsTest, SettlingAnUnlistedItem) {
    OrderEdits edits;
    edits.previousOrder[Section::hidden] = ids({"x", "a"});
    edits.previousOrder[Section::visible] = ids({"b", "x"});
    // Neither listed nor moved: nothing changes.
    OrderEdits unchanged = edits;
    unchanged.settle(id("x"), ids({"x"}));
    EXPECT_EQ(unchanged, edits);
    // Moved but no longer listed: it leaves every baseline.
    edits.previousSection[id("x")] = Section::hidden;
    edits.settle(id("x"), ids({"x"}));
    EXPECT_TRUE(edits.previousSection.empty());
    EXPECT_EQ(edits.previousOrder[Section::hidden], ids({"a"}));
    EXPECT_EQ(edits.previousOrder[Section::visible], ids({"b"}));
}

// The second argument decides what is cleared: a section goes when none of its drawn items is in
// it. So Visible goes although v is not among the settled items, and so does the empty
// always-hidden list. Hidden stays because k remains, and with it the created mark of h.
TEST(OrderEditsTest, SettleAllClearsSectionsWithoutRemainingItems) {
    OrderEdits edits;
    edits.order[Section::visible] = ids({"v"});
    edits.order[Section::hidden] = ids({"h", "k"});
    edits.order[Section::alwaysHidden] = {};
    edits.previousOrder[Section::visible] = ids({"v"});
    edits.previousOrder[Section::hidden] = ids({"k", "h"});
    edits.created = {id("v"), id("h")};
    edits.dropped = {id("v"), id("k")};

    const auto cleared = edits.settleAll(ids({"h"}), ids({"k"}), ids({"k", "h"}));
    EXPECT_EQ(cleared, (std::vector<Section>{Section::visible, Section::alwaysHidden}));
    EXPECT_FALSE(edits.order.contains(Section::visible));
    EXPECT_FALSE(edits.previousOrder.contains(Section::visible));
    EXPECT_FALSE(edits.order.contains(Section::alwaysHidden));
    EXPECT_EQ(edits.created, std::set<ItemID>{id("h")});
    EXPECT_EQ(edits.dropped, std::set<ItemID>{id("k")});
    // h was settled where the bar shows it: right of k.
    EXPECT_EQ(edits.previousOrder[Section::hidden], ids({"k", "h"}));
}

// Clearing a section does not touch `previousSection`, so the mark of h disappears because h
// itself is among the settled items.
TEST(OrderEditsTest, SettleAllWithNothingRemainingClearsEverySection) {
    OrderEdits edits;
    edits.order[Section::visible] = ids({"v"});
    edits.order[Section::hidden] = ids({"h"});
    edits.previousOrder[Section::hidden] = ids({"h"});
    edits.previousSection[id("h")] = Section::visible;
    const auto cleared = edits.settleAll(ids({"h"}), {}, ids({"h"}));
    EXPECT_EQ(cleared, (std::vector<Section>{Section::visible, Section::hidden}));
    EXPECT_TRUE(edits.order.empty());
    EXPECT_TRUE(edits.previousOrder.empty());
    EXPECT_TRUE(edits.previousSection.empty());
}

// The section's drawn list decides which created marks go with it: a is listed and goes, b is not
// and stays. Clearing a section that has no entries changes nothing. The remaining section mark
// means the record is still not empty afterwards.
TEST(OrderEditsTest, ClearLeavesPreviousSectionAlone) {
    OrderEdits edits;
    edits.order[Section::hidden] = ids({"a"});
    edits.previousOrder[Section::hidden] = ids({"a"});
    edits.previousSection[id("a")] = Section::visible;
    edits.created = {id("a"), id("b")};
    edits.clear(Section::hidden);
    edits.clear(Section::alwaysHidden);
    EXPECT_TRUE(edits.order.empty());
    EXPECT_TRUE(edits.previousOrder.empty());
    EXPECT_EQ(edits.previousSection.size(), 1u);
    EXPECT_EQ(edits.created, std::set<ItemID>{id("b")});
}

// An item is removed when it belongs to the application or one of its helpers and is not in the
// live set. Three look-alikes must survive: the chevron, which stays without being live, an
// identifier with no name after the bundle, and another application's item of the same name.
TEST(OrderEditsTest, DropRemovedOwnItems) {
    const std::string own(TrelisBundle::builtInID);
    const ItemID gone = ItemID::status(own, "Trelis.Timer");
    const ItemID live = ItemID::status(own, "Trelis.Siri");
    const ItemID chevron = ItemID::status(own, "Trelis.StatusItem");
    const ItemID helperGone = ItemID::status(TrelisBundle::hiddenHelperID, "Trelis.Focus");
    const ItemID ownBundle = ItemID::bundle(TrelisBundle::alwaysHiddenHelperID);
    const ItemID noSplit{"status:" + own};
    const ItemID other = ItemID::status("com.example.app", "Trelis.Timer");

    OrderEdits edits;
    edits.order[Section::visible] = {gone, live, chevron, other};
    edits.order[Section::hidden] = {helperGone};
    edits.previousOrder[Section::hidden] = {helperGone, noSplit};
    edits.previousSection = {{gone, Section::hidden}, {ownBundle, Section::hidden}};
    edits.created = {gone, other};
    edits.dropped = {helperGone, live};

    // Returns whether anything was removed, so the same call repeated further down gives false.
    EXPECT_TRUE(edits.dropRemovedOwnItems({live}));
    EXPECT_EQ(edits.order[Section::visible], (std::vector<ItemID>{live, chevron, other}));
    EXPECT_EQ(edits.order[Section::hidden], std::vector<ItemID>{});  // stays, empty
    EXPECT_EQ(edits.previousOrder[Section::hidden], std::vector<ItemID>{noSplit});
    EXPECT_TRUE(edits.previousSection.empty());
    EXPECT_EQ(edits.created, std::set<ItemID>{other});
    EXPECT_EQ(edits.dropped, std::set<ItemID>{live});
    EXPECT_FALSE(edits.dropRemovedOwnItems({live}));

    // With no live own items at all, the chevron and other applications' items still stay.
    OrderEdits kept;
    kept.order[Section::visible] = {chevron, other, noSplit};
    EXPECT_FALSE(kept.dropRemovedOwnItems({}));
}

// Maps are written as one flat array that alternates key and value, and drawn lists keep their
// order, b before a.
TEST(OrderEditsTest, JSONRoundTripAndShape) {
    OrderEdits edits;
    edits.order[Section::hidden] = ids({"b", "a"});
    edits.previousSection[id("a")] = Section::alwaysHidden;
    edits.previousOrder[Section::hidden] = ids({"a", "b"});
    edits.created = {id("c")};
    edits.dropped = {id("a"), id("b")};

    const Json json = edits.toJSON();
    EXPECT_EQ(json["order"], Json::parse(R"(["hidden", ["b", "a"]])"));
    EXPECT_EQ(json["previousSection"], Json::parse(R"(["a", "alwaysHidden"])"));
    EXPECT_EQ(json["created"], Json::parse(R"(["c"])"));
    EXPECT_EQ(OrderEdits::fromJSON(json), edits);

    // An empty record still writes its five collections, but `byLink` appears just when it is
    // true.
    const Json empty = OrderEdits{}.toJSON();
    for (const char* key : {"order", "previousSection", "previousOrder", "created", "dropped"}) {
        EXPECT_TRUE(empty.contains(key)) << key;
    }
    EXPECT_FALSE(empty.contains("byLink")) << "the link's mark only while it is set";
    edits.byLink = true;
    EXPECT_EQ(edits.toJSON()["byLink"], Json(true));
    EXPECT_EQ(OrderEdits::fromJSON(edits.toJSON()), edits);
}

// A missing or null field reads as empty, but one malformed field rejects the whole record instead
// of being dropped. That covers a key without its value, an unknown section name and a wrong
// element type. Section names are case-sensitive, so "Hidden" fails where "hidden" would read.
TEST(OrderEditsTest, JSONReading) {
    struct Case {
        const char* text;
        bool reads;
    };
    const Case cases[] = {
        {R"({})", true},
        {R"({"order": null, "created": null})", true},
        {R"({"created": "a"})", false},
        {R"({"order": ["hidden"]})", false},
        {R"({"order": ["hidden", ["a"], "nowhere", []]})", false},
        {R"({"previousSection": ["a", "Hidden"]})", false},
        {R"({"dropped": [1]})", false},
        {R"({"byLink": true})", true},
        {R"({"byLink": "yes"})", false},
        {R"([])", false},
    };
    for (const auto& c : cases) {
        const auto decoded = OrderEdits::fromJSON(Json::parse(c.text));
        EXPECT_EQ(decoded.has_value(), c.reads) << c.text;
    }
    EXPECT_EQ(OrderEdits::fromJSON(Json::object()), OrderEdits{});
}

} // namespace
} // namespace trelis
