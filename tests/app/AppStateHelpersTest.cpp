// The hub with its helper hosts and separator manager: the start step makes both and hands the
// Hidden separator to the Hidden helper, the launch task waits for the helpers (at most 3 s)
// before the engine starts, and what a helper reports about its items reaches the hub. The helper
// process is stood in for by this test process; its messages are fed to the hosts directly.

#include "app/support/AppFixture.h"

#include "Trelis/bookkeeping/HelperHosts.h"
#include "Trelis/press/ItemImageCache.h"
#include "platform/UserDefaults.h"
#include "support/TestBundle.h"

#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "core/model/SettingsStoreKept.h"
#include "core/wire/HelperEvent.h"
#include "core/wire/HelperWire.h"
#include "core/model/SeparatorSpec.h"

#include <gmock/gmock.h>

#include <unistd.h>

namespace trelis::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string hiddenHelper = "app.vesk9.Trelis.items.hidden";
const SeparatorSpec hiddenSeparator{"0D0D0D0D-0000-4000-8000-00000000000A", SeparatorStyle::pipe, 0.55, 14};

// What the stand-in helper system records: a base before the fixture, so it outlives the hub's
// shutdown in the fixture's destructor, which may still log or launch.
struct HelperRecords {
    std::vector<std::string> launches;
    std::vector<std::string> helperLines;
};

class AppStateHelpersTest : protected HelperRecords, public AppFixture {
protected:
    AppStateHelpersTest() {
        buildRealisticBar();
        DefaultsSettingsStorage storage(UserDefaults::standard());
        auto loaded = SettingsStore::load(storage);
        loaded.settings.separators = {hiddenSeparator};
        loaded.settings.sectionModel.place(SeparatorManager::identity(hiddenSeparator), Section::hidden);
        EXPECT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    }

    std::shared_ptr<AppState> makeHubWithHelpers() {
        auto env = environment();
        auto system = HelperHosts::System::real(test::builtBundle());
        system.launch = [this](const fs::path& app, const std::map<std::string, std::string>& extra)
            -> std::expected<std::int32_t, std::string> {
            auto parent = extra.find("TRELIS_PARENT_PID");
            launches.push_back(app.filename().string() + " " + (parent == extra.end() ? "-" : parent->second));
            return static_cast<std::int32_t>(::getpid());  // a live process that never ends here
        };
        system.send = [](std::span<const std::uint8_t>, std::string_view) { return true; };
        system.log = [this](const std::string& line) { helperLines.push_back(line); };
        system.runningCopies = nullptr;
        env.helpers = std::make_shared<const HelperHosts::System>(std::move(system));
        hub = std::make_shared<AppState>(std::move(env));
        return hub;
    }

    void fromHelper(const HelperEvent& event) {
        hub->helperHosts->receive({*HelperWire::encode(event), static_cast<std::int32_t>(::getpid())});
        time.runFor(10ms);
    }
};

TEST_F(AppStateHelpersTest, StartHandsTheHiddenSeparatorToTheHiddenHelperAndTheLaunchWaitsUntilItIsHosted) {
    auto hub = makeHubWithHelpers();
    hub->start();
    ASSERT_TRUE(hub->helperHosts);
    ASSERT_TRUE(hub->separators);
    EXPECT_EQ(hub->separators->hostedSectionOf(hiddenSeparator.id), Section::hidden);
    EXPECT_EQ(hub->separators->item(hiddenSeparator.id), nullptr);  // not an item of our own
    // Only the helper with something to host is started, told whose child it is.
    EXPECT_THAT(launches, ElementsAre("AmbrelItems-Hidden.app " + std::to_string(::getpid())));

    time.runFor(1s);
    EXPECT_FALSE(hub->engineStarted.get());
    fromHelper(HelperEvent{HelperEvent::Ready{hiddenHelper}});
    EXPECT_THAT(helperLines, Contains("helpers: AmbrelItems-Hidden ← sync 1 item(s)"));
    const auto hostedAt = time.now();
    fromHelper(HelperEvent{HelperEvent::Hosted{hiddenHelper, hiddenSeparator.autosaveName()}});

    // The hosted item is one of the own items the launch waits for next; never drawn here (no
    // helper draws it), it holds the launch the adoption's 8 s and no longer.
    ASSERT_TRUE(time.runUntil([&] { return hub->engineStarted.get(); }, 1min));
    EXPECT_THAT(helperLines, Not(Contains(HasSubstr("not every item hosted"))));
    const auto waited = *hub->ownItemsAdoptedAt.get() - hostedAt;
    EXPECT_GE(waited, 8s);
    EXPECT_LE(waited, 9s);
    EXPECT_TRUE(loggedPrefix("start: own-item adoption timeout — continuing without [\"status:" + hiddenHelper +
                             "::" + hiddenSeparator.autosaveName()));
}

