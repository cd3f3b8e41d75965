/*
 * Checks the rules by which ConvergePlan::make decides what to conceal, working on plain sets of
 * ids and bundles with no desktop and no passing time. A test puts assignments into the shared
 * model, calls plan with the walked items and whichever other inputs matter, and reads the
 * resulting sets. Applications are concealed by bundle and system items one by one, so the plan
 * reports them separately. The last test covers AgentBarEngine::barOrder, which puts a snapshot's
 * items into section order.
 */
#include "TrelisEngine/ConvergePlan.h"

#include "TrelisEngine/AgentBarEngine.h"
#include "core/model/Roster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trelis {
namespace {

using ::testing::Contains;
using ::testing::Not;

ItemID status(const std::string& bundle, const std::string& title) { return ItemID::status(bundle, title); }

class ConvergePlanTest : public ::testing::Test {
protected:
    // Reads the fixture's model at the time of the call, so assignments have to be made first. By
    // default three applications run, nothing is remembered, revealed or shown, and both flags are
    // off. The arguments are positional, so a test that sets a late one spells out those before
    // it.
    ConvergePlan plan(const std::set<ItemID>& observed, const std::set<ItemID>& remembered = {},
                      std::set<std::string> running = {"com.a", "com.b", "com.c"}, std::set<Section> revealed = {},
                      std::set<ItemID> shown = {}, bool steady = false, bool lifted = false) {
        return ConvergePlan::make(model, observed, remembered, running, revealed, shown, steady, lifted,
                                  AgentBarEngine::identityExemptBundles());
    }
    void assign(const ItemID& id, Section section) { Roster::assign(id, section, model.assignments); }

