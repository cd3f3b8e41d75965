/*
 * Checks two planners that turn a bar, a section map and a user's drawn order into a list of
 * single-item moves. `wantedOrder` aims for the complete drawn order with as few moves as
 * possible, while `plan` repairs a bar by moving items that stand on the wrong side of the
 * divider. Many tests replay the moves through `perform` and compare the resulting bar, because a
 * later move may anchor on an item that an earlier one has just placed. In the planner calls, the
 * two sets after the divider hold pinned items and items to be left alone.
 */
#include "core/model/MovePlan.h"

#include "core/model/Roster.h"

#include "support/ItemIDs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace trelis {
namespace {

using test::ids;

using MovePlan::Placement;
using MovePlan::Skip;

ItemID id(const std::string& text) { return ItemID{text}; }

// Expected moves name both neighbours of the landing spot, although `perform` looks at `before`
// just when `after` is absent.
Move move(const char* item, std::optional<const char*> after, std::optional<const char*> before) {
    return Move{id(item), after ? std::optional<ItemID>(id(*after)) : std::nullopt,
                before ? std::optional<ItemID>(id(*before)) : std::nullopt};
}

// Drags as the engine does: the item goes right of `after`, else left of `before`.
std::vector<ItemID> perform(std::vector<ItemID> bar, const std::vector<Move>& moves) {
    // Moves apply in list order, each to the result of the one before. An `after` anchor has to be
    // on the bar at that moment, since the lookup steps one past it. With neither anchor the item
    // goes to the end.
    for (const auto& m : moves) {
        // The item leaves the bar before the anchor is looked up, so the insert position is
        // already right for the shortened bar: moving a after b in V a b c gives V b c, then V b a
        // c.
        std::erase(bar, m.item);
        auto at = bar.end();
        if (m.after) {
            at = std::find(bar.begin(), bar.end(), *m.after) + 1;
        } else if (m.before) {
            at = std::find(bar.begin(), bar.end(), *m.before);
        }
        bar.insert(at, m.item);
    }
    return bar;
}

// The divider V; h* hidden, a* always hidden, the rest visible.
const std::optional<ItemID> divider = id("V");
const std::map<ItemID, Section> assignments{
    {id("h1"), Section::hidden}, {id("h2"), Section::hidden}, {id("h3"), Section::hidden},
    {id("a1"), Section::alwaysHidden}, {id("a2"), Section::alwaysHidden},
};

// The drawn list may cover part of a section: v3 is not drawn and simply stays behind v1 and v2.
// Entirely empty input, without even a divider, must give a default plan too.
TEST(MovePlanTest, BarAlreadyInWantedOrderNeedsNoMoves) {
    OrderEdits edits;
    edits.order[Section::visible] = ids({"v1", "v2"});
    const auto bar = ids({"a1", "h1", "h2", "V", "v1", "v2", "v3"});
    const auto plan = MovePlan::wantedOrder(bar, edits, assignments, divider, {}, {});
    EXPECT_TRUE(plan.moves.empty());
    EXPECT_TRUE(plan.skipped.empty());
    EXPECT_TRUE(plan.placements.empty());
    EXPECT_EQ(MovePlan::wantedOrder({}, {}, {}, std::nullopt, {}, {}), MovePlan::Plan{});
}

// V a b c can become V b a c with one move of either a or b, so the move count alone cannot
// decide. `dropped` breaks the tie: with a dropped, V b c stand still and a goes between b and c;
// with b dropped, V a c stand still and b goes between V and a.
TEST(MovePlanTest, MovesTheItemTheUserDraggedRatherThanItsNeighbour) {
    OrderEdits edits;
    edits.order[Section::visible] = ids({"b", "a", "c"});
    const auto bar = ids({"V", "a", "b", "c"});

    edits.dropped = {id("a")};
    auto plan = MovePlan::wantedOrder(bar, edits, assignments, divider, {}, {});
    EXPECT_EQ(plan.moves, std::vector<Move>{move("a", "b", "c")});

    edits.dropped = {id("b")};
    plan = MovePlan::wantedOrder(bar, edits, assignments, divider, {}, {});
    EXPECT_EQ(plan.moves, std::vector<Move>{move("b", "V", "a")});
}

// Skips follow the edited list, entry by entry, so p, drawn twice, is reported twice. The fifth
// argument yields `pinned` and the sixth `ownItem`; the divider counts as `ownItem` without being
// in either set. v1 can move and is therefore not reported.
TEST(MovePlanTest, ReportsEditedItemsThatCannotMove) {
    OrderEdits edits;
    edits.order[Section::visible] = ids({"p", "q", "V", "gone", "v1", "p"});
    const auto bar = ids({"V", "v1", "p", "q"});
    const auto plan = MovePlan::wantedOrder(bar, edits, assignments, divider, {id("p")}, {id("q")});
    const std::vector<std::pair<ItemID, Skip>> skipped{
        {id("p"), Skip::pinned}, {id("q"), Skip::ownItem},     {id("V"), Skip::ownItem},
        {id("gone"), Skip::notOnScreen}, {id("p"), Skip::pinned},
    };
    EXPECT_EQ(plan.skipped, skipped);
    for (const auto& m : plan.moves) {
        EXPECT_NE(m.item, id("p"));
        EXPECT_NE(m.item, id("q"));
        EXPECT_NE(m.item, id("V"));
    }
}

// A pinned item on the wrong side must be neither moved nor named as an anchor, so the order of
// the others cannot come to depend on where it stands.
TEST(MovePlanTest, PinnedHiddenItemRightOfTheDividerTakesNoPart) {
    OrderEdits edits;
    edits.order[Section::visible] = ids({"v2", "v1"});
    const auto bar = ids({"h1", "V", "v1", "h2", "v2"});
    const auto plan = MovePlan::wantedOrder(bar, edits, assignments, divider, {id("h2")}, {});
    for (const auto& m : plan.moves) {
        EXPECT_NE(m.item, id("h2"));
        EXPECT_NE(m.after, std::optional<ItemID>(id("h2")));
        EXPECT_NE(m.before, std::optional<ItemID>(id("h2")));
    }
    auto after = perform(bar, plan.moves);
    // h2 is taken out before comparing because v1 and v2 are reordered around it and its place
    // between them is not part of what is promised.
    std::erase(after, id("h2"));
    EXPECT_EQ(after, ids({"h1", "V", "v2", "v1"}));
}

// Pinned items drop out of the drawn order before it is compared with the bar. Of c1 v1 c2 v2 just
// v1 v2 is left, which the bar already shows, so nothing moves and c1 c2 keep the end.
TEST(MovePlanTest, TrailingPinnedRunStaysLast) {
    OrderEdits edits;
    edits.order[Section::visible] = ids({"c1", "v1", "c2", "v2"});
    const auto bar = ids({"V", "v1", "v2", "c1", "c2"});
    const std::set<ItemID> pinned{id("c1"), id("c2")};
    const auto plan = MovePlan::wantedOrder(bar, edits, assignments, divider, pinned, {});
    EXPECT_EQ(perform(bar, plan.moves), ids({"V", "v1", "v2", "c1", "c2"}));
    EXPECT_TRUE(plan.moves.empty());
}

// With nothing drawn, the target is always-hidden items, then hidden ones, the divider and the
// visible ones, each group in its present bar order. That is why h1 stays ahead of h2 and v1 ahead
// of v2.
TEST(MovePlanTest, BringsSectionsToTheirSideOfTheDivider) {
    const auto bar = ids({"v1", "h1", "V", "a1", "v2", "h2"});
    const auto plan = MovePlan::wantedOrder(bar, {}, assignments, divider, {}, {});
    EXPECT_EQ(perform(bar, plan.moves), ids({"a1", "h1", "h2", "V", "v1", "v2"}));
}

// The longest strictly increasing run of `keys` that keeps the divider, which never moves.
std::size_t longestRunThroughDivider(const std::vector<std::size_t>& keys, const std::vector<ItemID>& bar,
                                     const ItemID& divider) {
    const std::size_t count = keys.size();
    // `ending[i]` is the length of the longest increasing run that ends at i and `starting[i]` of
    // the one that begins there. Both start at 1, for the item by itself.
    std::vector<std::size_t> ending(count, 1);
    std::vector<std::size_t> starting(count, 1);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (keys[j] < keys[i]) {
                ending[i] = std::max(ending[i], ending[j] + 1);
            }
        }
    }
    // Goes from right to left so that `starting[j]` is final for every j > i before i reads it.
    for (std::size_t i = count; i-- > 0;) {
        for (std::size_t j = i + 1; j < count; ++j) {
            if (keys[i] < keys[j]) {
                starting[i] = std::max(starting[i], starting[j] + 1);
            }
        }
    }
    // `keys` and `bar` run in parallel and the divider must be on the bar, as its position indexes
    // both tables. It is counted in both runs, hence the minus one. For keys 4 1 3 0 5 2 with the
    // divider at key 3, the runs 1 3 and 3 5 give 2 + 2 - 1 = 3, leaving three items to drag.
    const auto at = static_cast<std::size_t>(std::find(bar.begin(), bar.end(), divider) - bar.begin());
    return ending[at] + starting[at] - 1;
}