TEST_F(AppStateHelpersTest, AHelperThatNeverHostsHoldsTheLaunchThreeSecondsOnly) {
    auto hub = makeHubWithHelpers();
    const auto began = time.now();
    hub->start();
    ASSERT_TRUE(time.runUntil([&] { return hub->ownItemsAdoptedAt.get().has_value(); }, 1min));
    const auto waited = *hub->ownItemsAdoptedAt.get() - began;
    EXPECT_GE(waited, 3s);
    EXPECT_LT(waited, 4s);
    EXPECT_THAT(helperLines, Contains("helpers: not every item hosted within 3s — continuing"));
    EXPECT_TRUE(logged("start: own items adopted (none to wait for)"));
    EXPECT_TRUE(time.runUntil([&] { return hub->launchBaselineApplied; }, 10s));
}

// The launch's waits are on the monotonic clock: the wall clock set back an hour (the desktop's
// clock corrected) while the launch waits for a helper, or for its own items, holds it no longer.
TEST_F(AppStateHelpersTest, AWallClockSetBackDuringTheHelperWaitDoesNotHoldTheLaunch) {
    auto hub = makeHubWithHelpers();
    const auto began = time.now();
    hub->start();
    time.runFor(1s);
    time.clock().jumpWall(-1h);
    ASSERT_TRUE(time.runUntil([&] { return hub->ownItemsAdoptedAt.get().has_value(); }, 1min));
    const auto waited = *hub->ownItemsAdoptedAt.get() - began;
    EXPECT_GE(waited, 3s);
    EXPECT_LT(waited, 4s);
}

TEST_F(AppStateHelpersTest, AWallClockSetBackDuringOwnItemAdoptionDoesNotHoldTheLaunch) {
    auto hub = makeHubWithHelpers();
    hub->start();
    time.runFor(1s);
    fromHelper(HelperEvent{HelperEvent::Ready{hiddenHelper}});
    const auto hostedAt = time.now();
    fromHelper(HelperEvent{HelperEvent::Hosted{hiddenHelper, hiddenSeparator.autosaveName()}});
    time.runFor(2s);
    time.clock().jumpWall(-1h);
    ASSERT_TRUE(time.runUntil([&] { return hub->engineStarted.get(); }, 1min));
    const auto waited = *hub->ownItemsAdoptedAt.get() - hostedAt;
    EXPECT_GE(waited, 8s);
    EXPECT_LE(waited, 9s);
    EXPECT_TRUE(loggedPrefix("start: own-item adoption timeout — continuing without"));
}

TEST_F(AppStateHelpersTest, ASeparatorDraggedOffItsHelpersBarIsRemovedAndTheHelperLetGo) {
    auto hub = makeHubWithHelpers();
    hub->start();
    fromHelper(HelperEvent{HelperEvent::Ready{hiddenHelper}});
    fromHelper(HelperEvent{HelperEvent::Hosted{hiddenHelper, hiddenSeparator.autosaveName()}});
    ASSERT_TRUE(time.runUntil([&] { return hub->launchBaselineApplied; }, 1min));

    // Not a separator we know: nothing happens.
    fromHelper(HelperEvent{HelperEvent::DraggedOff{hiddenHelper, "Trelis.Separator.SOMETHING-ELSE"}});
    EXPECT_EQ(hub->settings->separators.size(), 1u);

    fromHelper(HelperEvent{HelperEvent::DraggedOff{hiddenHelper, hiddenSeparator.autosaveName()}});
    EXPECT_TRUE(logged("separator: Pipe dragged off the bar → remove"));
    EXPECT_TRUE(hub->settings->separators.empty());
    EXPECT_THAT(helperLines, Contains("helpers: AmbrelItems-Hidden hosts nothing — quit"));
    DefaultsSettingsStorage storage(UserDefaults::standard());
    EXPECT_TRUE(SettingsStore::load(storage).settings.separators.empty());
}

TEST_F(AppStateHelpersTest, WithoutHelpersAVisibleSeparatorIsOurOwnItemAndTheHiddenOneWaitsForNothing) {
    const SeparatorSpec visible{"0D0D0D0D-0000-4000-8000-00000000000B", SeparatorStyle::dot, 0.55, 14};
    DefaultsSettingsStorage storage(UserDefaults::standard());
    auto loaded = SettingsStore::load(storage);
    loaded.settings.separators.push_back(visible);
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());

    auto hub = makeHub();
    hub->start();
    EXPECT_FALSE(hub->helperHosts);
    ASSERT_TRUE(hub->separators);
    ASSERT_NE(hub->separators->item(visible.id), nullptr);
    EXPECT_TRUE(time.runUntil([&] { return hub->launchBaselineApplied; }, 1min));
    EXPECT_TRUE(logged("start: own items adopted (1)"));
    EXPECT_TRUE(ItemImageCache::ownImages().contains(visible.autosaveName()));
    EXPECT_TRUE(ItemImageCache::ownImages().contains(hiddenSeparator.autosaveName()));
}

} // namespace
} // namespace trelis::test