    SectionModel model;
    // Two items of one bundle, for the cases where an application is only partly hidden or has
    // changed its item.
    ItemID a1 = status("com.a", "one");
    ItemID a2 = status("com.a", "two");
    ItemID b = status("com.b", "b");
    ItemID c = status("com.c", "c");
    ItemID clock = status("com.apple.MenuBarAgent", "com.apple.menuextra.clock");
    // Its bundle is in none of the running sets below, yet a remembered id of this kind must not
    // be taken for one of an application that quit.
    ItemID helper = status("app.vesk9.Trelis.items.hidden", "Trelis.Separator.x");
};

TEST_F(ConvergePlanTest, HiddenApplicationIsConcealedAndTheRestAllowed) {
    assign(ItemID::bundle("com.b"), Section::hidden);
    auto p = plan({a1, b, c});
    EXPECT_EQ(p.concealable, (std::set<std::string>{"com.b"}));
    // The assignment names the bundle; the concealed set holds the walked item that belongs to it.
    EXPECT_EQ(p.concealed, (std::set<ItemID>{b}));
    EXPECT_EQ(p.allowedBundles, (std::set<std::string>{"com.a", "com.c"}));
    EXPECT_FALSE(p.dropAssertion);
    EXPECT_EQ(p.allowedSystem.size(), 9u);
}

TEST_F(ConvergePlanTest, NothingToConcealDropsUnlessExtrasAreSteady) {
    auto dropped = plan({a1, b});
    EXPECT_TRUE(dropped.dropAssertion);
    EXPECT_TRUE(dropped.allowedBundles.empty());
    // With the steady flag the assertion is kept although nothing is concealed, so the allowed
    // list must be filled. It includes com.z, which runs but has no walked item.
    auto steady = plan({a1, b}, {}, {"com.a", "com.b", "com.z"}, {}, {}, true);
    EXPECT_FALSE(steady.dropAssertion);
    EXPECT_EQ(steady.allowedBundles, (std::set<std::string>{"com.a", "com.b", "com.z"}));
    EXPECT_TRUE(steady.concealed.empty());
}

// The allowed list is every walked and every running bundle that is not concealed, once each:
// walked bundles that are not running fall between, before and after the running ones.
TEST_F(ConvergePlanTest, AllowedBundlesJoinWalkedAndRunningInOrder) {
    assign(ItemID::bundle("com.m"), Section::hidden);
    assign(ItemID::bundle("com.q"), Section::alwaysHidden);
    std::set<ItemID> observed;
    // The set's size goes into the title, so the two com.d entries become "item 1" and "item 2",
    // two distinct items of one bundle.
    for (const std::string bundle : {"com.a", "com.d", "com.d", "com.m", "com.p", "com.q", "com.z", "com.zz"})
        observed.insert(status(bundle, "item " + std::to_string(observed.size())));
    observed.insert(clock);
    auto p = plan(observed, {}, {"com.b", "com.d", "com.m", "com.n", "com.q", "com.y"});
    EXPECT_EQ(p.concealable, (std::set<std::string>{"com.m", "com.q"}));
    // com.d is both walked and running and appears once. com.b, com.n and com.y are only running,
    // the other five are only walked, and the concealed com.m and com.q are left out.
    EXPECT_EQ(p.allowedBundles, (std::set<std::string>{"com.a", "com.apple.MenuBarAgent", "com.b", "com.d", "com.n",
                                                       "com.p", "com.y", "com.z", "com.zz"}));
}

TEST_F(ConvergePlanTest, LiftedPlanDropsButStillComputesTheRest) {
    assign(ItemID::bundle("com.b"), Section::hidden);
    auto p = plan({a1, b}, {}, {"com.a", "com.b"}, {}, {}, false, true);
    EXPECT_TRUE(p.dropAssertion);
    EXPECT_TRUE(p.allowedBundles.empty());
    EXPECT_TRUE(p.concealed.empty());
    // Lifting empties the allowed and concealed sets but still tells which bundles the model would
    // hide.
    EXPECT_EQ(p.concealable, (std::set<std::string>{"com.b"}));
}

TEST_F(ConvergePlanTest, OneShownItemKeepsItsWholeApplication) {
    assign(a2, Section::hidden);  // the other item of com.a stays visible
    assign(ItemID::bundle("com.b"), Section::hidden);
    auto p = plan({a1, a2, b});
    // An application is concealed as a whole, so hiding "two" alone would take "one" with it; the
    // visible item wins.
    EXPECT_THAT(p.concealable, Not(Contains("com.a")));
    // Here b is passed as shown, which outweighs the hidden assignment of its bundle.
    auto revealedOne = plan({a1, b}, {}, {"com.a", "com.b"}, {}, {b});
    EXPECT_TRUE(revealedOne.concealable.empty());
}

TEST_F(ConvergePlanTest, HiddenClockIsConcealedUnlessShownByARule) {
    assign(clock, Section::hidden);
    auto p = plan({a1, clock});
    // The clock is hidden as a system item: it leaves the allowed system set and does not depend
    // on its bundle being concealable.
    EXPECT_EQ(p.hiddenSystem, (std::set<SystemItem>{SystemItem::clock}));
    EXPECT_THAT(p.allowedSystem, Not(Contains(SystemItem::clock)));
    EXPECT_EQ(p.concealed, (std::set<ItemID>{clock}));
    auto shown = plan({a1, clock}, {}, {"com.a"}, {}, {clock});
    EXPECT_TRUE(shown.hiddenSystem.empty());
}

TEST_F(ConvergePlanTest, StaleRememberedIdsAreForgottenOthersCarried) {
    assign(ItemID::bundle("com.b"), Section::hidden);
    assign(ItemID::bundle("com.c"), Section::hidden);
    ItemID oldA = status("com.a", "old");
    ItemID gone = status("com.gone", "x");
    // Only a1 is walked. oldA is stale because com.a now shows a different item, and gone because
    // its bundle no longer runs.
    auto p = plan({a1}, {oldA, gone, c, helper}, {"com.a", "com.c"});
    EXPECT_EQ(p.stale.at(oldA), ItemIdentityResolver::StaleReason::staleAlias);
    EXPECT_EQ(p.stale.at(gone), ItemIdentityResolver::StaleReason::quitApp);
    EXPECT_FALSE(p.stale.contains(c)) << "running but showing nothing: carried";
    EXPECT_FALSE(p.stale.contains(helper));
    // A carried id counts as concealed even though this walk did not see it.
    EXPECT_THAT(p.concealed, Contains(c));
}

TEST_F(ConvergePlanTest, RememberedIdOfARevealedSectionIsSetAside) {
    assign(ItemID::bundle("com.c"), Section::hidden);
    auto p = plan({a1}, {c, helper}, {"com.a", "com.c"}, {Section::hidden});
    // The section is revealed, so c can't be counted as concealed, but it is kept apart rather
    // than reported that way.
    EXPECT_EQ(p.setAside, (std::set<ItemID>{c}));
    EXPECT_THAT(p.concealed, Not(Contains(c)));
}

TEST_F(ConvergePlanTest, NoRunningApplicationsMeansAssignmentsAddNothing) {
    assign(ItemID::bundle("com.z"), Section::hidden);
    // An empty running set gives no sign that com.z is there, so its assignment is ignored. Once
    // com.z runs, it is concealable even with no item walked.
    auto p = plan({a1}, {}, {});
    EXPECT_TRUE(p.concealable.empty());
    auto running = plan({a1}, {}, {"com.a", "com.z"});
    EXPECT_EQ(running.concealable, (std::set<std::string>{"com.z"}));
}

TEST(BarOrder, SectionsThenModelOrderThenPosition) {
    SectionModel model;
    auto id = [](const std::string& b, const std::string& t) { return ItemID::status(b, t); };
    Roster::assign(ItemID::bundle("com.h"), Section::hidden, model.assignments);
    Roster::assign(ItemID::bundle("com.ah"), Section::alwaysHidden, model.assignments);
    Roster::assign(ItemID::bundle("com.h2"), Section::hidden, model.assignments);
    // Only com.h2 has a place in the model's order, so it comes before com.h although it stands
    // further right, at 500 against 50.
    model.order[Section::hidden] = {ItemID::bundle("com.h2")};
    EngineSnapshot snapshot;
    snapshot.items = {
        {id("com.v", "late"), Rect::make(300, 0, 20, 24), std::nullopt, false, 1},
        {id("com.v", "early"), Rect::make(100, 0, 20, 24), std::nullopt, false, 1},
        {id("com.h", "h"), Rect::make(50, 0, 20, 24), std::nullopt, false, 2},
        {id("com.h2", "h2"), Rect::make(500, 0, 20, 24), std::nullopt, false, 3},
        {ItemID{"module:m"}, Rect::make(10, 0, 20, 24), std::nullopt, false, 4},
    };
    // Concealed ids carry no frame. Within its section, "unseen" therefore follows com.h's item
    // that has a position.
    snapshot.concealed = {id("com.ah", "ah"), id("com.h", "unseen")};
    auto order = AgentBarEngine::barOrder(snapshot, model);
    std::vector<std::string> raw;
    for (const auto& item : order) raw.push_back(item.rawValue());
    // Always hidden comes first, then hidden, then visible, where 100 precedes 300. The module
    // item is left out although it stands leftmost, at 10.
    EXPECT_THAT(raw, ::testing::ElementsAre("status:com.ah::ah", "status:com.h2::h2", "status:com.h::h",
                                            "status:com.h::unseen", "status:com.v::early", "status:com.v::late"));
}

} // namespace
} // namespace trelis
