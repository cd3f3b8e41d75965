/*
 * Drives the item mover against a simulated desktop on virtual time and checks the drag paths it
 * plans, the events it posts and the state it leaves behind. Each fixture test fills the bar,
 * starts a drag or click through context() or queries the bar's coverage, then reads what the
 * event system delivered or swallowed. The mover's log lines go to a list under a mutex, which
 * saw() searches. A drag started with spawn has to reach isDone() before its test ends, because
 * that list is destroyed before the base fixture runs the clock again.
 */
#include "TrelisEngine/ItemMover.h"
#include "TrelisEngine/SyntheticInput.h"
#include "platform/RunLoop.h"
#include "sim/SimEventSystem.h"
#include "engine/support/DesktopFixture.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class ItemMoverTest : public DesktopFixture {
protected:
    void SetUp() override { buildRealisticBar(); }

    ItemMover::Context context() {
        // The sink takes the same lock as saw(), so a line may arrive from another thread while a
        // test searches the list.
        return {desktop->services(), [this](std::string_view line) {
                    std::lock_guard guard(mutex);
                    moverLines.emplace_back(line);
                }};
    }
    bool saw(const std::string& line) {
        std::lock_guard guard(mutex);
        return std::find(moverLines.begin(), moverLines.end(), line) != moverLines.end();
    }
    Point centre(SimItemKey key) {
        auto frame = desktop->frameOnMain(key);
        EXPECT_TRUE(frame);
        // 12 is the vertical middle of a 24-point bar; only the horizontal position comes from the
        // item.
        return {frame->midX(), 12};
    }

    std::mutex mutex;
    std::vector<std::string> moverLines;
};

TEST(ItemMoverPath, SlideLengthsAndJump) {
    struct Case {
        double dx;
        std::size_t points;
    };
    // The lengths fit one path point for each whole 40 points of travel, held between 6 and 24:
    // 279 / 40 gives 6, 280 / 40 gives 7, 959 / 40 gives 23, and 5000 / 40 = 125 is cut to 24.
    for (Case c : std::vector<Case>{{0, 6}, {100, 6}, {279, 6}, {280, 7}, {319, 7}, {320, 8}, {959, 23}, {960, 24}, {5000, 24}}) {
        auto path = ItemMover::dragPath({100, 12}, {100 + c.dx, 12}, false);
        EXPECT_EQ(path.size(), c.points) << c.dx;
        EXPECT_EQ(path.back(), (Point{100 + c.dx, 12})) << c.dx;
    }
    // A jump does not depend on the distance: it starts on the target, steps one point left and
    // right of it and ends on it. A slide over the same 490 points would have 12 points.
    auto jump = ItemMover::dragPath({10, 12}, {500, 12}, true);
    ASSERT_EQ(jump.size(), 7u);
    EXPECT_EQ(jump.front(), (Point{500, 12}));
    EXPECT_EQ(jump[1], (Point{499, 12}));
    EXPECT_EQ(jump[2], (Point{501, 12}));
    EXPECT_EQ(jump.back(), (Point{500, 12}));
}

