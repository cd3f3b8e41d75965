/*
 * Drives HotkeyManager against simulated system hot keys, from registration to the callback. Slots
 * and items share one registration path but report through separate callbacks, collected here in
 * fired and items. The callbacks run on a later turn, so virtual time must advance between a key
 * press and the check of what it caused.
 */
#include "Trelis/reveal/HotkeyManager.h"

#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"
#include "sim/SimGlobalHotKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelis {
namespace {

using namespace std::chrono_literals;
using Slot = HotkeyManager::Slot;

class HotkeyManagerTest : public ::testing::Test {
protected:
    HotkeyManagerTest() {
        manager.onItemTrigger = [this](std::uint32_t slot) { items.push_back(slot); };
    }

    VirtualTime time;
    SimGlobalHotKeys keys;
    std::vector<Slot> fired;
    std::vector<std::uint32_t> items;
    std::vector<std::string> lines;
    // Declared last because it takes the address of keys and its callbacks write to the vectors
    // above.
    HotkeyManager manager{&keys, [this](Slot slot) { fired.push_back(slot); },
                          [this](std::string_view line) { lines.emplace_back(line); }};
};

// Registering a slot again replaces its combination, so key 43 is released and the count stays at
// 1. A cleared spec and nullopt both succeed, since having nothing to register is not a failure.
TEST_F(HotkeyManagerTest, ASlotHoldsOneRegistrationAndAClearedSpecFreesIt) {
    EXPECT_TRUE(manager.registerSlot(Slot::toggle, HotkeySpec{43, 0x900, "⌥⌘,"}));
    EXPECT_TRUE(manager.registerSlot(Slot::toggle, HotkeySpec{40, 0x900, "⌥⌘K"}));
    EXPECT_EQ(keys.registrationCount(), 1);
    EXPECT_TRUE(keys.isRegistered(40, 0x900));
    EXPECT_TRUE(manager.registerSlot(Slot::toggle, HotkeySpec::cleared));
    EXPECT_TRUE(manager.registerSlot(Slot::search, std::nullopt));
    EXPECT_EQ(keys.registrationCount(), 0);
    EXPECT_TRUE(manager.hotKeyRefs.empty());
}

// A refusal returns false and leaves no entry for the slot. Slots and items each get their own
// line, so the same combination refused twice gives two.
TEST_F(HotkeyManagerTest, ACombinationHeldElsewhereIsRefusedAndLoggedOnce) {
    keys.holdElsewhere(40, 0x900);
    EXPECT_FALSE(manager.registerSlot(Slot::search, HotkeySpec{40, 0x900, "⌥⌘K"}));
    EXPECT_FALSE(manager.hotKeyRefs.contains(Slot::search));
    EXPECT_FALSE(manager.registerItem(HotkeySpec{40, 0x900, "⌥⌘K"}, 100));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "hotkey: ⌥⌘K (search) not registered (status -9878) — held by another app?",
                         "hotkey: ⌥⌘K (item slot 100) not registered (status -9878) — held by another app?"}));
}

// The search slot and the item act on the press, the controlCenter slot on the release. The lists
// therefore hold one entry each after the presses, and the releases add only controlCenter.
TEST_F(HotkeyManagerTest, EachSlotActsOnItsOwnEdgeOnALaterTurn) {
    manager.registerSlot(Slot::search, HotkeySpec{40, 0x900, "⌥⌘K"});
    manager.registerSlot(Slot::controlCenter, SettingsDefaults::systemControlCenterShortcut);
    manager.registerItem(HotkeySpec{41, 0x1800, "⌃⌥L"}, 100);

    keys.press(40, 0x900);
    keys.press(8, 0x20000);
    keys.press(41, 0x1800);
    EXPECT_TRUE(fired.empty());  // never inside the system's dispatch
    time.runFor(10ms);
    EXPECT_EQ(fired, std::vector<Slot>{Slot::search});
    EXPECT_EQ(items, std::vector<std::uint32_t>{100});

    keys.release(40, 0x900);
    keys.release(8, 0x20000);
    keys.release(41, 0x1800);
    time.runFor(10ms);
    EXPECT_EQ(fired, (std::vector<Slot>{Slot::search, Slot::controlCenter}));
    EXPECT_EQ(items, std::vector<std::uint32_t>{100});

    // Once the item is unregistered, the press finds no taker and answers false.
    manager.unregisterItem(100);
    EXPECT_FALSE(keys.press(41, 0x1800));
}

// Capture keeps the handler that the manager installs, so the test can deliver numbers that no
// registration would produce.
TEST_F(HotkeyManagerTest, NumbersBetweenTheSlotsAndTheItemsAreIgnored) {
    GlobalHotKeys::Handler handler;
    struct Capture final : GlobalHotKeys {
        Handler* into;
        explicit Capture(Handler* into) : into(into) {}
        void installHandler(Handler installed) override { *into = std::move(installed); }
        std::expected<Registration, std::int32_t> registerHotKey(std::uint32_t, std::uint32_t, HotKeyID) override { return 1; }
        void unregisterHotKey(Registration) override {}
    } capture(&handler);
    HotkeyManager direct(&capture, [this](Slot slot) { fired.push_back(slot); }, [](std::string_view) {});
    direct.onItemTrigger = [this](std::uint32_t slot) { items.push_back(slot); };
    direct.registerSlot(Slot::toggle, HotkeySpec{43, 0x900, "⌥⌘,"});
    ASSERT_TRUE(handler);
    // The signature is the manager's own, so only the number can be the reason for ignoring 0, 8
    // and 99. Number 1 then arrives with a release, which must not fire the toggle slot either.
    for (std::uint32_t number : {0u, 8u, 99u}) handler({HotkeyManager::signature, number}, HotKeyEdge::pressed);
    handler({HotkeyManager::signature, 1}, HotKeyEdge::released);
    time.runFor(10ms);
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(items.empty());
}

} // namespace
} // namespace trelis
