/*
 * Checks the settings document: its keys and defaults, how each key copes with bad input, the
 * questions other code asks of the settings, and the round trip through storage. Loading yields
 * the settings together with a Kept record of what could not be read or is not known. Saving takes
 * that same record and writes those parts back until the setting concerned changes. A caller
 * therefore has to pass the Kept from its load to each later save. The tests work on an in-memory
 * storage that counts writes and can refuse them.
 */
#include "core/model/SettingsStore.h"

#include "core/model/ItemID.h"
#include "core/model/JSONCoding.h"
#include "core/model/SettingsStoreKept.h"
#include "core/model/TrelisBundle.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace trelis {
namespace {

// The one storage key that holds the whole settings document.
constexpr std::string_view key = "app.vesk9.Trelis.settings.v1";
constexpr const char* focusID = "5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A";

// User defaults in memory: data values, values of other kinds, and a switch that refuses writes.
class MemoryStorage : public SettingsStorage {
public:
    // std::less<> allows lookups by string_view without building a string first.
    std::map<std::string, std::string, std::less<>> dataValues;
    // Keys that exist but hold something other than data. They have no bytes to return, just the
    // fact that they are there.
    std::set<std::string, std::less<>> otherValues;
    bool refuseWrites = false;
    // Counts successful writes, so a test can tell a skipped or refused save from one that stored
    // the same bytes again.
    int writes = 0;

