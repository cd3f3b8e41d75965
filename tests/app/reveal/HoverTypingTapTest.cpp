/*
 * Checks which keys HoverTypingTap takes for the panel's search and which go on to the front
 * application. A key it takes adds to typed and is missing from the delivered events, so the tests
 * compare both sides. Ownership of the keys can change while the tap is armed, and a notification
 * makes it ask again.
 */
#include "Trelis/reveal/HoverTypingTap.h"

#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimNotificationCenter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trelis {
namespace {

using namespace std::chrono_literals;

class HoverTypingTapTest : public ::testing::Test {
protected:
    HoverTypingTapTest() : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
        // Global y runs down and screen y runs up, so y 100 is 882 on the 982-point display,
        // inside the panel's 682 to 958.
        desktop.events().warpCursor({900, 100});  // over the panel
    }

    void key(EventType type, std::int64_t code, std::string characters, std::uint64_t flags = 0, bool repeat = false) {
        InputEvent event;
        event.type = type;
        event.keyCode = code;
        event.characters = std::move(characters);
        event.flags = flags;
        event.autoRepeat = repeat;
        desktop.events().userEvent(event);
        time.runFor(1ms);
    }
    // Counts the presses and releases that got past the tap; a swallowed key is not among the
    // delivered events.
    int reachedFront() {
        int count = 0;
        for (const auto& delivered : desktop.events().delivered())
            if (delivered.event.type == EventType::keyDown || delivered.event.type == EventType::keyUp) ++count;
        return count;
    }
    bool logged(const std::string& line) const { return std::ranges::find(lines, line) != lines.end(); }

    VirtualTime time;
    SimDesktop desktop;
    SimNotificationCenter own;
    std::optional<std::string> owner;
    std::string typed;
    std::vector<std::string> lines;
    // Declared after owner, typed and lines because its callbacks use them.
    HoverTypingTap tap{desktop.services(), &own, [this](std::optional<WindowNumber>) { return owner; }, [this](std::string text) { typed += text; },
                       [this](std::string_view line) { lines.emplace_back(line); }};
    // The panel under the bar, screen coordinates: x 800…1100, y 682…958 (global y 24…300).
    Rect panel = Rect::make(800, 682, 300, 276);
};

// The press and release of "a" are both taken, so the two that reach the front are ⌘C and the
// space.
TEST_F(HoverTypingTapTest, TypingOverThePanelGoesToItsSearchOnly) {
    ASSERT_TRUE(tap.arm(panel));
    key(EventType::keyDown, 0, "a");
    key(EventType::keyUp, 0, "a");
    key(EventType::keyDown, 8, "c", EventFlags::command);  // ⌘C stays with the front application
    key(EventType::keyDown, 49, " ");                      // a lone space is nothing
    EXPECT_EQ(typed, "a");
    EXPECT_EQ(reachedFront(), 2);
}

// The repeat of "a" follows a taken press and is typed again. The repeat of "s" has none, so it
// passes on to the application that saw the key go down.
TEST_F(HoverTypingTapTest, AutoRepeatIsTakenOnlyForAKeyWhoseFirstPressWas) {
    ASSERT_TRUE(tap.arm(panel));
    key(EventType::keyDown, 0, "a");
    key(EventType::keyDown, 0, "a", 0, true);
    key(EventType::keyDown, 1, "s", 0, true);  // its first press was not taken
    EXPECT_EQ(typed, "aa");
    EXPECT_EQ(reachedFront(), 1);
}

// The owner is asked for when arming, and while there is one the tap stays armed but lets the keys
// through. The posted notification makes it look again, after which "b" is typed.
TEST_F(HoverTypingTapTest, AFocusedFieldOfItsOwnKeepsTheKeys) {
    owner = "a text field in Settings";
    ASSERT_TRUE(tap.arm(panel));
    EXPECT_TRUE(logged("panel: typing over the hover panel stays with a text field in Settings, it has the keys"));
    key(EventType::keyDown, 0, "a");
    EXPECT_EQ(typed, "");
    owner.reset();
    own.post(std::string(HoverTypingTap::typingFocusMoved));
    time.runFor(1ms);
    EXPECT_TRUE(logged("panel: typing over the hover panel is the panel's again"));
    key(EventType::keyDown, 0, "b");
    EXPECT_EQ(typed, "b");
}

// The release of a taken press is swallowed even after disarm; otherwise the front application
// would get a key-up with no key-down before it.
TEST_F(HoverTypingTapTest, DisarmingWithAKeyDownTakesItsKeyUpToo) {
    ASSERT_TRUE(tap.arm(panel));
    key(EventType::keyDown, 0, "a");
    tap.disarm();
    key(EventType::keyUp, 0, "a");
    key(EventType::keyDown, 0, "a");
    EXPECT_EQ(typed, "a");
    EXPECT_EQ(reachedFront(), 1);  // only the press after disarming
}

// Arming must report the failure through its result as well as the log, so the caller knows that
// typing will not reach the panel.
TEST_F(HoverTypingTapTest, WithoutTapsArmingFailsAndSaysSo) {
    desktop.events().tapsAvailable = false;
    EXPECT_FALSE(tap.arm(panel));
    EXPECT_TRUE(logged("panel: typing tap unavailable"));
}

} // namespace
} // namespace trelis
