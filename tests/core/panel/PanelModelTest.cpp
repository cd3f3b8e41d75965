/*
 * Checks how the panel's sections and tiles are made from assignments, the items present, a
 * remembered order, items that didn't fit, and launchers. The fixture holds these inputs, each
 * test changes some of them, and build() passes them all to the model. Tiles are gathered first;
 * options and the search query then decide which sections show, whether they are folded and which
 * tile matches best. Further tests cover merging a remembered order with the current one, tile
 * identity, and a keeper that must return the same tiles as a fresh computation.
 */
#include "core/panel/PanelModel.h"

#include "core/search/SearchCandidate.h"
#include "core/search/SearchHistory.h"
#include "core/model/TrelisBundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace trelis {
namespace {

// Items are present under a status identity with a title, while assignments and tiles use the
// bundle identity made by key(). The tests therefore also cover the step from one to the other.
ItemID app(const std::string& bundle) { return ItemID::status(bundle, "Item"); }
ItemID key(const std::string& bundle) { return ItemID::bundle(bundle); }
ItemID own(const std::string& title) { return ItemID::status(TrelisBundle::ownID(), title); }
PanelTile tile(const std::string& bundle) { return PanelTile::item(key(bundle)); }

class PanelModelTest : public testing::Test {
protected:
    std::map<ItemID, Section> assignments;
    std::vector<ItemID> items;
    std::map<Section, std::vector<ItemID>> order;
    std::vector<ItemID> didntFit;
    std::vector<std::string> launchers;
    PanelOptions options;
    bool revealsAlwaysHidden = false;
    std::vector<SearchCandidate> candidates;
    SearchHistory history;

    // The instant is fixed and the history stays empty, so ranking depends on the candidates and
    // the query alone.
    PanelModel build(std::string_view query = "") const {
        return PanelModel::build(assignments, items, order, didntFit, launchers, options, revealsAlwaysHidden, query,
                                 candidates, history, Instant{});
    }

