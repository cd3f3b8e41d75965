/*
 * Checks how an item's section is found from the stored map, how assignments are written, how
 * bundles are split for showing and concealing, and how the map travels through JSON. A lookup
 * tries the roster key first, which for ordinary status items is their bundle, then the exact
 * identity, and falls back to Visible. Roster::section walks the map, while Roster::Sections is
 * built once from it and must give the same answers. Visible is expressed by the absence of an
 * entry.
 */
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
    // com.other has no entry for its bundle, so the second step, the exact identity, answers here.
    EXPECT_EQ(Roster::section(otherItem, map), Section::alwaysHidden);
    EXPECT_EQ(Roster::section(ItemID{"module:m"}, map), Section::hidden);
    EXPECT_EQ(Roster::section(ItemID{"module:n"}, map), Section::visible);
    EXPECT_EQ(Roster::section(appOne, {}), Section::visible);
}

TEST(Roster, OwnItemsOfHelpersReadTheApplicationSideEntry) {
    // The application's own items are keyed one by one and not by bundle: Timer is hidden, yet
    // Focus from the same bundle stays visible. The same Timer hosted by a helper bundle must find
    // the entry stored under the application's bundle.
    const ItemID ownTimer = ItemID::status("app.vesk9.Trelis", "Trelis.Timer");
    const std::map<ItemID, Section> map{{ownTimer, Section::hidden}};
    EXPECT_EQ(Roster::section(ownTimer, map), Section::hidden);
    EXPECT_EQ(Roster::section(ItemID::status("app.vesk9.Trelis.items.hidden", "Trelis.Timer"), map), Section::hidden);
    EXPECT_EQ(Roster::section(ItemID::status("app.vesk9.Trelis", "Trelis.Focus"), map), Section::visible);
}

// The hashed form answers every identity as the map walk does: keys in one piece or several
// (helpers' own items), composed or decomposed accents, keys too long to join on the stack.
TEST(Roster, SectionsAgreeWithTheMapWalk) {
    // With 300 letters the key is far longer than usual ones, which takes the lookup down the path
    // for long keys.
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
    // Covers hits through the bundle, hits through the exact identity, misses, and own items asked
    // for under both the helper's and the application's bundle. The accent in com.café is composed
    // in the map and decomposed here.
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
    // Agreement alone would also hold if both forms were wrong in the same way, so two of the
    // harder answers are fixed outright.
    EXPECT_EQ(hashed.of(ItemID::status("com.cafe\u0301", "Cup")), Section::alwaysHidden);
    EXPECT_EQ(hashed.of(ItemID::status("app.vesk9.Trelis.items.hidden", "Trelis.Timer")), Section::hidden);
    EXPECT_EQ(Roster::Sections({}).of(appOne), Section::visible);
}

TEST(Roster, AssignNeverStoresVisible) {
    std::map<ItemID, Section> map;
    Roster::assign(appOne, Section::hidden, map);
    EXPECT_EQ(map, (std::map<ItemID, Section>{{appOne, Section::hidden}}));
    // Assigning Visible erases the entry, so a map has one way to say that an item is visible.
    Roster::assign(appOne, Section::visible, map);
    EXPECT_TRUE(map.empty());
}

TEST(Roster, BundleSetsSplitByLetThroughSections) {
    const std::vector<ItemID> items{ItemID::status("com.mixed", "A"), ItemID::status("com.mixed", "B"),
                                    ItemID::status("com.hidden", "A"), ItemID::status("com.visible", "A"),
                                    ItemID{"module:m"}, ItemID{"status:nohost"}};
    // com.mixed is assigned through one item's identity, so its A stays visible while B is hidden.
    // com.hidden is assigned as a whole bundle.
    const std::map<ItemID, Section> map{{ItemID::status("com.mixed", "B"), Section::hidden},
                                        {ItemID::bundle("com.hidden"), Section::hidden}};
    struct Case {
        std::set<Section> letThrough;
        std::vector<std::string> shown, concealable;
    };
    const Roster::Sections hashed(map);
    // One item in view is enough to put a bundle among the shown, which is why com.mixed is there
    // in both cases. Letting Hidden through moves com.hidden over and leaves nothing to conceal.
    // The module and the status item without a host have no bundle and appear in neither list.
    for (const auto& c : {Case{{}, {"com.mixed", "com.visible"}, {"com.hidden"}},
                          Case{{Section::hidden}, {"com.hidden", "com.mixed", "com.visible"}, {}}}) {
        const auto views = Roster::bundleViews(items, c.letThrough, hashed);
        EXPECT_EQ(std::vector<std::string>(views.shown.begin(), views.shown.end()), c.shown);
        EXPECT_EQ(std::vector<std::string>(views.concealable.begin(), views.concealable.end()), c.concealable);
    }
}

TEST(Roster, SectionMapJSONRoundTripsAndFailsWhole) {
    const std::map<ItemID, Section> map{{appOne, Section::hidden}, {otherItem, Section::alwaysHidden}};
    const Json json = sectionMapJSON(map);
    // The map is written as one flat array in which identities and section names alternate.
    EXPECT_EQ(json, Json::parse(R"(["status:com.app::One","hidden","status:com.other::X","alwaysHidden"])"));
    EXPECT_EQ(sectionMapFromJSON(Json::parse(json.dump())), map);
    // A wrong type, an odd number of elements, an unknown section name or a key that is no string
    // fails the whole read; no partial map comes back.
    for (const char* bad : {R"(null)", R"(["a"])", R"(["a","shown"])", R"([1,"hidden"])", R"({})"}) {
        EXPECT_EQ(sectionMapFromJSON(Json::parse(bad)), std::nullopt) << bad;
    }
}

} // namespace
} // namespace trelis
