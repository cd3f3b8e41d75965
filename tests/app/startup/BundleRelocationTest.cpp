/*
 * Drives the start-up rename of a bundle with an old name to Ambrel.app, and the later renewal of
 * its login item, against a temporary home. Tests build a bundle folder, pass `relocateIfNeeded`
 * an environment that records what it would open or end, then look at the disk, the log and the
 * stored key. That key, `reregisterKey`, links the two halves: a successful move sets it and
 * `reregisterLoginItemIfNeeded` consumes it. Quit requests wait on the virtual clock's loop, so a
 * test has to run that loop before it can count them.
 */
#include "Trelis/startup/BundleRelocation.h"

#include "TrelisEngine/TrelisLog.h"
#include "core/model/SettingsStore.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimLoginItems.h"
#include "sim/SimMainBundle.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace trelis;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A file that cannot be opened yields an empty string, so a test that looks for a missing line
// also passes when no log was written.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Members are built in declaration order and destroyed in reverse, so `home` exists before the
// simulated services and outlasts them.
class BundleRelocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrelisLog::open(home.path());
        applications = home.path() / "Applications";
    }
    void TearDown() override { TrelisLog::open(home.path()); }

    std::filesystem::path makeBundle(const std::string& name) {
        return test::TestBundle::make(applications / name, {{"CFBundleIdentifier", "app.vesk9.Trelis"}}).folder;
    }

    // The relocation's outside world, recorded.
    BundleRelocation::Environment recorded(std::filesystem::path bundle) {
        // The path is captured by value, while the other two callbacks hold `this` and write into
        // the fixture, so the environment must not outlive the test.
        BundleRelocation::Environment environment;
        environment.bundlePath = [bundle] { return std::optional(bundle); };
        environment.openNewInstance = [this](const std::filesystem::path& target)
            -> std::expected<std::int32_t, std::string> {
            opened.push_back(target);
            // The target is recorded before this check, so `opened` lists failed attempts as well
            // as successful ones.
            if (openFailure) return std::unexpected(*openFailure);
            return 4242;
        };
        environment.terminate = [this] { ++terminations; };
        return environment;
    }

    std::string log() {
        TrelisLog::open(home.path());  // writes what is queued first
        return readFile(home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log");
    }

    // Replaces the whole settings document with one that holds a single field, for example
    // {"launchAtLogin":true}, stored as bytes under the key the settings store uses.
    void storeSettings(bool launchAtLogin) {
        const std::string document = std::string("{\"launchAtLogin\":") + (launchAtLogin ? "true" : "false") + "}";
        UserDefaults::standard()->set(SettingsStore::defaultsKey, DefaultsValue::Data(document.begin(), document.end()));
    }

    test::TempHome home;
    VirtualTime time;
    std::filesystem::path applications;
    SimMainBundle mainBundle{std::nullopt};
    SimLoginItems loginItems;
    std::vector<std::filesystem::path> opened;
    // Unset means opening succeeds with pid 4242; a text makes each open request fail with that
    // text.
    std::optional<std::string> openFailure;
    int terminations = 0;
};

TEST_F(BundleRelocationTest, OnlyTheThreeOldNamesAreMovedExactlyAsSpelled) {
    struct Case {
        std::string name;
        bool moves;
    };
    for (const auto& [name, moves] : std::vector<Case>{{"Quarn.app", true},
                                                       {"Trelis.app", true},
                                                       {"Orvak.app", true},
                                                       {"Ambrel.app", false},
                                                       {"quarn.app", false},
                                                       {"TRELIS.app", false},
                                                       {"Quarn", false},
                                                       {"Quarn.app.old", false}}) {
        SCOPED_TRACE(name);
        // An Ambrel.app left by the previous case would count as an existing target and stop the
        // next move, so each case starts from an empty folder.
        std::filesystem::remove_all(applications);
        opened.clear();
        auto bundle = makeBundle(name);
        EXPECT_EQ(BundleRelocation::relocateIfNeeded(recorded(bundle)), moves);
        // The Ambrel.app case does not move, yet the target exists because it is the bundle just
        // made.
        EXPECT_EQ(std::filesystem::exists(applications / "Ambrel.app"), moves || name == "Ambrel.app");
        EXPECT_EQ(opened.size(), moves ? 1u : 0u);
        // A move leaves this key set, and the defaults are shared by the cases of this loop.
        UserDefaults::standard()->remove(BundleRelocation::reregisterKey);
    }
}

TEST_F(BundleRelocationTest, AMoveRenamesLogsOnceOpensTheMovedCopyAndQuits) {
    auto bundle = makeBundle("Quarn.app");
    EXPECT_TRUE(BundleRelocation::relocateIfNeeded(recorded(bundle)));

    const auto target = applications / "Ambrel.app";
    // Both ends are checked: the old folder is gone and its contents are found under the new name,
    // which tells a rename from a copy or an empty new folder.
    EXPECT_FALSE(std::filesystem::exists(bundle));
    EXPECT_TRUE(std::filesystem::exists(target / "Contents" / "Info.plist"));
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{target});
    EXPECT_EQ(UserDefaults::standard()->boolValue(BundleRelocation::reregisterKey), true);

    // The quit request is made on the main loop's next turn.
    EXPECT_EQ(terminations, 0);
    // Runs the queued quit request; the zero count just before shows that the request is not made
    // inside the call itself.
    time.runUntilIdle();
    EXPECT_EQ(terminations, 1);

    const auto text = log();
    const std::string line = "relocate: Quarn.app renamed to Ambrel.app, relaunching from " + target.string();
    EXPECT_THAT(text, HasSubstr(line));
    // Equal first and last positions mean a single occurrence. Two absent results would be equal
    // too, so the check above for the full line has to come first.
    EXPECT_EQ(text.find("relocate: "), text.rfind("relocate: "));
}

