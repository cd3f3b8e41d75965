// Reveals asked while live mode starts or runs, on the simulated desktop through the program's own
// assembly: before the assertion drops a reveal stands the start down, after it the reveal waits
// for the settle (the latest one wins); a hover within 6 pt of a mirror is swallowed; a reveal
// whose target is the panel opens it with live mode staying; any other reveal hands the bar over,
// and a hand-over no reveal takes gives up after 3 s concealed, 8 s otherwise.

#include "app/live/LiveModeFixture.h"

#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/Displays.h"
#include "platform/UserDefaults.h"

#include <cctype>
#include <functional>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveRevealsFixture : public LiveModeFixture {
protected:
    // Started with a pill, the activity reported, stopped where `phase` holds.
    void startUntil(const std::function<bool()>& phase) {
        addPill("com.example.parcelo");
        started();
        clearLog();
        report(1);
        ASSERT_TRUE(runUntil(phase));
    }
    bool preparing() { return live().isActive && live().entering && !live().assertionDropped; }
    bool assertionDown() { return live().entering && live().assertionDropped; }

    // The pointer comes up from the desktop to (x, y), global top-left based.
    void hoverAt(double x, double y) {
        move(x, 400);
        move(x, y);
        time.runFor(2s);
    }
    // The first mirror's frame, global top-left based.
    Rect mirrorOnScreen() {
        const auto& global = *side().mirrors.at(0).global;
        const double top = hub->environment().desktop.displays->screens().at(0).frame.maxY();
        return Rect::make(global.minX(), top - global.maxY(), global.width(), global.height());
    }
};

enum class When { preparing, assertionDown, live };
enum class Ask { hover, hoverBesideMirror, hotkey };

struct RevealCase {
    const char* name;
    When when;
    Ask ask;
    double besideMirror;  // how far left of the mirror the hover comes
    RevealTarget target;
    std::string answer;   // what live mode says
    bool liveAfter;       // live mode is on a second later
    bool handsOver;
};

std::ostream& operator<<(std::ostream& out, const RevealCase& c) { return out << c.name; }

class LiveRevealsTest : public LiveRevealsFixture, public ::testing::WithParamInterface<RevealCase> {};