    // Returns nothing for a key of another kind although contains says yes. That difference is
    // what separates a value of the wrong kind from no value at all.
    std::optional<std::string> data(std::string_view k) const override {
        const auto found = dataValues.find(k);
        return found == dataValues.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    bool contains(std::string_view k) const override { return dataValues.contains(k) || otherValues.contains(k); }
    bool setData(std::string_view k, std::string_view bytes) override {
        // Refuses before anything is touched, so the earlier value survives a failed write and the
        // counter stays as it was.
        if (refuseWrites) {
            return false;
        }
        ++writes;
        // A key holds one value, so writing data has to remove an entry of another kind under the
        // same name.
        otherValues.erase(std::string(k));
        dataValues.insert_or_assign(std::string(k), std::string(bytes));
        return true;
    }

    // Parses afresh at each call. Something must have been stored before, since at throws for a
    // missing key.
    Json stored() const { return Json::parse(dataValues.at(std::string(key))); }
};

// The settings a start reads from this stored document.
SettingsStore read(const std::string& json) {
    MemoryStorage storage;
    storage.dataValues.emplace(key, json);
    auto loaded = SettingsStore::load(storage);
    // Meant for documents that are JSON objects. For others this expectation fails, which is why
    // those tests call load themselves.
    EXPECT_FALSE(loaded.kept.holdsUnreadableDocument) << json;
    return loaded.settings;
}

// The document a save of these settings writes where nothing was stored before.
nlohmann::ordered_json written(const SettingsStore& settings) {
    // Empty storage and an empty Kept make sure that nothing but the settings reaches the
    // document. ordered_json preserves the order of keys for the tests that check it.
    MemoryStorage storage;
    SettingsStore::Kept kept;
    EXPECT_TRUE(SettingsStore::save(settings, storage, kept).has_value());
    return nlohmann::ordered_json::parse(storage.dataValues.at(std::string(key)));
}

ExtraItemSpec extra(ExtraKind kind, const char* id) {
    ExtraItemSpec spec;
    spec.id = id;
    spec.kind = kind;
    return spec;
}

// A settings value with every field away from its default.
SettingsStore richSettings() {
    // Values differ from the defaults on purpose: a field forgotten in writing or reading would
    // come back as its default and break the comparison. A new setting should be added here too.
    SettingsStore s;
    s.onboardingCompleted = true;
    s.launchAtLogin = true;
    s.showStatusItem = false;
    s.statusIconStyle = StatusIconStyle::smallDot;
    // A cleared hot key is a value of its own and is stored. It is not the same as an absent one,
    // which reads back as the default.
    s.hotkey = HotkeySpec::cleared;
    s.settingsHotkey = HotkeySpec{1, 0x100, "⌘S"};
    s.alwaysHiddenHotkey = HotkeySpec{2, 0x900, "⌥⌘D"};
    s.searchHotkey = HotkeySpec{49, 0x1000, "⌃Space"};
    s.alwaysHiddenOnlyHotkey = HotkeySpec{3, 0x1100, "⌃⌘F"};
    s.itemHotkeys = {{"bundle:com.example.Mail", HotkeySpec{46, 0x900, "⌥⌘M"}}};
    s.itemAliases = {{"bundle:com.example.Mail", "post"}, {"bundle:com.example.Notes", "Café notes"}};
    s.revealTriggers = RevealTriggers{false, 0.4, false, false, MiddleClickReveal::both};
    s.autoRehide = false;
    s.rehideDelay = 12.5;
    s.rehideOnClickElsewhere = false;
    s.revealAnimation = RevealAnimation::fade;
    s.hiddenIconsIn = RevealTarget::row;
    s.panel.showsNames = true;
    s.panel.columnsWithNames = 4;
    s.panel.alwaysHidden = PanelOptions::AlwaysHiddenMode::hidden;
    s.hideSystemExtras = false;
    s.showSectionDivider = true;
    s.barRightClickMenu = false;
    s.chevronMenu = ChevronMenu{{ChevronMenuSlot::of(ChevronMenuEntry::quit)}, {ChevronMenuEntry::search}};
    s.notificationCenterHotkey = std::nullopt;  // does not survive: reads back as the default
    s.showLiveActivities = false;
    s.hiddenLiveActivities = {"timer:com.example.Clock", "music"};
    s.seededLiveActivityDefaults = {"music"};
    s.notifyOnUpdates = false;
    s.betaUpdates = true;
    s.showMediaControls = true;
    s.extraItems = {extra(ExtraKind::focus, focusID), extra(ExtraKind::appLauncher, "11111111-2222-4333-8444-555555555555")};
    // Relies on the launcher being the second entry of the list above.
    s.extraItems[1].bundleID = "com.example.Mail";
    s.extraItems[1].appName = "Mail";
    s.showRules = ShowRuleSettings{true, BatteryShowCondition::below30, true, true};
    s.sectionModel.assignments = {{ItemID::bundle("com.example.Mail"), Section::hidden}};
    s.sectionModel.order = {{Section::hidden, {ItemID::bundle("com.example.Mail")}}};
    s.sectionModel.newItemsDestination = Section::alwaysHidden;
    s.sectionModel.knownBundles = {"com.example.Mail"};
    s.orderEdits.order = {{Section::hidden, {ItemID::bundle("com.example.Mail")}}};
    s.orderEdits.dropped = {ItemID::bundle("com.example.Mail")};
    s.separators = {SeparatorSpec{"99999999-8888-4777-8666-555555555555", SeparatorStyle::dot, 0.3, 20}};
    s.displayTemplate = DisplayBehavior::alwaysShowAll;
    s.displayOverrides = {{"display-1", DisplayBehavior::collapse}};
    s.displayRevealTargets = {{"display-1", RevealTarget::panel}, {"display-2", RevealTarget::menuBar}};
    return s;
}

// alwaysHiddenOnlyHotkey is the one missing from the list: it has no default hot key, so there is
// nothing to write. The comparison covers names and order together, so a new key must be entered
// at its exact position.
TEST(SettingsStoreTest, DefaultsWriteEveryKeyButTheAbsentHotkeyInOrder) {
    const auto document = written(SettingsStore{});
    std::vector<std::string> keys;
    for (const auto& [name, value] : document.items()) {
        keys.push_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "onboardingCompleted", "launchAtLogin", "showStatusItem", "hotkey", "settingsHotkey",
                        "alwaysHiddenHotkey", "searchHotkey", "itemHotkeys", "itemAliases", "revealTriggers",
                        "autoRehide", "rehideDelay", "rehideOnClickElsewhere", "revealAnimation", "hideSystemExtras",
                        "showMediaControls", "extraItems", "sectionModel", "separators", "showSectionDivider",
                        "displayTemplate", "displayOverrides", "displayRevealTargets", "notifyOnUpdates",
                        "barRightClickMenu", "betaUpdates", "statusIconStyle", "chevronMenu",
                        "notificationCenterHotkey", "showLiveActivities", "hiddenLiveActivities",
                        "seededLiveActivityDefaults", "orderEdits", "hiddenIconsIn", "panel", "showRules"}));
    EXPECT_EQ(document["rehideDelay"], 5.0);
    EXPECT_EQ(document["revealAnimation"], "smooth");
    EXPECT_EQ(document["displayTemplate"], "collapse");
    // The hot key is compared as text, which also fixes the order of its own keys. 2304 is 0x900
    // in decimal.
    EXPECT_EQ(document["hotkey"].dump(), R"({"keyCode":43,"modifiers":2304,"display":"⌥⌘,"})");
}

TEST(SettingsStoreTest, EmptyObjectReadsAsDefaults) {
    EXPECT_EQ(read("{}"), SettingsStore{});
    // A document that is no object is not read: the defaults stand in and it is held back.
    for (const char* text : {"[]", R"("settings")"}) {
        // Calls load directly, because read expects a document that is not held back.
        MemoryStorage storage;
        storage.dataValues.emplace(key, text);
        const auto loaded = SettingsStore::load(storage);
        EXPECT_EQ(loaded.settings, SettingsStore{}) << text;
        EXPECT_TRUE(loaded.kept.holdsUnreadableDocument) << text;
    }
}

