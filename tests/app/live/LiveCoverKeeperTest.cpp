// The order keeper of a running live mode on the simulated desktop: a cover pushed in front of a
// foreign menu over the bar is put back by the keeper with one summary line per 5 s, and Mission
// Control makes the mirrors step aside while the covers stay.

#include "app/live/LiveModeFixture.h"

#include "sim/SimWindowServer.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveCoverKeeperTest : public LiveModeFixture {
protected:
    std::shared_ptr<ConcealGhostOverlay> cover() { return live().sides.at(0).cover->overlays.at(0); }

    // A menu of another program (at the bar's level) hanging over the cover's stretch of the bar (window-list bounds).
    std::uint32_t openMenuOverCover() {
        WindowInfo info;
                info.ownerPID = 7071;
        info.layer = WindowLevel::mainMenu;
        info.bounds = Rect::make(live().sides.at(0).coverMinX + 20, 0, 160, 260);
        return desktop->openWindow(info);
    }
    // The cover comes in front of the menu, which it must stay under.
    void pushCoverForward() { desktop->windowServer().orderFront(cover()->window.id()); }

    std::vector<std::string> orderLines() const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.starts_with("livemirror: cover order — ")) out.push_back(line);
        return out;
    }
};

TEST_F(LiveCoverKeeperTest, TheKeeperPutsACoverBackAndSumsItsCorrectionsIntoOneLinePerFiveSeconds) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();  // the entry's cover said where it went
    // The menu opens in front of its level, under which the cover goes at once.
    const auto menu = openMenuOverCover();
    time.runFor(6s);
    ASSERT_EQ(orderLines().size(), 1u) << ::testing::PrintToString(orderLines()) << ::testing::PrintToString(liveLines());
    clearLog();

    // The first correction is logged at once: the last summary lies in the distant past.
    pushCoverForward();
    time.runFor(1300ms);
    ASSERT_EQ(orderLines().size(), 1u);
    EXPECT_TRUE(orderLines()[0].starts_with("livemirror: cover order — corrected 1 time(s), last: #"));
    EXPECT_TRUE(orderLines()[0].ends_with("now below pid 7071 " + std::to_string(menu) + " (keeper)"));
    auto list = desktop->windowServer().onScreenWindows();
    ASSERT_TRUE(list);
    auto index = [&](std::uint32_t n) { return std::ranges::find(*list, n, [](const WindowInfo& w) { return *w.number; }) - list->begin(); };
    EXPECT_GT(index(cover()->window.id()), index(menu));

    // Three more within 5 s are corrected without a word, and counted into the next line.
    for (int i = 0; i < 3; ++i) {
        pushCoverForward();
        time.runFor(1250ms);
    }
    EXPECT_EQ(orderLines().size(), 1u);
    time.runFor(2s);
    pushCoverForward();
    time.runFor(1300ms);
    ASSERT_EQ(orderLines().size(), 2u);
    EXPECT_TRUE(orderLines()[1].starts_with("livemirror: cover order — corrected 4 time(s), last: #"));

    // With everything in front the keeper says nothing.
    time.runFor(10s);
    EXPECT_EQ(orderLines().size(), 2u);
}

TEST_F(LiveCoverKeeperTest, MissionControlSendsTheMirrorsAsideWhileTheCoversStay) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    ASSERT_FALSE(live().sides.at(0).mirrors.empty());
    const auto coverBefore = cover();
    clearLog();

    desktop->startMissionControl();
    time.runFor(1300ms);
    EXPECT_TRUE(live().missionControlUp);
    EXPECT_EQ(liveLines(), std::vector<std::string>{"livemirror: Mission Control is up — the mirrors step aside, the covers stay"});
    EXPECT_TRUE(std::ranges::all_of(live().sides[0].mirrors, &LiveMirror::PillMirror::containerHidden));
    EXPECT_EQ(cover(), coverBefore);
    EXPECT_FALSE(cover()->finished);

    desktop->endMissionControl();
    time.runFor(1300ms);
    EXPECT_FALSE(live().missionControlUp);
    EXPECT_TRUE(logged("livemirror: Mission Control is gone — the mirrors are back"));
    EXPECT_TRUE(std::ranges::none_of(live().sides[0].mirrors, &LiveMirror::PillMirror::containerHidden));
    EXPECT_EQ(cover(), coverBefore);
}

