/*
 * Checks the rules that decide, from a host's bundle ID and an item's id string, whether the item
 * may be concealed, managed or has to be reported as unlisted. Hosts found at run time are passed
 * to many of these functions as a LearnedHosts set, so the same id can get another answer once its
 * host is in the set. The fixture supplies the own bundle ID and an empty set, and the table of
 * item cases builds on it.
 */
#include "core/model/MenuBarPolicy.h"
#include "core/model/TrelisBundle.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelis {
namespace {

using namespace MenuBarPolicy;

class MenuBarPolicyTest : public testing::Test {
protected:
    static constexpr std::string_view own = "app.vesk9.Trelis";
    // With no learned hosts, only the built-in host rules apply.
    const LearnedHosts none;
};

TEST_F(MenuBarPolicyTest, HostPredicates) {
    EXPECT_TRUE(isSystemAgentHost("com.apple.controlcenter", none));
    // The system UI server is a system host but not an agent host. The difference matters because
    // the rule for unlisted items applies to agent hosts alone.
    EXPECT_FALSE(isSystemAgentHost("com.apple.systemuiserver", none));
    EXPECT_FALSE(isSystemAgentHost(std::nullopt, none));
    EXPECT_TRUE(isSystemHost("com.apple.systemuiserver", none));
    EXPECT_FALSE(isSystemHost("com.example", none));
    EXPECT_TRUE(isSystemUIServer("com.apple.systemuiserver"));
    EXPECT_TRUE(isAppleAppBundle("com.apple.systemuiserver"));
    EXPECT_TRUE(isAppleAppBundle("com.apple.Safari"));
    // The com.apple prefix is not enough: the menu bar agent is excluded, while the system UI
    // server counts as an app bundle.
    EXPECT_FALSE(isAppleAppBundle("com.apple.MenuBarAgent"));
    EXPECT_FALSE(isAppleAppBundle(std::nullopt));
    EXPECT_TRUE(isCoreServicesPath("/System/Library/CoreServices/Finder.app"));
    // The path must lie below the folder; the folder itself does not count.
    EXPECT_FALSE(isCoreServicesPath("/System/Library/CoreServices"));
}

// The three flags are independent columns: an item can be manageable without being concealable, as
// the own chevron is.
struct ItemCase {
    std::string id;
    bool concealable;
    bool manageable;
    bool unlisted;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const ItemCase& c, std::ostream* out) { *out << '"' << c.id << '"'; }

class MenuBarPolicyItems : public MenuBarPolicyTest, public testing::WithParamInterface<ItemCase> {};

TEST_P(MenuBarPolicyItems, ConcealableManageableUnlisted) {
    const auto& c = GetParam();
    EXPECT_EQ(isConcealable(c.id, own, none), c.concealable) << c.id;
    EXPECT_EQ(isManageable(c.id, none), c.manageable) << c.id;
    EXPECT_EQ(isUnlistedAgentItem(c.id, none), c.unlisted) << c.id;
}

// Under Control Center a known title such as com.apple.menuextra.clock is allowed, while "Unknown"
// is refused and unlisted. Of the own items only the separator can be concealed. A status id
// without a "::" part passes no check. The name function is needed because GoogleTest wants unique
// parameter names without the colons and dots found in ids.
INSTANTIATE_TEST_SUITE_P(
    Table, MenuBarPolicyItems,
    testing::Values(
        ItemCase{"status:com.example::Item", true, true, false},
        ItemCase{"bundle:com.example", true, true, false},
        ItemCase{"status:com.apple.controlcenter::com.apple.menuextra.clock", true, true, false},
        ItemCase{"status:com.apple.controlcenter::Unknown", false, false, true},
        ItemCase{"status:com.apple.systemuiserver::Anything", false, true, false},
        ItemCase{"status:com.example", false, false, false},
        ItemCase{"module:clock", false, false, false},
        ItemCase{"status:app.vesk9.Trelis::Trelis.StatusItem", false, true, false},
        ItemCase{"status:app.vesk9.Trelis::Trelis.Separator.X", true, true, false},
        ItemCase{"status:app.vesk9.Trelis::Other", false, true, false},
        ItemCase{"bundle:app.vesk9.Trelis", false, true, false}),
    [](const auto& info) { return test::caseName(info.param.id); });

TEST_F(MenuBarPolicyTest, LearnedHostsFollowTheAgentRule) {
    const std::string unknown = "status:com.vendor.agent::Thing";
    const std::string known = "status:com.vendor.agent::com.apple.menuextra.battery";
    EXPECT_TRUE(isConcealable(unknown, own, none));
    EXPECT_FALSE(isSystemHost("com.vendor.agent", none));
    // Learning the host turns "Thing" from concealable into unlisted, while the battery title is
    // recognised under any agent host and stays concealable.
    const LearnedHosts learned{"com.vendor.agent", "com.apple.systemuiserver"};
    EXPECT_TRUE(isSystemHost("com.vendor.agent", learned));
    EXPECT_FALSE(isConcealable(unknown, own, learned));
    EXPECT_FALSE(isManageable(unknown, learned));
    EXPECT_FALSE(isForeignManageable(unknown, learned));
    EXPECT_TRUE(isUnlistedAgentItem(unknown, learned));
    EXPECT_TRUE(isConcealable(known, own, learned));
    // The system UI server keeps its own rule even when learned.
    EXPECT_FALSE(isSystemAgentHost("com.apple.systemuiserver", learned));
}

TEST_F(MenuBarPolicyTest, OwnChevronAndForeignItems) {
    EXPECT_TRUE(isOwnChevron("status:app.vesk9.Trelis::Trelis.StatusItem", own));
    EXPECT_FALSE(isOwnChevron("status:com.other::Trelis.StatusItem", own));
    EXPECT_FALSE(isOwnChevron("status:app.vesk9.Trelis", own));
    // This check takes no own bundle ID and goes by the title, so com.other passes; isOwnChevron
    // above requires the bundle to match as well.
    EXPECT_TRUE(isOwnNonChevron("status:com.other::Trelis.Timer"));
    EXPECT_FALSE(isOwnNonChevron("status:app.vesk9.Trelis::Trelis.StatusItem"));
    // The helper bundle for hidden items counts as own, so its items are not foreign.
    EXPECT_FALSE(isForeignManageable("status:app.vesk9.Trelis.items.hidden::X", none));
    EXPECT_FALSE(isForeignManageable("bundle:app.vesk9.Trelis", none));
    EXPECT_TRUE(isForeignManageable("status:com.example::X", none));
    EXPECT_FALSE(isForeignManageable("status:com.apple.controlcenter::X", none));
    EXPECT_TRUE(isClockOrControlCenter("status:com.apple.controlcenter::com.apple.menuextra.controlcenter"));
    EXPECT_FALSE(isClockOrControlCenter("status:com.apple.controlcenter::com.apple.menuextra.wifi"));
}

TEST_F(MenuBarPolicyTest, AlwaysAllowedBundles) {
    // The caller's ID joins three fixed ones. The comparison is exact, so the built-in main bundle
    // ID is absent when another ID is passed.
    EXPECT_EQ(alwaysAllowedBundles("app.x"),
              (std::set<std::string>{"app.vesk9.Trelis.items.hidden", "app.vesk9.Trelis.items.alwaysHidden", "app.x",
                                     "com.apple.MenuBarAgent"}));
}

} // namespace
} // namespace trelis
