// Asking for the Accessibility grant from the own status item's menu: the first request of a run
// only prompts; the second has the reset tool (a real child process standing in for the system's)
// drop the stale record first, and prompts half a second after it ends.

#include "app/support/AppFixture.h"
#include "app/support/SourcesFixture.h"

#include "Trelis/onboarding/AccessibilityAccess.h"
#include "Trelis/statusitem/StatusMenu.h"
#include "core/model/TrelisBundle.h"
#include "platform/RunLoop.h"
#include "sim/SimAccessibility.h"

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
        simTools();
        std::filesystem::create_directories(SimSystemTools::folder("tccutil"));
    }

    void chooseGrantRow() {
        auto menu = buildStatusMenu(*hub);
        spawnDetached(RunLoop::main(), [this, menu]() -> Task<void> { co_await application->popUpMenu(menu, {}); });
        time.runFor(10ms);
        ASSERT_TRUE(application->choose({"Accessibility access is off. Turn it on…"}));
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
    const int before = AccessibilityAccess::requestCount();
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
    EXPECT_EQ(AccessibilityAccess::requestCount(), before + 2);
    EXPECT_TRUE(axLines().empty() || axLines() == std::vector<std::string>{"ax: trusted=true"});
}

TEST_F(AccessibilityAccessTest, OnlyATranslocatedBundleCountsAsTranslocated) {
    EXPECT_TRUE(AccessibilityAccess::isRunningTranslocated(
        std::filesystem::path("/private/var/folders/x/AppTranslocation/1A2B/d/Ambrel.app")));
    EXPECT_FALSE(AccessibilityAccess::isRunningTranslocated(std::filesystem::path("/Applications/Ambrel.app")));
    EXPECT_FALSE(AccessibilityAccess::isRunningTranslocated(std::nullopt));
}

} // namespace
} // namespace trelis::test
