// fn-C while icons are hidden: the program started as it starts itself presses Control Center's
// item when the system refuses the shortcut, and leaves the system alone otherwise.

#include "app/support/AppFixture.h"

#include "Trelis/AppState.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "sim/SimEventSystem.h"
#include "sim/SimWindowServer.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Runs fn-C against a started hub on the simulated desktop. Each test calls start(), sets whether
// the assertion holds or which window is up, then sends the shortcut and reads the outcome from
// the log, the pressed items and the panel. The process id kept from SetUp lets a test open
// windows that belong to Control Center.
class ControlCenterHotkey : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        controls = desktop->launch({0, "com.apple.controlcenter", "Control Center",
                                    "/System/Library/CoreServices/ControlCenter.app", std::nullopt, true});
    }

    // The assignment is stored before the hub starts, so there is an icon to hide from the
    // beginning. Clearing the log last keeps startup lines out of the tests' checks. Whether the
    // assertion is up is left for the test to check.
    void start() {
        storeAssignments({{"com.example.boxwell", Section::hidden}});
        startHub();
        time.runFor(3s);
        clearLog();
    }

    // Key code 8 is the C key.
    void pressFnC() {
        desktop->events().userEvent({.type = EventType::keyDown, .location = {}, .flags = EventFlags::function, .keyCode = 8});
        desktop->events().userEvent({.type = EventType::keyUp, .location = {}, .flags = EventFlags::function, .keyCode = 8});
        time.runFor(1s);
    }

    // An open panel does not tell who opened it, the hub or the system, so the presses on the item
    // are looked up as well.
    bool itemPressed() const {
        const auto pressed = desktop->pressedItems();
        return std::ranges::find(pressed, keys.at("com.apple.menuextra.controlcenter")) != pressed.end();
    }

    std::int32_t controls = 0;
};

TEST_F(ControlCenterHotkey, WhileTheAssertionHoldsTheItemIsPressed) {
    start();
    ASSERT_GT(desktop->activeAssertionCount(), 0);
    pressFnC();
    EXPECT_TRUE(logged("hotkey: fn C → Control Center, refused while icons are hidden"));
    EXPECT_TRUE(desktop->controlCenterPanel().has_value());
}

TEST_F(ControlCenterHotkey, WithoutTheAssertionNothingIsDone) {
    start();
    // A blink has the assertion down for a moment.
    ASSERT_TRUE(time.runTask(hub->engine->beginClockBlink("test"), 5s).value_or(false));
    ASSERT_EQ(desktop->activeAssertionCount(), 0);
    pressFnC();
    EXPECT_FALSE(loggedPrefix("hotkey: fn C"));
    EXPECT_FALSE(itemPressed());
    // The system's own shortcut opened it.
    EXPECT_TRUE(desktop->controlCenterPanel().has_value());
}

TEST_F(ControlCenterHotkey, AnOpenControlCenterIsLeftToTheSystemFromJustOver100Points) {
    // Height and owner vary: 101 points counts as open and 100 does not, while 600 points under
    // another app's process shows that height alone is not enough.
    const struct {
        double height;
        std::int32_t owner;  // 0: Control Center's process
        bool open;
    } cases[] = {{101, 0, true}, {100, 0, false}, {600, -1, false}};
    start();
    const auto item = *desktop->frameOnMain(keys.at("com.apple.menuextra.controlcenter"));
    for (const auto& row : cases) {
        SCOPED_TRACE(row.height);
        clearLog();
        const std::int32_t owner = row.owner == 0 ? controls : desktop->item(keys.at("com.example.tunnelo"))->pid;
        const auto window = desktop->openWindow(WindowInfo{std::nullopt, 20, owner, std::nullopt, std::nullopt, 1.0,
                                                           Rect::make(1100, 30, 300, row.height)});
        // The hub is called directly, with no key event sent.
        hub->hotkeyFired(HotkeyManager::Slot::controlCenter);
        time.runFor(3s);
        // Exactly one of the two lines is expected per row.
        EXPECT_EQ(logged("hotkey: fn C → Control Center is open, macOS closes it"), row.open);
        EXPECT_EQ(logged("hotkey: fn C → Control Center, refused while icons are hidden"), !row.open);
        desktop->closeWindow(window);
        // The press opened Control Center: a click on its item closes it again.
        if (desktop->controlCenterPanel()) desktop->pressAt(Point{item.midX(), item.midY()}, false);
        // Gives the close time to finish, so the next row does not start with this row's panel.
        time.runFor(1s);
    }
}

} // namespace
} // namespace trelis::test