TEST(SettingsStoreTest, RichDocumentReadsBackIdentically) {
    auto expected = richSettings();
    const auto back = read(written(richSettings()).dump());
    // An absent default hot key comes back as its default.
    expected.notificationCenterHotkey = SettingsDefaults::notificationCenterHotkey;
    EXPECT_EQ(back, expected);
    // Comparing the text as well catches differences that equality of the settings would not show,
    // such as the order of keys.
    EXPECT_EQ(written(back).dump(), written(expected).dump());
}

// A bad value costs its own key and no other. How much of the key is lost varies:
// displayRevealTargets drops the bad entries and keeps "a", while displayOverrides, itemAliases,
// extraItems and hiddenLiveActivities come back empty because of one bad element.
TEST(SettingsStoreTest, EachKeyFallsBackOnItsOwn) {
    struct Case {
        const char* json;
        // Gets the settings read from json and says whether they are as expected. A failure prints
        // the document, which identifies the case.
        std::function<bool(const SettingsStore&)> holds;
    };
    // A null or damaged hot key falls back to its default, which for alwaysHiddenOnlyHotkey is
    // none, whereas a missing display text just reads as empty. Numbers are not clamped here, so a
    // rehideDelay of -4 stays. Names are matched with their case, so "Row" is no reveal target. A
    // chevronMenu order that lists only quit is filled up to 9 entries with quit in front.
    // Repeated names in seededLiveActivityDefaults count once, which makes a, a, b two.
    const Case cases[] = {
        {R"({"rehideDelay": "2", "autoRehide": false})",
         [](const SettingsStore& s) { return s.rehideDelay == 5.0 && !s.autoRehide; }},
        {R"({"rehideDelay": -4})", [](const SettingsStore& s) { return s.rehideDelay == -4.0; }},
        {R"({"hotkey": null, "alwaysHiddenOnlyHotkey": null})",
         [](const SettingsStore& s) { return s.hotkey == SettingsDefaults::hotkey && !s.alwaysHiddenOnlyHotkey; }},
        {R"({"searchHotkey": {"keyCode": -1, "modifiers": 0}, "alwaysHiddenOnlyHotkey": 7})",
         [](const SettingsStore& s) { return s.searchHotkey == SettingsDefaults::searchHotkey && !s.alwaysHiddenOnlyHotkey; }},
        {R"({"settingsHotkey": {"keyCode": 4294967295, "modifiers": 0, "display": ""}})",
         [](const SettingsStore& s) { return s.settingsHotkey == HotkeySpec::cleared; }},
        {R"({"statusIconStyle": "Chevron", "showStatusItem": false})",
         [](const SettingsStore& s) { return s.statusIconStyle == StatusIconStyle::chevron && !s.showStatusItem; }},
        {R"({"displayRevealTargets": {"a": "panel", "b": "Panel", "c": 3}})",
         [](const SettingsStore& s) { return s.displayRevealTargets == TextKeyedMap<RevealTarget>{{"a", RevealTarget::panel}}; }},
        {R"({"displayRevealTargets": ["a", "panel"], "displayOverrides": {"a": "alwaysShowAll"}})",
         [](const SettingsStore& s) {
             // An array where an object belongs empties this map, and the key next to it is still
             // read.
             return s.displayRevealTargets.empty() && s.displayOverrides.at("a") == DisplayBehavior::alwaysShowAll;
         }},
        {R"({"displayOverrides": {"a": "alwaysShowAll", "b": "never"}})",
         [](const SettingsStore& s) { return s.displayOverrides.empty(); }},
        {R"({"extraItems": [{"id": "5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A", "kind": "timer"},
                            {"id": "5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1B", "kind": "weather"}],
             "separators": [{"id": "5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A", "style": "|"}]})",
         [](const SettingsStore& s) { return s.extraItems.empty() && s.separators.size() == 1; }},
        {R"({"itemAliases": {"a": "x", "b": 3}, "itemHotkeys": {"a": {"keyCode": 1, "modifiers": 256}}})",
         [](const SettingsStore& s) { return s.itemAliases.empty() && s.itemHotkeys.at("a") == HotkeySpec{1, 256, ""}; }},
        {R"({"hiddenLiveActivities": ["a", 2], "seededLiveActivityDefaults": ["a", "a", "b"]})",
         [](const SettingsStore& s) { return s.hiddenLiveActivities.empty() && s.seededLiveActivityDefaults.size() == 2; }},
        {R"({"hiddenIconsIn": "Row"})", [](const SettingsStore& s) { return s.hiddenIconsIn == RevealTarget::menuBar; }},
        {R"({"hiddenIconsIn": "row"})", [](const SettingsStore& s) { return s.hiddenIconsIn == RevealTarget::row; }},
        {R"({"chevronMenu": {"order": ["quit"]}})",
         [](const SettingsStore& s) { return s.chevronMenu.order.size() == 9 && s.chevronMenu.order.front().text() == "quit"; }},
        {R"({"chevronMenu": "menu", "panel": [], "showRules": {"wifiOn": true}})",
         [](const SettingsStore& s) { return s.chevronMenu == ChevronMenu{} && s.panel == PanelOptions{} && s.showRules.wifiOn; }},
        {R"({"sectionModel": {"assignments": [], "newItemsDestination": "hidden"}, "orderEdits": {"order": 1}})",
         [](const SettingsStore& s) { return s.sectionModel == SectionModel{} && s.orderEdits == OrderEdits{}; }},
        {R"({"unknownKey": {"deep": [1, 2, 3]}, "betaUpdates": true})", [](const SettingsStore& s) { return s.betaUpdates; }},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.holds(read(c.json))) << c.json;
    }
}

