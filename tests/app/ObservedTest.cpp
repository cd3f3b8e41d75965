// The hub's observed properties: an observer that remembers the last value it saw (to act on a
// change from one value to another) keeps it from one announcement to the next.

#include "Trelis/Observed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace trelis {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(Observed, AnObserverKeepsWhatItRemembersFromOneChangeToTheNext) {
    Observed<int> tab;
    std::vector<std::pair<int, int>> changes;
    tab.observe([&, was = tab.get()]() mutable {
        changes.emplace_back(was, tab.get());
        was = tab.get();
    });
    tab.set(1);
    tab.set(1);  // no change, not announced
    tab.set(2);
    tab.modify([](int& value) { value = 3; });
    EXPECT_THAT(changes, ElementsAre(Pair(0, 1), Pair(1, 2), Pair(2, 3)));
}

TEST(Observed, AnObserverAddedOrRemovedWhileBeingToldTakesEffectFromTheNextChange) {
    Observed<int> value;
    int told = 0, added = 0;
    std::uint64_t self = 0;
    self = value.observe([&] {
        ++told;
        value.removeObserver(self);
        value.observe([&] { ++added; });
    });
    value.set(1);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(added, 0);
    value.set(2);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(added, 1);
}

} // namespace
} // namespace trelis
