// Clicks on a running live mode's cover, as a user makes them on the simulated desktop: on a pill's
// mirror (its frame grown 2 pt sideways and 4 pt up and down), beside it on the empty bar, and the
// order checks a left click sets off.

#include "app/live/LiveModeFixture.h"

#include "TrelisEngine/SyntheticInput.h"
#include "sim/SimWindowServer.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveCoverClicksTest : public LiveModeFixture {
protected:
    // Where the mirror stands on the cover (bottom-left based): the mirrors' layout puts it left of
    // the chevron, inside the cover; here it is placed there just before each click.
    Rect mirrorFrame() {
        const auto& side = live().sides.at(0);
        const Rect frame = Rect::make(side.coverMaxX - 120, 958, 64, 24);
        live().sides.at(0).mirrors.at(0).global = frame;
        live().sides.at(0).mirrors.at(0).container->setHidden(false);
        return frame;
    }
    double pointerY(double bottomLeftY) const { return 982 - bottomLeftY; }
};

TEST_F(LiveCoverClicksTest, AClickWithinTheMirrorsGrownFramePressesItsPill) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    ASSERT_FALSE(live().sides.at(0).mirrors.empty());
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    const Rect mirror = mirrorFrame();
    const double y = pointerY(mirror.midY());

    // 2 pt left of its frame is still the mirror's: the pill beneath is pressed.
    clearLog();
    (void)mirrorFrame();
    click(mirror.minX() - 2, y);
    time.runFor(300ms);
    EXPECT_FALSE(loggedPrefix("livemirror: click at "));
    // The click goes through the mirror's own handling, which presses the pill through Accessibility.
    const auto lines = liveLines();
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        return line.starts_with("livemirror: card — AX press on the pill ") && line.find("(mirror click)") != std::string::npos;
    }));
    EXPECT_TRUE(live().isActive);
}

TEST_F(LiveCoverClicksTest, AClickTwoAndAHalfPointsBesideTheMirrorIsAnEmptyBarClick) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    const Rect mirror = mirrorFrame();
    clearLog();
    (void)mirrorFrame();
    click(mirror.minX() - 2.5, pointerY(mirror.midY() + 5));
    time.runFor(300ms);
    const auto all = liveLines();
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all.front().starts_with("livemirror: click at ") &&
                all.front().ends_with(" on display 1 — outside the mirrors (" +
                                      std::to_string(static_cast<long long>(mirror.minX())) + ".." +
                                      std::to_string(static_cast<long long>(mirror.maxX())) + "), an empty-bar click"))
        << all.front();
    EXPECT_TRUE(logged("held: click ×1 on display 1"));
    EXPECT_FALSE(loggedPrefix("press: "));
    // An empty-bar click reveals, and the reveal takes the bar from live mode.
    EXPECT_TRUE(logged("livemirror: reveal(click) — the bar goes to the normal reveal, pill and mirror away, cover up"));
}

// The program's own synthetic clicks (an apply pass's drags, tagged as every synthetic event of the
// program is) that land on a cover are no empty-bar click of the user's: nothing reveals or opens.
TEST_F(LiveCoverClicksTest, TheProgramsOwnSyntheticClickOnTheCoverIsNoEmptyBarClick) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    const Rect mirror = mirrorFrame();
    clearLog();
    (void)mirrorFrame();
    auto source = desktop->events().createSource(EventSourceState::hidSystem);
    ASSERT_TRUE(source);
    source->userData = SyntheticInput::tag;
    const Point at{mirror.minX() - 20, pointerY(mirror.midY())};
    for (const auto type : {EventType::leftMouseDown, EventType::leftMouseUp})
        desktop->events().post(TapLocation::hid, *source,
                               InputEvent{.type = type, .location = at, .sourceUserData = SyntheticInput::tag, .clickCount = 1});
    time.runFor(300ms);
    const auto all = liveLines();
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all.front().ends_with("the program's own synthetic click, not the user's: passed over")) << all.front();
    EXPECT_FALSE(loggedPrefix("held: click"));
    EXPECT_FALSE(loggedPrefix("livemirror: reveal(click)"));
    EXPECT_TRUE(live().isActive);
}

// A link that adds a separator edits the settings and starts its apply pass at once; the conceal
// that ends every settings edit comes a moment later. With an activity showing, that conceal in
// the middle of the pass put the bar away under the pass's drags and brought live mode's cover
// back over them: it waits for the pass to end, and the pass applies.
TEST_F(LiveCoverClicksTest, ALinksApplyPassWithAnActivityShowingIsNotConcealedMidway) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    // Links reach the program through its delegate, as the system's do.
    application->setDelegate(programDelegate.get());
    hub->settings.modify([](SettingsStore& s) { s.onboardingCompleted = true; });
    clearLog();
    application->activate();
    application->openURLs({"ambrel://add-separator?to=visible&before=Boxwell"});
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("apply: done "); }, 1min)) << ::testing::PrintToString(lines());
    time.runFor(5s);
    const auto all = lines();
    const auto started = std::ranges::find(all, std::string("apply: starting"));
    const auto done = std::ranges::find_if(all, [](const std::string& line) { return line.starts_with("apply: done "); });
    ASSERT_NE(started, all.end());
    ASSERT_NE(done, all.end());
    EXPECT_TRUE(done->ends_with(" failed=0 skipped=0") && !done->starts_with("apply: done applied=0 ")) << *done;
    for (auto line = started; line != done; ++line) {
        EXPECT_FALSE(line->starts_with("settings: edit committed")) << "the edit's conceal in the middle of the pass";
        EXPECT_FALSE(line->starts_with("livemirror: enter")) << "live mode came back in the middle of the pass: " << *line;
    }
    EXPECT_TRUE(logged("settings: the conceal after the edit waits for the apply pass"));
    const auto conceal = std::ranges::find(all, std::string("settings: edit committed — conceal"));
    EXPECT_TRUE(conceal != all.end() && conceal > done) << "the edit's conceal comes once the pass has ended";
    EXPECT_FALSE(loggedPrefix("link: not done"));
}

