// Ghost windows over the bar on the simulated desktop: strips and held bars, their companions,
// ghost sets, clicks on a catcher and the twin's timing.

#include "GhostWindowsFixture.h"

#include "sim/SimEventSystem.h"

#include <limits>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class GhostWindows : public GhostWindowsFixture {};

TEST_F(GhostWindows, IdsRunAcrossKindsAndEveryStripLeavesTheCountOnce) {
    auto strip = Overlay::coverUnder({snapshot(1000, 300)}, false, false, 2.5);
    auto held = Overlay::coverUnder({snapshot(1000, 300)}, false, true, 600);
    auto pair = Overlay::coverUnder({snapshot(900, 100), snapshot(1200, 50.7)}, true, false, 2.5);
    ASSERT_TRUE(strip && held && pair);
    EXPECT_EQ(strip->idList(), tag(0));
    EXPECT_EQ(held->idList(), tag(1));
    EXPECT_EQ(pair->idList(), tag(2) + " " + tag(3));
    EXPECT_TRUE(logged("ghost: strip " + tag(0) + " up 300×24 @x=1000 safety 2500ms"));
    EXPECT_TRUE(logged("ghost: held bar " + tag(1) + " up 300×24 @x=1000 safety 600000ms"));
    EXPECT_TRUE(logged("ghost: strip " + tag(3) + " up 50×24 @x=1200 safety 2500ms"));
    EXPECT_EQ(strips(), 3);  // held bars do not count
    EXPECT_EQ(Overlay::liveOverlays().size(), 4u);

    strip->finish();
    strip->finish();
    EXPECT_EQ(strips(), 2);
    EXPECT_FALSE(state(strip->overlays[0]->window.id())->onScreen);
    // Finishing a set that is fading leaves it to the fade's end, which stands each ghost down once.
    pair->fadeOut(0.2);
    pair->finish();
    EXPECT_EQ(strips(), 2);
    time.runFor(300ms);
    EXPECT_EQ(strips(), 0);
    EXPECT_TRUE(pair->overlays[0]->stoodDown && pair->overlays[1]->stoodDown);
    held->finish();
    EXPECT_EQ(strips(), 0);

    const Overlay::GhostSet empty;
    empty.finish();
    empty.setSafetyEnd(3);
    EXPECT_EQ(empty.idList(), "");
    // Nothing else holds a ghost alive: a ghost let go is gone.
    time.runFor(3s);
    strip.reset();
    EXPECT_EQ(Overlay::liveOverlays().size(), 3u);
}

