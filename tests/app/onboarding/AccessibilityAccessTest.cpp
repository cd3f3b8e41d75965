// Asking for the Accessibility grant from the own status item's menu: the first request of a run
// only prompts; the second has the reset tool (a real child process standing in for the system's)
// drop the stale record first, and prompts half a second after it ends.

#include "app/support/AppFixture.h"
#include "app/support/SourcesFixture.h"

#include "Trelis/onboarding/AccessibilityAccess.h"
#include "Trelis/statusitem/StatusMenu.h"
#include "core/model/TrelisBundle.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCaptures.h"
#include "sim/SimMainBundle.h"
#include "sim/SimUser.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class AccessibilityAccessTest : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        simTools().setLaunchable("/usr/bin/tccutil", true);
        std::filesystem::create_directories(SimSystemTools::folder("tccutil"));
    }

    void chooseGrantRow() {
        auto menu = buildStatusMenu(*hub);
        spawnDetached(RunLoop::main(), [this, menu]() -> Task<void> { co_await application->popUpMenu(menu, {}); });
        time.runFor(10ms);
        ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Accessibility access is off. Turn it on…"}));
    }

    std::vector<std::string> axLines() const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.starts_with("ax: ")) out.push_back(line);
        return out;
    }

    std::vector<std::string> toolCalls() const {
        std::ifstream in(SimSystemTools::folder("tccutil") / "calls");
        std::vector<std::string> calls;
        for (std::string line; std::getline(in, line);) calls.push_back(line);
        return calls;
    }
};

TEST_F(AccessibilityAccessTest, TheSecondRequestOfARunResetsTheStaleRecordBeforeItPrompts) {
    desktop->accessibility().trusted = false;
    startHub();
    // A run counts its own requests, whatever another run of this process asked before.
    EXPECT_EQ(AccessibilityAccess::requestCount(*hub), 0);
    const int before = 0;
    const std::optional<std::string> bundle(TrelisBundle::ownID());
    {
        std::ofstream status(SimSystemTools::folder("tccutil") / "status");
        status << "0\n";
    }
    clearLog();
    chooseGrantRow();
    time.runFor(100ms);
    const std::string first = "ax: prompt requested (press " + std::to_string(before + 1) + ", reset=false)";
    const std::string second = "ax: prompt requested (press " + std::to_string(before + 2) + ", reset=true)";
    EXPECT_THAT(axLines(), ElementsAre(first));
    EXPECT_TRUE(toolCalls().empty());
    EXPECT_EQ(desktop->accessibility().promptsShown(), 1);
    EXPECT_THAT(services.urlOpener.openedURLs(), ElementsAre(AccessibilityAccess::accessibilitySettingsURL));

    clearLog();
    chooseGrantRow();
    time.runFor(100ms);
    EXPECT_THAT(toolCalls(), ElementsAre("reset Accessibility " + *bundle));
    EXPECT_THAT(axLines(), ElementsAre("ax: tccutil reset status=0"));
    time.runFor(500ms);
    EXPECT_THAT(axLines(), ElementsAre("ax: tccutil reset status=0", second));

    // Trusted: nothing is counted, run or shown.
    desktop->accessibility().trusted = true;
    clearLog();
    AccessibilityAccess::requestAccessibilityAccess(*hub);
    time.runFor(1s);
    EXPECT_EQ(AccessibilityAccess::requestCount(*hub), before + 2);
    EXPECT_TRUE(axLines().empty() || axLines() == std::vector<std::string>{"ax: trusted=true"});
}