TEST(SettingsStoreTest, DisplayQueries) {
    SettingsStore s;
    s.displayOverrides = {{"left", DisplayBehavior::alwaysShowAll}, {"right", DisplayBehavior::collapse}};
    s.hiddenIconsIn = RevealTarget::panel;
    s.displayRevealTargets = {{"right", RevealTarget::row}};

    EXPECT_EQ(s.displayBehavior("left"), DisplayBehavior::alwaysShowAll);
    // A display without an override, or no display at all, gets displayTemplate, which is collapse
    // by default.
    EXPECT_EQ(s.displayBehavior("elsewhere"), DisplayBehavior::collapse);
    EXPECT_EQ(s.displayBehavior(std::nullopt), DisplayBehavior::collapse);
    // One display that shows all is enough, and entries without a display follow the template.
    // With no displays the answer is false.
    EXPECT_TRUE(s.anyDisplayShowsAll({std::nullopt, std::string("left")}));
    EXPECT_FALSE(s.anyDisplayShowsAll({std::nullopt, std::string("right")}));
    EXPECT_FALSE(s.anyDisplayShowsAll({}));

    EXPECT_EQ(s.revealTargetOverride(std::nullopt), std::nullopt);
    // The override answers only for displays with an entry of their own. revealTarget adds the
    // fallback to hiddenIconsIn, which is why an unknown display gives panel.
    EXPECT_EQ(s.revealTargetOverride("left"), std::nullopt);
    EXPECT_EQ(s.revealTargetOverride("right"), RevealTarget::row);
    EXPECT_EQ(s.revealTarget("unknown"), RevealTarget::panel);
    EXPECT_EQ(s.revealTarget("right"), RevealTarget::row);

    EXPECT_TRUE(s.revealsOutsideBarAnywhere());
    s.hiddenIconsIn = RevealTarget::menuBar;
    // The general target is the menu bar again, but the override for "right" still says row, and
    // that alone keeps the answer true. It turns false once the override names the menu bar as
    // well.
    EXPECT_TRUE(s.revealsOutsideBarAnywhere());
    s.displayRevealTargets = {{"right", RevealTarget::menuBar}};
    EXPECT_FALSE(s.revealsOutsideBarAnywhere());
}

TEST(SettingsStoreTest, DisplayKeysCompareCanonically) {
    SettingsStore s;
    // The first key uses the composed É and the lookup uses E with a combining accent. Both must
    // find the same display, or an override would be lost when a name arrives in the other form.
    // The escape takes exactly four hex digits, so the c of "cran" is not swallowed.
    s.displayOverrides = {{"\u00C9cran", DisplayBehavior::alwaysShowAll}};
    EXPECT_EQ(s.displayBehavior("E\u0301cran"), DisplayBehavior::alwaysShowAll);
    SettingsStore t;
    t.displayOverrides = {{"E\u0301cran", DisplayBehavior::alwaysShowAll}};
    EXPECT_EQ(s, t);
    // Equivalent spellings are equal, but a letter without its accent is a different display.
    t.displayOverrides = {{"Ecran", DisplayBehavior::alwaysShowAll}};
    EXPECT_NE(s, t);
}

TEST(SettingsStoreTest, RehideAndMenuQueries) {
    SettingsStore s;
    s.autoRehide = false;
    s.rehideDelay = 2.5;
    // The policy takes over the switch and the delay as set. The last value is
    // rehideOnClickElsewhere, still at its default of true.
    EXPECT_EQ(s.rehidePolicy(), (RehidePolicy{false, 2.5, true}));

    s.barRightClickMenu = false;
    EXPECT_FALSE(s.wantsBarRightClickMenu());
    s.showStatusItem = false;
    // The menu is wanted when its switch is on or when the status item is hidden, so hiding the
    // item overrides the switch that was turned off.
    EXPECT_TRUE(s.wantsBarRightClickMenu());
}