    // Both entries are needed: an assignment without an item describes an application that can
    // only appear as a launcher.
    void place(const std::string& bundle, Section section) {
        assignments[key(bundle)] = section;
        items.push_back(app(bundle));
    }
};

TEST_F(PanelModelTest, EmptyInputsGiveOneEmptyHiddenSection) {
    const auto model = build();
    // Without a search the hidden section is there even when it has no tiles.
    EXPECT_EQ(model, (PanelModel{{{PanelSection::Kind::hidden, {}, false}}, std::nullopt}));
    // Only spaces and punctuation fold to nothing: no search.
    EXPECT_EQ(build(" ,.; "), model);
}

TEST_F(PanelModelTest, RememberedOrderFirstThenNewcomersThenLaunchers) {
    place("com.a", Section::hidden);
    place("com.b", Section::hidden);
    place("com.c", Section::hidden);
    items.push_back(ItemID::status("com.a", "Second")); // shares com.a's tile
    // The order may name an item by either identity, and com.gone has no item, so it is skipped.
    // That leaves com.c and com.a, then com.b, which the order does not know.
    order[Section::hidden] = {app("com.c"), key("com.gone"), key("com.a")};
    assignments[key("com.l")] = Section::hidden;
    assignments[key("com.other")] = Section::alwaysHidden;
    // The repeated com.l gives one tile, com.a already has an item, com.other belongs to the other
    // section, and com.visible has no assignment and so no tile.
    launchers = {"com.l", "com.a", "com.l", "com.other", "com.visible"};

    const auto model = build();
    ASSERT_EQ(model.sections.size(), 2u);
    EXPECT_EQ(model.sections[0].tiles,
              (std::vector{tile("com.c"), tile("com.a"), tile("com.b"), PanelTile::launcher("com.l")}));
    EXPECT_EQ(model.sections[0].itemCount(), 4u);
    // A section of launchers alone still shows, folded by default.
    EXPECT_EQ(model.sections[1], (PanelSection{PanelSection::Kind::alwaysHidden, {PanelTile::launcher("com.other")}, true}));
}

TEST_F(PanelModelTest, LauncherShownOnlyInItsOwnSection) {
    place("com.ah", Section::alwaysHidden);
    assignments[key("com.l")] = Section::alwaysHidden;
    launchers = {"com.l"};
    revealsAlwaysHidden = true;
    const auto model = build();
    // The launcher does not spill into the hidden section, which stays present but empty.
    EXPECT_EQ(model.section(PanelSection::Kind::hidden)->tiles, std::vector<PanelTile>{});
    EXPECT_EQ(model.section(PanelSection::Kind::alwaysHidden)->tiles,
              (std::vector{tile("com.ah"), PanelTile::launcher("com.l")}));
}

TEST_F(PanelModelTest, OwnSeparatorsBreakRowsOnlyBetweenTiles) {
    assignments[own("Trelis.Separator.1")] = Section::hidden;
    assignments[own("Trelis.Separator.2")] = Section::hidden;
    assignments[own("Trelis.Separator.3")] = Section::hidden;
    assignments[own("Trelis.Separator.4")] = Section::hidden;
    assignments[own("Trelis.StatusItem")] = Section::hidden;
    items = {own("Trelis.Separator.1"), own("Trelis.StatusItem")};
    place("com.a", Section::hidden);
    items.push_back(own("Trelis.Separator.2"));
    items.push_back(own("Trelis.Separator.3"));
    place("com.b", Section::hidden);
    items.push_back(own("Trelis.Separator.4"));

    options.separatorsBreakRows = true;
    // Separator 1 has no tile before it and separator 4 none after it, so both vanish; 2 and 3
    // stand together and give one break. The own status item gets no tile.
    EXPECT_EQ(build().sections[0].tiles, (std::vector{tile("com.a"), PanelTile::rowBreak(), tile("com.b")}));
    options.separatorsBreakRows = false;
    EXPECT_EQ(build().sections[0].tiles, (std::vector{tile("com.a"), tile("com.b")}));
}

TEST_F(PanelModelTest, DidntFitItemsShowOnlyThere) {
    place("com.a", Section::hidden);
    place("com.v", Section::visible);
    // An item listed here appears whatever its section, once even if repeated, and leaves its
    // usual section; the application's own item is left out.
    didntFit = {app("com.v"), app("com.a"), own("Trelis.StatusItem"), app("com.v")};
    const auto model = build();
    ASSERT_EQ(model.sections.size(), 2u);
    EXPECT_EQ(model.sections[0], (PanelSection{PanelSection::Kind::didntFit, {tile("com.v"), tile("com.a")}, false}));
    EXPECT_EQ(model.sections[1], (PanelSection{PanelSection::Kind::hidden, {}, false}));
}

TEST_F(PanelModelTest, AlwaysHiddenModes) {
    place("com.ah", Section::alwaysHidden);
    struct Case {
        PanelOptions::AlwaysHiddenMode mode;
        bool open;
        bool reveals;
        std::optional<bool> folded; // none: no section
    };
    using Mode = PanelOptions::AlwaysHiddenMode;
    // In the asLeft mode the stored open flag decides the fold. In the hidden mode there is no
    // section until it is revealed, and then it is unfolded. The folded mode starts folded and is
    // open in the case where both flags are set.
    const std::vector<Case> cases{
        {Mode::folded, false, false, true},  {Mode::folded, true, true, false}, {Mode::asLeft, false, false, true},
        {Mode::asLeft, true, false, false},  {Mode::hidden, false, false, std::nullopt},
        {Mode::hidden, false, true, false},
    };
    for (const auto& each : cases) {
        options.alwaysHidden = each.mode;
        options.alwaysHiddenOpen = each.open;
        revealsAlwaysHidden = each.reveals;
        const auto section = build().section(PanelSection::Kind::alwaysHidden);
        // Presence is asserted first, so the expected fold is only read when the case has one.
        ASSERT_EQ(section.has_value(), each.folded.has_value()) << toRaw(each.mode);
        if (section) {
            EXPECT_EQ(section->isFolded, *each.folded) << toRaw(each.mode);
        }
    }
}

TEST_F(PanelModelTest, SearchFiltersRanksAndUnfolds) {
    place("com.wifi", Section::hidden);
    place("com.bluetooth", Section::hidden);
    place("com.blue", Section::alwaysHidden);
    assignments[own("Trelis.Separator.1")] = Section::hidden;
    items.push_back(own("Trelis.Separator.1"));
    place("com.x", Section::hidden);
    options.separatorsBreakRows = true;
    // In this mode the section would normally be absent, which shows that a search brings it back.
    options.alwaysHidden = PanelOptions::AlwaysHiddenMode::hidden;
    // The candidate carries the raw text of the bundle identity, the same text an item tile gives
    // as its search key; that is how a match finds its tile.
    const auto candidate = [](const std::string& bundle, const std::string& title) {
        return SearchCandidate::folding(key(bundle).rawValue(), SearchCandidate::Kind::item, title, std::nullopt, {},
                                        std::nullopt, std::nullopt, 1);
    };
    candidates = {candidate("com.wifi", "Wi-Fi"), candidate("com.bluetooth", "Bluetooth"), candidate("com.blue", "Blue"),
                  candidate("com.unrelated", "Blue too")};

    const auto model = build("blue");
    ASSERT_EQ(model.sections.size(), 2u);
    // Neither com.x, which has no candidate, nor com.unrelated, which matches but has no item,
    // appears. The separator gives no break during the search.
    EXPECT_EQ(model.sections[0], (PanelSection{PanelSection::Kind::hidden, {tile("com.bluetooth")}, false}));
    EXPECT_EQ(model.sections[1], (PanelSection{PanelSection::Kind::alwaysHidden, {tile("com.blue")}, false}));
    // The whole title Blue outranks Bluetooth, so the best match may come from a later section
    // than the first tile shown.
    EXPECT_EQ(model.bestMatch, tile("com.blue"));

    const auto nothing = build("zzzz");
    // Unlike an empty query, a search without matches drops even the hidden section.
    EXPECT_TRUE(nothing.sections.empty());
    EXPECT_EQ(nothing.bestMatch, std::nullopt);
}

TEST(PanelModelDiffTest, KeepsPlacesOfRememberedAndDepartedItems) {
    const auto ids = [](std::initializer_list<const char*> names) {
        std::vector<ItemID> out;
        for (const char* name : names) out.push_back(ItemID{name});
        return out;
    };
    struct Case {
        std::vector<ItemID> remembered;
        std::vector<ItemID> current;
        std::vector<ItemID> expected;
    };
    // Remembered items that are now absent hold their places, and present ones follow the current
    // order around them. For a, b, c against c, a the absent b stays in the middle, giving c, b,
    // a. A newcomer goes before the present item it precedes, so x, b against a, b gives a, x, b;
    // with no such item it goes to the end. Repeats count once.
    const std::vector<Case> cases{
        {ids({"a", "b", "c"}), ids({"c", "a"}), ids({"c", "b", "a"})},
        {ids({"a", "b"}), ids({"a", "x", "b"}), ids({"a", "x", "b"})},
        {ids({"a", "b"}), ids({"x", "b"}), ids({"a", "x", "b"})},
        {{}, ids({"x", "y"}), ids({"x", "y"})},
        {ids({"a", "a", "b"}), ids({"y", "x", "x"}), ids({"a", "b", "y", "x"})},
        {ids({"a", "b", "c"}), ids({"x", "y", "c"}), ids({"a", "b", "x", "y", "c"})},
    };
    for (const auto& each : cases) EXPECT_EQ(PanelModel::diff(each.remembered, each.current), each.expected);
}

TEST(PanelTileTest, EqualityHashAndSearchKey) {
    EXPECT_EQ(PanelTile::rowBreak(), PanelTile::rowBreak());
    EXPECT_NE(PanelTile::rowBreak(), PanelTile::fold());
    EXPECT_NE(PanelTile::item(ItemID{"x"}), PanelTile::launcher("x"));
    // Canonically equivalent spellings are one launcher.
    EXPECT_EQ(PanelTile::launcher("caf\xc3\xa9"), PanelTile::launcher("cafe\xcc\x81"));
    // Tiles serve as keys of hashed maps, so equal spellings need equal hashes.
    EXPECT_EQ(PanelTile::launcher("caf\xc3\xa9").hash(), PanelTile::launcher("cafe\xcc\x81").hash());
    EXPECT_EQ(PanelTile::item(ItemID{"bundle:a"}).searchKey(), "bundle:a");
    // The prefix keeps a launcher's key apart from an item's.
    EXPECT_EQ(PanelTile::launcher("com.a").searchKey(), "launcher:com.a");
    EXPECT_EQ(PanelTile::fold().searchKey(), std::nullopt);
    EXPECT_EQ(toRaw(PanelSection::Kind::didntFit), "didntFit");
}

// Each section's tiles as a keeper gives them back, against the tiles made afresh, after every
// change of what they are made from; a query alone changes nothing the keeper keeps.
TEST_F(PanelModelTest, AKeepersTilesAreTheTilesMadeAfreshAfterEveryChangeOfWhatTheyAreMadeFrom) {
    place("com.a", Section::hidden);
    place("com.b", Section::hidden);
    place("com.c", Section::alwaysHidden);
    assignments[own("Trelis.Separator.1")] = Section::hidden;
    items.insert(items.begin() + 1, own("Trelis.Separator.1"));
    assignments[ItemID{"module:Caf\u00e9"}] = Section::hidden;
    items.push_back(ItemID{"module:Caf\u00e9"});
    assignments[key("com.l")] = Section::hidden;  // an application with no item there
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps build on each other: each change applies to the state the earlier ones left, so
    // their order matters. The swap, for example, relies on positions 0 and 2 as set up above.
    const Step steps[] = {
        {"nothing changes", [] {}},
        {"an item moves to Always Hidden", [this] { assignments[key("com.b")] = Section::alwaysHidden; }},
        {"an item comes", [this] { place("com.d", Section::hidden); }},
        {"the items come in another order", [this] { std::swap(items[0], items[2]); }},
        {"an order is remembered", [this] { order[Section::hidden] = {key("com.d"), key("com.a")}; }},
        {"an item does not fit", [this] { didntFit = {app("com.a")}; }},
        {"a launcher shows", [this] { launchers = {"com.l"}; }},
        {"separators no longer break rows", [this] { options.separatorsBreakRows = false; }},
        {"an identity comes in another Unicode form", [this] {
             // Only the spelling changes here, from one composed letter to a letter with a
             // combining mark, so a keeper that compared by equivalence could miss it.
             std::ranges::replace(items, ItemID{"module:Caf\u00e9"}, ItemID{"module:Cafe\u0301"});
         }},
    };
    // One keeper lives through all steps; a new one for each step would have nothing old to give
    // back by mistake.
    PanelTilesKeeper keeper;
    // Tiles can be equal while their bytes differ, as the launcher spellings above show, so the
    // raw texts are compared as well.
    const auto bytes = [](const PanelModel::Tiles& tiles) {
        std::vector<std::string> all;
        for (const auto* list : {&tiles.didntFit, &tiles.hidden, &tiles.alwaysHidden})
            for (const auto& each : *list) all.push_back(each.id.rawValue() + "|" + each.bundleID);
        return all;
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        for (const std::string_view query : {"", "c"}) {
            // Computed once for both calls, so the keeper and the fresh computation get the same
            // inputs.
            const bool breaks = PanelModel::breaksRows(options, query);
            const auto fresh = PanelModel::tiles(assignments, items, order, didntFit, launchers, breaks);
            const auto& kept = keeper.tiles(assignments, items, order, didntFit, launchers, breaks);
            EXPECT_EQ(kept, fresh);
            EXPECT_EQ(bytes(kept), bytes(fresh));
            // Building from kept tiles must match building from the raw inputs, for an empty query
            // and for a search.
            EXPECT_EQ(PanelModel::build(kept, options, revealsAlwaysHidden, query, candidates, history, Instant{}), build(query));
        }
    }
}

} // namespace
} // namespace trelis