TEST_F(ItemMoverTest, CommandDragMovesTheItemToItsTargetAndRestoresTheCursor) {
    auto& events = desktop->events();
    events.warpCursor({700, 500});
    Point from = centre(keys["com.example.meetvia"]);
    // Two points inside tunnelo's left edge, so the drop puts meetvia before it and not after it.
    Point to = {desktop->frameOnMain(keys["com.example.tunnelo"])->minX() + 2, 12};
    run(ItemMover::cmdDrag(context(), from, to, false, false));
    auto order = desktop->order();
    auto meetvia = std::find(order.begin(), order.end(), keys["com.example.meetvia"]);
    auto tunnelo = std::find(order.begin(), order.end(), keys["com.example.tunnelo"]);
    EXPECT_EQ(meetvia + 1, tunnelo) << "meetvia lands just left of the item it was dropped on";
    EXPECT_EQ(events.pointer(), (Point{700, 500}));
    EXPECT_TRUE(events.cursorVisible());
    EXPECT_TRUE(events.mouseAssociated());
    EXPECT_EQ(events.liveTapCount(), 0);

    auto delivered = events.delivered();
    // Nine is the shortest slide: one press, at least six moves, one release and the final key-up.
    ASSERT_GE(delivered.size(), 9u);
    for (const auto& entry : delivered) EXPECT_EQ(entry.event.sourceUserData, SyntheticInput::tag);
    EXPECT_EQ(delivered.front().event.type, EventType::leftMouseDown);
    EXPECT_EQ(delivered.front().event.flags, EventFlags::command);
    // Stops two entries short, because the last two are the release and the key-up; with nine
    // entries it checks 1 to 6.
    for (std::size_t i = 1; i + 2 < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i].event.type, EventType::leftMouseDragged);
        EXPECT_EQ(delivered[i].event.flags, EventFlags::command);
    }
    EXPECT_EQ(delivered[delivered.size() - 2].event.type, EventType::leftMouseUp);
    // The Command flag is already gone at the release, and the key-up follows as the last event.
    EXPECT_EQ(delivered[delivered.size() - 2].event.flags, 0u);
    EXPECT_EQ(delivered.back().event.type, EventType::keyUp);
    EXPECT_EQ(delivered.back().event.keyCode, 55);
    EXPECT_TRUE(saw("mover: mid-drag cursor hidden"));
}

TEST_F(ItemMoverTest, ShieldSwallowsTheUsersPointerButNotKeys) {
    auto& events = desktop->events();
    auto drag = spawn(RunLoop::main(), ItemMover::cmdDrag(context(), centre(keys["com.example.meetvia"]), {300, 12}, true, true));
    time.runFor(100ms);  // the shield is up, the button is held
    events.userEvent({EventType::mouseMoved, {5, 5}, 0, MouseButton::left, 0, 0});
    events.userEvent({EventType::scrollWheel, {5, 5}, 0, MouseButton::left, 0, 0});
    events.userEvent({EventType::keyDown, {5, 5}, 0, MouseButton::left, 12, 0});
    time.runUntil([&] { return drag.isDone(); });
    auto swallowed = events.swallowed();
    ASSERT_EQ(swallowed.size(), 2u);
    EXPECT_EQ(swallowed[0].event.type, EventType::mouseMoved);
    EXPECT_EQ(swallowed[1].event.type, EventType::scrollWheel);
    auto delivered = events.delivered();
    EXPECT_EQ(std::count_if(delivered.begin(), delivered.end(), [](const auto& d) { return d.event.type == EventType::keyDown; }), 1);
    // Seven is the length of a jump path, so the user's own pointer events added no drag to the
    // count.
    EXPECT_EQ(std::count_if(delivered.begin(), delivered.end(),
                            [](const auto& d) { return d.event.type == EventType::leftMouseDragged; }),
              7);
}

TEST_F(ItemMoverTest, TapDisabledNoticePassesAndTheShieldStaysOff) {
    auto& events = desktop->events();
    auto drag = spawn(RunLoop::main(), ItemMover::cmdDrag(context(), centre(keys["com.example.meetvia"]), {300, 12}, true, true));
    time.runFor(100ms);
    events.disableTapsByTimeout();
    // This move comes after the notice, so a tap that had been switched back on would swallow it
    // and fill the list that must stay empty.
    events.userEvent({EventType::mouseMoved, {5, 5}, 0, MouseButton::left, 0, 0});
    time.runUntil([&] { return drag.isDone(); });
    EXPECT_TRUE(events.swallowed().empty());
    EXPECT_TRUE(events.cursorVisible());
}