TEST(SettingsStoreTest, ExtrasQueries) {
    SettingsStore s;
    s.hideSystemExtras = false;
    EXPECT_FALSE(s.hasReplacementExtra());
    EXPECT_FALSE(s.holdsSystemExtrasHidden());
    // None of these three kinds counts as a replacement for a system extra. The quick note added
    // below does, and it holds the system extras hidden even though hideSystemExtras is off.
    s.extraItems = {extra(ExtraKind::siri, focusID), extra(ExtraKind::liveActivity, focusID),
                    extra(ExtraKind::timeMachine, focusID)};
    EXPECT_FALSE(s.holdsSystemExtrasHidden());
    s.extraItems.push_back(extra(ExtraKind::quickNote, focusID));
    EXPECT_TRUE(s.hasReplacementExtra());
    EXPECT_TRUE(s.holdsSystemExtrasHidden());

    // Live mode keeps every Live Activity in view only with Screen Recording.
    EXPECT_EQ(s.extraItemsToHost(false), s.extraItems);
    EXPECT_TRUE(s.hostsLiveActivityExtra(false));
    // Only the Live Activity extra drops out of the four; the rest keep their order. The size is
    // asserted first, because the next lines index into the list.
    const auto hosted = s.extraItemsToHost(true);
    ASSERT_EQ(hosted.size(), 3u);
    EXPECT_EQ(hosted[0].kind, ExtraKind::siri);
    EXPECT_EQ(hosted[1].kind, ExtraKind::timeMachine);
    EXPECT_FALSE(s.hostsLiveActivityExtra(true));
    // As soon as one activity is hidden by name, the extra is hosted again even with live mode
    // available. Turning showLiveActivities off below has the same effect.
    s.hiddenLiveActivities = {"music"};
    EXPECT_EQ(s.extraItemsToHost(true), s.extraItems);
    s.hiddenLiveActivities.clear();
    s.showLiveActivities = false;
    EXPECT_TRUE(s.hostsLiveActivityExtra(true));
}

TEST(SettingsStoreTest, FocusExtrasOutsideVisibleShowOnlyWhileActive) {
    SettingsStore s;
    s.extraItems = {extra(ExtraKind::focus, focusID), extra(ExtraKind::timer, focusID)};
    // The focus extra is filed under the roster key of its own item, so the assignment has to be
    // made under that key to be found.
    const auto focusItem = ItemID::status(TrelisBundle::ownID(), "Trelis.Focus").rosterKey();
    s.sectionModel.assignments = {{focusItem, Section::hidden}, {ItemID::status(TrelisBundle::ownID(), "Trelis.Timer"), Section::hidden}};

    // The result lists the sections of the extras that were changed. The timer is hidden as well
    // but is no focus extra, so it gets no rule.
    EXPECT_EQ(s.migrateFocusExtraRules(), (std::vector<Section>{Section::hidden}));
    EXPECT_EQ(s.extraItems[0].showRule, ExtraShowRule::whenActive);
    EXPECT_EQ(s.extraItems[1].showRule, std::nullopt);
    // A second run finds the rule already set and changes nothing, so the migration can be
    // repeated.
    EXPECT_TRUE(s.migrateFocusExtraRules().empty());

    SettingsStore visible = s;
    visible.extraItems[0].showRule.reset();
    // An entry that says Visible and no entry at all must be treated alike. Both leave the extra
    // without a rule.
    visible.sectionModel.assignments[focusItem] = Section::visible;
    EXPECT_TRUE(visible.migrateFocusExtraRules().empty());
    visible.sectionModel.assignments.clear();
    EXPECT_TRUE(visible.migrateFocusExtraRules().empty());
    EXPECT_EQ(visible.extraItems[0].showRule, std::nullopt);
}

// --- Storage ----------------------------------------------------------------------------------

TEST(SettingsStoreStorageTest, SavedSettingsLoadBack) {
    MemoryStorage storage;
    // Empty storage is not an unreadable document: there is nothing to hold back, and the defaults
    // apply.
    auto loaded = SettingsStore::load(storage);
    EXPECT_EQ(loaded.settings, SettingsStore{});
    EXPECT_FALSE(loaded.kept.holdsUnreadableDocument);

    auto settings = richSettings();
    // Set to its default because an absent value would come back as that default and make the
    // comparison fail.
    settings.notificationCenterHotkey = SettingsDefaults::notificationCenterHotkey;
    ASSERT_TRUE(SettingsStore::save(settings, storage, loaded.kept).has_value());
    const auto again = SettingsStore::load(storage);
    EXPECT_EQ(again.settings, settings);
    EXPECT_TRUE(again.kept.fields.empty()) << "a document this build wrote reads back whole";
}