// Every random bar ends in the wanted order, with exactly as many drags as items outside the
// longest increasing run that keeps the divider; the last rounds are long bars.
TEST(MovePlanTest, RandomBarsReachTheWantedOrderWithFewestDrags) {
    // The fixed seed makes a failing round repeatable with the same standard library;
    // `std::shuffle` may use the generator differently in another one.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        // The first 180 rounds have 1 to 14 items besides the divider, the last 20 have 100 to
        // 399.
        const int count = round < 180 ? 1 + static_cast<int>(random() % 14) : 100 + static_cast<int>(random() % 300);
        std::vector<ItemID> bar{id("V")};
        std::map<ItemID, Section> sections;
        for (int index = 0; index < count; ++index) {
            const ItemID item = id("i" + std::to_string(index));
            bar.push_back(item);
            const auto pick = random() % 3;
            if (pick > 0) {
                sections[item] = pick == 1 ? Section::hidden : Section::alwaysHidden;
            }
        }
        std::shuffle(bar.begin(), bar.end(), random);
        OrderEdits edits;
        // About half of the items are drawn, and the divider is kept out of the lists. The undrawn
        // half tests how the planner fills up a partly drawn section.
        for (const auto& item : bar) {
            if (!(item == id("V")) && random() % 2 == 0) {
                edits.order[Roster::section(item, sections)].push_back(item);
            }
        }
        for (auto& [section, list] : edits.order) {
            std::shuffle(list.begin(), list.end(), random);
        }

        // The target is worked out here without the planner: drawn items first in drawn order,
        // then the section's undrawn ones in bar order. With i2 i0 drawn and i0 i1 i2 on the bar,
        // the section becomes i2 i0 i1.
        std::vector<ItemID> wanted;
        const auto sectionList = [&](Section section) {
            // Indexing adds an empty list for a section with nothing drawn, so the planner later
            // receives entries for all three sections.
            std::vector<ItemID> list = edits.order[section];
            for (const auto& item : bar) {
                if (!(item == id("V")) && Roster::section(item, sections) == section &&
                    std::find(list.begin(), list.end(), item) == list.end()) {
                    list.push_back(item);
                }
            }
            return list;
        };
        for (const Section section : {Section::alwaysHidden, Section::hidden}) {
            const auto list = sectionList(section);
            wanted.insert(wanted.end(), list.begin(), list.end());
        }
        wanted.push_back(id("V"));
        const auto visibleList = sectionList(Section::visible);
        wanted.insert(wanted.end(), visibleList.begin(), visibleList.end());

        const auto plan = MovePlan::wantedOrder(bar, edits, sections, id("V"), {}, {});
        ASSERT_EQ(perform(bar, plan.moves), wanted) << "round " << round;

        // Each key is the target position of the item at that bar position. `wanted` holds the
        // same items as `bar`, so keys are distinct, and items whose keys increase are already in
        // the right relative order and can stay put.
        std::vector<std::size_t> keys;
        for (const auto& item : bar) {
            keys.push_back(static_cast<std::size_t>(std::find(wanted.begin(), wanted.end(), item) - wanted.begin()));
        }
        EXPECT_EQ(plan.moves.size(), bar.size() - longestRunThroughDivider(keys, bar, id("V"))) << "round " << round;
    }
}

