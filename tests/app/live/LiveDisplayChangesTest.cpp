// Live mode meets changes of the displays on the simulated desktop, through the program's own
// assembly: a display plugged in, and a display's icons setting changed, each while live and while
// live mode starts; and a display left without a cover at the start, whose bar comes down under
// the pointer or comes back.

#include "app/live/LiveModeFixture.h"

#include "Trelis/press/DisplayUUID.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

enum class ChangedWhile { live, entering };

struct ChangeCase {
    const char* name;
    ChangedWhile when;
};

std::string changeCaseName(const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; }

class LiveDisplayChangeFixture : public LiveModeFixture, public ::testing::WithParamInterface<ChangeCase> {
protected:
    // The activity reported; runs until live mode is live, or until it enters with `sideCount` sides.
    void reportUntil(ChangedWhile when, std::size_t sideCount) {
        clearLog();
        report(1);
        if (when == ChangedWhile::live) {
            time.runFor(6s);
            ASSERT_TRUE(live().isActive && !live().entering);
            EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
        } else {
            ASSERT_TRUE(runUntil([&] { return live().entering && live().sides.size() == sideCount; }));
        }
    }
};

class LiveDisplayPluggedTest : public LiveDisplayChangeFixture {};

TEST_P(LiveDisplayPluggedTest, ADisplayPluggedInLeavesLiveModeAndItComesBackOverBothBars) {
    const auto& c = GetParam();
    addPill("com.example.parcelo");
    started();
    reportUntil(c.when, 1);
    if (HasFatalFailure()) return;
    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    time.runFor(8s);
    if (c.when == ChangedWhile::live) {
        EXPECT_TRUE(logged("livemirror: displays changed — leaving live mode, it re-enters"));
    } else {
        const long noted = indexOf("livemirror: displays changed while live mode starts — it leaves once the start has settled");
        const long settled = indexOf("livemirror: live at ");
        const long leaves = indexOf("livemirror: displays changed during the start — leaving live mode, it re-enters");
        ASSERT_GE(noted, 0) << ::testing::PrintToString(liveLines());
        EXPECT_LT(noted, settled);
        EXPECT_LT(settled, leaves);
    }
    EXPECT_EQ(countLogged("livemirror: exit — displays changed"), 1);
    // It re-enters over both bars, the pill mirrored and the concealed icons out of sight.
    ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
    EXPECT_EQ(live().sides.size(), 2u);
    EXPECT_FALSE(live().displaysChangedWhileEntering);
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(When, LiveDisplayPluggedTest,
                         ::testing::Values(ChangeCase{"WhileLive", ChangedWhile::live}, ChangeCase{"WhileEntering", ChangedWhile::entering}),
                         changeCaseName);

class LiveIconsSettingTest : public LiveDisplayChangeFixture {};

// The second display stops showing all its icons: live mode leaves and re-enters with the Hidden
// icons covered there too.
TEST_P(LiveIconsSettingTest, ADisplaysIconsSettingChangedLeavesLiveModeAndItReentersWithTheNewSetting) {
    const auto& c = GetParam();
    startedWithASecondDisplayShowingAll();
    reportUntil(c.when, 2);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(live().sides.at(1).showsAll);
    auto key = DisplayUUID::displayUUID(hub->environment().desktop, 2);
    ASSERT_TRUE(key.has_value());
    // As the Displays pane's picker does.
    hub->settings.modify([&](SettingsStore& s) { s.displayOverrides[*key] = DisplayBehavior::collapse; });
    hub->applySettings();
    hub->displayBehaviorEdited();
    if (c.when == ChangedWhile::live) {
        EXPECT_TRUE(logged("livemirror: a display's icons setting changed — leaving live mode, it re-enters"));
        time.runFor(8s);
        EXPECT_EQ(countLogged("livemirror: exit — a display's icons setting changed"), 1);
    } else {
        EXPECT_FALSE(loggedPrefix("livemirror: a display's icons setting changed"));
        EXPECT_TRUE(live().displaysChangedWhileEntering);
        time.runFor(8s);
        EXPECT_TRUE(logged("livemirror: displays changed during the start — leaving live mode, it re-enters"));
        EXPECT_EQ(countLogged("livemirror: exit — displays changed"), 1);
    }
    ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
    ASSERT_EQ(live().sides.size(), 2u);
    EXPECT_FALSE(live().sides[1].showsAll);
    EXPECT_TRUE(logged("livemirror: display 2 conceals, live")) << ::testing::PrintToString(liveLines());
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(When, LiveIconsSettingTest,
                         ::testing::Values(ChangeCase{"WhileLive", ChangedWhile::live}, ChangeCase{"WhileEntering", ChangedWhile::entering}),
                         changeCaseName);

enum class Aside { pointerAtTop, barBack };

struct AsideCase {
    const char* name;
    Aside what;
    std::string exit;
};

class LiveStoodAsideTest : public LiveModeFixture, public ::testing::WithParamInterface<AsideCase> {};

// A full-screen application has the second display when live mode starts: that display is left
// without a cover, and live mode leaves once its bar can come down there.
TEST_P(LiveStoodAsideTest, ADisplayLeftWithoutACoverEndsLiveModeOnceItsBarCanComeDown) {
    const auto& c = GetParam();
    desktop->addDisplay({2, Rect::make(1512, 0, 1512, 982), 24, 2});
    addPill("com.example.parcelo");
    started();
    const auto player = desktop->launch({0, "com.example.cinemo", "Cinemo", "/Applications/Cinemo.app",
                                         "/Applications/Cinemo.app/Contents/MacOS/Cinemo", true});
    desktop->enterFullScreen(player, 2);
    time.runFor(1s);
    move(700, 500);
    clearLog();
    report(1);
    time.runFor(6s);
    ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
    EXPECT_TRUE(logged("livemirror: display 2 left out — no bar drawn there (a full-screen app)"));
    EXPECT_TRUE(loggedPrefix("livemirror: live at ") && indexOf("livemirror: live at ") >= 0);
    EXPECT_NE(lines().at(static_cast<std::size_t>(indexOf("livemirror: live at "))).find(", display 2 left out"),
              std::string::npos);
    EXPECT_EQ(live().stoodAside, std::set<std::uint32_t>{2});
    EXPECT_EQ(live().sides.size(), 1u);
    EXPECT_TRUE(live().asideWatch.isValid());
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});

    clearLog();
    if (c.what == Aside::pointerAtTop) move(2200, 1);
    else desktop->leaveFullScreen(player);
    time.runFor(2s);
    EXPECT_TRUE(logged("livemirror: exit — " + c.exit)) << ::testing::PrintToString(liveLines());
    EXPECT_FALSE(live().isActive);
    EXPECT_FALSE(live().asideHit);
    EXPECT_TRUE(live().stoodAside.empty());
    if (c.what == Aside::pointerAtTop) {
        EXPECT_EQ(live().holdOffWhy, "the pointer was at the top of display 2, which has no cover — holding off 10s");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Aside, LiveStoodAsideTest,
    ::testing::Values(
        AsideCase{"PointerAtTheTop", Aside::pointerAtTop,
                  "the pointer is at the top of display 2, its bar comes down with no cover there"},
        AsideCase{"BarDrawnAgain", Aside::barBack, "display 2's bar is drawn again, with no cover there"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelis::test