// Whatever the reveal animation, the mirrors leave at once when Mission Control comes and come back
// with a 0.12 s fade of their opacity alone (here beside the default sliding animation); one whose
// still was never drawn stays hidden.
TEST_F(LiveCoverKeeperTest, AfterMissionControlTheMirrorsFadeBackShortlyAndAnUndrawnOneStaysHidden) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    ASSERT_FALSE(live().sides.at(0).mirrors.empty());
    desktop->startMissionControl();
    ASSERT_TRUE(runUntil([&] { return live().missionControlUp; }, 2s));
    auto& drawn = live().sides[0].mirrors[0];
    EXPECT_TRUE(drawn.containerHidden());
    EXPECT_FALSE(drawn.container->hasAnimation("trelisOutFade"));
    // A second mirror whose still never came.
    LiveMirror::PillMirror undrawn;
    undrawn.key = "com.example.blank";
    undrawn.visual = drawn.visual;
    live().sides[0].mirrors.push_back(undrawn);

    desktop->endMissionControl();
    ASSERT_TRUE(runUntil([&] { return !live().missionControlUp; }, 2s));
    const auto& back = live().sides[0].mirrors[0];
    EXPECT_FALSE(back.containerHidden());
    const auto fade = back.container->animation("trelisInFade");
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->duration, 0.12);
    EXPECT_FALSE(back.container->hasAnimation("trelisIn"));
    EXPECT_TRUE(live().sides[0].mirrors.back().containerHidden());
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

// A new cover is checked 0, 40 and 120 ms after it goes up: a foreign menu that it came in front of
// between the second and third check is put back over it by the third.
TEST_F(LiveCoverKeeperTest, ANewCoverIsCheckedThreeTimesAfterItGoesUp) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    openMenuOverCover();
    time.runFor(6s);  // the keeper's first correction, and the 5 s after its line
    clearLog();

    desktop->changeSpace();  // the retake puts up a new cover at once
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("livemirror: cover #"); }, 2s));
    time.runFor(60ms);
    pushCoverForward();
    time.runFor(90ms);
    // The new cover said where it went; the keeper's line is the only correction.
    auto lines = orderLines();
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) { return line.ends_with("(cover retake)"); }))
        << ::testing::PrintToString(lines);
    std::erase_if(lines, [](const std::string& line) { return !line.starts_with("livemirror: cover order — corrected "); });
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(orderLines());
    EXPECT_TRUE(lines[0].starts_with("livemirror: cover order — corrected 1 time(s), last: #"));
    EXPECT_TRUE(lines[0].ends_with("(new cover)"));
}

TEST(LiveMissionControlWindow, OnlyTheWindowManagersSpacesBarOrShieldCounts) {
    struct Case {
        std::optional<std::string> owner, name;
        bool counts;
    };
    const Case cases[] = {
        {"WindowManager", "Spaces Bar", true},    {"WindowManager", "ExposeShieldWindow", true},
        {"WindowManager", "Stage Strip", false},  {"Quillpad", "Spaces Bar", false},
        {"WindowManager", std::nullopt, false},   {std::nullopt, "Spaces Bar", false},
        {"WindowManager", "spaces bar", false},
    };
    for (const auto& c : cases) {
        WindowInfo window;
        window.ownerName = c.owner;
        window.name = c.name;
        EXPECT_EQ(LiveMirror::isMissionControlWindow(window), c.counts) << c.owner.value_or("-") << "/" << c.name.value_or("-");
    }
}

} // namespace
} // namespace trelis::test
