// The shortcut recorder chip in windows of its own, operated through the pointer and keyboard:
// record, refuse, clear, restore and cancel; an owner's hook; one recorder at a time in the
// process; the ways a recording ends; the process-wide count of recording recorders.

#include "Trelis/settings/ShortcutRecorderView.h"
#include "platform/EventSystem.h"
#include "platform/view/ViewHost.h"
#include "platform/view/ViewPopover.h"
#include "sim/SimKeyboardLayout.h"
#include "sim/SimSystemSounds.h"
#include "support/ViewWindowTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t deleteKey = 51, escapeKey = 53, spaceKey = 49, returnKey = 36, aKey = 0, kKey = 40,
                       f5Key = 96, commaKey = 43;
constexpr auto command = EventFlags::command, option = EventFlags::option, shift = EventFlags::shift;

const HotkeySpec toggleDefault{43, 0x900, "⌥⌘,"};

// One recorder in a window: its binding's value lives here.
struct Chip {
    std::optional<HotkeySpec> value;
    std::unique_ptr<ShortcutRecorderView> recorder;
    std::unique_ptr<ViewHost> window;
};

class ShortcutRecorderViewTest : public test::ViewWindowTest {
protected:
    ShortcutRecorderViewTest() : ViewWindowTest(Rect::make(100, 300, 300, 80)) {}
    ~ShortcutRecorderViewTest() override {
        for (auto& chip : chips) chip->recorder.reset();
        chips.clear();
        time.runUntilIdle();
    }

    // A recorder in a window at `frame`; `fallback` and `accept` as the owner gives them.
    Chip& addChip(Rect frame, std::optional<HotkeySpec> start, std::optional<HotkeySpec> fallback,
                  ShortcutRecorderView::Accept accept = {}, DesktopServices services = {}) {
        auto chip = std::make_unique<Chip>();
        Chip* raw = chip.get();
        raw->value = std::move(start);
        if (!services.windowServer) services = desktop.services();
        raw->recorder = std::make_unique<ShortcutRecorderView>(
            services,
            ShortcutRecorderView::ShortcutBinding{[raw] { return raw->value; },
                                                  [raw](std::optional<HotkeySpec> next) { raw->value = std::move(next); }},
            std::move(fallback), std::move(accept),
            [raw] {
                if (raw->window) raw->window->setRoot(raw->recorder->body().padding(20));
            },
            [this](std::string_view line) { lines.emplace_back(line); });
        windowFrame = frame;
        raw->window = open(raw->recorder->body().padding(20));
        raw->recorder->attach(raw->window.get());
        chips.push_back(std::move(chip));
        return *raw;
    }

    // The chip's button in the window (found by its identifier; its label is what it reads).
    test::FoundView chipOf(const Chip& chip) {
        // Window frames are screen points with y up; the views' are global with y down.
        const Rect window = chip.window->frameOnScreen();
        const Rect inView = Rect::make(window.minX(), 600 - window.maxY(), window.width(), window.height());
        for (const auto& view : driver.all())
            if (view.identifier == "shortcutRecorder" && inView.contains({view.frame.midX(), view.frame.midY()}))
                return view;
        ADD_FAILURE() << "no chip";
        return {};
    }
    std::string labelOf(const Chip& chip) { return chipOf(chip).label; }
    int beeps() const {
        int count = 0;
        for (const auto& played : sounds.played()) count += played == "beep";
        return count;
    }

    SimSystemSounds sounds;
    SimKeyboardLayout layout;
    std::vector<std::string> lines;
    std::vector<std::unique_ptr<Chip>> chips;
};

