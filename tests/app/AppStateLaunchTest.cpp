/*
 * Runs the hub's launch against a simulated menu bar on virtual time, and checks what is left on
 * the bar, what was logged and in what order, and which state the hub ends in. Settings a test
 * needs are written to the standard defaults before the hub is started, since the launch acts on
 * what is stored there. Later steps, such as a new app or a changed accessibility grant, are then
 * fed to the running hub directly. The last test makes a hub without starting it, to show that
 * nothing happens until then.
 */
#include "app/support/AppFixture.h"

#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "core/model/Roster.h"
#include "core/model/SeparatorSpec.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class AppStateLaunchTest : public AppFixture {};

// Both concealed sections leave the bar alike. Items without a stored assignment, here the chat
// app and the clock, stay, and so does our own chevron.
TEST_F(AppStateLaunchTest, LaunchConcealsHiddenAndAlwaysHiddenAndKeepsTheRest) {
    buildRealisticBar();
    storeAssignments({{"com.example.meetvia", Section::hidden},
                      {"com.example.crateship", Section::hidden},
                      {"com.example.tunnelo", Section::alwaysHidden}});
    auto hub = startHub();
    time.runFor(2s);

    EXPECT_FALSE(onBar("com.example.meetvia"));
    EXPECT_FALSE(onBar("com.example.crateship"));
    EXPECT_FALSE(onBar("com.example.tunnelo"));
    EXPECT_TRUE(onBar("com.example.chatterly"));
    EXPECT_TRUE(onBar("com.apple.menuextra.clock"));
    EXPECT_TRUE(chevronOnBar());
    EXPECT_TRUE(hub->engineStarted.get());
    EXPECT_TRUE(hub->rehide->state.isConcealed());
    EXPECT_TRUE(hub->ownItemsAdoptedAt.get().has_value());
    EXPECT_TRUE(loggedPrefix("converge: assertion active"));
}

TEST_F(AppStateLaunchTest, StartLogsInItsOrderBeforeTheEngineRuns) {
    buildRealisticBar();
    auto hub = startHub();
    auto all = lines();
    // Index of the first line with this prefix, or the size of the log when there is none.
    // Presence is therefore asserted against that size before positions are compared.
    auto at = [&](const std::string& prefix) {
        auto found = std::ranges::find_if(all, [&](const std::string& line) { return line.starts_with(prefix); });
        return std::distance(all.begin(), found);
    };
    auto size = static_cast<std::ptrdiff_t>(all.size());
    ASSERT_LT(at("start: axTrusted=true canHide=true assignments="), size);
    ASSERT_LT(at("policy: "), size);
    ASSERT_LT(at("start: own items adopted (none to wait for)"), size);
    EXPECT_LT(at("start: axTrusted="), at("policy: "));
    EXPECT_LT(at("policy: "), at("start: own items adopted"));
    EXPECT_LT(at("start: own items adopted"), at("converge: "));
    EXPECT_TRUE(logged("policy: 1 system agent(s) registered from /System/Library/CoreServices/"));
}

// The launch records the apps it finds as known and moves none of them. An app that turns up later
// is put in Hidden, and being known is a matter of its bundle, not of a single item.
TEST_F(AppStateLaunchTest, FirstRegistrationIsABaselineAndLaterAppsAreRoutedToHidden) {
    buildRealisticBar();
    auto hub = startHub();
    EXPECT_TRUE(loggedPrefix("register: baseline "));
    EXPECT_TRUE(onBar("com.example.meetvia"));  // a baseline routes nothing

    // A copy, so the two added items exist in this snapshot and not in the hub's own. They share
    // one bundle, and both ids must come back as fresh.
    EngineSnapshot taken = *hub->snapshot.get();
    taken.items.push_back({ItemID::status("com.example.fresh", "FreshItem"), Rect::make(100, 0, 22, 24), {}, false, 9});
    taken.items.push_back({ItemID::status("com.example.fresh", "FreshOther"), Rect::make(130, 0, 22, 24), {}, false, 9});
    auto fresh = hub->registerSystemHosts(taken);
    EXPECT_EQ(fresh, (std::vector<ItemID>{ItemID::status("com.example.fresh", "FreshItem"),
                                          ItemID::status("com.example.fresh", "FreshOther")}));
    EXPECT_TRUE(logged("register: new com.example.fresh → hidden"));
    EXPECT_EQ(Roster::section(ItemID::status("com.example.fresh", "FreshItem"), hub->settings->sectionModel.assignments),
              Section::hidden);
    EXPECT_TRUE(hub->registerSystemHosts(taken).empty());  // known from now on

    // Stored with the rest of the settings: a new hub reads it back.
    hub->engineStarted.set(false);
    // Read through a storage of its own instead of the hub's settings, so the check covers what
    // was really written out.
    DefaultsSettingsStorage storage(UserDefaults::standard());
    auto stored = SettingsStore::load(storage).settings;
    EXPECT_TRUE(stored.sectionModel.knownBundles.contains("com.example.fresh"));
}

TEST_F(AppStateLaunchTest, TheChevronIsMadeOnlyWhenShown) {
    buildRealisticBar();
    DefaultsSettingsStorage storage(UserDefaults::standard());
    auto loaded = SettingsStore::load(storage);
    loaded.settings.showStatusItem = false;
    // What load kept is handed back to save along with the settings. This must precede startHub,
    // as the chevron is made or left out during the launch.
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    auto hub = startHub();
    EXPECT_EQ(hub->statusItem.get(), nullptr);
    EXPECT_FALSE(chevronOnBar());
}

TEST_F(AppStateLaunchTest, AGrantArrivingLaterRefreshesTheEngine) {
    buildRealisticBar();
    storeAssignments({{"com.example.meetvia", Section::hidden}});
    auto hub = startHub();
    hub->accessibilityChanged(false);
    EXPECT_TRUE(hub->statusItem.get()->warning);
    // Drops the lines of the launch and of the first change, so the line checked below can come
    // from the second change alone.
    clearLog();
    hub->accessibilityChanged(true);
    time.runFor(3s);
    EXPECT_TRUE(logged("ax: trusted=true"));
    EXPECT_FALSE(hub->statusItem.get()->warning);
    EXPECT_FALSE(onBar("com.example.meetvia"));
    EXPECT_TRUE(hub->rehide->state.isConcealed());
}

TEST_F(AppStateLaunchTest, AHubJustMadeIsInert) {
    auto hub = makeHub();
    EXPECT_TRUE(hub->rehide->state.isConcealed());
    EXPECT_EQ(hub->rehide->policy.delay, 5.0);
    EXPECT_EQ(hub->nextItemHotkeySlot.get(), 100u);
    EXPECT_TRUE(hub->bouncesCount);
    EXPECT_EQ(hub->statusItem.get(), nullptr);
    EXPECT_FALSE(hub->eventTask.isValid());
    // 4e9 seconds is about 127 years, so the starting value lies far before 2001 and a panel never
    // opened does not look recently opened.
    EXPECT_LT(WallClock::toSecondsSince2001(hub->panelOpenedAt.get()), -4e9);
    // Ten seconds give a timer or task begun by the constructor the chance to show itself in the
    // log.
    time.runFor(10s);
    EXPECT_FALSE(hub->engineStarted.get());
    EXPECT_TRUE(lines().empty());
}

} // namespace
} // namespace trelis::test