// From a translocated copy every request says the grant will not stick and asks anyway; a later
// request prompts half a second after the reset tool, whatever the tool did.
TEST_F(AccessibilityAccessTest, ATranslocatedRunAndAFailingResetStillPrompt) {
    const auto copy = home.path() / "private/var/folders/x/AppTranslocation/1A2B/d/Ambrel.app";
    SimMainBundle bundle(copy);
    desktop->accessibility().trusted = false;
    startHub();
    const std::string translocated = "ax: running translocated from " + copy.string() + " — grant will not stick";
    clearLog();
    chooseGrantRow();
    time.runFor(600ms);
    // The count is the run's.
    int count = AccessibilityAccess::requestCount(*hub);
    ASSERT_FALSE(axLines().empty());
    EXPECT_EQ(axLines().front(), translocated);
    EXPECT_EQ(axLines().back(), "ax: prompt requested (press " + std::to_string(count) + ", reset=" +
                                    (count > 1 ? "true" : "false") + ")");

    struct Case {
        const char* status;  // none: the tool cannot be launched
        const char* line;
    };
    for (const Case& c : {Case{"1", "ax: tccutil reset status=1"}, Case{nullptr, "ax: tccutil reset failed — "}}) {
        SCOPED_TRACE(c.line);
        if (c.status) {
            std::ofstream(SimSystemTools::folder("tccutil") / "status") << c.status << "\n";
        } else {
            simTools().setLaunchable("/usr/bin/tccutil", false);
        }
        clearLog();
        chooseGrantRow();
        time.runFor(100ms);
        count = AccessibilityAccess::requestCount(*hub);
        ASSERT_EQ(axLines().size(), 2u);
        EXPECT_EQ(axLines()[0], translocated);
        EXPECT_THAT(axLines()[1], ::testing::StartsWith(c.line));
        time.runFor(500ms);
        ASSERT_EQ(axLines().size(), 3u);
        EXPECT_EQ(axLines()[2], "ax: prompt requested (press " + std::to_string(count) + ", reset=true)");
    }
}

// The Screen Recording button's way: nothing with the grant, the system's prompt the first time
// without it, its System Settings page after that; the developer switch makes a grant count as
// missing.
TEST_F(AccessibilityAccessTest, ScreenRecordingSettingsPromptOnceThenOpenTheirPageAndNothingWithTheGrant) {
    startHub();
    const auto defaults = UserDefaults::standard();
    struct Case {
        bool granted, developerSwitch, promptedBefore;
        bool prompts, opensPage;
    };
    const Case cases[] = {
        {true, false, false, false, false},
        {true, true, false, true, false},
        {true, true, true, false, true},
        {false, false, false, true, false},
        {false, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.granted) + std::to_string(c.developerSwitch) + std::to_string(c.promptedBefore));
        desktop->captures().setGranted(c.granted);
        defaults->set("trelis.debug.withoutScreenRecording", c.developerSwitch);
        defaults->set("trelis.screenRecordingPrompted", c.promptedBefore);
        const int prompts = desktop->captures().prompts();
        const auto pages = services.urlOpener.openedURLs().size();
        EXPECT_EQ(AccessibilityAccess::openScreenRecordingSettings(*hub), c.prompts);
        EXPECT_EQ(desktop->captures().prompts() - prompts, c.prompts ? 1 : 0);
        EXPECT_EQ(defaults->boolValue("trelis.screenRecordingPrompted"), c.promptedBefore || c.prompts);
        ASSERT_EQ(services.urlOpener.openedURLs().size() - pages, c.opensPage ? 1u : 0u);
        if (c.opensPage) {
            EXPECT_EQ(services.urlOpener.openedURLs().back(), AccessibilityAccess::screenRecordingSettingsURL);
        }
    }
    defaults->remove("trelis.debug.withoutScreenRecording");
}

TEST_F(AccessibilityAccessTest, OnlyATranslocatedBundleCountsAsTranslocated) {
    EXPECT_TRUE(AccessibilityAccess::isRunningTranslocated(
        std::filesystem::path("/private/var/folders/x/AppTranslocation/1A2B/d/Ambrel.app")));
    EXPECT_FALSE(AccessibilityAccess::isRunningTranslocated(std::filesystem::path("/Applications/Ambrel.app")));
    EXPECT_FALSE(AccessibilityAccess::isRunningTranslocated(std::nullopt));
}

} // namespace
} // namespace trelis::test