TEST_F(ShortcutRecorderViewTest, RecordsRefusesClearsRestoresAndCancels) {
    Chip& chip = addChip(windowFrame, toggleDefault, toggleDefault);
    chip.window->makeKey();
    EXPECT_EQ(labelOf(chip), "⌥⌘,");
    const double restingWidth = chipOf(chip).frame.width();
    EXPECT_FALSE(driver.find("AXButton", "Restore ⌥⌘,"));

    driver.press(chipOf(chip));
    EXPECT_EQ(labelOf(chip), "Type shortcut…");
    EXPECT_DOUBLE_EQ(chipOf(chip).frame.width(), restingWidth);
    EXPECT_EQ(ShortcutRecorderView::activeCount(), 1);

    // A key alone or with Shift alone is refused with a beep, never a message; recording goes on.
    struct Refused {
        std::int64_t key;
        const char* characters;
        std::uint64_t flags;
    };
    for (const auto& key : {Refused{spaceKey, " ", 0}, Refused{returnKey, "\r", 0}, Refused{aKey, "a", 0},
                            Refused{aKey, "A", shift}})
        driver.key(key.key, key.characters, key.flags);
    EXPECT_EQ(beeps(), 4);
    EXPECT_EQ(labelOf(chip), "Type shortcut…");
    EXPECT_EQ(chip.value, toggleDefault);

    // F5 needs no modifier.
    driver.key(f5Key, "", 0);
    EXPECT_EQ(chip.value, (HotkeySpec{96, 0, "F5"}));
    EXPECT_EQ(labelOf(chip), "F5");
    EXPECT_EQ(ShortcutRecorderView::activeCount(), 0);
    EXPECT_TRUE(driver.find("AXButton", "Restore ⌥⌘,"));

    // Glyphs in their fixed order; the key named by the layout, not by what Option made it type.
    driver.press(chipOf(chip));
    driver.key(kKey, "˚", command | option);
    EXPECT_EQ(chip.value, (HotkeySpec{40, 0x900, "⌥⌘K"}));

    // ⇧⎋ cancels like ⎋: nothing changes.
    driver.press(chipOf(chip));
    driver.key(escapeKey, "\x1b", shift);
    EXPECT_EQ(labelOf(chip), "⌥⌘K");
    EXPECT_EQ(chip.value, (HotkeySpec{40, 0x900, "⌥⌘K"}));

    // ⌘⌫ turns it off as ⌫ does; with a default, that stores the no-key spec.
    driver.press(chipOf(chip));
    driver.key(deleteKey, "\x7f", command);
    EXPECT_EQ(chip.value, HotkeySpec::cleared);
    EXPECT_EQ(labelOf(chip), "None");
    driver.hover(chipOf(chip));
    EXPECT_FALSE(driver.find("AXButton", "Turn Off"));
    driver.press(*driver.find("AXButton", "Restore ⌥⌘,"));
    EXPECT_EQ(chip.value, toggleDefault);
    EXPECT_EQ(labelOf(chip), "⌥⌘,");
    EXPECT_FALSE(driver.find("AXButton", "Restore ⌥⌘,"));
    EXPECT_EQ(ShortcutRecorderView::activeCount(), 0);
    // Plain stops and commits log nothing.
    EXPECT_THAT(lines, IsEmpty());
}

// In a popover the recording recorder keeps Escape to cancel its recording and the popover
// stays; the next Escape, which nothing inside takes, closes the popover.
TEST_F(ShortcutRecorderViewTest, InAPopoverEscapeFirstCancelsTheRecordingThenClosesThePopover) {
    std::optional<HotkeySpec> value = toggleDefault;
    std::unique_ptr<ShortcutRecorderView> recorder;
    std::unique_ptr<ViewPopover> popover;
    recorder = std::make_unique<ShortcutRecorderView>(
        desktop.services(),
        ShortcutRecorderView::ShortcutBinding{[&] { return value; },
                                              [&](std::optional<HotkeySpec> next) { value = std::move(next); }},
        toggleDefault, ShortcutRecorderView::Accept{},
        [&] {
            if (popover) popover->setContent(recorder->body());
        },
        [this](std::string_view line) { lines.emplace_back(line); });
    popover = std::make_unique<ViewPopover>(desktop.services(), recorder->body());
    int closes = 0;
    popover->onClose = [&] { ++closes; };
    popover->show(Rect::make(300, 400, 40, 20));
    time.runUntilIdle();

    driver.press(element("AXButton", "⌥⌘,"));
    ASSERT_EQ(ShortcutRecorderView::activeCount(), 1);
    driver.key(escapeKey, "\x1b");
    EXPECT_EQ(ShortcutRecorderView::activeCount(), 0);
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(driver.find("AXButton", "⌥⌘,"));
    EXPECT_EQ(value, toggleDefault);

    driver.key(escapeKey, "\x1b");
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(driver.find("AXButton", "⌥⌘,"));
    popover.reset();
    recorder.reset();
    time.runUntilIdle();
}

