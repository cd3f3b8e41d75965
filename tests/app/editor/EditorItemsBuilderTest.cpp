// The editor's lists: which icons a section shows, under which identity and in what order, also
// for icons momentarily off the bar.

#include "Trelis/editor/EditorItemsBuilder.h"

#include "core/model/TrelisBundle.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

// Cases for the builder that turns the bar's icons, the concealed and destroyed keys, the
// settings' own items and the section model into one ordered list per section. A case fills `in`
// and `model`, then calls `build`, which hands the inputs to `buildBoard` and takes out a single
// section's list. Results are compared mostly as raw identities, so both the choice of spelling
// and the order count. The fixture answers the builder's questions about running and recently seen
// apps from its own maps, which a case may change between builds.
constexpr const char* own = "app.vesk9.Trelis";

// The default width matters to the overlap cases: an icon at 100 ends at 122. The pid is non-zero
// so that a case can tell when the builder replaced it.
ObservedItem onBar(const std::string& raw, double x, double width = 22) {
    ObservedItem item;
    item.id = ItemID(raw);
    item.frame = Rect::make(x, 0, width, 24);
    item.pid = 42;
    return item;
}

RunningApplication app(const std::string& bundle, const std::string& name) {
    RunningApplication running;
    running.bundleIdentifier = bundle;
    running.localizedName = name;
    return running;
}

// The builder's inputs held by value, so that a case sets only what it needs.
struct Inputs {
    std::vector<ObservedItem> barItems;
    std::set<ItemID> concealed;
    std::vector<ExtraItemSpec> extras;
    std::vector<SeparatorSpec> separators;
    const SectionModel* model = nullptr;
    std::string ownBundleID;
    std::set<ItemID> destroyedKeys;
    std::set<std::string> absentBundles;
    MenuBarPolicy::LearnedHosts learnedHosts;
    // The fixture's constructor fills this and `seenRecently`; `outNow` stays empty unless a case
    // sets it.
    std::function<std::optional<RunningApplication>(const std::string&)> runningApp;
    std::function<bool(const ItemID&)> seenRecently;
    std::function<bool(const ObservedItem&)> outNow;

    // The result points into this object, so the `Inputs` must outlive every use of it and must
    // not be moved meanwhile.
    EditorItemsBuilder::Sources sources() const {
        EditorItemsBuilder::Sources sources;
        sources.barItems = barItems;
        sources.concealed = &concealed;
        sources.extras = extras;
        sources.separators = separators;
        sources.model = model;
        sources.ownBundleID = ownBundleID;
        sources.destroyedKeys = &destroyedKeys;
        sources.absentBundles = &absentBundles;
        sources.learnedHosts = &learnedHosts;
        sources.runningApp = &runningApp;
        sources.seenRecently = &seenRecently;
        // The pointer is set even where a case left the function empty. The builder then gets a
        // non-null pointer to an empty function, and calling that would throw
        // `std::bad_function_call`.
        sources.outNow = &outNow;
        return sources;
    }
};

class EditorItemsBuilderTest : public ::testing::Test {
protected:
    SectionModel model;
    Inputs in;
    // Only apps in this map count as running. `com.example.gone` is left out on purpose, so
    // looking it up gives `nullopt`; cases that need more apps add them here.
    std::map<std::string, RunningApplication> running{
        {"com.example.boxwell", app("com.example.boxwell", "Boxwell")},
        {"com.example.meetvia", app("com.example.meetvia", "Meetvia")},
        {"com.example.tunnelo", app("com.example.tunnelo", "Tunnelo")},
    };
    // Counts the questions asked per bundle, to show whether the builder's cache spares repeated
    // ones.
    std::map<std::string, int> lookups;
    // Holds roster keys, because the lookup converts the asked item with `rosterKey()` first.
    // Cases therefore insert `ItemID::bundle(...)` and not a status identity.
    std::set<ItemID> seen;

    // The lambdas capture `this` and `in.model` points at the fixture's own member, so later
    // changes to `running`, `seen` or `model` reach the next build without wiring anything again.
    EditorItemsBuilderTest() {
        in.model = &model;
        in.ownBundleID = own;
        in.runningApp = [this](const std::string& bundle) -> std::optional<RunningApplication> {
            // Counted before the search, so that a miss counts as well.
            ++lookups[bundle];
            auto found = running.find(bundle);
            if (found == running.end()) return std::nullopt;
            return found->second;
        };
        in.seenRecently = [this](const ItemID& item) { return seen.contains(item.rosterKey()); };
    }