TEST_P(LiveRevealsTest, LiveModeAnswersTheReveal) {
    const auto& c = GetParam();
    switch (c.when) {
    case When::preparing: startUntil([this] { return preparing(); }); break;
    case When::assertionDown: startUntil([this] { return assertionDown(); }); break;
    case When::live:
        liveWithPill();
        ASSERT_TRUE(live().isActive && !live().entering);
        ASSERT_FALSE(side().mirrors.empty());
        ASSERT_TRUE(side().mirrors.at(0).global);
        break;
    }
    if (::testing::Test::HasFatalFailure()) return;
    hub->settings.modify([&](SettingsStore& s) { s.hiddenIconsIn = c.target; });
    clearLog();

    switch (c.ask) {
    case Ask::hover:
        if (c.when == When::live) hoverAt(800, 10);
        else hub->reveal({Section::hidden}, RevealReason::hover);
        break;
    case Ask::hoverBesideMirror: {
        const Rect mirror = mirrorOnScreen();
        hoverAt(mirror.minX() - c.besideMirror, mirror.midY());
        break;
    }
    case Ask::hotkey: hub->reveal({Section::hidden}, RevealReason::hotkey); break;
    }
    EXPECT_TRUE(loggedPrefix(c.answer)) << c.answer;
    EXPECT_EQ(loggedPrefix("livemirror: reveal(hotkey) — the bar goes to the normal reveal") ||
                  loggedPrefix("livemirror: reveal(hover) — the bar goes to the normal reveal"),
              c.handsOver);
    time.runFor(1s);
    EXPECT_EQ(live().isActive, c.liveAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Reveals, LiveRevealsTest,
    ::testing::Values(
        RevealCase{"a hover before the assertion drops stands the start down", When::preparing, Ask::hover, 0,
                   RevealTarget::menuBar,
                   "livemirror: reveal(hover) asked while live mode prepares — nothing held yet, the start stands down and "
                   "the reveal runs",
                   false, false},
        RevealCase{"a hover after the drop waits for the settle", When::assertionDown, Ask::hover, 0, RevealTarget::menuBar,
                   "livemirror: reveal(hover) asked while live mode starts — it runs once live mode has settled", true,
                   false},
        RevealCase{"a hover 5.5 pt beside a mirror is swallowed", When::live, Ask::hoverBesideMirror, 5.5,
                   RevealTarget::menuBar, "livemirror: hover on the mirror — no reveal, the pointer is on its way to a click",
                   true, false},
        RevealCase{"a hover 7 pt beside it brings Hidden out", When::live, Ask::hoverBesideMirror, 7, RevealTarget::menuBar,
                   "livemirror: reveal(hover) — Hidden out under live mode on display(s) [1] in ", true, false},
        RevealCase{"a hot key whose target is the panel opens it, live mode stays", When::live, Ask::hotkey, 0,
                   RevealTarget::panel, "livemirror: reveal(hotkey) opens the panel — no hand-over, live mode stays", true,
                   false},
        RevealCase{"a hot key on the bar hands the bar over", When::live, Ask::hotkey, 0, RevealTarget::menuBar,
                   "livemirror: reveal(hotkey) — the bar goes to the normal reveal, pill and mirror away, cover up", false,
                   true}),
    [](const ::testing::TestParamInfo<RevealCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST_F(LiveRevealsFixture, OnlyTheLatestRevealAskedWhileLiveModeStartsRunsOnceItHasSettled) {
    startUntil([this] { return assertionDown(); });
    hub->reveal({Section::hidden}, RevealReason::hover);
    hub->toggleAll(RevealReason::hotkey);
    ASSERT_TRUE(live().pendingReveal);
    EXPECT_EQ(live().pendingReveal->reason, RevealReason::hotkey);
    EXPECT_EQ(live().pendingReveal->how, LiveMirror::Replay::toggleAll);
    time.runFor(6s);
    EXPECT_EQ(countLogged("livemirror: running the reveal("), 1);
    EXPECT_TRUE(logged("livemirror: running the reveal(hotkey) asked while live mode started (live mode has settled)"));
    // The show-all toggle takes the bar from live mode.
    EXPECT_TRUE(logged("livemirror: reveal(hotkey) — the bar goes to the normal reveal, pill and mirror away, cover up"));
}

// A click on the « brings Hidden out under live mode; a second click there brings it back under the
// covers, without leaving live mode either time.
TEST_F(LiveRevealsFixture, ASecondClickOnTheChevronBringsHiddenBackUnderTheCovers) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    const auto chevron = chevronFrame();
    ASSERT_TRUE(chevron);
    clearLog();

    click(chevron->midX(), chevron->midY());
    time.runFor(1s);
    EXPECT_TRUE(loggedPrefix("livemirror: reveal(statusItem) — Hidden out under live mode on display(s) [1] in "))
        << ::testing::PrintToString(liveLines());
    ASSERT_TRUE(live().hiddenOut);
    EXPECT_EQ(concealedIconsShowing(), (std::vector<std::string>{"com.example.meetvia", "com.example.crateship"}))
        << ::testing::PrintToString(liveLines());

    clearLog();
    click(chevron->midX(), chevron->midY());
    time.runFor(1s);
    EXPECT_TRUE(logged("livemirror: Hidden back under the covers (the « again)")) << ::testing::PrintToString(liveLines());
    EXPECT_FALSE(live().hiddenOut);
    EXPECT_FALSE(loggedPrefix("livemirror: reveal(statusItem) — the bar goes to the normal reveal"));
    EXPECT_TRUE(live().isActive);
    EXPECT_FALSE(hub->isRevealed());
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

// A Hidden icon standing left of the pill, where the system put it: a click on the « uncovers the bar
// from that icon on, so the real pill shows, and the cover draws no mirror of it beside it.
TEST_F(LiveRevealsFixture, HiddenOutFromAnIconLeftOfThePillShowsThePillOnceNotItsMirrorBesideIt) {
    const auto pill = addPill("com.example.parcelo");
    started();
    auto order = desktop->order();
    const auto meetvia = keys.at("com.example.meetvia");
    std::erase(order, meetvia);
    order.insert(std::ranges::find(order, pill), meetvia);
    desktop->setOrder(order);
    desktop->layoutChanged();
    time.runFor(1s);
    report(1);
    time.runFor(6s);
    ASSERT_TRUE(live().isActive);
    ASSERT_TRUE(mirror("com.example.parcelo") && mirror("com.example.parcelo")->shown);
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    const auto chevron = chevronFrame();
    ASSERT_TRUE(chevron);
    clearLog();

    click(chevron->midX(), chevron->midY());
    time.runFor(2s);
    ASSERT_TRUE(loggedPrefix("livemirror: reveal(statusItem) — Hidden out under live mode on display(s) [1] in "))
        << ::testing::PrintToString(liveLines());
    const auto frame = desktop->frameOnMain(pill);
    ASSERT_TRUE(frame);
    ASSERT_GE(frame->minX(), side().coverMaxX) << "the pill stands uncovered";

    const auto [covered, bare] = barStills();
    ASSERT_TRUE(covered && bare);
    // The real pill shows as it is.
    EXPECT_EQ(pixelsDiffering(*covered, *bare, *frame), 0);
    // The cover holds no dark ink of a capsule.
    int dark = 0;
    for (int x = static_cast<int>(side().coverMinX * 2); x < static_cast<int>(side().coverMaxX * 2); ++x)
        for (int y = 0; y < covered->height; ++y)
            if (covered->pixel(x, y)[1] < 80) ++dark;
    EXPECT_EQ(dark, 0) << ::testing::PrintToString(liveLines());

    // A second click puts Hidden back under the covers, and the mirror with it.
    click(chevron->midX(), chevron->midY());
    time.runFor(2s);
    EXPECT_TRUE(logged("livemirror: Hidden back under the covers (the « again)"));
    EXPECT_TRUE(mirror("com.example.parcelo")->shown);
}

// A hand-over no reveal takes: live mode carries on after 3 s when the bar stays concealed, and
// waits up to 8 s while a reveal stands.
TEST_F(LiveRevealsFixture, AHandOverThatNoRevealTakesGivesUpAfterThreeSecondsConcealedAndEightOtherwise) {
    struct Case {
        const char* name;
        bool revealed;
        int seconds;
    };
    const Case cases[] = {{"concealed", false, 3}, {"revealed", true, 8}};
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    const auto concealed = hub->rehide->state;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        // The hand-over alone: the normal reveal that would take the bar never comes.
        EXPECT_FALSE(live().revealAsked(RevealReason::hotkey, {Section::hidden}, LiveMirror::Replay::reveal));
        ASSERT_TRUE(live().handingOver);
        if (c.revealed)
            hub->rehide.modify([](RehideStateMachine& machine) {
                machine.state = RehideStateMachine::State::revealed({Section::hidden}, RevealReason::hotkey);
            });
        time.runFor(std::chrono::milliseconds(c.seconds * 1000 - 100));
        EXPECT_TRUE(live().handingOver);
        time.runFor(200ms);
        EXPECT_TRUE(logged("livemirror: no reveal came for the hand-over in " + std::to_string(c.seconds) +
                           "s — live mode carries on"));
        EXPECT_FALSE(live().handingOver);
        EXPECT_FALSE(live().mirrorsLeaving);
        hub->rehide.modify([&](RehideStateMachine& machine) { machine.state = concealed; });
    }
    EXPECT_TRUE(live().isActive);
}

} // namespace
} // namespace trelis::test

