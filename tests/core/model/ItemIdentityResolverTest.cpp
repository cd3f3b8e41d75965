/*
 * Checks which remembered menu bar identities no longer stand for anything, and which of several
 * identities of one application are surplus. Both functions get all their input as arguments, so
 * the cases need no fixture or set-up. The expected sets are complete, so an identity reported
 * beyond them fails too.
 */
#include "core/model/ItemIdentityResolver.h"

#include "core/model/MenuBarPolicy.h"

#include <gtest/gtest.h>

#include <vector>

namespace trelis {
namespace {

using namespace ItemIdentityResolver;

TEST(ItemIdentityResolver, StaleReasons) {
    const ItemID liveItem = ItemID::status("com.live", "Now");
    const ItemID renamed = ItemID::status("com.live", "Before");
    const ItemID quit = ItemID::status("com.gone", "X");
    const ItemID running = ItemID::status("com.running", "X");
    const ItemID own = ItemID::status("app.vesk9.Trelis", "Trelis.Timer");
    const ItemID helper = ItemID::status("app.vesk9.Trelis.items.hidden", "Trelis.Timer");
    const ItemID agent = ItemID::status("com.apple.MenuBarAgent", "Y");
    const std::set<ItemID> remembered{liveItem, renamed,           quit,          running, own, helper, agent,
                                      ItemID{"module:m"}, ItemID{"status:x"}};
    // Only com.live has a live item, so its other name is a stale alias. com.gone is neither live
    // nor running, so it quit; com.running has no live item either, but it runs and is left alone.
    const auto stale = staleReasons(remembered, {liveItem}, {"com.running"},
                                    MenuBarPolicy::alwaysAllowedBundles("app.vesk9.Trelis"));
    EXPECT_EQ(stale, (std::map<ItemID, StaleReason>{{renamed, StaleReason::staleAlias}, {quit, StaleReason::quitApp}}));
}

TEST(ItemIdentityResolver, DuplicateAliasesKeepOnePerApplication) {
    const ItemID first = ItemID::status("com.a", "1");
    const ItemID second = ItemID::status("com.a", "2");
    const ItemID third = ItemID::status("com.a", "3");
    const std::vector<ItemID> items{third, first, second, ItemID::status("com.single", "x")};

    // The predicate picks the survivor. Without a match first stays, although third leads the
    // list.
    EXPECT_EQ(duplicateAliases(items, {}, [&](const ItemID& id) { return id == second; }), (std::set<ItemID>{first, third}));
    EXPECT_EQ(duplicateAliases(items, {}, [](const ItemID&) { return false; }), (std::set<ItemID>{second, third}));
    // A bundle named in the second argument loses none of its aliases.
    EXPECT_TRUE(duplicateAliases(items, {"com.a"}, [](const ItemID&) { return false; }).empty());
    // The same identity twice is no alias of itself.
    EXPECT_TRUE(duplicateAliases(std::vector<ItemID>{first, first}, {}, nullptr).empty());
    EXPECT_TRUE(duplicateAliases(std::vector<ItemID>{ItemID{"module:a"}, ItemID{"module:b"}}, {}, nullptr).empty());
}

} // namespace
} // namespace trelis