// The result follows bar order and judges items by their side of the divider: v1 is visible but
// left of it, h2 and a1 are hidden but right of it. Items in either exclusion set are left out.
// With no divider, or one that is not on the bar, there is no side to judge by and nothing is
// misplaced.
TEST(MovePlanTest, MisplacedItems) {
    const auto bar = ids({"v1", "h1", "V", "h2", "v2", "a1"});
    EXPECT_EQ(MovePlan::misplacedItems(bar, assignments, divider, {}, {}), ids({"v1", "h2", "a1"}));
    EXPECT_EQ(MovePlan::misplacedItems(bar, assignments, divider, {id("v1")}, {id("a1")}), ids({"h2"}));
    EXPECT_TRUE(MovePlan::misplacedItems(bar, assignments, std::nullopt, {}, {}).empty());
    EXPECT_TRUE(MovePlan::misplacedItems(bar, assignments, id("gone"), {}, {}).empty());
    EXPECT_TRUE(MovePlan::misplacedItems({}, assignments, divider, {}, {}).empty());
}

TEST(MovePlanTest, RepairWithoutDividerIsEmpty) {
    const auto bar = ids({"v1", "h1"});
    EXPECT_TRUE(MovePlan::plan(bar, assignments, std::nullopt, {}, {}, {}).moves.empty());
    EXPECT_TRUE(MovePlan::plan(bar, assignments, id("gone"), {}, {}, {}).placements.empty());
}