TEST(SettingsStoreStorageTest, UnreadableDocumentsGiveDefaultsAndStayUntilSomethingChanges) {
    // Covers text that is no JSON, JSON that is no object, data without bytes, and nesting far
    // beyond what the reader accepts.
    const std::string unreadable[] = {"not json at all", "[1, 2]", "", std::string(100000, '[')};
    for (const auto& text : unreadable) {
        MemoryStorage storage;
        storage.dataValues[std::string(key)] = text;
        auto loaded = SettingsStore::load(storage);
        EXPECT_EQ(loaded.settings, SettingsStore{});
        EXPECT_TRUE(loaded.kept.holdsUnreadableDocument);

        // Saving unchanged settings succeeds without a write. Otherwise a mere start and quit
        // would replace a document that another version might still read with plain defaults.
        EXPECT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
        EXPECT_EQ(storage.writes, 0);
        EXPECT_EQ(storage.dataValues[std::string(key)], text);

        // A real change ends the hold: the document is replaced, and the flag in the caller's Kept
        // is cleared so that later saves write normally.
        loaded.settings.betaUpdates = true;
        EXPECT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
        EXPECT_EQ(storage.writes, 1);
        EXPECT_FALSE(loaded.kept.holdsUnreadableDocument);
        EXPECT_TRUE(SettingsStore::load(storage).settings.betaUpdates);
    }
}

TEST(SettingsStoreStorageTest, UnreadableDocumentsSayWhy) {
    const std::pair<std::string, std::string> cases[] = {
        {"not json at all", "not JSON"},
        {"[1, 2]", "the JSON is not an object"},
        {std::string(100000, '['), "the JSON nests too deeply"},
    };
    for (const auto& [text, why] : cases) {
        MemoryStorage storage;
        storage.dataValues[std::string(key)] = text;
        // Three failures of the text have three different reasons. The case after the loop is one
        // step earlier: a value is there but is not data.
        EXPECT_EQ(SettingsStore::load(storage).kept.unreadableReason, why);
    }
    MemoryStorage other;
    other.otherValues.insert(std::string(key));
    EXPECT_EQ(SettingsStore::load(other).kept.unreadableReason, "the stored value is not data");
}

// JSON cannot hold a NaN or an infinity: such a setting is refused, never saved as null (which
// would read back as the default without a word).
TEST(SettingsStoreStorageTest, NonFiniteNumbersAreNotSaved) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string separatorID = "5EED0000-0000-4000-8000-000000000009";
    const std::pair<const char*, std::function<void(SettingsStore&)>> cases[] = {
        {"rehide delay NaN", [&](SettingsStore& s) { s.rehideDelay = nan; }},
        {"rehide delay infinite", [&](SettingsStore& s) { s.rehideDelay = inf; }},
        {"hover delay", [&](SettingsStore& s) { s.revealTriggers.hoverDelay = -inf; }},
        {"separator opacity", [&](SettingsStore& s) { s.separators = {SeparatorSpec{separatorID, SeparatorStyle::pipe, nan, 14}}; }},
        {"separator width", [&](SettingsStore& s) { s.separators = {SeparatorSpec{separatorID, SeparatorStyle::pipe, 0.5, inf}}; }},
    };
    for (const auto& [name, spoil] : cases) {
        MemoryStorage storage;
        auto loaded = SettingsStore::load(storage);
        loaded.settings.betaUpdates = true;
        // Stores a good document first, so the test can show that the refused save leaves it as it
        // was.
        ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
        const auto before = storage.dataValues[std::string(key)];

        // Spoils a copy. Each case changes a single number, and they sit at different depths: a
        // plain setting, a nested record and a list entry.
        auto spoiled = loaded.settings;
        spoil(spoiled);
        auto saved = SettingsStore::save(spoiled, storage, loaded.kept);
        ASSERT_FALSE(saved.has_value()) << name;
        EXPECT_EQ(saved.error(), SettingsStore::SaveError::encodingFailed) << name;
        EXPECT_EQ(storage.dataValues[std::string(key)], before) << name;
        // Still the one write from the good save, so encoding has to fail before the storage is
        // called.
        EXPECT_EQ(storage.writes, 1) << name;
    }
}

TEST(SettingsStoreStorageTest, ValueOfAnotherKindIsHeldToo) {
    MemoryStorage storage;
    // The key exists but yields no bytes. Without the check through contains this would look like
    // a first start, and the value would be overwritten.
    storage.otherValues.insert(std::string(key));
    auto loaded = SettingsStore::load(storage);
    EXPECT_EQ(loaded.settings, SettingsStore{});
    EXPECT_TRUE(loaded.kept.holdsUnreadableDocument);
    EXPECT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    EXPECT_EQ(storage.writes, 0);
}