    // The list of one section, built alone.
    std::vector<ObservedItem> build(Section section) {
        // A fresh cache for each call, so no answer from an earlier build hides a change the case
        // made in between.
        EditorItemsBuilder::RunningAppCache cache;
        // The board is a temporary that dies at the end of this statement; the list is moved into
        // the return value before that.
        return std::move(EditorItemsBuilder::buildBoard(in.sources(), cache, section).of(section));
    }
    static std::vector<std::string> ids(const std::vector<ObservedItem>& items) {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item.id.rawValue());
        return out;
    }
};

TEST_F(EditorItemsBuilderTest, AnIconThatJustLeftTheBarStaysListedWhileItsAppRunsAndNoLongerOnceForgotten) {
    model.assignments[ItemID::bundle("com.example.meetvia")] = Section::hidden;
    // Neither in `running` nor put into `seen`, so its assignment alone must not produce a tile.
    model.assignments[ItemID::bundle("com.example.gone")] = Section::hidden;
    struct Case {
        const char* name;
        bool seenRecently;
        bool absent;
        bool listed;
    };
    // The times are only labels, as no clock runs here: "recently" is whatever `seen` says. The
    // last row shows that a report of absence outweighs both a recent sighting and a running app.
    const Case cases[] = {
        {"left the bar 10 s ago", true, false, true},
        {"left 20 s ago", false, false, false},
        {"its app reported absent", true, true, false},
    };
    for (const auto& each : cases) {
        // The rows share one fixture, so what the previous row left must go first.
        seen.clear();
        if (each.seenRecently) seen.insert(ItemID::bundle("com.example.meetvia"));
        in.absentBundles.clear();
        if (each.absent) in.absentBundles.insert("com.example.meetvia");
        auto list = build(Section::hidden);
        // The emptiness check comes first because `list[0]` on an empty vector is undefined.
        const bool listed = !list.empty() && list[0].id == ItemID::bundle("com.example.meetvia");
        EXPECT_EQ(listed, each.listed) << each.name;
        if (listed) {
            // No bar items are set in this case, so there is no frame to take over, and the name
            // has to come from the running app.
            EXPECT_FALSE(list[0].frame) << each.name;
            EXPECT_EQ(list[0].appName, "Meetvia") << each.name;
        }
        EXPECT_EQ(list.size(), each.listed ? 1u : 0u) << each.name;  // the quit app never shows
    }
}

TEST_F(EditorItemsBuilderTest, OwnItemsAreListedByTheSettingsAndTheProgramsOwnItemNever) {
    SeparatorSpec separator;
    separator.id = "0C9D64E2-3D2B-4E27-9E5B-0E5D3A8B7C11";
    ExtraItemSpec focus;
    focus.id = "7B1F3C0A-2E9D-4F51-8A6C-5D4E3B2A1F09";
    focus.kind = ExtraKind::focus;
    focus.shortcutName = "Quiet hours";
    in.separators = {separator};
    in.extras = {focus};
    const auto separatorID = ItemID::status(own, separator.autosaveName());
    const auto focusID = ItemID::status(own, focus.autosaveName());
    // Two of these carry the program's own bundle but match no setting: its status item and a
    // removed separator. Neither may be listed, and the Spotlight module is not expected either.
    // Of the rest, boxwell at 500 precedes the focus extra at 700.
    in.barItems = {onBar("status:" + std::string(own) + "::Trelis.StatusItem", 900),
                   onBar(focusID.rawValue(), 700),
                   onBar("status:" + std::string(own) + "::Trelis.Separator.REMOVED-ONE", 650),
                   onBar("module:Spotlight", 600),
                   onBar("status:com.example.boxwell::Boxwell", 500)};
    // A name that differs from the shortcut's, so that the check below shows the settings' name
    // replacing the bar's.
    in.barItems[1].appName = "Focus";
    auto list = build(Section::visible);
    // The bar's extra under the settings' name, then the boxwell item; the separator not hosted yet
    // comes last, frameless, as "Separator".
    ASSERT_EQ(ids(list), (std::vector<std::string>{"status:com.example.boxwell::Boxwell", focusID.rawValue(),
                                                   separatorID.rawValue()}));
    EXPECT_EQ(list[1].appName, "Quiet hours");
    // `onBar` gave this item pid 42, so zero shows that the bar's pid is not carried over, while
    // its frame is.
    EXPECT_EQ(list[1].pid, 0);
    EXPECT_TRUE(list[1].frame);
    EXPECT_EQ(list[2].appName, "Separator");
    EXPECT_FALSE(list[2].frame);
}

