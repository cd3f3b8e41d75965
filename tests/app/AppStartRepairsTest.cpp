/*
 * Tests the repairs that a start makes to stored settings. A typical case writes settings with
 * store(), starts the app through storedAfterStart(), and checks what is then read back from the
 * user defaults, often along with the log line the repair leaves. Where a repair must happen once,
 * a test either sets its marker beforehand or starts the app twice with hub.reset() in between.
 * The last test builds AppState itself, as it needs a version of its own.
 */
#include "app/support/AppFixture.h"

#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "core/model/Roster.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/UserDefaults.h"

#include <filesystem>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class AppStartRepairsTest : public AppFixture {
protected:
    // Loads the stored settings, applies the edit and saves them, handing what load() returned as
    // kept back to save(). A failed ASSERT leaves only this function, so the calling test still
    // goes on.
    void store(const std::function<void(SettingsStore&)>& edit) {
        DefaultsSettingsStorage storage(UserDefaults::standard());
        auto loaded = SettingsStore::load(storage);
        edit(loaded.settings);
        ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    }
    // Runs the time on by a second so that work put off at the start can finish, then loads the
    // settings afresh: the checks see what was written, not what the app holds in memory. The hub
    // stays alive for further checks.
    SettingsStore storedAfterStart() {
        makeHub()->start();
        time.runFor(1s);
        DefaultsSettingsStorage storage(UserDefaults::standard());
        return SettingsStore::load(storage).settings;
    }
};

// The hover delay in the settings before a start, and the one expected after it.
struct DelayCase {
    const char* name;
    double stored;
    double started;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const DelayCase& c, std::ostream* out) { *out << c.name; }

class HoverDelayTest : public AppStartRepairsTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(HoverDelayTest, IsBoundedAtStart) {
    store([](SettingsStore& s) { s.revealTriggers.hoverDelay = GetParam().stored; });
    EXPECT_DOUBLE_EQ(storedAfterStart().revealTriggers.hoverDelay, GetParam().started);
    // The marker is set in every case, also where the stored delay was not the one to migrate.
    EXPECT_EQ(UserDefaults::standard()->boolValue("trelis.migratedHoverDelay01"), true);
}