TEST(MovePlanTest, RepairPlacesItemsDrawnBeforeTheSameAnchorInDrawingOrder) {
    OrderEdits edits;
    edits.order[Section::hidden] = ids({"h1", "h2", "w9", "h3"});
    const auto bar = ids({"h1", "w9", "h3", "V", "h2", "v1"});
    // w9 is visible (and misplaced), so it cannot anchor h2: h2 goes before h3, w9 to the divider.
    const auto plan = MovePlan::plan(bar, assignments, divider, {}, {}, edits);
    EXPECT_EQ(plan.placements.at(id("h2")), Placement::drawn);
    EXPECT_EQ(plan.placements.at(id("w9")), Placement::chevronEdge);
    EXPECT_EQ(perform(bar, plan.moves), ids({"h1", "h2", "h3", "V", "w9", "v1"}));

    // x1 and x2 both belong before h2, but the bar shows them as x2 x1. The drawn order has to
    // win: x1 moves first, and x2 then names the freshly placed x1 as its left neighbour, so
    // swapping the two moves would break the second.
    OrderEdits two;
    two.order[Section::hidden] = ids({"h1", "x1", "x2", "h2"});
    const std::map<ItemID, Section> hiddenXs{
        {id("h1"), Section::hidden}, {id("h2"), Section::hidden}, {id("x1"), Section::hidden}, {id("x2"), Section::hidden}};
    const auto bar2 = ids({"h1", "h2", "V", "x2", "x1", "v1"});
    const auto repair = MovePlan::plan(bar2, hiddenXs, divider, {}, {}, two);
    EXPECT_EQ(repair.moves, (std::vector<Move>{move("x1", "h1", "h2"), move("x2", "x1", "h2")}));
    EXPECT_EQ(perform(bar2, repair.moves), ids({"h1", "x1", "x2", "h2", "V", "v1"}));
    EXPECT_TRUE(repair.skipped.empty());
}

// Here the drawing offers no well-placed item after x or y, so the anchor is the one before them,
// v1. y names x as its left neighbour, which holds because x has already landed when y moves.
TEST(MovePlanTest, RepairAnchorsAfterAnEarlierDrawnItem) {
    OrderEdits edits;
    edits.order[Section::visible] = ids({"v1", "x", "y"});
    const auto bar = ids({"x", "y", "h1", "V", "v1", "v2"});
    const auto plan = MovePlan::plan(bar, assignments, divider, {}, {}, edits);
    // Neither x nor y can anchor the other (both misplaced), so both come after v1.
    EXPECT_EQ(plan.moves, (std::vector<Move>{move("x", "v1", "v2"), move("y", "x", "v2")}));
    EXPECT_EQ(perform(bar, plan.moves), ids({"h1", "V", "v1", "x", "y", "v2"}));
}

