/*
 * Checks the text form of item identities and what is derived from it. A text is split by its
 * prefix into a status, bundle, module or opaque form, and the other queries build on that form:
 * the bundle part, whether the item is one of the program's own, and the key it is filed under.
 * Text that fits no form is kept as opaque and not refused. Equality, order and hash must agree on
 * equivalent spellings, since identities serve as keys in maps and sets.
 */
#include "core/model/ItemID.h"
#include "core/model/JSONCoding.h"
#include "core/model/TrelisBundle.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_set>

namespace trelis {
namespace {

using Parsed = ItemID::Parsed;
using Kind = ItemID::TrelisItem::Kind;

// An empty bundleID and a missing one are different results: "bundle:" has an empty bundle part,
// while "module:clock" has none.
struct ParseCase {
    std::string text;
    Parsed parsed;
    std::optional<std::string> bundleID;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const ParseCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ItemIDParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ItemIDParse, GivesFormAndBundlePart) {
    const auto& c = GetParam();
    const ItemID id{c.text};
    EXPECT_EQ(id.parsed(), c.parsed);
    EXPECT_EQ(id.bundleID(), c.bundleID);
}

// The prefix is matched first and with case, so "module:status:x::y" is a module and
// "Status:com.a::T" is opaque. A status also needs a "::" after the prefix; "status:com.a" has
// none and is opaque. In "status:::Title" the part after the prefix starts with the "::", which
// leaves the bundle empty.
INSTANTIATE_TEST_SUITE_P(
    Forms, ItemIDParse,
    testing::Values(
        ParseCase{"status:com.a::Title", {Parsed::Status{"com.a", "Title"}}, "com.a"},
        // Splits at the first "::"; the rest, further "::" included, is the title.
        ParseCase{"status:com.a::b::c", {Parsed::Status{"com.a", "b::c"}}, "com.a"},
        ParseCase{"status:::Title", {Parsed::Status{"", "Title"}}, ""},
        ParseCase{"status:com.a::", {Parsed::Status{"com.a", ""}}, "com.a"},
        ParseCase{"status:com.a", {Parsed::Opaque{"status:com.a"}}, std::nullopt},
        ParseCase{"status:com.a:b", {Parsed::Opaque{"status:com.a:b"}}, std::nullopt},
        ParseCase{"bundle:com.a", {Parsed::BundleKey{"com.a"}}, "com.a"},
        ParseCase{"bundle:", {Parsed::BundleKey{""}}, ""},
        ParseCase{"module:clock", {Parsed::Module{"clock"}}, std::nullopt},
        ParseCase{"module:status:x::y", {Parsed::Module{"status:x::y"}}, std::nullopt},
        ParseCase{"Status:com.a::T", {Parsed::Opaque{"Status:com.a::T"}}, std::nullopt},
        ParseCase{"BUNDLE:com.a", {Parsed::Opaque{"BUNDLE:com.a"}}, std::nullopt},
        ParseCase{"", {Parsed::Opaque{""}}, std::nullopt}),
    [](const auto& info) { return test::caseName({info.param.text, std::to_string(info.index)}); });

TEST(ItemID, BuildersProduceTheForms) {
    EXPECT_EQ(ItemID::status("com.a", "T").rawValue(), "status:com.a::T");
    EXPECT_EQ(ItemID::bundle("com.a").rawValue(), "bundle:com.a");
    // The trailing "::" belongs to the prefix. Without it, a search for the items of "com.a" would
    // also find those of "com.ab".
    EXPECT_EQ(ItemID::statusPrefix("com.a"), "status:com.a::");
    // A bundle identifier holding "::" splits differently when read back.
    EXPECT_EQ(ItemID::status("a::b", "T").parsed(), (Parsed{Parsed::Status{"a", "b::T"}}));
}

// No item means that the title is not one of the program's own.
struct OwnCase {
    std::string title;
    std::optional<ItemID::TrelisItem> item;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const OwnCase& c, std::ostream* out) { *out << '"' << c.title << '"'; }

class ItemIDOwn : public testing::TestWithParam<OwnCase> {};

TEST_P(ItemIDOwn, RecognisesOwnItemsOfAnyBundle) {
    const auto& c = GetParam();
    // The bundle is an unrelated one on purpose: the title alone decides whether an item is the
    // program's own.
    EXPECT_EQ(ItemID::status("com.other", c.title).trelisItem(), c.item) << c.title;
}

// Most titles must match exactly, but separators, shortcuts and app launchers match by a prefix
// that ends in a dot. So "Trelis.Separator.1234" is a separator, while "Trelis.Separator" is only
// other. The kind other keeps the full title, and the remaining kinds leave that text empty. The
// leading "Trelis." is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Titles, ItemIDOwn,
    testing::Values(OwnCase{"Trelis.StatusItem", ItemID::TrelisItem{Kind::chevron, ""}},
                    OwnCase{"Trelis.MediaControls", ItemID::TrelisItem{Kind::mediaControls, ""}},
                    OwnCase{"Trelis.CameraMic", ItemID::TrelisItem{Kind::cameraMic, ""}},
                    OwnCase{"Trelis.AirDrop", ItemID::TrelisItem{Kind::airdrop, ""}},
                    OwnCase{"Trelis.Timer", ItemID::TrelisItem{Kind::timer, ""}},
                    OwnCase{"Trelis.Users", ItemID::TrelisItem{Kind::userSwitching, ""}},
                    OwnCase{"Trelis.Shortcuts", ItemID::TrelisItem{Kind::shortcutsMenu, ""}},
                    OwnCase{"Trelis.TimeMachine", ItemID::TrelisItem{Kind::timeMachine, ""}},
                    OwnCase{"Trelis.Siri", ItemID::TrelisItem{Kind::siri, ""}},
                    OwnCase{"Trelis.Focus", ItemID::TrelisItem{Kind::focus, ""}},
                    OwnCase{"Trelis.QuickNote", ItemID::TrelisItem{Kind::quickNote, ""}},
                    OwnCase{"Trelis.LiveActivity", ItemID::TrelisItem{Kind::liveActivity, ""}},
                    OwnCase{"Trelis.Separator.1234", ItemID::TrelisItem{Kind::separator, ""}},
                    OwnCase{"Trelis.Shortcut.abc", ItemID::TrelisItem{Kind::shortcut, ""}},
                    OwnCase{"Trelis.App.xyz", ItemID::TrelisItem{Kind::appLauncher, ""}},
                    OwnCase{"Trelis.", ItemID::TrelisItem{Kind::other, "Trelis."}},
                    OwnCase{"Trelis.Separator", ItemID::TrelisItem{Kind::other, "Trelis.Separator"}},
                    OwnCase{"Trelis.StatusItemX", ItemID::TrelisItem{Kind::other, "Trelis.StatusItemX"}},
                    OwnCase{"trelis.StatusItem", std::nullopt}, OwnCase{"Clock", std::nullopt}),
    [](const auto& info) { return test::caseName(info.param.title); });

TEST(ItemID, OnlyStatusIdentitiesAreOwnItems) {
    // There is no "::" here, so this is opaque despite its prefix and has no title to look at.
    EXPECT_FALSE(ItemID{"status:Trelis.StatusItem"}.trelisItem());
    EXPECT_FALSE(ItemID{"bundle:Trelis.StatusItem"}.trelisItem());
    EXPECT_FALSE(ItemID{"module:Trelis.StatusItem"}.trelisItem());
    EXPECT_TRUE(ItemID::status("x", "Trelis.StatusItem").isChevron());
    EXPECT_TRUE(ItemID::status("x", "Trelis.Separator.A").isSeparator());
    EXPECT_TRUE(ItemID::status("x", "Trelis.App.A").isAppLauncher());
    // Guards against mixing up the fixed title "Trelis.Shortcuts" with the kinds that are matched
    // by prefix.
    EXPECT_FALSE(ItemID::status("x", "Trelis.Shortcuts").isSeparator());
    EXPECT_TRUE(ItemID{"module:x"}.isModule());
    EXPECT_FALSE(ItemID{"Module:x"}.isModule());
}

// The key is usually the bundle form, so "status:com.a::One" and "status:com.a::Two" share
// "bundle:com.a". Items of the program itself and of the menu bar agent keep their full status
// text, which files each one separately.
struct KeyCase {
    std::string text;
    std::string key;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const KeyCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ItemIDRosterKey : public testing::TestWithParam<KeyCase> {};

// Items under the program's ".items.hidden" and ".items.alwaysHidden" bundles are filed under its
// main identifier when the title is one of its own, as with "Trelis.Timer". A title such as
// "Plain" gets the ordinary bundle key instead.
TEST_P(ItemIDRosterKey, FilesUnderTheRightKeyAndIsIdempotent) {
    const auto& c = GetParam();
    const ItemID key = ItemID{c.text}.rosterKey();
    EXPECT_EQ(key.rawValue(), c.key);
    // A key may be passed through again, for example after being stored, and must not change.
    EXPECT_EQ(key.rosterKey(), key);
}

// Tests run outside any bundle, so the program's own identifier is the built-in one.
INSTANTIATE_TEST_SUITE_P(
    Keys, ItemIDRosterKey,
    testing::Values(KeyCase{"status:com.a::One", "bundle:com.a"}, KeyCase{"status:com.a::Two", "bundle:com.a"},
                    KeyCase{"bundle:com.a", "bundle:com.a"}, KeyCase{"status:::T", "bundle:"},
                    KeyCase{"bundle:", "bundle:"}, KeyCase{"status:com.a", "status:com.a"},
                    KeyCase{"module:m", "module:m"}, KeyCase{"opaque", "opaque"},
                    KeyCase{"status:com.apple.MenuBarAgent::X", "status:com.apple.MenuBarAgent::X"},
                    KeyCase{"status:app.vesk9.Trelis::Trelis.StatusItem", "status:app.vesk9.Trelis::Trelis.StatusItem"},
                    KeyCase{"status:app.vesk9.Trelis::Other", "status:app.vesk9.Trelis::Other"},
                    KeyCase{"bundle:app.vesk9.Trelis", "bundle:app.vesk9.Trelis"},
                    KeyCase{"status:app.vesk9.Trelis.items.hidden::Trelis.Separator.A",
                            "status:app.vesk9.Trelis::Trelis.Separator.A"},
                    KeyCase{"status:app.vesk9.Trelis.items.alwaysHidden::Trelis.Timer",
                            "status:app.vesk9.Trelis::Trelis.Timer"},
                    KeyCase{"status:app.vesk9.Trelis.items.hidden::Plain", "bundle:app.vesk9.Trelis.items.hidden"},
                    KeyCase{"bundle:app.vesk9.Trelis.items.hidden", "bundle:app.vesk9.Trelis.items.hidden"}),
    [](const auto& info) { return test::caseName(info.param.text); });

TEST(ItemID, OwnIdentifierIsTheBuiltInOneOutsideABundle) {
    // The roster key cases above spell this identifier out, so they hold only while this does.
    EXPECT_EQ(TrelisBundle::ownID(), "app.vesk9.Trelis");
}

TEST(ItemID, CanonicallyEquivalentSpellingsAreOneIdentity) {
    const ItemID composed{"status:com.a::Caf\u00e9"};
    const ItemID decomposed{"status:com.a::Cafe\u0301"};
    EXPECT_EQ(composed, decomposed);
    // Equal identities must hash alike, or the unordered set below could miss one spelling when it
    // holds the other.
    EXPECT_EQ(std::hash<ItemID>{}(composed), std::hash<ItemID>{}(decomposed));
    std::map<ItemID, int> ordered{{composed, 1}};
    // The ordering has to treat the two spellings as equal as well, because std::map finds its
    // keys by order and not by equality.
    EXPECT_TRUE(ordered.contains(decomposed));
    std::unordered_set<ItemID> hashed{composed};
    EXPECT_TRUE(hashed.contains(decomposed));
    // Only canonical equivalence is folded; letter case still makes a different identity.
    EXPECT_NE(ItemID{"a"}, ItemID{"A"});
    EXPECT_LT(ItemID{"a"}, ItemID{"b"});
}

TEST(ItemID, JSONIsAPlainString) {
    const ItemID id{"status:com.a::T"};
    EXPECT_EQ(Json(id), Json("status:com.a::T"));
    // Any string is accepted, whatever its form; a number or null is refused.
    EXPECT_EQ(ItemID::fromJSON(Json("anything")), ItemID{"anything"});
    EXPECT_FALSE(ItemID::fromJSON(Json(3)));
    EXPECT_FALSE(ItemID::fromJSON(Json()));
}

} // namespace
} // namespace trelis
