/*
 * Runs three decisions through tables of cases: how many changes are outstanding and which items
 * are stuck, whether an item is concealed, and whether it is waiting. Conditions that the
 * functions take as predicates are replaced by `only`, `never` and similar lambdas, so each table
 * tests its function apart from the others. A row's name states its rule and appears in the trace
 * of a failure.
 */
#include "core/bar/ApplyCount.h"
#include "core/model/TrelisBundle.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using ApplyCount::Count;
using ApplyCount::ItemTest;
using Skip = MovePlan::Skip;

const ItemID a{"status:com.a::a"}, b{"status:com.b::b"}, c{"status:com.c::c"}, x{"status:com.x::x"},
    y{"status:com.y::y"};

// The predicate owns its set, moved into the lambda, so it stays valid after the call that made
// it.
ItemTest only(std::set<ItemID> ids) {
    return [ids = std::move(ids)](const ItemID& id) { return ids.contains(id); };
}
const ItemTest never = [](const ItemID&) { return false; };

// b was dropped between a and c, and is not there yet.
OrderEdits pendingDrop() {
    // The wanted order differs from the previous one, which makes this drop a real change.
    OrderEdits edits;
    edits.order = {{Section::hidden, {a, b, c}}};
    edits.previousOrder = {{Section::hidden, {a, c, b}}};
    edits.dropped = {b};
    return edits;
}

Count countWith(const std::vector<Move>& moves, const std::vector<std::pair<ItemID, Skip>>& skipped,
                const OrderEdits& edits, const std::set<ItemID>& misplaced, const ItemTest& overflow,
                const ItemTest& concealed, const ItemTest& waiting, const std::set<ItemID>& behind) {
    // The third argument is always empty here, so no row covers its effect.
    return ApplyCount::count(moves, skipped, {}, edits, misplaced, overflow, concealed, waiting, behind);
}

