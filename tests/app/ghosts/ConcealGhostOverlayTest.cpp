// Ghost windows over the bar on the simulated desktop: strips and held bars, their companions,
// ghost sets, animations on virtual time, the safety fade and clicks on a catcher.

#include "GhostDesktop.h"

namespace trelis::test {
namespace {

using Overlay = ConcealGhostOverlay;
using namespace std::chrono_literals;

// Puts ghosts over the simulated bar with coverUnder and reads the outcome from the window server,
// the layers, the log and the ghosts' own fields. coverUnder takes the pictures, whether they
// start hidden, whether they are held bars, and the safety time in seconds. A ghost then moves,
// fades or is trimmed until it is finished, which bars further moves, and is stood down once its
// closing fade has ended. Fades, delayed trims and safety checks advance when a test runs the
// virtual time. The strip count, the click handlers and the pass-through switch are static, so all
// ghosts share them.
class GhostOverlay : public GhostDesktop {};

TEST_F(GhostOverlay, StripsAndHeldBarsShareOneSeriesOfIdsAndStripsLeaveTheCountOnce) {
    auto strip = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, false, 2.5);
    auto held = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, true, 600);
    // One set with two pictures makes two ghosts and uses up two ids, #3 and #4. The width 50.7
    // appears as 50 in the log line.
    auto second = Overlay::coverUnder({plainSnapshot(900, 100), plainSnapshot(1200, 50.7)}, true, false, 2.5);
    ASSERT_TRUE(strip && held && second);
    EXPECT_EQ(strip->idList(), "#1");
    EXPECT_EQ(held->idList(), "#2");
    EXPECT_EQ(second->idList(), "#3 #4");
    EXPECT_TRUE(logged("ghost: strip #1 up 300×24 @x=1000 safety 2500ms"));
    EXPECT_TRUE(logged("ghost: held bar #2 up 300×24 @x=1000 safety 600000ms"));
    EXPECT_TRUE(logged("ghost: strip #4 up 50×24 @x=1200 safety 2500ms"));
    // Three strips are open, one from the first set and two from this one; the held bar is a live
    // overlay but not counted as a strip.
    EXPECT_EQ(Overlay::openStripCount, 3);
    EXPECT_EQ(Overlay::liveOverlays().size(), 4u);

    strip->finish();
    // Finishing again must not lower the count a second time: it goes from 3 to 2 and stays there.
    strip->finish();
    EXPECT_EQ(Overlay::openStripCount, 2);
    // A set whose ghosts are fading: the fade's end stands them down, once.
    second->fadeOut(0.2);
    // finish during a fade does not cut the fade short, so both strips still count until its 0.2 s
    // are over.
    second->finish();
    EXPECT_EQ(Overlay::openStripCount, 2);
    time.runFor(300ms);
    EXPECT_EQ(Overlay::openStripCount, 0);
    EXPECT_TRUE(second->overlays[0]->stoodDown);
    held->finish();
    EXPECT_EQ(Overlay::openStripCount, 0);
    EXPECT_EQ(Overlay::GhostSet{}.idList(), "");
}

TEST_F(GhostOverlay, HeldBarHasItsCatcherAboveAndItsTwinBelow) {
    auto held = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, true, 600);
    ASSERT_TRUE(held);
    auto& ghost = *held->overlays[0];
    ASSERT_TRUE(ghost.catcher && ghost.twin);
    EXPECT_TRUE(Overlay::heldBarWatchRunning());
    const auto ghostAt = stackIndex(ghost.window.id());
    ASSERT_TRUE(ghostAt);
    // A smaller index is further in front, so the catcher sits directly above the ghost with no
    // window between them.
    EXPECT_EQ(stackIndex(ghost.catcher->id()), *ghostAt - 1);
    auto twin = desktop->windowServer().window(ghost.twin.id());
    ASSERT_TRUE(twin);
    // The twin cannot be seen but is on screen all the same, and it is stationary where the
    // ghost's own window is transient.
    EXPECT_EQ(twin->spec.alpha, 0);
    EXPECT_TRUE(twin->onScreen);
    EXPECT_TRUE(twin->spec.collectionBehavior & WindowCollection::stationary);
    EXPECT_TRUE(desktop->windowServer().window(ghost.window.id())->spec.collectionBehavior & WindowCollection::transient);

    // Hidden and shown again: back over the bar, catcher above, twin by the rule.
    ghost.setShown(false);
    EXPECT_FALSE(ghost.isVisible());
    ghost.setShown(true);
    EXPECT_TRUE(ghost.isVisible());
    // Showing the ghost again has to restore the order as well; the catcher must be directly in
    // front once more to receive the clicks.
    EXPECT_EQ(stackIndex(ghost.catcher->id()), *stackIndex(ghost.window.id()) - 1);

    // finish lets go of both companions at once. The set still owns the ghost, so the reference
    // stays usable for the checks below.
    held->finish();
    EXPECT_FALSE(ghost.catcher);
    EXPECT_FALSE(ghost.twin);
    EXPECT_FALSE(ghost.isVisible());
}