TEST_F(LiveCoverClicksTest, AWindowThatComesAboveTheCoverJustAfterAClickIsPutBackByTheClicksChecks) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    WindowInfo menu;
    menu.ownerPID = 7071;
    menu.layer = WindowLevel::mainMenu;
    menu.bounds = Rect::make(live().sides[0].coverMinX + 20, 0, 160, 260);
    const auto number = desktop->openWindow(menu);
    time.runFor(6s);
    clearLog();

    // On the mirror: the click is the mirror's; 30 ms later the cover is pushed in front.
    const Rect mirror = mirrorFrame();
    click(mirror.midX(), pointerY(mirror.midY()));
    time.runFor(10ms);
    desktop->windowServer().orderFront(live().sides[0].cover->overlays.at(0)->window.id());
    time.runFor(100ms);
    std::vector<std::string> order;
    for (const auto& line : lines())
        if (line.starts_with("livemirror: cover order — ")) order.push_back(line);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_TRUE(order[0].ends_with("now below pid 7071 " + std::to_string(number) + " (click +60ms)")) << order[0];
}

TEST_F(LiveCoverClicksTest, EachDisplaysCoverRoutesItsOwnClicks) {
    desktop->addDisplay({2, Rect::make(1512, 0, 1512, 982), 24, 2});
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    ASSERT_EQ(live().sides.size(), 2u);
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    for (const auto& side : live().sides) {
        ASSERT_TRUE(side.cover) << side.id;
        EXPECT_TRUE(side.cover->overlays.at(0)->catcher) << side.id;
        EXPECT_TRUE(side.cover->overlays.at(0)->isLiveCover) << side.id;
    }
    // A left click on the second display's cover, away from its mirror: that display's empty bar.
    const auto& second = live().sides[1];
    clearLog();
    click((second.coverMinX + second.coverMaxX) / 2, 10);
    time.runFor(200ms);
    const auto all = liveLines();
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all.front().starts_with("livemirror: click at ") &&
                all.front().find(" on display 2 — outside the mirrors (") != std::string::npos &&
                all.front().ends_with("), an empty-bar click"))
        << all.front();
    EXPECT_TRUE(logged("held: click ×1 on display 2"));
}

// The bar too full for a Hidden icon while live mode covers it: the icon stacks behind the system's
// «, which stands under the cover's click catcher. A press of the icon (its shortcut) opens the «
// with the program's own click, which goes through the catcher to the toggle, not to the cover, and
// the catcher takes the user's clicks again once the « has its click.
TEST_F(LiveCoverClicksTest, APressOpensTheOverflowToggleUnderTheCoverThroughTheCover) {
    const std::string meetvia = "bundle:com.example.meetvia";
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    ASSERT_EQ(hub->setItemShortcut(HotkeySpec{40, 0x1800, "⌃⌥K"}, ItemID{meetvia}), std::nullopt);
    const auto chevron = chevronFrame();
    ASSERT_TRUE(chevron);
    desktop->setBarRoom(1, chevron->minX() - 40);
    time.runFor(3s);
    ASSERT_TRUE(desktop->isBehindOverflow(keys.at("com.example.meetvia")));
    const auto toggle = desktop->overflowToggle(1);
    ASSERT_TRUE(toggle && !toggle->expanded);
    ASSERT_TRUE(live().isActive);
    const auto& cover = side().cover;
    ASSERT_TRUE(cover && cover->overlays.at(0)->catcher);
    const auto catcher = cover->overlays.at(0)->catcher->id();
    const Rect catcherFrame = desktop->windowServer().window(catcher)->spec.frame;
    ASSERT_TRUE(catcherFrame.minX() < toggle->frame.midX() && toggle->frame.midX() < catcherFrame.maxX())
        << "the catcher spans " << catcherFrame.minX() << ".." << catcherFrame.maxX();
    ASSERT_FALSE(desktop->windowServer().window(catcher)->spec.ignoresMouseEvents);

    clearLog();
    desktop->hotKeys().press(40, 0x1800);
    desktop->hotKeys().release(40, 0x1800);
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("press: " + meetvia + " done at "); }, 1min))
        << ::testing::PrintToString(lines());
    EXPECT_TRUE(logged("press: " + meetvia + " (primary) — behind the «"));
    EXPECT_TRUE(logged("overflow«: click 1 → expanded")) << ::testing::PrintToString(lines());
    EXPECT_FALSE(loggedPrefix("press: " + meetvia + " — behind the « and it would not expand"));
    const auto all = lines();
    EXPECT_TRUE(std::ranges::any_of(all, [&](const std::string& line) {
        return line.starts_with("press: " + meetvia + " clicked at ") && line.ends_with("(« expanded)");
    })) << ::testing::PrintToString(all);
    EXPECT_FALSE(std::ranges::any_of(all, [](const std::string& line) {
        return line.starts_with("livemirror: click at ") && line.ends_with("the program's own synthetic click, not the user's: passed over");
    })) << "a click of the program's landed on the cover";
    // The « is shut again, live mode still covers the bar and its catcher takes the mouse.
    EXPECT_FALSE(desktop->overflowToggle(1)->expanded);
    ASSERT_TRUE(live().isActive);
    ASSERT_TRUE(side().cover && side().cover->overlays.at(0)->catcher);
    EXPECT_FALSE(desktop->windowServer().window(side().cover->overlays.at(0)->catcher->id())->spec.ignoresMouseEvents);
}

} // namespace
} // namespace trelis::test