// The chip's keys stand on one line inside it: below the chip the window shows only its
// background (a second line of the keys once hung there).
TEST_F(ShortcutRecorderViewTest, TheChipsKeysDrawOnOneLineInsideIt) {
    for (const HotkeySpec& keys : {toggleDefault, HotkeySpec{43, 0xB00, "⇧⌥⌘,"}}) {
        SCOPED_TRACE(keys.display);
        Chip& chip = addChip(windowFrame, keys, toggleDefault);
        ASSERT_EQ(labelOf(chip), keys.display);
        const Rect window = chip.window->frameOnScreen();
        const Rect global = chipOf(chip).frame;
        const Rect inWindow = Rect::make(global.minX() - window.minX(), global.minY() - (600 - window.maxY()), global.width(),
                                         global.height());
        const auto picture = driver.picture(chip.window->window());
        ASSERT_TRUE(picture);
        const auto background = picture->pixel(1, picture->height - 2);
        int inked = 0;
        for (int y = static_cast<int>(std::ceil(inWindow.maxY())) + 1; y < std::min(picture->height - 1, static_cast<int>(inWindow.maxY()) + 16); ++y)
            for (int x = static_cast<int>(inWindow.minX()); x < static_cast<int>(inWindow.maxX()); ++x)
                inked += picture->pixel(x, y) != background;
        EXPECT_EQ(inked, 0);
        chip.recorder.reset();
        chip.window.reset();
        chips.pop_back();
    }
}

TEST_F(ShortcutRecorderViewTest, WithoutADefaultTheRemoveButtonAndDeleteLeaveNoShortcut) {
    Chip& chip = addChip(windowFrame, HotkeySpec{kKey, 0x100, "⌘K"}, std::nullopt);
    chip.window->makeKey();
    EXPECT_FALSE(driver.find("AXButton", "Remove Shortcut"));
    const double setWidth = chipOf(chip).frame.width();
    driver.hover(chipOf(chip));
    driver.press(*driver.find("AXButton", "Remove Shortcut"));
    EXPECT_EQ(chip.value, std::nullopt);
    EXPECT_EQ(labelOf(chip), "Record shortcut");
    // A chip with no shortcut is as wide as one with a shortcut, so a column of them lines up.
    EXPECT_DOUBLE_EQ(chipOf(chip).frame.width(), setWidth);

    chip.value = HotkeySpec{kKey, 0x100, "⌘K"};
    driver.press(chipOf(chip));
    driver.key(deleteKey, "\x7f");
    EXPECT_EQ(chip.value, std::nullopt);
    EXPECT_EQ(labelOf(chip), "Record shortcut");
}

TEST_F(ShortcutRecorderViewTest, AnOwnersHookVetsEveryValueAndTheRecorderNeverWritesTheBinding) {
    std::vector<std::optional<HotkeySpec>> offered;
    bool accepts = false;
    Chip& chip = addChip(windowFrame, std::nullopt, std::nullopt, [&](const std::optional<HotkeySpec>& value) {
        offered.push_back(value);
        return accepts;
    });
    chip.window->makeKey();
    driver.press(chipOf(chip));
    driver.key(aKey, "a", command);
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(labelOf(chip), "Type shortcut…");
    accepts = true;
    driver.key(commaKey, ",", command | option);
    EXPECT_EQ(labelOf(chip), "Record shortcut");
    EXPECT_EQ(chip.value, std::nullopt);
    EXPECT_THAT(offered, ElementsAre(HotkeySpec{aKey, 0x100, "⌘A"}, HotkeySpec{commaKey, 0x900, "⌥⌘,"}));
}

