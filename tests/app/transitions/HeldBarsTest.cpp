// The bars of other displays held concealed while the first reveals: the check, the held covers,
// the wait for Mission Control, the lift for a press and the drop on a display change.

#include "app/transitions/HeldBarsFixture.h"
#include "platform/Clock.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class HeldBars : public HeldBarsFixture {
protected:
    // The hub started and the bar settled after the launch, with the strip seen. The held covers
    // are laid over the strip span, so a test about them needs one: false when there is none.
    bool startWithStrip() {
        startHub();
        time.runFor(10s);
        seeConcealedStrip();
        return coordinator().stripRect().has_value();
    }
    // The second display held for a reveal on the first.
    void holdSecondForReveal() {
        revealHoldingOthers();
        coordinator().checkHeldBar("items moved");
        time.runFor(1s);
    }
    // A window of another process, on screen over the middle of the first display; its process.
    std::int32_t openWindow(const std::string& owner, const std::string& name) {
        SimProcess process;
        process.localizedName = owner;
        const auto pid = desktop->launch(process);
        WindowSpec spec;
        spec.level = WindowLevel::popUpMenu + 1;
        spec.frame = Rect::make(200, 200, 400, 300);
        spec.title = name;
        desktop->windowServer().open(pid, spec);
        return pid;
    }
    // The last line that starts with `prefix`; empty when none does.
    std::string lastLine(const std::string& prefix) const {
        auto all = lines();
        auto found = std::ranges::find_if(all.rbegin(), all.rend(), [&](const std::string& line) { return line.starts_with(prefix); });
        return found == all.rend() ? std::string() : *found;
    }
    // The anchor on, with the first display showing all, once the bar has settled.
    void anchorWithFirstShowingAll() {
        showAllOn(1);
        coordinator().setAnchor(true);
        time.runFor(10s);
    }
};

struct MarkerCase {
    const char* label;
    const char* owner;
    const char* name;
    bool countsAsMissionControl;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const MarkerCase& c, std::ostream* out) { *out << c.label; }

class MissionControlMarkers : public HeldBars, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MissionControlMarkers, OnlyTheWindowManagersOwnWindowsCount) {
    startHub();
    revealHoldingOthers();
    const auto pid = openWindow(GetParam().owner, GetParam().name);
    clearLog();
    coordinator().checkHeldBar("backdrop");
    EXPECT_EQ(logged("held: retake waits for Mission Control — backdrop"), GetParam().countsAsMissionControl);
    EXPECT_EQ(logged("held: retake — backdrop"), !GetParam().countsAsMissionControl);
    desktop->windowServer().closeWindowsOf(pid);
    time.runFor(1s);
}