TEST_F(BundleRelocationTest, AnExistingTargetStopsTheMoveSilently) {
    auto bundle = makeBundle("Quarn.app");
    makeBundle("Ambrel.app");
    EXPECT_FALSE(BundleRelocation::relocateIfNeeded(recorded(bundle)));
    EXPECT_TRUE(std::filesystem::exists(bundle));
    EXPECT_TRUE(opened.empty());
    // Asks for the raw object, since a stored false would also be wrong here: the key must be
    // absent.
    EXPECT_EQ(UserDefaults::standard()->object(BundleRelocation::reregisterKey), std::nullopt);
    EXPECT_THAT(log(), Not(HasSubstr("relocate:")));
}

TEST_F(BundleRelocationTest, AFailedMoveLeavesNoKeyBehind) {
    // Nothing on disk to move: the rename fails.
    EXPECT_FALSE(BundleRelocation::relocateIfNeeded(recorded(applications / "Trelis.app")));
    EXPECT_TRUE(opened.empty());
    // Without a moved bundle there is no login item to renew, so a key left here would trigger a
    // needless registration on a later start.
    EXPECT_EQ(UserDefaults::standard()->object(BundleRelocation::reregisterKey), std::nullopt);
    EXPECT_THAT(log(), Not(HasSubstr("relocate:")));
}

TEST_F(BundleRelocationTest, WhenTheMovedCopyCannotStartThisOneRunsOn) {
    auto bundle = makeBundle("Orvak.app");
    openFailure = "No such file or directory";
    EXPECT_FALSE(BundleRelocation::relocateIfNeeded(recorded(bundle)));
    // Gives a wrongly queued quit request the chance to run; without this turn the zero below
    // would prove nothing.
    time.runUntilIdle();
    EXPECT_EQ(terminations, 0);
    const auto target = applications / "Ambrel.app";
    // The failed open does not undo the rename: the bundle stays under its new name while the
    // process keeps running.
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_THAT(log(), HasSubstr("relocate: could not open " + target.string() + " — No such file or directory, running on"));
    // This launch goes on and registers the login item again itself.
    EXPECT_EQ(UserDefaults::standard()->boolValue(BundleRelocation::reregisterKey), true);
}

TEST_F(BundleRelocationTest, TheMovedCopyRegistersTheLoginItemAgainOnlyWhenLaunchAtLoginIsOn) {
    auto bundle = makeBundle("Ambrel.app");
    // The login item is registered at the main bundle's path, so the simulated bundle has to point
    // at the folder first.
    mainBundle.setPath(bundle);
    auto defaults = UserDefaults::standard();

    // No key: nothing happens, even with launch at login on.
    storeSettings(true);
    BundleRelocation::reregisterLoginItemIfNeeded();
    EXPECT_EQ(loginItems.registrationCount(), 0);

    // Launch at login off: the key goes, nothing is registered.
    storeSettings(false);
    defaults->set(BundleRelocation::reregisterKey, true);
    BundleRelocation::reregisterLoginItemIfNeeded();
    // The key is removed although nothing was registered, so switching launch at login on later
    // does not set off a delayed registration.
    EXPECT_EQ(defaults->object(BundleRelocation::reregisterKey), std::nullopt);
    EXPECT_EQ(loginItems.registrationCount(), 0);

    // On: registered again at the bundle's path, once.
    storeSettings(true);
    defaults->set(BundleRelocation::reregisterKey, true);
    BundleRelocation::reregisterLoginItemIfNeeded();
    EXPECT_EQ(defaults->object(BundleRelocation::reregisterKey), std::nullopt);
    // The count is cumulative over the test, so 1 also confirms that the two earlier calls
    // registered nothing.
    EXPECT_EQ(loginItems.registrationCount(), 1);
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::enabled);
    EXPECT_THAT(log(), HasSubstr("relocate: login item registered again at " + bundle.string()));
}

TEST_F(BundleRelocationTest, AFailedRegistrationIsLoggedWithItsDescription) {
    auto bundle = makeBundle("Ambrel.app");
    mainBundle.setPath(bundle);
    storeSettings(true);
    UserDefaults::standard()->set(BundleRelocation::reregisterKey, true);
    // Makes the simulated service refuse, with a text that must reach the log line unchanged.
    loginItems.failRegistration("Operation not permitted");
    BundleRelocation::reregisterLoginItemIfNeeded();
    EXPECT_THAT(log(), HasSubstr("relocate: login item not registered again at " + bundle.string() +
                                 " — Operation not permitted"));
    // The key is spent by the attempt, not by its success, so a failed registration is not
    // repeated on the next start.
    EXPECT_EQ(UserDefaults::standard()->object(BundleRelocation::reregisterKey), std::nullopt);
}

} // namespace