TEST_F(ShortcutRecorderViewTest, EachWayARecordingEndsIsLoggedOnceAndTheCountReturnsToZero) {
    Chip& first = addChip(Rect::make(100, 300, 300, 80), std::nullopt, std::nullopt);
    Chip& second = addChip(Rect::make(100, 100, 300, 80), std::nullopt, std::nullopt);
    const auto stopped = [](const char* reason) { return std::string("settings: shortcut recorder stopped, ") + reason; };
    // A point inside the window beside the chip (global, y down on the 600-point display).
    const auto beside = [](const Chip& chip) {
        const Rect frame = chip.window->frameOnScreen();
        return Point{frame.minX() + 4, 600 - frame.maxY() + 4};
    };

    // Another recorder starting (as a pane may start one by itself) stops the first.
    first.window->makeKey();
    driver.press(chipOf(first));
    second.recorder->toggle();
    driver.waitForIdle();
    EXPECT_EQ(labelOf(first), "Record shortcut");
    EXPECT_EQ(labelOf(second), "Type shortcut…");
    EXPECT_EQ(ShortcutRecorderView::activeCount(), 1);
    second.recorder->toggle();
    EXPECT_EQ(ShortcutRecorderView::activeCount(), 0);
    EXPECT_THAT(lines, ElementsAre(stopped("another recorder started")));

    // A click on the chip itself only toggles; one beside it in the same window, or in another
    // window of the program, stops the recording.
    for (const Chip* target : {&first, &second}) {
        lines.clear();
        driver.press(chipOf(first));
        driver.press(chipOf(first));
        EXPECT_FALSE(first.recorder->recording());
        EXPECT_THAT(lines, IsEmpty());
        driver.press(chipOf(first));
        driver.click(beside(*target));
        EXPECT_FALSE(first.recorder->recording());
        EXPECT_THAT(lines, ElementsAre(stopped("a click outside the chip")));
    }

    // The window it records for stops being key.
    lines.clear();
    driver.press(chipOf(first));
    second.window->makeKey();
    driver.waitForIdle();
    EXPECT_THAT(lines, ElementsAre(stopped("its window resigned key")));

    // A key that goes to another window (the second is key now; the first, borderless, does not
    // become key when clicked) stops the recording and is not taken as a shortcut.
    lines.clear();
    driver.press(chipOf(first));
    EXPECT_TRUE(first.recorder->recording());
    driver.key(kKey, "k", command);
    EXPECT_THAT(lines, ElementsAre(stopped("a key for another window")));
    EXPECT_EQ(first.value, std::nullopt);
    EXPECT_EQ(ShortcutRecorderView::activeCount(), 0);

    // A recorder that leaves the tree while recording stops without a word.
    lines.clear();
    driver.press(chipOf(first));
    EXPECT_EQ(ShortcutRecorderView::activeCount(), 1);
    first.recorder.reset();
    EXPECT_EQ(ShortcutRecorderView::activeCount(), 0);
    EXPECT_THAT(lines, IsEmpty());
}

TEST_F(ShortcutRecorderViewTest, ARecorderWithoutMonitorsStillGivesBackItsCount) {
    // Where no event monitors can be installed a recording still counts; every stop hands it back.
    DesktopServices bare = desktop.services();
    bare.monitors = nullptr;
    Chip& chip = addChip(windowFrame, std::nullopt, std::nullopt, {}, bare);
    Chip& other = addChip(Rect::make(100, 100, 300, 80), std::nullopt, std::nullopt);
    chip.window->makeKey();
    for (int round = 0; round < 3; ++round) {
        driver.press(chipOf(chip));
        EXPECT_EQ(ShortcutRecorderView::activeCount(), 1);
        round == 0 ? driver.press(chipOf(chip)) : driver.press(chipOf(other));
        EXPECT_EQ(ShortcutRecorderView::activeCount(), round == 0 ? 0 : 1);
        if (other.recorder->recording()) other.recorder->toggle();
        EXPECT_EQ(ShortcutRecorderView::activeCount(), 0);
    }
}

TEST_F(ShortcutRecorderViewTest, KeysAreNamedByTheSelectedLayout) {
    Chip& chip = addChip(windowFrame, std::nullopt, std::nullopt);
    chip.window->makeKey();
    struct Case {
        std::optional<std::map<std::uint32_t, std::string>> layout;
        std::int64_t key;
        const char* characters;
        const char* shown;
    };
    const std::map<std::uint32_t, std::string> swapped{{16, "z"}, {6, "y"}};
    for (const auto& c : {Case{std::nullopt, 16, "y", "⌘Y"}, Case{swapped, 16, "y", "⌘Z"},
                          Case{swapped, 40, "k", "⌘K"},  // a key the layout lacks: what it typed
                          Case{swapped, 10, "", "⌘?"},   // neither: a question mark
                          Case{std::nullopt, spaceKey, " ", "⌘Space"}}) {
        layout.select(c.layout);
        driver.press(chipOf(chip));
        driver.key(c.key, c.characters, command);
        EXPECT_EQ(labelOf(chip), c.shown);
    }
}

} // namespace
} // namespace trelis