TEST(ApplyCount, Count) {
    struct Case {
        const char* name;
        std::vector<Move> moves;
        std::vector<std::pair<ItemID, Skip>> skipped;
        OrderEdits edits;
        std::set<ItemID> misplaced;
        ItemTest overflow, concealed, waiting;
        std::set<ItemID> behind;
        // Two sets and then the number: trapped items first, concealed ones second.
        Count expected;
    };
    // With both orders equal the drop changed nothing, so its row expects 0 although the item is
    // misplaced, concealed and waiting.
    OrderEdits settledDrop = pendingDrop();
    settledDrop.previousOrder = settledDrop.order;
    // The first floor rows have neither moves nor skips and still expect 1, because a wanted drop
    // is unfinished. An item is not counted twice: with a move for `x` and both `x` and `y` behind
    // the overflow, `x` counts as a move and `y` as trapped, which makes 2. The pinned row leaves
    // both sets empty, and its 1 comes from the floor.
    const std::vector<Case> cases{
        {"nothing to do", {}, {}, {}, {}, never, never, never, {}, {{}, {}, 0}},
        {"floor: a misplaced wanted item in the overflow", {}, {}, pendingDrop(), {b}, only({b}), never, never, {},
         {{}, {}, 1}},
        {"floor: a wanted dropped item that waits", {}, {}, pendingDrop(), {}, never, never, only({b}), {}, {{}, {}, 1}},
        {"floor: a wanted dropped item that is concealed", {}, {}, pendingDrop(), {}, never, only({b}), never, {},
         {{}, {}, 1}},
        {"no floor for an item dropped where it stood", {}, {{b, Skip::notOnScreen}}, settledDrop, {b}, never,
         only({b}), only({b}), {}, {{}, {}, 0}},
        {"moves count", {{x, std::nullopt, std::nullopt}, {y, std::nullopt, std::nullopt}}, {}, {}, {}, never, never,
         never, {}, {{}, {}, 2}},
        {"behind the overflow, unless a move takes it", {{x, std::nullopt, std::nullopt}}, {}, {}, {}, never, never,
         never, {x, y}, {{y}, {}, 2}},
        {"a concealed candidate is never also trapped", {}, {{b, Skip::notOnScreen}}, pendingDrop(), {b}, never,
         only({b}), never, {b}, {{}, {b}, 1}},
        {"a visible misplaced candidate is trapped", {}, {{b, Skip::notOnScreen}}, pendingDrop(), {b}, never, never,
         never, {}, {{b}, {}, 1}},
        {"only off-bar skips are candidates", {}, {{b, Skip::pinned}}, pendingDrop(), {b}, never, only({b}), never, {},
         {{}, {}, 1}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(countWith(tc.moves, tc.skipped, tc.edits, tc.misplaced, tc.overflow, tc.concealed, tc.waiting,
                            tc.behind),
                  tc.expected);
    }
}

TEST(ApplyCount, IsConcealed) {
    const std::string own = TrelisBundle::ownID();
    const ItemID timer = ItemID::status(own, "Trelis.Timer");
    const ItemID chevron = ItemID::status(own, "Trelis.StatusItem");
    // Both own items are assigned to the hidden section, so the chevron's different result comes
    // from the item itself and not from its section.
    const std::map<ItemID, Section> assignments{{timer, Section::hidden}, {chevron, Section::hidden}};
    const ItemTest active = [](const ItemID&) { return true; };
    struct Case {
        const char* name;
        ItemID item;
        ItemTest overflow;
        std::set<ItemID> concealedKeys;
        ItemTest extraActive;
        std::set<Section> revealed;
        bool expected;
    };
    // The item has a status id while the sets hold its bundle key, so both lookups must go through
    // that key. The overflow wins over concealment, and being active matters for own extras alone:
    // the "not concealed" row is active too and stays false.
    const std::vector<Case> cases{
        {"concealed by its roster key", ItemID{"status:com.a::one"}, never, {ItemID{"bundle:com.a"}}, never, {}, true},
        {"in the overflow", ItemID{"status:com.a::one"}, only({ItemID{"bundle:com.a"}}), {ItemID{"bundle:com.a"}},
         never, {}, false},
        {"not concealed", ItemID{"status:com.a::one"}, never, {}, active, {}, false},
        {"active own extra in a hidden section", timer, never, {}, active, {}, true},
        {"its section is revealed", timer, never, {}, active, {Section::hidden}, false},
        {"inactive own extra", timer, never, {}, never, {}, false},
        {"the chevron", chevron, never, {}, active, {}, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(ApplyCount::isConcealed(tc.item, tc.overflow, tc.concealedKeys, tc.extraActive, assignments,
                                          tc.revealed),
                  tc.expected);
    }
}

TEST(ApplyCount, IsWaiting) {
    const ItemID item{"status:com.a::one"};
    const ItemID k{"bundle:com.a"};
    const ItemTest overflow = only({k});
    struct Case {
        const char* name;
        ItemTest overflow;
        std::set<ItemID> onBar, concealed;
        bool atRest;
        std::set<ItemID> own;
        bool expected;
    };
    // Outside the overflow, being on the bar decides alone: the second row is concealed and own,
    // yet false. Inside it the checks have an order: own gives true even on the bar, then on the
    // bar gives false even if concealed, then concealed gives true even at rest. If none applies,
    // the item waits just while the bar is moving.
    const std::vector<Case> cases{
        {"not in the overflow, on the bar", never, {k}, {}, true, {}, true},
        {"not in the overflow, off the bar", never, {}, {k}, false, {k}, false},
        {"overflow, own", overflow, {k}, {}, true, {k}, true},
        {"overflow, on the bar", overflow, {k}, {k}, false, {}, false},
        {"overflow, concealed", overflow, {}, {k}, true, {}, true},
        {"overflow, bar moving", overflow, {}, {}, false, {}, true},
        {"overflow, bar at rest", overflow, {}, {}, true, {}, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(ApplyCount::isWaiting(item, tc.overflow, tc.onBar, tc.concealed, tc.atRest, tc.own), tc.expected);
    }
}

} // namespace
} // namespace trelis