TEST_F(GhostWindows, HeldBarKeepsItsCatcherAboveAndItsTwinBelow) {
    int coversUp = 0;
    Overlay::onCoverUp = [&] { ++coversUp; };
    auto strip = one(400, 100, false);
    auto ghost = one(1000, 300, true);
    ASSERT_TRUE(ghost->catcher && ghost->twin);
    EXPECT_FALSE(strip->catcher || strip->twin);
    EXPECT_EQ(coversUp, 2);

    const auto window = *state(ghost->window.id());
    const auto catcher = *state(ghost->catcher->id());
    const auto twin = *state(ghost->twin.id());
    EXPECT_EQ(stackIndex(ghost->catcher->id()), *stackIndex(ghost->window.id()) - 1);
    EXPECT_EQ(stackIndex(ghost->twin.id()), *stackIndex(ghost->window.id()) + 1);
    EXPECT_TRUE(twin.onScreen);
    EXPECT_EQ(twin.spec.alpha, 0);
    for (const auto* spec : {&window.spec, &catcher.spec, &twin.spec}) {
        EXPECT_EQ(spec->level, WindowLevel::status);
        EXPECT_EQ(spec->frame, Rect::make(1000, 958, 300, 24));
        EXPECT_TRUE(spec->isPanel);
        EXPECT_EQ(spec->styleMask, WindowStyle::nonActivatingPanel);
        EXPECT_FALSE(spec->hasShadow || spec->opaque || spec->hidesOnDeactivate);
    }
    EXPECT_TRUE(window.spec.collectionBehavior & WindowCollection::transient);
    EXPECT_EQ(catcher.spec.collectionBehavior, window.spec.collectionBehavior);
    EXPECT_TRUE(twin.spec.collectionBehavior & WindowCollection::stationary);
    EXPECT_TRUE(window.spec.ignoresMouseEvents && twin.spec.ignoresMouseEvents);
    EXPECT_FALSE(catcher.spec.ignoresMouseEvents);
    EXPECT_FALSE(state(strip->window.id())->spec.isPanel);

    // The twin covers only while it is to and the ghost is visible.
    ghost->updateTwinVisibility();
    EXPECT_EQ(state(ghost->twin.id())->spec.alpha, 0);
    ghost->twinCovers = true;
    ghost->updateTwinVisibility();
    EXPECT_EQ(state(ghost->twin.id())->spec.alpha, 1);
    EXPECT_EQ(stackIndex(ghost->twin.id()), *stackIndex(ghost->window.id()) + 1);

    // Hidden and shown again: back over the bar, catcher above, twin by its rule.
    ghost->setShown(false);
    EXPECT_FALSE(ghost->isVisible());
    EXPECT_FALSE(state(ghost->catcher->id())->onScreen);
    EXPECT_EQ(state(ghost->twin.id())->spec.alpha, 0);
    EXPECT_TRUE(state(ghost->twin.id())->onScreen);
    EXPECT_FALSE(ghost->stoodDown);
    ghost->setShown(true);
    EXPECT_TRUE(ghost->isVisible());
    EXPECT_EQ(stackIndex(ghost->catcher->id()), *stackIndex(ghost->window.id()) - 1);
    EXPECT_EQ(state(ghost->twin.id())->spec.alpha, 1);

    const auto catcherNumber = ghost->catcher->id();
    const auto twinNumber = ghost->twin.id();
    Overlay::GhostSet{{ghost}}.finish();
    EXPECT_FALSE(ghost->catcher || ghost->twin || ghost->twinPicture);
    EXPECT_FALSE(state(catcherNumber) || state(twinNumber));
    EXPECT_FALSE(ghost->isVisible());
    ghost->setShown(true);  // a finished ghost never shows again
    EXPECT_FALSE(ghost->isVisible());
}

TEST_F(GhostWindows, CatcherTakesMouseDownsAndNothingReachesTheBar) {
    std::vector<std::pair<std::optional<std::uint32_t>, std::int64_t>> clicks;
    std::vector<Point> rightClicks;
    Overlay::onHeldBarClick = [&](std::optional<std::uint32_t> display, std::int64_t count) {
        clicks.emplace_back(display, count);
    };
    auto ghost = one(1000, 300, true);
    const Point onCover{1100, 12};  // global

    auto user = [&](EventType type, std::int64_t count) {
        InputEvent event;
        event.type = type;
        event.location = onCover;
        event.button = type == EventType::rightMouseDown || type == EventType::rightMouseUp ? MouseButton::right
                                                                                             : MouseButton::left;
        event.clickCount = count;
        desktop->events().userEvent(event);
        time.runUntilIdle();
    };
    user(EventType::leftMouseDown, 2);
    user(EventType::leftMouseUp, 2);
    // No right-click handler: the click is dropped.
    user(EventType::rightMouseDown, 1);
    Overlay::onHeldBarRightClick = [&](Point at) { rightClicks.push_back(at); };
    user(EventType::rightMouseDown, 1);
    EXPECT_EQ(clicks, (std::vector<std::pair<std::optional<std::uint32_t>, std::int64_t>>{{1u, 2}}));
    EXPECT_EQ(rightClicks, (std::vector<Point>{{1100, 982 - 12}}));

    // A click hook takes every mouse-down instead.
    std::vector<Point> hooked;
    ghost->catcher->clickHook = [&](Point at, const WindowMouseEvent&) { hooked.push_back(at); };
    user(EventType::leftMouseDown, 1);
    user(EventType::rightMouseDown, 1);
    EXPECT_EQ(hooked.size(), 2u);
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(rightClicks.size(), 1u);
    EXPECT_TRUE(desktop->pressedItems().empty());
}