// `drawnUnavailable` marks an item that is drawn in its own section but finds no usable anchor
// there, whereas `chevronEdge` marks one that is not drawn there. Both end up next to the divider.
TEST(MovePlanTest, RepairFallsBackToTheDividerEdge) {
    OrderEdits edits;
    edits.order[Section::hidden] = ids({"gone", "h2", "h3"});
    const auto bar = ids({"h1", "V", "h2", "h3", "v1", "v2"});
    // Every drawn neighbour is off the bar or misplaced itself.
    const auto plan = MovePlan::plan(bar, assignments, divider, {id("v1")}, {}, edits);
    EXPECT_EQ(plan.placements.at(id("h2")), Placement::drawnUnavailable);
    EXPECT_EQ(plan.placements.at(id("h3")), Placement::drawnUnavailable);
    EXPECT_EQ(perform(bar, plan.moves), ids({"h1", "h2", "h3", "V", "v1", "v2"}));

    // Undrawn items go to the divider's edge in their bar order; visible ones land right of it.
    const auto undrawn = MovePlan::plan(ids({"v2", "v1", "h1", "V", "h3", "h2"}), assignments, divider, {}, {}, {});
    EXPECT_EQ(perform(ids({"v2", "v1", "h1", "V", "h3", "h2"}), undrawn.moves),
              ids({"h1", "h3", "h2", "V", "v2", "v1"}));
    for (const auto& [item, placement] : undrawn.placements) {
        EXPECT_EQ(placement, Placement::chevronEdge) << item.rawValue();
    }
}

// v1, v2 and h2 are all on the wrong side, but v1 is pinned and h2 is to be left alone, so v2 is
// the one move.
TEST(MovePlanTest, RepairLeavesFixedAndLeftAloneItemsWhereTheyAre) {
    const auto bar = ids({"v1", "v2", "h1", "V", "h2"});
    const auto plan = MovePlan::plan(bar, assignments, divider, {id("v1")}, {id("h2")}, {});
    EXPECT_EQ(plan.moves.size(), 1u);
    EXPECT_EQ(plan.moves.front().item, id("v2"));
    // Nothing misplaced apart from the items left alone: an empty plan.
    EXPECT_EQ(MovePlan::plan(bar, assignments, divider, {id("v1"), id("v2")}, {id("h2")}, {}), MovePlan::Plan{});
}

// Random repairs never leave an item on the wrong side.
TEST(MovePlanTest, RandomRepairsLeaveNothingMisplaced) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        const int count = 1 + static_cast<int>(random() % 12);
        std::vector<ItemID> bar{id("V")};
        std::map<ItemID, Section> sections;
        for (int index = 0; index < count; ++index) {
            const ItemID item = id("i" + std::to_string(index));
            bar.push_back(item);
            if (const auto pick = random() % 3; pick > 0) {
                sections[item] = pick == 1 ? Section::hidden : Section::alwaysHidden;
            }
        }
        std::shuffle(bar.begin(), bar.end(), random);
        OrderEdits edits;
        // Unlike in the fewest-drags test, the divider is not filtered out and may turn up in a
        // drawn list, which the repair has to cope with.
        for (const auto& item : bar) {
            if (random() % 2 == 0) {
                edits.order[Roster::section(item, sections)].push_back(item);
            }
        }
        for (auto& [section, list] : edits.order) {
            std::shuffle(list.begin(), list.end(), random);
            // About a third of the lists end with an item that is not on the bar, so the search
            // for an anchor must pass over it.
            if (random() % 3 == 0) {
                list.push_back(id("gone"));
            }
        }
        const auto plan = MovePlan::plan(bar, sections, id("V"), {}, {}, edits);
        const auto after = perform(bar, plan.moves);
        // Checks sides alone, not the drawn order, and expects one recorded placement for each
        // move.
        EXPECT_TRUE(MovePlan::misplacedItems(after, sections, id("V"), {}, {}).empty()) << "round " << round;
        EXPECT_EQ(plan.placements.size(), plan.moves.size());
    }
}

} // namespace
} // namespace trelis
