#include "core/model/Roster.h"

#include "core/model/JSONCoding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace trelis {
namespace {

const ItemID appOne = ItemID::status("com.app", "One");
const ItemID appTwo = ItemID::status("com.app", "Two");
const ItemID otherItem = ItemID::status("com.other", "X");

TEST(Roster, SectionLooksUpRosterKeyThenIdentity) {
    const std::map<ItemID, Section> map{{ItemID::bundle("com.app"), Section::hidden}, {appOne, Section::alwaysHidden},
                                        {ItemID{"module:m"}, Section::hidden}, {otherItem, Section::alwaysHidden}};
    EXPECT_EQ(Roster::section(appOne, map), Section::hidden);  // the key wins over the exact entry
    EXPECT_EQ(Roster::section(appTwo, map), Section::hidden);
    EXPECT_EQ(Roster::section(ItemID::bundle("com.app"), map), Section::hidden);
    EXPECT_EQ(Roster::section(otherItem, map), Section::alwaysHidden);
    EXPECT_EQ(Roster::section(ItemID{"module:m"}, map), Section::hidden);
    EXPECT_EQ(Roster::section(ItemID{"module:n"}, map), Section::visible);
    EXPECT_EQ(Roster::section(appOne, {}), Section::visible);
}

TEST(Roster, OwnItemsOfHelpersReadTheApplicationSideEntry) {
    const ItemID ownTimer = ItemID::status("app.vesk9.Trelis", "Trelis.Timer");
    const std::map<ItemID, Section> map{{ownTimer, Section::hidden}};
    EXPECT_EQ(Roster::section(ownTimer, map), Section::hidden);
    EXPECT_EQ(Roster::section(ItemID::status("app.vesk9.Trelis.items.hidden", "Trelis.Timer"), map), Section::hidden);
    EXPECT_EQ(Roster::section(ItemID::status("app.vesk9.Trelis", "Trelis.Focus"), map), Section::visible);
}

// The hashed form answers every identity as the map walk does: keys in one piece or several
// (helpers' own items), composed or decomposed accents, keys too long to join on the stack.
TEST(Roster, SectionsAgreeWithTheMapWalk) {
    const std::string longBundle = "com.long." + std::string(300, 'q');
    const std::map<ItemID, Section> map{
        {ItemID::bundle("com.app"), Section::hidden},
        {appOne, Section::alwaysHidden},
        {ItemID{"module:m"}, Section::hidden},
        {otherItem, Section::alwaysHidden},
        {ItemID::status("app.vesk9.Trelis", "Trelis.Timer"), Section::hidden},
        {ItemID::bundle("com.caf\u00e9"), Section::alwaysHidden},
        {ItemID::bundle(longBundle), Section::hidden},
        {ItemID::status("app.vesk9.Trelis.items.hidden", "Trelis." + std::string(300, 'w')), Section::alwaysHidden},
    };
    const std::vector<ItemID> asked{
        appOne,
        appTwo,
        ItemID::bundle("com.app"),
        otherItem,
        ItemID{"module:m"},
        ItemID{"module:n"},
        ItemID::status("app.vesk9.Trelis.items.hidden", "Trelis.Timer"),
        ItemID::status("app.vesk9.Trelis", "Trelis.Focus"),
        ItemID::status("com.cafe\u0301", "Cup"),
        ItemID::status(longBundle, "Tall"),
        ItemID::status("app.vesk9.Trelis.items.hidden", "Trelis." + std::string(300, 'w')),
        ItemID::status("app.vesk9.Trelis", "Trelis." + std::string(300, 'w')),
    };
    const Roster::Sections hashed(map);
    for (const ItemID& id : asked) {
        EXPECT_EQ(hashed.of(id), Roster::section(id, map)) << id.rawValue();
    }
    EXPECT_EQ(hashed.of(ItemID::status("com.cafe\u0301", "Cup")), Section::alwaysHidden);
    EXPECT_EQ(hashed.of(ItemID::status("app.vesk9.Trelis.items.hidden", "Trelis.Timer")), Section::hidden);
    EXPECT_EQ(Roster::Sections({}).of(appOne), Section::visible);
}

TEST(Roster, AssignNeverStoresVisible) {
    std::map<ItemID, Section> map;
    Roster::assign(appOne, Section::hidden, map);
    EXPECT_EQ(map, (std::map<ItemID, Section>{{appOne, Section::hidden}}));
    Roster::assign(appOne, Section::visible, map);
    EXPECT_TRUE(map.empty());
}

TEST(Roster, BundleSetsSplitByLetThroughSections) {
    const std::vector<ItemID> items{ItemID::status("com.mixed", "A"), ItemID::status("com.mixed", "B"),
                                    ItemID::status("com.hidden", "A"), ItemID::status("com.visible", "A"),
                                    ItemID{"module:m"}, ItemID{"status:nohost"}};
    const std::map<ItemID, Section> map{{ItemID::status("com.mixed", "B"), Section::hidden},
                                        {ItemID::bundle("com.hidden"), Section::hidden}};
    EXPECT_EQ(Roster::bundleIDs(items, {}, map), (std::set<std::string>{"com.mixed", "com.visible"}));
    EXPECT_EQ(Roster::concealableBundles(items, {}, map), (std::set<std::string>{"com.hidden"}));
    EXPECT_EQ(Roster::bundleIDs(items, {Section::hidden}, map),
              (std::set<std::string>{"com.mixed", "com.hidden", "com.visible"}));
    EXPECT_TRUE(Roster::concealableBundles(items, {Section::hidden}, map).empty());
    // Against the hashed sections, as sorted distinct views, the split is the same.
    const Roster::Sections hashed(map);
    for (const std::set<Section>& letThrough : {std::set<Section>{}, std::set<Section>{Section::hidden}}) {
        const auto views = Roster::bundleViews(items, letThrough, hashed);
        const auto sets = Roster::bundles(items, letThrough, map);
        EXPECT_EQ(std::vector<std::string>(views.shown.begin(), views.shown.end()),
                  std::vector<std::string>(sets.shown.begin(), sets.shown.end()));
        EXPECT_EQ(std::vector<std::string>(views.concealable.begin(), views.concealable.end()),
                  std::vector<std::string>(sets.concealable.begin(), sets.concealable.end()));
    }
}

TEST(RosterRule, FiledSection) {
    EXPECT_EQ(RosterRule::filedSection(ItemID{"status:nohost"}, Section::hidden, {}), std::nullopt);
    EXPECT_EQ(RosterRule::filedSection(otherItem, Section::hidden, {}), Section::hidden);
    EXPECT_EQ(RosterRule::filedSection(otherItem, Section::visible, {}), std::nullopt);
    EXPECT_EQ(RosterRule::filedSection(ItemID::status("com.apple.controlcenter", "Unknown"), Section::hidden, {}), std::nullopt);
    EXPECT_EQ(RosterRule::filedSection(ItemID::status("com.apple.controlcenter", "com.apple.menuextra.wifi"), Section::hidden, {}),
              Section::hidden);
    // A host learned to be a system agent follows the agents' rule.
    const ItemID vendorThing = ItemID::status("com.vendor.agent", "Thing");
    EXPECT_EQ(RosterRule::filedSection(vendorThing, Section::hidden, {}), Section::hidden);
    EXPECT_EQ(RosterRule::filedSection(vendorThing, Section::hidden, {"com.vendor.agent"}), std::nullopt);
}

TEST(Roster, JSONRoundTripsAndFailsWhole) {
    const Roster roster{{{appOne, Section::hidden}, {otherItem, Section::alwaysHidden}}};
    const Json json = roster.toJSON();
    EXPECT_EQ(json, Json::parse(R"({"members":["status:com.app::One","hidden","status:com.other::X","alwaysHidden"]})"));
    EXPECT_EQ(Roster::fromJSON(Json::parse(json.dump())), roster);
    for (const char* bad : {R"({})", R"({"members":null})", R"({"members":["a"]})", R"({"members":["a","shown"]})",
                            R"({"members":[1,"hidden"]})", R"([])"}) {
        EXPECT_EQ(Roster::fromJSON(Json::parse(bad)), std::nullopt) << bad;
    }
}

} // namespace
} // namespace trelis