TEST_F(ItemMoverTest, BusyPointerDelaysAForeignDragAtMostOneAndAHalfSeconds) {
    auto& events = desktop->events();
    // The user keeps moving the pointer every 40 ms.
    auto hand = RunLoop::main().addRepeatingTimer(40ms, [&] {
        events.userEvent({EventType::mouseMoved, {5, 5}, 0, MouseButton::left, 0, 0});
    }, {.tolerance = {}, .mode = RunLoop::Mode::common});
    // The timer first fires after 40 ms, so this event makes the pointer busy before the drag
    // begins.
    events.userEvent({EventType::mouseMoved, {5, 5}, 0, MouseButton::left, 0, 0});
    auto began = time.now();
    auto drag = spawn(RunLoop::main(), ItemMover::cmdDrag(context(), centre(keys["com.example.meetvia"]), {300, 12}, false, true));
    time.runFor(100ms);
    time.clock().jumpWall(std::chrono::hours(-1));  // the wait is bounded on the monotonic clock
    // The user's moves are delivered as well, so the wait ends only at an event marked synthetic,
    // the first one the drag posts.
    time.runUntil([&] { return !events.delivered().empty() && events.delivered().back().synthetic; });
    auto waited = time.now() - began;
    // The timer's callback refers to locals of this test, so it has to stop before they go out of
    // scope.
    hand.invalidate();
    time.runUntil([&] { return drag.isDone(); });
    EXPECT_GE(waited, 1500ms);
    // A deadline on the wall clock would fail here, since the jump back would push it out by an
    // hour.
    EXPECT_LT(waited, 1600ms);
    EXPECT_TRUE(saw("mover: pointer never went quiet — dragging shielded anyway"));
}

TEST_F(ItemMoverTest, HiddenBarCoverage) {
    auto services = desktop->services();
    EXPECT_FALSE(ItemMover::hiddenBarCovers(services, {700, 12}));
    desktop->showHiddenBar(true);
    EXPECT_TRUE(ItemMover::hiddenBarCovers(services, {700, 12}));
    EXPECT_FALSE(ItemMover::hiddenBarCovers(services, {700, 30})) << "below the 24-pt hidden bar";
    // The hidden bar is still shown, but a window list that cannot be read counts as not covered.
    desktop->setWindowListReadable(false);
    EXPECT_FALSE(ItemMover::hiddenBarCovers(services, {700, 12}));
}

TEST_F(ItemMoverTest, ShieldedClickPressesTheOwnersAlternateAndRecordsTheTime) {
    Point meetvia = centre(keys["com.example.meetvia"]);
    Point chatterly = centre(keys["com.example.chatterly"]);
    // The pid belongs to meetvia, so the click goes to the alternate point and not to chatterly,
    // the first choice. Nothing covers the bar yet, so no wait is reported.
    auto click = run(ItemMover::shieldedClick(context(), chatterly, {meetvia}, MouseButton::left, pids["com.example.meetvia"]));
    ASSERT_TRUE(click);
    EXPECT_EQ(click->point, meetvia);
    EXPECT_FALSE(click->waited);
    auto clickedAt = SyntheticInput::clickPostedAt();
    EXPECT_TRUE(clickedAt.has_value());
    // Moves the virtual clock on, so that a drag which recorded its own time would give a
    // different value below.
    settle(1s);
    run(ItemMover::cmdDrag(context(), meetvia, {300, 12}, true, true));
    EXPECT_EQ(SyntheticInput::clickPostedAt(), clickedAt) << "a drag leaves the click time alone";

    desktop->showHiddenBar(true);
    // With the hidden bar over the point and no alternate to turn to, the click waits out its
    // limit and is then posted at chatterly all the same.
    auto covered = run(ItemMover::shieldedClick(context(), chatterly, {}, MouseButton::right, pids["com.example.meetvia"]));
    ASSERT_TRUE(covered);
    EXPECT_EQ(covered->point, chatterly);
    ASSERT_TRUE(covered->waited);
    EXPECT_GE(*covered->waited, 1000);
    EXPECT_LT(*covered->waited, 1020);
    EXPECT_TRUE(desktop->events().cursorVisible());
}

} // namespace
} // namespace trelis::test