TEST_F(GhostOverlay, CatcherTakesMouseDownsAndDropsTheRest) {
    std::vector<std::pair<std::optional<std::uint32_t>, std::int64_t>> clicks;
    std::vector<Point> rightClicks;
    Overlay::onHeldBarClick = [&](std::optional<std::uint32_t> display, std::int64_t count) { clicks.push_back({display, count}); };
    auto held = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, true, 600);
    auto& catcher = *held->overlays[0]->catcher;
    // The count of 2 marks a double click. It is passed on with the display's id, giving the pair
    // 1 and 2 expected below; the mouse up that follows adds nothing.
    catcher.sendEvent({EventType::leftMouseDown, 2, {1100, 970}, {100, 12}, 0});
    catcher.sendEvent({EventType::leftMouseUp, 2, {1100, 970}, {100, 12}, 0});
    // Without a right-click handler the click is dropped, and it never reaches the bar.
    catcher.sendEvent({EventType::rightMouseDown, 1, {1100, 970}, {100, 12}, 0});
    Overlay::onHeldBarRightClick = [&](Point at) { rightClicks.push_back(at); };
    // The handler gets the screen position 1101, 970 and not the position inside the catcher's
    // window. The earlier click at 1100 was dropped, not kept for later delivery.
    catcher.sendEvent({EventType::rightMouseDown, 1, {1101, 970}, {101, 12}, 0});
    EXPECT_EQ(clicks, (std::vector<std::pair<std::optional<std::uint32_t>, std::int64_t>>{{1u, 2}}));
    EXPECT_EQ(rightClicks, (std::vector<Point>{{1101, 970}}));

    std::vector<Point> hooked;
    catcher.clickHook = [&](Point at, const WindowMouseEvent&) { hooked.push_back(at); };
    catcher.sendEvent({EventType::leftMouseDown, 1, {1102, 970}, {102, 12}, 0});
    // A hook on the catcher replaces the shared handler: the click arrives at the hook, and clicks
    // still holds one entry.
    EXPECT_EQ(hooked.size(), 1u);
    EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(GhostOverlay, CoversPassClicksWhileAskedAndNewCatchersFollow) {
    auto before = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, true, 600);
    // Asking reaches the catcher that is already up, and the setting is remembered for held bars
    // that follow.
    Overlay::setIgnoresMouse(true);
    EXPECT_TRUE(desktop->windowServer().window(before->overlays[0]->catcher->id())->spec.ignoresMouseEvents);
    auto strip = Overlay::coverUnder({plainSnapshot(600, 100)}, false, false, 2.5);
    // A strip going up in the meantime writes no such line; the held bar after it does.
    EXPECT_FALSE(logged("ghost: a cover went up while the covers pass a click, it passes too"));
    auto after = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, true, 600);
    EXPECT_TRUE(logged("ghost: a cover went up while the covers pass a click, it passes too"));
    EXPECT_TRUE(desktop->windowServer().window(after->overlays[0]->catcher->id())->spec.ignoresMouseEvents);
    // The request stays in force until it is taken back, which also reaches the catcher made while
    // it was on.
    Overlay::setIgnoresMouse(false);
    EXPECT_FALSE(desktop->windowServer().window(after->overlays[0]->catcher->id())->spec.ignoresMouseEvents);
}

TEST_F(GhostOverlay, SafetyEndOnlyMovesLater) {
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, false, 5);
    const auto end = set->overlays[0]->safetyEnd;
    // 0 would lie before the present end at 5 s, so it is ignored; a caller cannot shorten the
    // time by mistake.
    set->setSafetyEnd(0);
    EXPECT_EQ(set->overlays[0]->safetyEnd, end);
    set->setSafetyEnd(10);
    EXPECT_GT(set->overlays[0]->safetyEnd, end);
    // An empty set must accept the call and do nothing.
    Overlay::GhostSet{}.setSafetyEnd(3);
}