INSTANTIATE_TEST_SUITE_P(HeldBars, MissionControlMarkers,
                         ::testing::Values(MarkerCase{"spacesBar", "WindowManager", "Spaces Bar", true},
                                           MarkerCase{"shield", "WindowManager", "ExposeShieldWindow", true},
                                           MarkerCase{"otherOwner", "Dock", "Spaces Bar", false},
                                           MarkerCase{"ownerCase", "windowmanager", "ExposeShieldWindow", false},
                                           MarkerCase{"otherName", "WindowManager", "Desktop", false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(HeldBars, MissionControlHoldsTheCheckUntilItCloses) {
    startHub();
    revealHoldingOthers();
    desktop->windowServer().setMissionControl(true);
    clearLog();
    coordinator().checkHeldBar("items moved");
    coordinator().checkHeldBar("items moved");
    EXPECT_EQ(loggedExactly("held: retake waits for Mission Control — items moved"), 1);
    EXPECT_FALSE(loggedPrefix("held: retake — "));

    time.runFor(10min);  // no limit: it waits for as long as Mission Control stays
    EXPECT_FALSE(loggedPrefix("held: retake — "));
    desktop->windowServer().setMissionControl(false);
    time.runFor(150ms);
    EXPECT_EQ(loggedExactly("held: retake — Mission Control closed"), 1);
    EXPECT_FALSE(coordinator().heldBars.missionControlWait.isValid());
}

TEST_F(HeldBars, TheSecondDisplayIsHeldWhileTheFirstReveals) {
    if (!startWithStrip()) GTEST_SKIP() << "the strip geometry gives no span yet";
    holdSecondForReveal();
    EXPECT_TRUE(logged("held: retake — items moved"));
    EXPECT_NE(lastLine("held: display(s) [2] kept concealed — run ").find("from a capture of the bare bar"),
              std::string::npos);
    ASSERT_TRUE(heldLive(2));
    EXPECT_FALSE(heldLive(1));
    // The cover lies on the second display's bar, matched by its right edge.
    const auto& run = *coordinator().heldBars.heldShownRun;
    const Rect ghost = coordinator().heldBars.held.at(2).overlays.front()->frame();
    EXPECT_NEAR(ghost.minX(), run.lowerBound + 1920, 1);
    EXPECT_NEAR(ghost.maxX(), run.upperBound + 1920, 1);

    // Nothing changed: the next check says nothing and lays nothing.
    clearLog();
    coordinator().checkHeldBar("items moved");
    time.runFor(1s);
    EXPECT_FALSE(loggedPrefix("held: "));

    // The reveal is over while Mission Control shows: the cover stays until it closes.
    hub->revealDecision.reset();
    desktop->windowServer().setMissionControl(true);
    const auto ids = heldIDs(2);
    coordinator().checkHeldBar("items moved");
    time.runFor(1s);
    EXPECT_TRUE(logged("held: re-hold waits for Mission Control — items moved"));
    EXPECT_TRUE(heldLive(2));
    desktop->windowServer().setMissionControl(false);
    time.runFor(1s);
    EXPECT_TRUE(logged("held: re-hold — Mission Control closed"));
    EXPECT_TRUE(logged("held: lifted " + ids + " on display 2"));
    EXPECT_FALSE(heldLive(2));
}

TEST_F(HeldBars, ADropDuringTheCaptureThrowsThePicturesAway) {
    if (!startWithStrip()) GTEST_SKIP() << "the strip geometry gives no span yet";
    revealHoldingOthers();
    coordinator().checkHeldBar("items moved");
    ASSERT_TRUE(time.runUntil([&] { return coordinator().heldPictures.heldCapturesInFlight > 0; }, 1min));
    coordinator().dropHeld("display change");
    time.runFor(1s);
    EXPECT_TRUE(logged("held: overtaken during the capture — pictures dropped"));
    EXPECT_FALSE(loggedPrefix("held: display(s) [2] kept concealed"));
    EXPECT_FALSE(heldLive(2));
    EXPECT_EQ(coordinator().heldPictures.heldCapturesInFlight, 0);
    EXPECT_TRUE(coordinator().heldPictures.heldPictures.empty());

    // The next check starts over and holds the display.
    coordinator().checkHeldBar("items moved");
    time.runFor(1s);
    EXPECT_TRUE(heldLive(2));
}

TEST_F(HeldBars, AConcealsFadeHoldsBackOnlyACoverThatWouldGo) {
    if (!startWithStrip()) GTEST_SKIP() << "the strip geometry gives no span yet";
    holdSecondForReveal();
    ASSERT_TRUE(heldLive(2));

    hub->revealDecision.reset();
    coordinator().heldBars.heldFadeEnds = MonotonicClock::now() + 300500us;
    clearLog();
    coordinator().checkHeldBar("the bar is free");
    EXPECT_TRUE(logged("held: re-hold waits for the conceal's fade (300ms) — the bar is free"));
    time.runFor(1s);
    EXPECT_TRUE(heldLive(2));  // nothing was scheduled: the fade's own end brings the next check
    coordinator().checkHeldBar("the conceal's fade ran");
    time.runFor(1s);
    EXPECT_FALSE(heldLive(2));
}

// After an anchored conceal, the check that its fade put off runs once the fade is over: a cover
// that is no longer wanted does not stay up for its whole safety time.
TEST_F(HeldBars, AnAnchoredConcealChecksTheHeldBarsAgainOnceItsFadeHasRun) {
    if (!startWithStrip()) GTEST_SKIP() << "the strip geometry gives no span yet";
    anchorWithFirstShowingAll();
    ASSERT_TRUE(heldLive(2));
    hub->reveal({Section::hidden, Section::alwaysHidden}, RevealReason::hotkey);
    time.runFor(3s);
    clearLog();
    hub->concealNow();
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("effect conceal anchored"); }, 10s));
    // Inside the fade the display no longer needs its cover: the check waits for the fade.
    showAllOn(2);
    coordinator().checkHeldBar("items moved");
    EXPECT_TRUE(loggedPrefix("held: re-hold waits for the conceal's fade ("));
    time.runFor(1s);
    EXPECT_TRUE(logged("held: re-hold — the conceal's fade ran"));
    EXPECT_FALSE(heldLive(2));
}