TEST_F(EditorItemsBuilderTest, OverlapsOfMoreThanFourPointsLoseTheirFramesPlaceInTheOrder) {
    struct Case {
        const char* name;
        double secondX;
        std::vector<std::string> order;
    };
    // a at 100..122; b starts inside it. Overlapping frames sort by identity (after framed ones).
    const Case cases[] = {
        {"4 pt overlap counts as apart", 118, {"status:com.example.tunnelo::T", "status:com.example.boxwell::B"}},
        {"4.5 pt overlap", 117.5, {"status:com.example.boxwell::B", "status:com.example.tunnelo::T"}},
    };
    for (const auto& each : cases) {
        // The first icon ends at 122. A second at 118 overlaps by 122 - 118 = 4, so the order by x
        // stands and tunnelo leads. At 117.5 the overlap is 4.5, both lose their place, and
        // boxwell sorts before tunnelo by identity.
        in.barItems = {onBar("status:com.example.tunnelo::T", 100), onBar("status:com.example.boxwell::B", each.secondX)};
        EXPECT_EQ(ids(build(Section::visible)), each.order) << each.name;
    }
    // An icon expected out on the bar that overlaps only a concealed one keeps its frame's place.
    in.barItems = {onBar("status:com.example.tunnelo::T", 100), onBar("status:com.example.boxwell::B", 110),
                   onBar("status:com.example.meetvia::M", 300)};
    // Tunnelo (100 to 122) and boxwell (110 to 132) overlap by 12, but only tunnelo is reported
    // out. It keeps its place, meetvia at 300 overlaps nothing and follows, and boxwell goes last.
    in.outNow = [](const ObservedItem& item) { return item.id.rawValue().find("tunnelo") != std::string::npos; };
    EXPECT_EQ(ids(build(Section::visible)),
              (std::vector<std::string>{"status:com.example.tunnelo::T", "status:com.example.meetvia::M",
                                        "status:com.example.boxwell::B"}));
}

TEST_F(EditorItemsBuilderTest, OneTilePerAppTheLeftmostFramedAndTheStoredOrderFirst) {
    // The right-hand boxwell icon is given first, so taking the first one met would fail the case.
    in.barItems = {onBar("status:com.example.boxwell::Right", 400), onBar("status:com.example.boxwell::Left", 300),
                   onBar("status:com.example.tunnelo::T", 500), onBar("status:com.example.meetvia::M", 200)};
    // Only tunnelo has a stored place. It leads despite standing at 500, and the others follow by
    // x: meetvia at 200, then boxwell's left icon at 300.
    model.order[Section::visible] = {ItemID::bundle("com.example.tunnelo")};
    auto list = build(Section::visible);
    EXPECT_EQ(ids(list), (std::vector<std::string>{"status:com.example.tunnelo::T", "status:com.example.meetvia::M",
                                                   "status:com.example.boxwell::Left"}));
}

TEST_F(EditorItemsBuilderTest, OfTwoFramelessEntriesUnderOneKeyTheFirstStoredWinsEveryRun) {
    model.assignments[ItemID::bundle("com.example.boxwell")] = Section::hidden;
    // Zeta is written first, yet a `std::set` iterates in sorted order, so the order of insertion
    // cannot decide the winner.
    in.concealed = {ItemID("status:com.example.boxwell::Zeta"), ItemID("status:com.example.boxwell::Alpha")};
    in.destroyedKeys = {};
    std::optional<std::vector<std::string>> first;
    for (int run = 0; run < 5; ++run) {
        auto list = ids(build(Section::hidden));
        ASSERT_EQ(list.size(), 1u);
        if (!first) first = list;
        EXPECT_EQ(list, *first);
    }
    // The concealed set is visited in its order: Alpha is stored first.
    EXPECT_EQ((*first)[0], "status:com.example.boxwell::Alpha");
}

TEST_F(EditorItemsBuilderTest, EachBundleIsLookedUpOncePerCallMissesIncluded) {
    // Both bundles reach the builder by several routes: an assignment, two concealed items, a
    // destroyed one and a recent sighting. If misses were not remembered, `com.example.gone` could
    // be asked for again on each route.
    for (const auto* bundle : {"com.example.boxwell", "com.example.gone"}) {
        model.assignments[ItemID::bundle(bundle)] = Section::hidden;
        in.concealed.insert(ItemID::status(bundle, "One"));
        in.concealed.insert(ItemID::status(bundle, "Two"));
        in.destroyedKeys.insert(ItemID::status(bundle, "Three"));
        seen.insert(ItemID::bundle(bundle));
    }
    auto list = build(Section::hidden);
    EXPECT_EQ(lookups["com.example.boxwell"], 1);
    // `operator[]` yields 0 for a bundle that was not asked about, so this fails on a skipped
    // lookup as well as on a repeated one.
    EXPECT_EQ(lookups["com.example.gone"], 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].appName, "Boxwell");
}