TEST_F(GhostOverlay, ForgottenGhostWakesEveryMinuteAndFadesAtItsSafetyEnd) {
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, false, 3600);
    // Sharing ownership here lets the test look at the ghost after its set is gone.
    auto ghost = set->overlays[0];
    set.reset();  // the holder forgets it; the pending check keeps it
    time.runFor(3599s);
    EXPECT_FALSE(ghost->finished);
    time.runFor(1s);
    EXPECT_TRUE(logged("ghost: strip #1 safety fade"));
    // finished is set as the fade starts, stoodDown when it ends. Between the two, the ghost still
    // fades on screen and its strip still counts.
    EXPECT_TRUE(ghost->finished);
    EXPECT_FALSE(ghost->stoodDown);
    EXPECT_EQ(ghost->imageView->animation("trelisAlphaFade")->duration, 0.16);
    EXPECT_EQ(ghost->imageView->animation("trelisAlphaFade")->timing, (TimingCurve{0.55, 0, 0.8, 0.4}));
    time.runFor(200ms);
    EXPECT_TRUE(ghost->stoodDown);
    EXPECT_EQ(Overlay::openStripCount, 0);
}

TEST_F(GhostOverlay, ExtendedSafetyWaitsAgain) {
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, true, 2);
    // The check planned for 2 s finds the end moved to 10 s and waits again, so the fade starts
    // after 2 + 8 s.
    set->setSafetyEnd(10);
    time.runFor(2s);
    EXPECT_FALSE(set->overlays[0]->finished);
    time.runFor(8s);
    EXPECT_TRUE(logged("ghost: strip #1 safety fade"));  // the same words for held bars
}

TEST_F(GhostOverlay, SlidesAndFadesFollowTheirCurves) {
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, true, false, 10);
    auto& ghost = *set->overlays[0];
    ghost.slide(AnimationRecipe::Move::pop(), true);
    EXPECT_EQ(ghost.imageView->opacity(), 0);  // made hidden, stays hidden

    ghost.slide(AnimationRecipe::Move::slide(-20, 0.5), true);
    auto slide = ghost.imageView->animation("trelisSlide");
    auto fade = ghost.imageView->animation("trelisAlphaFade");
    ASSERT_TRUE(slide && fade);
    EXPECT_EQ(slide->duration, 0.5);
    // The picture is 300 wide with its centre at 150, so an offset of −20 starts it at 130 and
    // brings it to rest at 150.
    EXPECT_EQ(slide->values, (std::vector<double>{130, 150}));
    EXPECT_EQ(slide->timing, (TimingCurve{0.16, 1, 0.3, 1}));
    EXPECT_EQ(fade->duration, 0.14);
    time.runFor(200ms);
    // The alpha fade takes 0.14 s of the slide's 0.5 s, so at 0.2 s the picture is fully opaque
    // though still moving.
    EXPECT_EQ(ghost.imageView->presentation().opacity, 1);
    time.runFor(400ms);

    ghost.slide(AnimationRecipe::Move::fade(0.3), false);
    fade = ghost.imageView->animation("trelisAlphaFade");
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->timing, (TimingCurve{0.42, 0, 0.58, 1}));
    EXPECT_TRUE(ghost.finished);
    // The ghost already counts as finished, but its strip is not taken off until the fade of 0.3 s
    // is over.
    EXPECT_EQ(Overlay::openStripCount, 1);
    time.runFor(350ms);
    EXPECT_TRUE(ghost.stoodDown);
    EXPECT_EQ(Overlay::openStripCount, 0);

    // A finished ghost takes no further move.
    const auto position = ghost.imageView->position();
    ghost.slide(AnimationRecipe::Move::slide(40, 0.2), false);
    EXPECT_EQ(ghost.imageView->position(), position);
}

TEST_F(GhostOverlay, WipeRevealsFromTheRightOneEdgePerStep) {
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, false, 10);
    auto& ghost = *set->overlays[0];
    // A single edge leaves no step to animate, so no mask is put on.
    ghost.wipe({0}, 1.0 / 60, 0, 8);
    EXPECT_FALSE(ghost.contentLayer->mask());
    ghost.wipe({0, 10, 20}, 1.0 / 60, 0.05, 8);
    auto mask = ghost.contentLayer->mask();
    ASSERT_TRUE(mask);
    auto wipe = mask->animation("trelisWipe");
    ASSERT_TRUE(wipe);
    // Three edges make two steps of 1/60 s each.
    EXPECT_NEAR(wipe->duration, 1.0 / 30, 1e-12);
    // Filling backwards holds the first edge during the 0.05 s delay; without it the final edge
    // would show before the wipe begins.
    EXPECT_TRUE(wipe->fillsBackwards);
    // The boundary sits at the screen's right edge less each distance, less half the feather.
    EXPECT_EQ(wipe->values, (std::vector<double>{1512 - 0 - 1000 - 4, 1512 - 10 - 1000 - 4, 1512 - 20 - 1000 - 4}));
    // The mask itself already rests at the last value, 488, so the reveal does not jump back when
    // the animation ends.
    EXPECT_EQ(mask->translationX(), 1512 - 20 - 1000 - 4);
}