TEST_F(GhostWindows, CoversPassClicksWhileAskedAndNewCatchersFollow) {
    const std::string passes = "ghost: a cover went up while the covers pass a click, it passes too";
    auto before = one(1000, 300, true);
    auto finished = one(600, 100, true);
    Overlay::GhostSet{{finished}}.finish();
    Overlay::setIgnoresMouse(true);
    EXPECT_TRUE(state(before->catcher->id())->spec.ignoresMouseEvents);
    one(600, 100, false);
    EXPECT_FALSE(logged(passes));
    auto after = one(1000, 300, true);
    EXPECT_TRUE(logged(passes));
    EXPECT_TRUE(state(after->catcher->id())->spec.ignoresMouseEvents);
    Overlay::setIgnoresMouse(false);
    EXPECT_FALSE(state(before->catcher->id())->spec.ignoresMouseEvents);
    EXPECT_FALSE(state(after->catcher->id())->spec.ignoresMouseEvents);
}

TEST_F(GhostWindows, SafetyEndOnlyEverMovesLater) {
    auto ghost = one(1000, 300, false, 5);
    const Overlay::GhostSet set{{ghost}};
    const auto end = ghost->safetyEnd;
    set.setSafetyEnd(0);
    EXPECT_EQ(ghost->safetyEnd, end);
    set.setSafetyEnd(10);
    EXPECT_EQ(ghost->safetyEnd, time.now() + 10s);
}

TEST_F(GhostWindows, AnEndlessSafetyTimeKeepsTheGhostUp) {
    auto ghost = one(1000, 300, true, std::numeric_limits<double>::infinity());
    time.runFor(2h);
    EXPECT_FALSE(ghost->finished);
    EXPECT_GT(ghost->safetyEnd, time.now() + 24h * 365 * 10);
}

// As a run ends: the holder finishes a held bar and lets it go, the desktop goes, and only then
// are the run loop's pending timers dropped, the ghost's safety check among them.
TEST_F(GhostWindows, AGhostLetGoClosesItsWindowsAtOnceNotWhenItsPendingCheckIsDropped) {
    auto ghost = one(1000, 300, true, 600);
    ASSERT_TRUE(ghost && ghost->catcher && ghost->twin);
    const std::vector<WindowNumber> windows{ghost->window.id(), ghost->catcher->id(), ghost->twin.id()};
    const std::weak_ptr<Overlay> letGo = ghost;
    Overlay::GhostSet{{ghost}}.finish();
    ghost.reset();
    EXPECT_TRUE(letGo.expired());
    for (const WindowNumber window : windows) EXPECT_FALSE(state(window)) << window;
    // A strip let go without being finished leaves the count of strips up as it goes.
    auto strip = one(400, 100, false, 600);
    ASSERT_EQ(strips(), 1);
    strip.reset();
    EXPECT_EQ(strips(), 0);
    Overlay::install({});
    desktop.reset();
    time.runFor(61s);
}

TEST_F(GhostWindows, ShapeChangesPutTheTwinRefreshOffUntilASecondAfterTheLast) {
    // Every delayed twin refresh first has the bar read again.
    std::vector<MonotonicInstant> refreshes;
    Overlay::refreshBar = [&]() -> Task<void> {
        refreshes.push_back(MonotonicClock::now());
        co_return;
    };
    auto ghost = one(1000, 300, true, 600);
    for (int i = 1; i <= 3; ++i) {
        time.runFor(400ms);
        ghost->trimEnd(1300 - 10 * i);
    }
    const auto last = time.now();
    time.runFor(5s);
    EXPECT_EQ(refreshes, (std::vector<MonotonicInstant>{last + 1s}));
    // A strip ghost has no twin to refresh.
    one(400, 100, false)->trimEnd(450);
    time.runFor(2s);
    EXPECT_EQ(refreshes.size(), 1u);
}

} // namespace
} // namespace trelis::test