TEST_F(EditorItemsBuilderTest, AnIdentitySpelledInTwoCanonicalFormsIsOneEntry) {
    // The bar, the concealed set, the roster and the stored order each spell the accent their own way.
    const std::string composed = "com.example.caf\u00e9", decomposed = "com.example.cafe\u0301";
    // This map compares plain bytes, so the app is entered under both spellings and is found
    // whichever one the builder asks for.
    running.emplace(composed, app(composed, "Caf\u00e9"));
    running.emplace(decomposed, app(decomposed, "Caf\u00e9"));
    model.assignments[ItemID::bundle(composed)] = Section::hidden;
    model.assignments[ItemID::bundle("com.example.tunnelo")] = Section::hidden;
    model.order[Section::hidden] = {ItemID::bundle("com.example.tunnelo"), ItemID::bundle(decomposed)};
    in.barItems = {onBar("status:" + decomposed + "::Cup", 100), onBar("status:com.example.tunnelo::T", 300)};
    in.concealed = {ItemID::status(composed, "Cup")};
    seen = {ItemID::bundle(composed)};
    // Tunnelo leads by the stored order although its x is 300 against 100. The accented icon
    // appears once, in the bar's spelling, and its concealed twin adds no second tile.
    EXPECT_EQ(ids(build(Section::hidden)),
              (std::vector<std::string>{"status:com.example.tunnelo::T", "status:" + decomposed + "::Cup"}));
    // An icon without an assignment lands in Visible, so a failed match between the two spellings
    // would show up here.
    EXPECT_TRUE(build(Section::visible).empty());
}

TEST_F(EditorItemsBuilderTest, TheBoardListsEverySectionAsItsOwnBuildDoes) {
    running.emplace("com.example.crateship", app("com.example.crateship", "Crateship"));
    running.emplace("com.example.gaugely", app("com.example.gaugely", "Gaugely"));
    model.assignments[ItemID::bundle("com.example.tunnelo")] = Section::hidden;
    model.assignments[ItemID::bundle("com.example.boxwell")] = Section::hidden;
    model.assignments[ItemID::bundle("com.example.crateship")] = Section::hidden;
    model.assignments[ItemID::bundle("com.example.meetvia")] = Section::alwaysHidden;
    model.assignments[ItemID::bundle("com.example.gaugely")] = Section::alwaysHidden;
    model.order[Section::alwaysHidden] = {ItemID("status:com.example.gaugely::Dial"), ItemID::bundle("com.example.meetvia")};
    SeparatorSpec separator;
    separator.id = "5E1A0B7C-9D2F-4C3B-8A1E-2F6D7C8B9A01";
    in.separators = {separator};
    // Framed icons of two sections, two of one app, and one concealed; icons that just left the bar
    // in two sections, one of them also destroyed, and a destroyed one beside a recent one.
    in.barItems = {onBar("status:com.example.tunnelo::T", 100), onBar("status:com.example.boxwell::Right", 400),
                   onBar("status:com.example.boxwell::Left", 300), onBar("status:com.example.vista::V", 200)};
    in.concealed = {ItemID("status:com.example.meetvia::M")};
    in.destroyedKeys = {ItemID("status:com.example.gaugely::Dial"), ItemID("status:com.example.crateship::Old")};
    seen = {ItemID::bundle("com.example.crateship"), ItemID::bundle("com.example.gaugely")};
    // The frames start at 100, 200, 300 and 400 and are 22 wide, so none overlap and x alone
    // orders the framed icons.
    in.outNow = [](const ObservedItem&) { return true; };

    EditorItemsBuilder::RunningAppCache cache;
    // Without a section argument one call fills the whole board, with one cache serving all its
    // sections.
    const auto board = EditorItemsBuilder::buildBoard(in.sources(), cache);
    // Compares whole items, not just identities, so a name, frame or pid that differs between the
    // two ways of building fails too.
    for (const Section section : allSections) EXPECT_EQ(board.of(section), build(section)) << toRaw(section);
    // Vista has no assignment and is not in `running`, yet its icon on the bar is enough to list
    // it. The separator has no frame and comes after it.
    EXPECT_EQ(ids(board.of(Section::visible)),
              (std::vector<std::string>{"status:com.example.vista::V", ItemID::status(own, separator.autosaveName()).rawValue()}));
    // Boxwell shows its left icon only. Crateship has no icon on the bar, so it comes last, under
    // its bundle key and not under the destroyed item's identity.
    EXPECT_EQ(ids(board.of(Section::hidden)),
              (std::vector<std::string>{"status:com.example.tunnelo::T", "status:com.example.boxwell::Left",
                                        "bundle:com.example.crateship"}));
    EXPECT_EQ(ids(board.of(Section::alwaysHidden)),
              (std::vector<std::string>{"status:com.example.meetvia::M", "bundle:com.example.gaugely"}));
    EXPECT_EQ(board.of(Section::alwaysHidden)[1].appName, "Gaugely");
}

} // namespace
} // namespace trelis::test