TEST_F(GhostOverlay, EndFadeTrimsTheCoverAndItsCompanions) {
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, true, 600);
    auto& ghost = *set->overlays[0];
    EXPECT_EQ(ghost.animateEnd(1, false, AnimationRecipe::Move::fade(0.3), TimingCurve::linear(), 1200, 1), 0);
    // The cut at 1200.3 is kept as a fraction: less the left edge of 1000 it leaves a width of
    // 200.3, not 200.
    const double duration = ghost.animateEnd(1, false, AnimationRecipe::Move::fade(0.3), TimingCurve::linear(), 1200.3, 0);
    EXPECT_DOUBLE_EQ(duration, 0.3);
    ASSERT_TRUE(ghost.movingEnd);
    EXPECT_TRUE(ghost.movingEnd->hasAnimation("trelisEnd"));
    // The companions end at the cut at once; the cover itself once the fade is over.
    EXPECT_NEAR(desktop->windowServer().window(ghost.catcher->id())->spec.frame.width(), 200.3, 1e-9);
    // The cover keeps its full width meanwhile, since the part fading out still needs room in the
    // window.
    EXPECT_EQ(ghost.frame().width(), 300);
    time.runFor(350ms);
    EXPECT_FALSE(ghost.movingEnd);
    EXPECT_NEAR(ghost.frame().width(), 200.3, 1e-9);
    time.runFor(150ms);
    // The picture's mask is looked at 0.5 s after the start, later than the trim, which is checked
    // at 0.35 s.
    EXPECT_FALSE(ghost.imageView->mask());
    ghost.trimEnd(ghost.frame().maxX());  // at the right edge: nothing
    EXPECT_NEAR(ghost.frame().width(), 200.3, 1e-9);
}

TEST_F(GhostOverlay, SecondRiderSupersedesTheFirst) {
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, false, 60);
    auto& ghost = *set->overlays[0];
    auto first = Layer::make();
    auto second = Layer::make();
    ghost.addLayer(first);
    ghost.attachEndRider(first, 1250, 0.3);
    ghost.insertLayerAbovePicture(second);
    // Attaching the second rider takes the first one's layer off at once, before either time has
    // run out.
    ghost.attachEndRider(second, 1200, 0.1);
    EXPECT_FALSE(first->superlayer());
    EXPECT_TRUE(second->superlayer());
    time.runFor(150ms);
    // The trim comes with the second rider's 0.1 s and leaves 1200 − 1000 = 200. Its layer
    // outlasts the trim and is gone by 0.25 s.
    EXPECT_EQ(ghost.frame().width(), 200);
    EXPECT_TRUE(second->superlayer());
    time.runFor(100ms);
    EXPECT_FALSE(second->superlayer());
    time.runFor(300ms);
    EXPECT_EQ(ghost.frame().width(), 200);  // the first rider's step found its generation gone
}

TEST_F(GhostOverlay, ShapeChangesPutTheTwinRefreshOffUntilASecondAfterTheLast) {
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, true, 600);
    auto& ghost = *set->overlays[0];
    const std::string refreshed = "ghost: held bar #1 twin stays whole — the capture indicator is out";
    for (int i = 1; i <= 3; ++i) {
        time.runFor(400ms);
        // The trims fall at 0.4, 0.8 and 1.2 s, closer together than the one second of waiting, so
        // each puts the refresh off again.
        ghost.trimEnd(1300 - 10 * i);
    }
    time.runFor(900ms);
    // This is 2.1 s, 0.9 s after the last trim. A wait counted from the first trim would have
    // ended at 1.4 s and written the line already.
    EXPECT_EQ(countPrefix(refreshed), 0);
    time.runFor(200ms);
    EXPECT_EQ(countPrefix(refreshed), 1);
    time.runFor(5s);
    // Three changes lead to one refresh: the waits that were put off do not catch up later.
    EXPECT_EQ(countPrefix(refreshed), 1);
}

} // namespace
} // namespace trelis::test