TEST(SettingsStoreStorageTest, UnreadableFieldsAreWrittenBackUntilChanged) {
    MemoryStorage storage;
    // Four fields fail in different ways: a wrong type, an unknown kind in a list, a damaged hot
    // key, and one bad entry in a map that otherwise reads. autoRehide is intact and serves as the
    // control.
    storage.dataValues[std::string(key)] = R"({"rehideDelay": "2", "autoRehide": false,
        "extraItems": [{"id": "5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A", "kind": "weatherFromTheFuture"}],
        "alwaysHiddenOnlyHotkey": {"keyCode": "F19"},
        "displayRevealTargets": {"a": "panel", "b": "sideways"}})";
    auto loaded = SettingsStore::load(storage);
    EXPECT_EQ(loaded.settings.rehideDelay, 5.0);
    EXPECT_TRUE(loaded.settings.extraItems.empty());
    EXPECT_FALSE(loaded.settings.alwaysHiddenOnlyHotkey.has_value());
    EXPECT_FALSE(loaded.settings.autoRehide);

    // Another setting changes: every field that did not read whole is written back as stored.
    loaded.settings.betaUpdates = true;
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    auto stored = storage.stored();
    EXPECT_EQ(stored["rehideDelay"], "2");
    EXPECT_EQ(stored["extraItems"][0]["kind"], "weatherFromTheFuture");
    EXPECT_EQ(stored["alwaysHiddenOnlyHotkey"]["keyCode"], "F19");
    // The map did read in part, with "a" intact, yet the whole stored field goes back, so "b" is
    // not lost.
    EXPECT_EQ(stored["displayRevealTargets"]["b"], "sideways");
    EXPECT_EQ(stored["betaUpdates"], true);
    // And it still reads as the same settings.
    EXPECT_EQ(SettingsStore::load(storage).settings, loaded.settings);

    // Once a field changes, its new value replaces the stored one for good.
    loaded.settings.rehideDelay = 3;
    // The list was empty after loading, so adding an entry is a change, and the stored entry with
    // the unknown kind gives way.
    loaded.settings.extraItems = {extra(ExtraKind::timer, focusID)};
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    stored = storage.stored();
    EXPECT_EQ(stored["rehideDelay"], 3.0);
    EXPECT_EQ(stored["extraItems"][0]["kind"], "timer");
    // This field was not changed, so its stored form must outlive the saves that replace others.
    EXPECT_EQ(stored["alwaysHiddenOnlyHotkey"]["keyCode"], "F19");
    // 5 is the value the unreadable "2" was read as. Had the stored text still been kept, this
    // save would look unchanged and bring "2" back.
    loaded.settings.rehideDelay = 5;
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    EXPECT_EQ(storage.stored()["rehideDelay"], 5.0);
}

TEST(SettingsStoreStorageTest, KeysLostInsideAMemberRecordAreKeptToo) {
    MemoryStorage storage;
    storage.dataValues[std::string(key)] = R"({"revealTriggers": {"hoverEnabled": false, "hoverDelay": "0.3"},
        "panel": {"columnsCompact": 42, "alwaysHidden": "sideways"}})";
    auto loaded = SettingsStore::load(storage);
    EXPECT_FALSE(loaded.settings.revealTriggers.hoverEnabled);
    // Inside a record too, a key that does not read takes its own default, while hoverEnabled
    // beside it is read as stored.
    EXPECT_EQ(loaded.settings.revealTriggers.hoverDelay, 0.1);
    // The stored 42 is not taken over as it stands; it reads as 10.
    EXPECT_EQ(loaded.settings.panel.columnsCompact, 10);

    loaded.settings.launchAtLogin = true;
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    EXPECT_EQ(storage.stored()["revealTriggers"]["hoverDelay"], "0.3");
    EXPECT_EQ(storage.stored()["panel"]["alwaysHidden"], "sideways");
    EXPECT_EQ(SettingsStore::load(storage).settings, loaded.settings);

    // Changing one key of the record replaces that key alone. The kept value in the other record
    // must remain.
    loaded.settings.revealTriggers.hoverDelay = 0.2;
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    EXPECT_EQ(storage.stored()["revealTriggers"]["hoverDelay"], 0.2);
    EXPECT_EQ(storage.stored()["panel"]["alwaysHidden"], "sideways");
}

// A newer version's keys are written back unchanged at every save, whatever else changes, so a
// downgrade and then an upgrade lose nothing the newer version kept.
TEST(SettingsStoreStorageTest, KeysOfANewerVersionAreWrittenBackUnchanged) {
    MemoryStorage storage;
    // The unknown keys cover a nested list, a switch, a null and the largest unsigned 64-bit
    // number, 2^64 - 1, which would lose digits if it passed through a double.
    storage.dataValues[std::string(key)] = R"({"autoRehide": false,
        "futureLayouts": [{"name": "Desk", "order": [3, 1, 2], "ratio": 0.125}],
        "futureSwitch": true, "futureNote": null, "futureBig": 18446744073709551615})";
    auto loaded = SettingsStore::load(storage);
    EXPECT_FALSE(loaded.settings.autoRehide);

    const Json before = Json::parse(storage.dataValues.at(std::string(key)));
    // Saves twice with the same Kept: betaUpdates is true first and false next. The first save
    // must not use up what the second one needs.
    for (int change = 0; change < 2; ++change) {
        loaded.settings.betaUpdates = change == 0;
        ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
        const auto stored = storage.stored();
        for (const char* name : {"futureLayouts", "futureSwitch", "futureNote", "futureBig"}) {
            // Checked before the access, because operator[] on a constant Json requires the key to
            // exist. It also tells a stored null from a key that was dropped.
            ASSERT_TRUE(stored.contains(name)) << name << " in " << stored.dump();
            EXPECT_EQ(stored[name], before[name]) << name;
        }
        EXPECT_EQ(stored["betaUpdates"], change == 0);
    }
    // A load of what was saved keeps them for the next save too.
    auto again = SettingsStore::load(storage);
    again.settings.launchAtLogin = true;
    ASSERT_TRUE(SettingsStore::save(again.settings, storage, again.kept).has_value());
    EXPECT_EQ(storage.stored()["futureLayouts"], before["futureLayouts"]);
}

