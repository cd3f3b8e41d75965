// The system's own Siri and Time Machine menus shown and hidden through the hub's places, as the
// program's assembly fills them, with the private frameworks missing, present or failing.

#include "app/support/AppFixture.h"

#include "Trelis/AppState.h"
#include "sim/SimDynamicRuntime.h"

namespace trelis::test {
namespace {

class AppleExtrasToggles : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        startHub();
        clearLog();
    }
    SimDynamicRuntime::AppleMenus& menus() { return desktop->dynamicRuntime().appleMenus; }
};

TEST_F(AppleExtrasToggles, WithoutTheFrameworksEveryToggleFailsAndSirisMenuReadsAsUnknown) {
    EXPECT_FALSE(hub->setAppleStatusMenuVisible(false, ExtraKind::siri));
    EXPECT_TRUE(logged("apple extras: siri → hidden FAILED (call missing)"));
    EXPECT_EQ(hub->isSiriStatusMenuVisible(), std::nullopt);
    EXPECT_FALSE(hub->setAppleStatusMenuVisible(true, ExtraKind::timeMachine));
    EXPECT_TRUE(logged("apple extras: timeMachine → shown FAILED (call missing)"));
    // Each library is opened once, however often it is asked for.
    EXPECT_EQ(desktop->dynamicRuntime().appleLibraryOpens(SimDynamicRuntime::siriFrameworkPath), 1);
    EXPECT_EQ(desktop->dynamicRuntime().appleLibraryOpens(SimDynamicRuntime::systemUIPluginPath), 1);
}

TEST_F(AppleExtrasToggles, SirisMenuFollowsTheToggleWhereTheControllerAnswers) {
    menus().siriFramework = true;
    EXPECT_EQ(hub->isSiriStatusMenuVisible(), true);
    EXPECT_TRUE(hub->setAppleStatusMenuVisible(false, ExtraKind::siri));
    EXPECT_TRUE(logged("apple extras: siri → hidden ok"));
    EXPECT_EQ(hub->isSiriStatusMenuVisible(), false);

    menus().siriSelectors = false;
    EXPECT_FALSE(hub->setAppleStatusMenuVisible(true, ExtraKind::siri));
    EXPECT_TRUE(logged("apple extras: siri → shown FAILED (call missing)"));
    EXPECT_EQ(hub->isSiriStatusMenuVisible(), std::nullopt);
}

TEST_F(AppleExtrasToggles, TimeMachinesMenuIsRemovedOnlyWhileLoadedAndAddedBack) {
    struct Case {
        bool loaded;
        bool functions;
        std::int64_t result;
        bool visible;
        bool ok;
        int removes, adds;
        std::string line;
    };
    const std::vector<Case> cases{
        {false, true, 0, false, true, 0, 0, "apple extras: timeMachine → hidden ok"},
        {true, true, 0, false, true, 1, 0, "apple extras: timeMachine → hidden ok"},
        {true, true, -1, false, false, 1, 0, "apple extras: timeMachine → hidden FAILED (call missing)"},
        {false, true, 0, true, true, 0, 1, "apple extras: timeMachine → shown ok"},
        {false, true, 7, true, false, 0, 1, "apple extras: timeMachine → shown FAILED (call missing)"},
        {false, false, 0, true, false, 0, 0, "apple extras: timeMachine → shown FAILED (call missing)"},
    };
    menus().systemUIPlugin = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line + (c.loaded ? " (loaded)" : ""));
        menus().timeMachineLoaded = c.loaded;
        menus().menuExtraFunctions = c.functions;
        menus().removeResult = menus().addResult = c.result;
        menus().removeCalls = menus().addCalls = 0;
        clearLog();
        EXPECT_EQ(hub->setAppleStatusMenuVisible(c.visible, ExtraKind::timeMachine), c.ok);
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(menus().removeCalls, c.removes);
        EXPECT_EQ(menus().addCalls, c.adds);
    }
}

} // namespace
} // namespace trelis::test
