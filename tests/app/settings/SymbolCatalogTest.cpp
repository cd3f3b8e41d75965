// The symbol catalog: loading the order list and the search terms, leaving out localized
// variants, and the tiered prefix-first search with its one-entry cache.

#include "Trelis/settings/SymbolCatalog.h"
#include "platform/PropertyList.h"
#include "platform/VirtualTime.h"
#include "sim/SimMainBundle.h"
#include "sim/SimSymbols.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"

#include <gtest/gtest.h>

#include <fstream>

namespace trelis::test {
namespace {

using SymbolCatalog::Entry;
using Names = std::vector<std::string>;

void write(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

std::string plist(const DefaultsValue& value) { return PropertyList::encodeBinary(value).value(); }

TEST(SymbolCatalog, NamesRankByPrefixThenPieceThenAnywhereThenTerms) {
    const std::vector<Entry> entries{{"star", {}}, {"square.and.arrow.up", {}}, {"arrow.up", {}},
                                     {"bolt", {"lightning strike", "Power"}}, {"cloud", {"weather"}}};
    EXPECT_EQ(SymbolCatalog::rank(entries, "ar", 240), (Names{"arrow.up", "square.and.arrow.up", "star"}));
    // A later word of a term begins with the query, or its first word does; not inside a word.
    EXPECT_EQ(SymbolCatalog::rank(entries, "strike", 240), (Names{"bolt"}));
    EXPECT_EQ(SymbolCatalog::rank(entries, "light", 240), (Names{"bolt"}));
    EXPECT_EQ(SymbolCatalog::rank(entries, "ning", 240), Names{});
    // Terms compare exactly: capitals match only through lower-case parts.
    EXPECT_EQ(SymbolCatalog::rank(entries, "power", 240), Names{});
    // A dot never matches a piece, but can match a name.
    EXPECT_EQ(SymbolCatalog::rank(entries, "and.a", 240), (Names{"square.and.arrow.up"}));
    EXPECT_EQ(SymbolCatalog::rank(entries, "ar", 2), (Names{"arrow.up", "square.and.arrow.up"}));
    EXPECT_EQ(SymbolCatalog::rank(entries, "ar", 0), Names{});
}

TEST(SymbolCatalog, LoadingKeepsTheOrderLeavesOutLocalizedVariantsAndToleratesBadFiles) {
    TempHome home;
    const auto folder = home.path();
    write(folder / "symbol_order.plist",
          plist(DefaultsValue::Array{"star", "character.ar", "textformat.zh", "arrow", "star", "", "a..b", "x.sat"}));
    write(folder / "symbol_search.plist",
          plist(DefaultsValue::Dictionary{{"star", DefaultsValue::Array{"favourite", "rating"}}}));
    const std::vector<Entry> expected{{"star", {"favourite", "rating"}}, {"arrow", {}}, {"star", {"favourite", "rating"}},
                                      {"", {}}, {"a..b", {}}};
    EXPECT_EQ(SymbolCatalog::load(folder), expected);

    // Malformed terms: every entry keeps empty terms.
    write(folder / "symbol_search.plist", plist(DefaultsValue::Dictionary{{"star", DefaultsValue("favourite")}}));
    EXPECT_EQ(SymbolCatalog::load(folder)[0], (Entry{"star", {}}));
    // An order list that is not all text, or not a property list at all: no names.
    write(folder / "symbol_order.plist", plist(DefaultsValue::Array{"star", 3}));
    EXPECT_TRUE(SymbolCatalog::load(folder).empty());
    write(folder / "symbol_order.plist", "not a list");
    EXPECT_TRUE(SymbolCatalog::load(folder).empty());
    EXPECT_TRUE(SymbolCatalog::load(folder / "missing").empty());
}

TEST(SymbolCatalog, TheProgramsOwnCatalogIsSearchedAndTheLastAnswerKept) {
    VirtualTime time;
    SimMainBundle bundle(builtBundle());
    const auto& all = SymbolCatalog::all();
    ASSERT_GT(all.size(), 6500u);
    for (const auto& entry : all) {
        const auto dot = entry.name.rfind('.');
        if (dot != std::string::npos) {
            EXPECT_FALSE(SymbolCatalog::skippedSuffixes().contains(entry.name.substr(dot + 1)));
        }
    }
    EXPECT_TRUE(SymbolCatalog::search("", 240).empty());
    EXPECT_TRUE(SymbolCatalog::search("   ", 240).empty());
    const Names found = SymbolCatalog::search("  Star\t", 240);
    ASSERT_FALSE(found.empty());
    EXPECT_LE(found.size(), 240u);
    EXPECT_TRUE(found.front().starts_with("star"));
    EXPECT_EQ(found, SymbolCatalog::matches("star", 240));
    // The same prepared query and limit answer from the cache; another limit computes anew.
    const auto* cached = &SymbolCatalog::search("star", 240);
    EXPECT_EQ(cached, &SymbolCatalog::search(" STAR", 240));
    EXPECT_EQ(SymbolCatalog::search("star", 3), (Names{found[0], found[1], found[2]}));
}

// The icon picker shows whatever the catalog's search finds: the desktop draws every name in it.
TEST(SymbolCatalog, EveryNameOfTheCatalogHasADrawing) {
    VirtualTime time;
    SimMainBundle bundle(builtBundle());
    std::vector<std::string> undrawn;
    for (const auto& entry : SymbolCatalog::all())
        if (!SimSymbols::draws(entry.name)) undrawn.push_back(entry.name);
    EXPECT_TRUE(undrawn.empty()) << undrawn.size() << " undrawn, the first " << undrawn.front();
}

} // namespace
} // namespace trelis::test