// The 0.2 becomes 0.1 through the migration, as the bounds alone would keep it. The others show
// the bounds: 0.35 goes to the next tenth, 0.9 down to 0.5 and 0.05 up to 0.1, while 0.3 stays.
INSTANTIATE_TEST_SUITE_P(Delays, HoverDelayTest,
                         ::testing::Values(DelayCase{"migrated", 0.2, 0.1}, DelayCase{"roundedUp", 0.35, 0.4},
                                           DelayCase{"capped", 0.9, 0.5}, DelayCase{"floored", 0.05, 0.1},
                                           DelayCase{"kept", 0.3, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppStartRepairsTest, TheHoverMigrationRunsOnce) {
    // Stands for an earlier start that has already migrated. Since 0.2 lies within the bounds,
    // only a second migration could change it.
    UserDefaults::standard()->set("trelis.migratedHoverDelay01", true);
    store([](SettingsStore& s) { s.revealTriggers.hoverDelay = 0.2; });
    EXPECT_DOUBLE_EQ(storedAfterStart().revealTriggers.hoverDelay, 0.2);
}

// A start that finds nothing to repair leaves the stored document as it is, unwritten: a large
// one costs a pass over all of it to write again.
TEST_F(AppStartRepairsTest, AStartWithNothingToRepairLeavesTheStoredSettingsUnwritten) {
    store([](SettingsStore& s) { s.rehideDelay = 2; });
    storedAfterStart();  // the first start's migrations note themselves
    // The first app is let go before the file's time is noted, so a write it makes on its way out
    // isn't taken for the second start's.
    hub.reset();
    const std::filesystem::path file = UserDefaults::standard()->fileURL();
    const auto written = std::filesystem::last_write_time(file);
    EXPECT_DOUBLE_EQ(storedAfterStart().rehideDelay, 2);
    // The time is compared, not the contents: writing the same settings again would leave the
    // contents equal.
    EXPECT_EQ(std::filesystem::last_write_time(file), written);
}

struct RehideCase {
    const char* name;
    double stored;
    double started;
    const char* line;  // empty: nothing logged
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const RehideCase& c, std::ostream* out) { *out << c.name; }

class RehideDelayTest : public AppStartRepairsTest, public ::testing::WithParamInterface<RehideCase> {};

TEST_P(RehideDelayTest, SnapsToTheMenusChoices) {
    store([](SettingsStore& s) { s.rehideDelay = GetParam().stored; });
    EXPECT_DOUBLE_EQ(storedAfterStart().rehideDelay, GetParam().started);
    // The empty line of a delay that is already a choice leads to the other branch, which expects
    // no message of this kind at all.
    if (*GetParam().line) EXPECT_TRUE(logged(GetParam().line)) << GetParam().line;
    else EXPECT_FALSE(loggedPrefix("start: Hide again"));
    // The running app must use the snapped delay too, not just store it.
    EXPECT_DOUBLE_EQ(hub->rehide->policy.delay, GetParam().started);
}

// Ties go to the shorter delay: 1.5 lies midway between 1 and 2 and becomes 1, and 4 becomes 3,
// not 5. A delay beyond the longest choice, such as 7, falls back to 5.
INSTANTIATE_TEST_SUITE_P(
    Delays, RehideDelayTest,
    ::testing::Values(RehideCase{"four", 4, 3, "start: Hide again 4.0s snapped to the menu's 3.0s"},
                      RehideCase{"oneAndAHalf", 1.5, 1, "start: Hide again 1.5s snapped to the menu's 1.0s"},
                      RehideCase{"seven", 7, 5, "start: Hide again 7.0s snapped to the menu's 5.0s"},
                      RehideCase{"quarter", 0.25, 0, "start: Hide again 0.25s snapped to the menu's 0.0s"},
                      RehideCase{"choice", 2, 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppStartRepairsTest, EditShortcutsAreDroppedFromIcons) {
    store([](SettingsStore& s) {
        s.itemHotkeys["bundle:com.example.meetvia"] = HotkeySpec{8, 0x100, "⌘C"};
        // The added Option key makes this a different shortcut from plain ⌘C, so it is the one
        // that survives.
        s.itemHotkeys["bundle:com.example.chatterly"] = HotkeySpec{8, 0x100 | 0x800, "⌥⌘C"};
        s.itemHotkeys["bundle:com.example.crateship"] = HotkeySpec{6, 0x100 | 0x200, "⇧⌘Z"};
    });
    auto started = storedAfterStart();
    EXPECT_EQ(started.itemHotkeys.size(), 1u);
    EXPECT_TRUE(started.itemHotkeys.contains("bundle:com.example.chatterly"));
    // The dropped shortcuts are listed by identifier, crateship before meetvia, not in the order
    // they were stored above.
    EXPECT_TRUE(logged("start: dropped edit shortcuts from icons: bundle:com.example.crateship ⇧⌘Z, "
                       "bundle:com.example.meetvia ⌘C"));
}

TEST_F(AppStartRepairsTest, LegacyMediaControlsBecomeAnExtraOnce) {
    store([](SettingsStore& s) { s.showMediaControls = true; });
    auto started = storedAfterStart();
    EXPECT_FALSE(started.showMediaControls);
    ASSERT_EQ(started.extraItems.size(), 1u);
    EXPECT_EQ(started.extraItems.front().kind, ExtraKind::mediaControls);
    // The length of a UUID written with its hyphens.
    EXPECT_EQ(started.extraItems.front().id.size(), 36u);

    hub.reset();
    auto again = storedAfterStart();
    // Compares the whole list with its generated id, so the second start may neither add another
    // extra nor replace the first.
    EXPECT_EQ(again.extraItems, started.extraItems);
}

TEST_F(AppStartRepairsTest, OrderSlotsOfGoneOwnItemsAreRepaired) {
    const std::string own = "app.vesk9.Trelis";
    auto goneShortcut = ItemID::status(own, "Trelis.Shortcut.0A0A0A0A-0000-4000-8000-000000000000");
    // This spec only supplies the autosave name. It is not added to the stored extraItems, so the
    // timer has a slot but is not switched on.
    ExtraItemSpec timer;
    timer.id = "0B0B0B0B-0000-4000-8000-000000000000";
    timer.kind = ExtraKind::timer;
    auto disabledTimer = ItemID::status(own, timer.autosaveName());
    auto staleSeparator = ItemID::status(own, "Trelis.Separator.0C0C0C0C-0000-4000-8000-000000000000");
    auto chevron = ItemID::status(own, "Trelis.StatusItem");
    store([&](SettingsStore& s) {
        auto& model = s.sectionModel;
        model.place(goneShortcut, Section::hidden);
        model.place(disabledTimer, Section::hidden);
        model.place(staleSeparator, Section::hidden);
        model.place(ItemID::bundle("com.example.meetvia"), Section::hidden);
        // Pushed straight into the order, without place(), to check that a slot of the app's own
        // item that still exists is kept.
        model.order[Section::visible].push_back(chevron);
    });
    auto started = storedAfterStart();
    const auto& model = started.sectionModel;
    const auto& hidden = model.order.at(Section::hidden);
    EXPECT_EQ(std::ranges::count(hidden, goneShortcut), 0);
    EXPECT_EQ(std::ranges::count(hidden, disabledTimer), 0);
    // Another app's item keeps its single slot: the repair drops only the app's own.
    EXPECT_EQ(std::ranges::count(hidden, ItemID::bundle("com.example.meetvia")), 1);
    EXPECT_FALSE(model.assignments.contains(goneShortcut));
    EXPECT_TRUE(model.assignments.contains(disabledTimer));  // a fixed extra keeps its section
    EXPECT_FALSE(model.assignments.contains(staleSeparator));
    EXPECT_EQ(std::ranges::count(model.order.at(Section::visible), chevron), 1);
    EXPECT_TRUE(logged("extras: order slots repaired"));
}

TEST_F(AppStartRepairsTest, TheFocusMigrationRunsOnce) {
    storedAfterStart();
    // The migration logs even when it changes nothing, so this line shows that it ran.
    EXPECT_TRUE(logged("migrate: focus keeps its bar — nothing to change"));
    hub.reset();
    // Without this the first start's line would still be found by the check below.
    clearLog();
    storedAfterStart();
    EXPECT_FALSE(loggedPrefix("migrate: focus keeps its bar"));
}

TEST_F(AppStartRepairsTest, APreReleaseTurnsBetaUpdatesOnOnce) {
    auto env = environment();
    // The version has to be in the environment before AppState is built from it.
    env.shortVersion = "2.1.0-beta.3";
    hub = std::make_shared<AppState>(env);
    hub->start();
    // Read without running the time on: the setting is on as soon as start() returns.
    EXPECT_TRUE(hub->settings->betaUpdates);
    EXPECT_TRUE(logged("start: beta build, Get beta releases turned on"));
    EXPECT_EQ(UserDefaults::standard()->boolValue("trelis.seededBetaOptIn"), true);

    // The counterpart: the fixture's unchanged version does not count as a prerelease. This app is
    // only asked, not started.
    auto release = environment();
    EXPECT_FALSE(std::make_shared<AppState>(release)->isPrereleaseVersion());
}

} // namespace
} // namespace trelis::test