// A field a newer version added inside a list entry's record (a separator's) stays with that
// entry when this version changes the list: an entry edited, one added before it, one removed.
TEST(SettingsStoreStorageTest, FieldsOfANewerVersionInsideListEntriesStayWhenTheListChanges) {
    MemoryStorage storage;
    const std::string first = "5EED0000-0000-4000-8000-000000000001", second = "5EED0000-0000-4000-8000-000000000002";
    storage.dataValues[std::string(key)] = R"({"separators": [
        {"id": ")" + first + R"(", "style": "|", "opacity": 0.5, "width": 14, "glow": {"radius": 3}},
        {"id": ")" + second + R"(", "style": "\u2022", "opacity": 0.5, "width": 14, "tint": "#123456"}]})";
    auto loaded = SettingsStore::load(storage);
    ASSERT_EQ(loaded.settings.separators.size(), 2u);
    // Finds an entry by its id in what is stored at that moment, so the checks do not depend on
    // positions. A null Json means that there is no such entry.
    const auto entry = [&](const std::string& id) {
        const Json document = storage.stored();
        for (const auto& separator : document["separators"])
            if (separator["id"] == id) return separator;
        return Json();
    };

    // Edits the second entry. Its known width changes, while its tint and the first entry's glow
    // must remain.
    loaded.settings.separators[1].width = 20;
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    EXPECT_EQ(entry(second)["width"], 20.0);
    EXPECT_EQ(entry(second)["tint"], "#123456");
    EXPECT_EQ(entry(first)["glow"]["radius"], 3);

    SeparatorSpec added;
    added.id = "5EED0000-0000-4000-8000-000000000003";
    // Inserting at the front moves both old entries one place on. If the kept fields were matched
    // by position, the new entry would receive glow and the first one tint.
    loaded.settings.separators.insert(loaded.settings.separators.begin(), added);
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    EXPECT_EQ(entry(first)["glow"]["radius"], 3);
    EXPECT_EQ(entry(second)["tint"], "#123456");
    EXPECT_FALSE(entry(added.id).contains("glow"));

    // After the insertion, index 1 is the entry called first. It has to be gone altogether; its
    // kept fields must not bring it back.
    loaded.settings.separators.erase(loaded.settings.separators.begin() + 1);
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    EXPECT_TRUE(entry(first).is_null());
    EXPECT_EQ(entry(second)["tint"], "#123456");
    // Read back, it is the same list.
    EXPECT_EQ(SettingsStore::load(storage).settings.separators, loaded.settings.separators);
}

TEST(SettingsStoreStorageTest, FailedWriteIsReportedAndKeepsWhatWasKept) {
    MemoryStorage storage;
    storage.dataValues[std::string(key)] = R"({"rehideDelay": "2"})";
    auto loaded = SettingsStore::load(storage);
    loaded.settings.rehideDelay = 1;
    // The setting has changed, so this save really tries to write and meets the refusal.
    storage.refuseWrites = true;
    EXPECT_EQ(SettingsStore::save(loaded.settings, storage, loaded.kept),
              std::unexpected(SettingsStore::SaveError::writeFailed));
    // A successful save would have let go of the old value. After a failed one it must still be
    // kept, since the stored document still contains it and the caller may save again.
    EXPECT_TRUE(loaded.kept.fields.contains("rehideDelay"));
    EXPECT_EQ(storage.stored()["rehideDelay"], "2");
}

TEST(SettingsStoreStorageTest, TextThatCannotBeEncodedStoresNothing) {
    MemoryStorage storage;
    SettingsStore::Kept kept;
    ASSERT_TRUE(SettingsStore::save(SettingsStore{}, storage, kept).has_value());
    SettingsStore bad;
    // These two bytes are not valid UTF-8, so the text cannot go into a JSON document.
    bad.itemAliases = {{"bundle:com.example.Mail", std::string("\xFF\xFE", 2)}};
    EXPECT_EQ(SettingsStore::save(bad, storage, kept), std::unexpected(SettingsStore::SaveError::encodingFailed));
    // The count stays at the one good save, and loading still gives the defaults it stored. A
    // single bad text stops the whole save and does not drop just that alias.
    EXPECT_EQ(storage.writes, 1);
    EXPECT_EQ(SettingsStore::load(storage).settings, SettingsStore{});
}

} // namespace
} // namespace trelis
