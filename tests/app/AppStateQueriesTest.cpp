/*
 * Checks the questions the hub answers without being started: which item is meant by a snapshot or
 * a point, whether a hotkey is free, which items and bundles count as foreign or known, and which
 * screen a frame is on. Each fixture makes a hub in SetUp, and the tests set its settings, the
 * simulated desktop or the stored defaults and then ask. Several answers depend on which rule is
 * tried first, so the inputs often satisfy two rules at once. The hotkey rules have a fixture and
 * a table of their own for that reason.
 */
#include "app/support/AppFixture.h"

#include "platform/NotificationCenter.h"
#include "platform/PreferenceDomains.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "sim/SimPreferences.h"
#include "support/TestBundle.h"

#include <fstream>

namespace trelis::test {
namespace {

class AppStateQueriesTest : public AppFixture {
protected:
    void SetUp() override { makeHub(); }
    // Only id and frame vary between the items here. A missing frame stands for an item seen
    // without a position.
    static ObservedItem item(const std::string& id, std::optional<Rect> frame) { return {ItemID(id), frame, {}, false, 1}; }
};

// Of two copies of the chevron, the one at x 1200 wins over the earlier one at x 2000, which is
// past the first display's right edge at 1512. With no copy on the bar, one off the band or
// without a frame is still returned; nothing comes back when no item has the chevron's id.
TEST_F(AppStateQueriesTest, OwnStatusItemPrefersTheCopyOnTheBar) {
    const std::string chevron = "status:app.vesk9.Trelis::Trelis.StatusItem";
    EngineSnapshot taken;
    taken.items = {item("status:com.example.a::A", Rect::make(10, 0, 20, 24)),
                   item(chevron, Rect::make(2000, 0, 20, 24)), item(chevron, Rect::make(1200, 0, 20, 24))};
    EXPECT_EQ(hub->ownStatusItemInSnapshot(taken)->frame->minX(), 1200);
    taken.items = {item(chevron, std::nullopt)};
    EXPECT_FALSE(hub->ownStatusItemInSnapshot(taken)->frame.has_value());
    taken.items = {item(chevron, Rect::make(1200, 50, 20, 24))};  // minY 50 is off the band
    EXPECT_EQ(hub->ownStatusItemInSnapshot(taken)->frame->minY(), 50);
    taken.items = {item("status:com.example.a::A", Rect::make(10, 0, 20, 24))};
    EXPECT_FALSE(hub->ownStatusItemInSnapshot(taken).has_value());
}

TEST_F(AppStateQueriesTest, ItemUnderPointGrowsFramesByEightPoints) {
    // Screen point y 970 is item y 12 on a 982-point display.
    std::vector<ObservedItem> items{item("status:com.example.a::A", Rect::make(100, 0, 20, 24)),
                                    item("status:com.example.b::B", Rect::make(130, 0, 20, 24))};
    // The first frame spans x 100 to 120 and is grown to 92 to 128, so 93 hits it and 91 misses.
    EXPECT_EQ(hub->itemUnderPoint({93, 970}, items, std::nullopt), ItemID("status:com.example.a::A"));
    EXPECT_FALSE(hub->itemUnderPoint({91, 970}, items, std::nullopt).has_value());
    // The grown frames overlap from 122 to 128, where the nearer centre decides. The centres are
    // 110 and 140: 124 is 14 from the first and 16 from the second, 126 the reverse, and 125 is 15
    // from both.
    EXPECT_EQ(hub->itemUnderPoint({124, 970}, items, std::nullopt), ItemID("status:com.example.a::A"));
    EXPECT_EQ(hub->itemUnderPoint({126, 970}, items, std::nullopt), ItemID("status:com.example.b::B"));
    EXPECT_EQ(hub->itemUnderPoint({125, 970}, items, std::nullopt), ItemID("status:com.example.a::A"));  // tie: earlier
    // A given bundle narrows the choice to its own items. So 126 now gives the first item although
    // the second is nearer, and a point far from every frame still gives that bundle's item.
    EXPECT_EQ(hub->itemUnderPoint({126, 970}, items, std::string("com.example.a")), ItemID("status:com.example.a::A"));
    EXPECT_EQ(hub->itemUnderPoint({900, 100}, items, std::string("com.example.b")), ItemID("status:com.example.b::B"));
}

TEST_F(AppStateQueriesTest, HotkeyRefusals) {
    // The toggle and the search share one combination on purpose, so the answer shows which of
    // them is asked first.
    hub->settings.modify([](SettingsStore& s) {
        s.hotkey = HotkeySpec{4, 0x1000 | 0x800, "⌃⌥H"};
        s.searchHotkey = HotkeySpec{4, 0x1000 | 0x800, "⌃⌥H"};
        s.itemHotkeys["bundle:com.example.meetvia"] = HotkeySpec{6, 0x100 | 0x800, "⌥⌘Z"};
    });
    using R = AppState::ItemHotkeyRefusal;
    EXPECT_EQ(hub->hotkeyRefusal(4, 0x1000 | 0x800, "bundle:x"), R{R::Trelis{"Show Hidden Items"}});
    EXPECT_FALSE(hub->hotkeyRefusal(4, 0x100, "bundle:x").has_value());
    EXPECT_EQ(hub->hotkeyRefusal(6, 0x100 | 0x800, "bundle:x"), R{R::Item{ItemID("bundle:com.example.meetvia")}});
    // An item may be given the combination it already has.
    EXPECT_FALSE(hub->hotkeyRefusal(6, 0x100 | 0x800, "bundle:com.example.meetvia").has_value());
}

TEST_F(AppStateQueriesTest, UnseededSectionsReadTheStoredNames) {
    using S = std::set<Section>;
    EXPECT_EQ(hub->unseededSections(), (S{Section::visible, Section::hidden, Section::alwaysHidden}));
    // Names that are stored count as seeded. The unknown name "sideways" is passed over without
    // spoiling the valid one beside it.
    UserDefaults::standard()->set("trelis.seededOrderFromBar",
                                  DefaultsValue::Array{DefaultsValue("hidden"), DefaultsValue("sideways")});
    EXPECT_EQ(hub->unseededSections(), (S{Section::visible, Section::alwaysHidden}));
}

// An empty set of known bundles means no baseline was taken, and marking a host then would make
// the set look like one. Once a bundle is known, the system host is added to the model in place
// and returned, so the second call finds nothing new.
TEST_F(AppStateQueriesTest, SystemHostsBecomeKnownOnlyAfterABaseline) {
    std::vector<ItemID> items{ItemID("status:com.apple.MenuBarAgent::com.apple.menuextra.clock"),
                              ItemID("status:com.example.a::A"), ItemID("module:x")};
    SectionModel empty;
    EXPECT_TRUE(AppState::markSystemHostsKnown(items, empty, {}).empty());
    EXPECT_TRUE(empty.knownBundles.empty());
    SectionModel known;
    known.knownBundles = {"com.example.a"};
    EXPECT_EQ(AppState::markSystemHostsKnown(items, known, {}), std::set<std::string>{"com.apple.MenuBarAgent"});
    EXPECT_TRUE(AppState::markSystemHostsKnown(items, known, {}).empty());
}

// Dropped are our own app's item, the helper's separator, the module id and the system agent's
// item with an unknown module. The other two keep their order.
TEST_F(AppStateQueriesTest, ForeignAndManageableItems) {
    std::vector<ItemID> items{ItemID("status:app.vesk9.Trelis::Trelis.StatusItem"),
                              ItemID("status:app.vesk9.Trelis.items.hidden::Trelis.Separator.X"),
                              ItemID("status:com.example.a::A"), ItemID("module:x"), ItemID("bundle:com.example.b"),
                              ItemID("status:com.apple.MenuBarAgent::NoSuchModule")};
    EXPECT_EQ(AppState::manageableForeignItems(items, {}),
              (std::vector<ItemID>{ItemID("status:com.example.a::A"), ItemID("bundle:com.example.b")}));
}

// The session counts as locked when the first flag is false, or when both are true. With the first
// flag missing, the second is not enough, and neither is an empty or absent dictionary.
TEST_F(AppStateQueriesTest, ScreenLock) {
    struct Session : SessionState {
        std::optional<SessionDictionary> value;
        std::optional<SessionDictionary> currentSessionDictionary() const override { return value; }
    } session;
    EXPECT_FALSE(isScreenLocked(session));
    session.value = SessionDictionary{};
    EXPECT_FALSE(isScreenLocked(session));
    session.value = SessionDictionary{false, false};
    EXPECT_TRUE(isScreenLocked(session));
    session.value = SessionDictionary{true, true};
    EXPECT_TRUE(isScreenLocked(session));
    session.value = SessionDictionary{std::nullopt, true};
    EXPECT_FALSE(isScreenLocked(session));
}

// The announcement counts are compared with a count taken beforehand, so earlier writes do not
// matter. The same two names in another order count as a change, because the value is compared as
// a sequence.
TEST_F(AppStateQueriesTest, ObservedWritesAnnounceOnlyChanges) {
    auto before = hub->pendingAliasItems.announcements();
    hub->pendingAliasItems.set({"a", "b"});
    hub->pendingAliasItems.set({"a", "b"});
    EXPECT_EQ(hub->pendingAliasItems.announcements(), before + 1);
    hub->pendingAliasItems.set({"b", "a"});
    EXPECT_EQ(hub->pendingAliasItems.announcements(), before + 2);
    auto settingsBefore = hub->settings.announcements();
    hub->settings.modify([](SettingsStore&) {});  // an in-place edit always announces
    EXPECT_EQ(hub->settings.announcements(), settingsBefore + 1);
}

// One combination asked for on behalf of the item in key. An empty refusal means the combination
// may be used.
struct RefusalCase {
    const char* name;
    std::uint32_t keyCode;
    std::uint32_t modifiers;
    const char* key;
    std::optional<AppState::ItemHotkeyRefusal> refusal;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

using Refusal = AppState::ItemHotkeyRefusal;

// Fills the settings and the system's shortcuts with deliberate clashes, so that a row's answer
// shows which check came first.
class HotkeyRefusalOrder : public AppFixture, public ::testing::WithParamInterface<RefusalCase> {
protected:
    void SetUp() override {
        makeHub();
        hub->settings.modify([](SettingsStore& s) {
            s.hotkey = HotkeySpec{4, 0x1800, "⌃⌥H"};
            s.alwaysHiddenHotkey = HotkeySpec{5, 0x900, "⌥⌘G"};
            s.alwaysHiddenOnlyHotkey = HotkeySpec{41, 0x900, "⌥⌘K"};
            s.searchHotkey = HotkeySpec{40, 0x900, "⌥⌘S"};
            s.settingsHotkey = HotkeySpec{43, 0xB00, "⇧⌥⌘,"};
            s.notificationCenterHotkey = HotkeySpec{4, 0x1800, "⌃⌥N"};  // the toggle's combination
            s.itemHotkeys["bundle:com.example.meetvia"] = HotkeySpec{6, 0x900, "⌥⌘Z"};
            // The same combination as the settings hotkey above, held by an item.
            s.itemHotkeys["bundle:com.example.clash"] = HotkeySpec{43, 0xB00, "⇧⌥⌘,"};
            // Also taken by the system entry "28" below, so it tests both the item check and the
            // check after it.
            s.itemHotkeys["bundle:com.example.shot"] = HotkeySpec{20, 0x300, "⇧⌘3"};
        });
        using Dictionary = DefaultsValue::Dictionary;
        using Array = DefaultsValue::Array;
        // Builds one system shortcut entry. The key code is the second parameter and the modifier
        // flags the third; an empty enabled leaves that field out altogether instead of storing
        // false.
        auto entry = [](std::optional<DefaultsValue> enabled, std::int64_t keyCode, std::int64_t flags) {
            Dictionary binding{{"parameters", Array{65535, keyCode, flags}}, {"type", "standard"}};
            Dictionary fields{{"value", binding}};
            if (enabled) fields.emplace("enabled", *enabled);
            return DefaultsValue(fields);
        };
        // The entries differ in how they are enabled: a boolean true, the number 0, no field at
        // all, and the number 1 with an extra flag bit. Flags 0x120000 are the combination that
        // the hotkey settings write as 0x300.
        desktop->preferences().setValue("com.apple.symbolichotkeys", "AppleSymbolicHotKeys",
                                        Dictionary{{"28", entry(true, 20, 0x120000)},
                                                   {"29", entry(0, 21, 0x120000)},
                                                   {"30", entry(std::nullopt, 22, 0x120000)},
                                                   {"31", entry(1, 23, 0x120000 | 0x800000)}});
    }
};

// Asks once per row. The checks run in a fixed order: our own hotkeys, then other items' hotkeys,
// then the system's shortcuts.
TEST_P(HotkeyRefusalOrder, FirstHitDecides) {
    const auto& c = GetParam();
    EXPECT_EQ(hub->hotkeyRefusal(c.keyCode, c.modifiers, c.key), c.refusal);
}

// Taking key 20 with 0x300 as an example: for bundle:x the item "shot" already holds it, so the
// item is named. For "shot" itself that entry is skipped and the search goes on to the system's
// shortcuts, which refuse it. Our own hotkeys make no such exception, so "clash" is refused the
// combination it has stored.
const RefusalCase refusalCases[] = {
    {"ToggleBeforeNotificationCenter", 4, 0x1800, "bundle:x", Refusal{Refusal::Trelis{"Show Hidden Items"}}},
    {"ToggleCodeOtherModifiers", 4, 0x100, "bundle:x", std::nullopt},
    {"AlwaysHiddenToo", 5, 0x900, "bundle:x", Refusal{Refusal::Trelis{"Show Always Hidden Too"}}},
    {"AlwaysHiddenOnly", 41, 0x900, "bundle:x", Refusal{Refusal::Trelis{"Show Always Hidden Only"}}},
    {"Search", 40, 0x900, "bundle:x", Refusal{Refusal::Trelis{"Search the menu bar"}}},
    {"SettingsBeforeAnItem", 43, 0xB00, "bundle:x", Refusal{Refusal::Trelis{"Open Settings"}}},
    {"OwnHotKeyEvenForItsItem", 43, 0xB00, "bundle:com.example.clash", Refusal{Refusal::Trelis{"Open Settings"}}},
    {"AnotherItem", 6, 0x900, "bundle:x", Refusal{Refusal::Item{ItemID("bundle:com.example.meetvia")}}},
    {"OwnItemNeverRefuses", 6, 0x900, "bundle:com.example.meetvia", std::nullopt},
    {"ItemBeforeSystem", 20, 0x300, "bundle:x", Refusal{Refusal::Item{ItemID("bundle:com.example.shot")}}},
    {"OwnItemThenSystem", 20, 0x300, "bundle:com.example.shot", Refusal{Refusal::System{}}},
    {"SystemOtherModifiers", 20, 0x100, "bundle:x", std::nullopt},
    {"SystemDisabled", 21, 0x300, "bundle:x", std::nullopt},
    {"SystemEnabledMissing", 22, 0x300, "bundle:x", std::nullopt},
    {"SystemBitsOutsideTheMask", 23, 0x300, "bundle:x", Refusal{Refusal::System{}}},
    {"Free", 7, 0x900, "bundle:x", std::nullopt},
};

// Row names end up in the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Steps, HotkeyRefusalOrder, ::testing::ValuesIn(refusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The entry is removed between two equal questions without telling the hub. A list kept from the
// first check would still refuse the second.
TEST_F(HotkeyRefusalOrder, SystemShortcutsAreReadOnEveryCheck) {
    EXPECT_EQ(hub->hotkeyRefusal(20, 0x300, "bundle:com.example.shot"), Refusal{Refusal::System{}});
    desktop->preferences().setValue("com.apple.symbolichotkeys", "AppleSymbolicHotKeys", std::nullopt);
    EXPECT_FALSE(hub->hotkeyRefusal(20, 0x300, "bundle:com.example.shot").has_value());
}

TEST_F(AppStateQueriesTest, ScreenOfFrameNeedsACameraHousing) {
    // A side display right of the first one, 98 points taller: its screen frame starts at y -98.
    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    // Sets the area right of the housing on the first display. Its left edge, 830, is what comes
    // back with the screen.
    desktop->setAuxiliaryTopRightArea(1, Rect::make(830, 950, 682, 32));

    auto onFirst = hub->screenOfFrame(Rect::make(1200, 958, 22, 24));
    ASSERT_TRUE(onFirst.has_value());
    EXPECT_EQ(onFirst->first.displayID, 1u);
    EXPECT_EQ(onFirst->second, 830);
    // The frame's centre picks the display, not its edges: 1490 to 1520 straddles the border at
    // 1512, but the centre 1505 is still on the first one.
    EXPECT_EQ(hub->screenOfFrame(Rect::make(1490, 958, 30, 24))->first.displayID, 1u);  // centre 1505
    EXPECT_FALSE(hub->screenOfFrame(Rect::make(1500, 958, 30, 24)).has_value());       // centre 1515: no housing
    EXPECT_FALSE(hub->screenOfFrame(Rect::make(2000, -90, 22, 24)).has_value());
    EXPECT_FALSE(hub->screenOfFrame(Rect::make(-500, 100, 20, 20)).has_value());         // on no display

    // The frame refused a moment ago is now accepted, so it was the missing area that ruled it out
    // and not its place on the side display.
    desktop->setAuxiliaryTopRightArea(2, Rect::make(2800, 950, 632, 32));
    auto onSide = hub->screenOfFrame(Rect::make(2000, -90, 22, 24));
    ASSERT_TRUE(onSide.has_value());
    EXPECT_EQ(onSide->first.displayID, 2u);
    EXPECT_EQ(onSide->second, 2800);
    // Each display answers for itself: with its area gone the first gives nothing, even though the
    // second still has one.
    desktop->setAuxiliaryTopRightArea(1, std::nullopt);
    EXPECT_FALSE(hub->screenOfFrame(Rect::make(1200, 958, 22, 24)).has_value());
}

// The answer is no just when both paths are known and differ. Wherever the comparison cannot be
// made, the app is taken to run its bundle's own executable.
TEST_F(AppStateQueriesTest, RunsBundleExecutableComparesStandardizedPaths) {
    const auto apps = home.path() / "Applications";
    std::filesystem::create_directories(apps);
    const auto program = apps / "program";
    std::ofstream(program) << "#!/bin/sh\n";
    // The executable inside Sample.app is a link to the program file, which lets a row below tell
    // comparing paths apart from following links.
    const auto sample = TestBundle::make(apps / "Sample.app", {{"CFBundleIdentifier", "com.example.sample"}}, program,
                                         "Sample").folder.generic_string();
    const auto bare =
        TestBundle::make(apps / "Bare.app", {{"CFBundleIdentifier", "com.example.bare"}}).folder.generic_string();
    // Names an executable in its property list but is given no such file, unlike Bare.app, which
    // names none.
    const auto gone = TestBundle::make(apps / "Gone.app", {{"CFBundleExecutable", "Gone"}}).folder.generic_string();

    struct Case {
        std::optional<std::string> bundle;
        std::optional<std::string> executable;
        bool runs;
    };
    // The second row reaches the same file through a trailing slash, "..", and ".", which
    // standardizing removes, so it still matches. The rows marked true with a foreign path are
    // those where the bundle offers nothing to compare with.
    const Case cases[] = {
        {sample, sample + "/Contents/MacOS/Sample", true},
        {sample + "/", sample + "/Contents/MacOS/../MacOS/./Sample", true},
        {sample, sample + "/Contents/MacOS/Helper", false},
        {sample, program.generic_string(), false},  // the link's target is another path
        {std::nullopt, sample + "/Contents/MacOS/Other", true},
        {sample, std::nullopt, true},
        {(apps / "Missing.app").generic_string(), "/usr/bin/other", true},  // no bundle there
        {bare, "/usr/bin/other", true},                                     // declares none
        {gone, "/usr/bin/other", true},                                     // declared file absent
    };
    // Both paths are printed on a failure, with "-" for a missing one, since the rows carry no
    // names.
    for (const auto& c : cases) {
        RunningApplication app{412, "com.example.sample", "Sample", c.bundle, c.executable};
        EXPECT_EQ(AppState::runsBundleExecutable(app), c.runs)
            << c.bundle.value_or("-") << " " << c.executable.value_or("-");
    }
}

} // namespace
} // namespace trelis::test