namespace trelis::test {
namespace {

// With the line between the hidden sections on, the user option-clicks the chevron under live mode:
// the bar goes to the normal reveal while live mode's cover still lies over it, so no line is drawn
// over the cover's picture; once the cover is down, the line stands on the bar.
TEST_F(LiveRevealsFixture, AnOptionClickUnderLiveModeDrawsTheLineOnlyOnceTheCoverIsDown) {
    {
        DefaultsSettingsStorage storage(UserDefaults::standard());
        auto loaded = SettingsStore::load(storage);
        loaded.settings.showSectionDivider = true;
        ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    }
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    const auto chevron = chevronFrame();
    ASSERT_TRUE(chevron);
    // The program's 2 pt windows at the status level on screen: the divider's.
    const auto linesOnScreen = [&] {
        int count = 0;
        for (const auto& layer : desktop->windowServer().stack())
            count += layer.state.ownerPID == desktop->ownPID() && layer.state.onScreen && layer.state.spec.level == 25 &&
                     layer.state.spec.frame.width() == 2;
        return count;
    };
    clearLog();
    userClick(Point{chevron->midX(), chevron->midY()}, false, EventFlags::option);
    ASSERT_TRUE(runUntil([&] { return logged("divider: display 1 bar covered"); })) << ::testing::PrintToString(lines());
    EXPECT_EQ(linesOnScreen(), 0);
    EXPECT_FALSE(loggedPrefix("divider: display 1 shown at "));

    time.runFor(3s);
    EXPECT_TRUE(loggedPrefix("divider: display 1 shown at ")) << ::testing::PrintToString(lines());
    EXPECT_EQ(linesOnScreen(), 1);
}

} // namespace
} // namespace trelis::test