TEST_F(HeldBars, APressLiftsTheAnchoredCoverOfItsDisplayOnly) {
    if (!startWithStrip()) GTEST_SKIP() << "the strip geometry gives no span yet";
    anchorWithFirstShowingAll();
    ASSERT_TRUE(heldLive(2));
    const auto run = *coordinator().heldBars.heldShownRun;
    const auto ids = heldIDs(2);

    EXPECT_FALSE(coordinator().liftHeldForPress(1, run.lowerBound));  // nothing held there
    EXPECT_FALSE(coordinator().liftHeldForPress(2, run.lowerBound + 1920 - 1));  // left of the run
    clearLog();
    EXPECT_TRUE(coordinator().liftHeldForPress(2, run.lowerBound + 1920));  // on its bound
    EXPECT_TRUE(logged("held: lifted " + ids + " on display 2 for a press"));
    EXPECT_EQ(coordinator().heldBars.pressUnheld, 2u);
    std::optional<std::vector<WindowInfo>> windows;
    EXPECT_TRUE(hub->displaysToHold(windows).empty());  // the press's display stays uncovered

    // The press ends: the display is held again from the pictures kept.
    coordinator().heldBars.pressUnheld.reset();
    windows.reset();
    time.runTask(coordinator().keepHeldBarsConcealed(hub->displaysToHold(windows),
                                                     AnimationRecipe::Move::pop(), AnimationRecipe::Move::pop()),
                 1min);
    EXPECT_NE(lastLine("held: display(s) [2] kept concealed").find("from kept pictures"), std::string::npos);
    EXPECT_TRUE(heldLive(2));
}

TEST_F(HeldBars, ADisplayChangeDropsEveryHold) {
    if (!startWithStrip()) GTEST_SKIP() << "the strip geometry gives no span yet";
    anchorWithFirstShowingAll();
    ASSERT_TRUE(heldLive(2));
    const auto ids = heldIDs(2);
    const auto epoch = coordinator().heldBars.heldDropEpoch;

    desktop->removeDisplay(2);
    time.runFor(1s);
    EXPECT_TRUE(logged("held: dropped " + ids + " — display change"));
    EXPECT_TRUE(coordinator().heldBars.held.empty());
    EXPECT_FALSE(coordinator().heldBars.heldShownRun.has_value());
    EXPECT_TRUE(coordinator().heldPictures.heldPictures.empty());
    EXPECT_GT(coordinator().heldBars.heldDropEpoch, epoch);
}

TEST_F(HeldBars, ADropWithNothingHeldForgetsThePicturesQuietly) {
    startHub();
    auto& held = coordinator();
    held.heldPictures.heldPicturesRun = TransitionCoordinator::Run{900, 1200};
    held.heldBars.heldWant = {2};
    const auto epoch = held.heldBars.heldDropEpoch;
    clearLog();
    held.dropHeld("display change");
    EXPECT_FALSE(loggedPrefix("held: "));
    EXPECT_TRUE(held.heldBars.heldWant.empty());
    EXPECT_FALSE(held.heldPictures.heldPicturesRun.has_value());
    EXPECT_EQ(held.heldBars.heldDropEpoch, epoch + 1);
}

} // namespace
} // namespace trelis::test
