/*
 * Tests the count of attempts spent on each item and the verdict that sorts items into ready and
 * exhausted. An entry belongs to the section the roster gives the item, so a move to another
 * section starts the count anew.
 */
#include "core/bar/StrayBudget.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

const ItemID item{"status:com.example::one"};
const ItemID other{"status:com.other::one"};
// The roster names the bundle, not the item: item gets its section through its bundle, while other
// has no match.
const std::map<ItemID, Section> hidden{{ItemID{"bundle:com.example"}, Section::hidden}};
const std::map<ItemID, Section> alwaysHidden{{ItemID{"bundle:com.example"}, Section::alwaysHidden}};

TEST(StrayBudget, ExhaustsAfterTheLimitAndAnnouncesOnce) {
    StrayBudget budget(2);
    using V = StrayBudget::Verdict;
    EXPECT_EQ(budget.verdict({item, other}, hidden), (V{{item, other}, {}, {}}));
    budget.spend({item}, hidden);
    EXPECT_EQ(budget.attemptsUsed(item, hidden), 1);
    budget.spend({item}, hidden);
    EXPECT_EQ(budget.verdict({item, other}, hidden), (V{{other}, {item}, {item}}));
    // Asking for a verdict changes the budget: the third list names item only the first time it is
    // found exhausted.
    EXPECT_EQ(budget.verdict({item, other}, hidden), (V{{other}, {item}, {}}));
}

TEST(StrayBudget, AnotherSectionGivesAFreshBudget) {
    StrayBudget budget(2);
    budget.spend({item, item}, hidden);
    EXPECT_EQ(budget.attemptsUsed(item, alwaysHidden), 0);
    // Merely asking for the count under the new roster has already rewritten the stored entry.
    EXPECT_EQ(budget.entries.at(item), (StrayBudget::Entry{Section::alwaysHidden, 0, false}));
    EXPECT_EQ(budget.verdict({item}, alwaysHidden).ready, std::vector<ItemID>{item});
}

TEST(StrayBudget, RetainDropsEntriesOfOtherSections) {
    StrayBudget budget(2);
    budget.spend({item, other}, hidden);  // other reads visible through the roster
    budget.retain(alwaysHidden);
    EXPECT_FALSE(budget.entries.contains(item));
    // The new roster does not list other either, so its section is unchanged and its entry stays.
    EXPECT_TRUE(budget.entries.contains(other));
    EXPECT_EQ(budget.limit, 2);
}

} // namespace
} // namespace trelis
