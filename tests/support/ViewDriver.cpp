/*
 * Turns test steps into input events and reads the outcome back through Accessibility. Reading
 * goes from the application element to its windows and their children, and copies each element
 * into a FoundView, a snapshot that later steps don't update, so a test rereads it after acting.
 * Pointer, wheel and key steps post at the HID tap and then call waitForIdle, which lets the
 * program settle on virtual time before the hook and the drawing check run. The holdDown, dragHeld
 * and release steps share heldAt, so the last two do nothing until holdDown has set it.
 */
#include "support/ViewDriver.h"

#include "platform/AccessibilityReading.h"
#include "platform/EventSystem.h"
#include "platform/KeyboardLayout.h"
#include "platform/PNG.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace trelis::test {

using AccessibilityReading::childrenOf;
using AccessibilityReading::textOf;

// None both when there is no value and when the value is of another kind; a number is not
// converted to text.
std::optional<std::string> FoundView::text() const {
    if (!value) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    return std::nullopt;
}

std::optional<double> FoundView::number() const {
    if (!value) return std::nullopt;
    if (const auto* number = std::get_if<double>(&*value)) return *number;
    return std::nullopt;
}

ViewDriver::ViewDriver(Accessibility& accessibility, EventSystem& events, VirtualTime& time, std::int32_t pid,
                       PictureOf picture, PointerOf pointer)
    : accessibility(accessibility), events(events), time(time), pid(pid), pictureOf(std::move(picture)),
      pointerOf(std::move(pointer)) {}

// The role decides whether an element can be read at all: without one the answer is none, which is
// how reread tells that a view has gone. Other missing attributes, or an enabled state or frame of
// an unexpected type, leave the field's default, so a view that reports no enabled state counts as
// enabled.
std::optional<FoundView> ViewDriver::read(AXElement element) {
    auto role = textOf(accessibility, element, "AXRole");
    if (!role) return std::nullopt;
    FoundView found;
    found.element = element;
    found.role = *role;
    found.label = textOf(accessibility, element, "AXTitle").value_or("");
    found.identifier = textOf(accessibility, element, "AXIdentifier");
    if (auto value = accessibility.copyAttribute(element, "AXValue")) found.value = *value;
    if (auto enabled = accessibility.copyAttribute(element, "AXEnabled"))
        if (const auto* flag = std::get_if<bool>(&*enabled)) found.enabled = *flag;
    if (auto frame = accessibility.copyAttribute(element, "AXFrame"))
        if (const auto* rect = std::get_if<Rect>(&*frame)) found.frame = *rect;
    return found;
}

std::vector<FoundView> ViewDriver::all() {
    std::vector<FoundView> views;
    for (AXElement child : childrenOf(accessibility, accessibility.applicationElement(pid))) {
        // A child with no role compares unequal as well, so it is skipped like any other child
        // that isn't a window.
        if (textOf(accessibility, child, "AXRole") != "AXWindow") continue;
        for (AXElement element : childrenOf(accessibility, child))
            if (auto view = read(element)) views.push_back(std::move(*view));
    }
    return views;
}

// Reads the windows afresh on each call, so the answer shows the state now. When several views
// share the role and label, the first in reading order wins.
std::optional<FoundView> ViewDriver::find(std::string_view role, std::string_view label) {
    for (auto& view : all())
        if (view.role == role && view.label == label) return view;
    return std::nullopt;
}

std::optional<FoundView> ViewDriver::findIdentifier(std::string_view identifier) {
    // A view without an identifier never matches, not even when an empty one is asked for.
    for (auto& view : all())
        if (view.identifier == identifier) return view;
    return std::nullopt;
}

std::optional<FoundView> ViewDriver::reread(const FoundView& view) { return read(view.element); }

void ViewDriver::post(EventType type, Point at, std::int64_t clickCount, std::uint64_t flags) {
    InputEvent event;
    event.type = type;
    event.location = at;
    event.flags = flags;
    // Only button events carry the click count; moves and drags keep the event's own default,
    // whatever was passed.
    if (type == EventType::leftMouseDown || type == EventType::leftMouseUp || type == EventType::rightMouseDown ||
        type == EventType::rightMouseUp)
        event.clickCount = clickCount;
    events.post(TapLocation::hid, EventSource{}, event);
}

void ViewDriver::moveTo(Point point) {
    post(EventType::mouseMoved, point);
    waitForIdle();
}

void ViewDriver::hover(const FoundView& view) { moveTo({view.frame.midX(), view.frame.midY()}); }

void ViewDriver::press(const FoundView& view) {
    const Point middle{view.frame.midX(), view.frame.midY()};
    moveTo(middle);
    post(EventType::leftMouseDown, middle);
    // The program handles the button going down before the up is posted, so the two aren't taken
    // in one go.
    waitForIdle();
    post(EventType::leftMouseUp, middle);
    waitForIdle();
}

void ViewDriver::holdDown(const FoundView& view) {
    const Point middle{view.frame.midX(), view.frame.midY()};
    moveTo(middle);
    post(EventType::leftMouseDown, middle);
    // Kept so that release posts the button up at the last held point. A moveTo in between doesn't
    // change it; only dragHeld does.
    heldAt = middle;
    waitForIdle();
}

void ViewDriver::dragHeld(Point point) {
    if (!heldAt) return;
    post(EventType::leftMouseDragged, point);
    heldAt = point;
    waitForIdle();
}

void ViewDriver::release() {
    if (!heldAt) return;
    // Clears heldAt while taking the point, so a second release posts nothing.
    post(EventType::leftMouseUp, *std::exchange(heldAt, std::nullopt));
    waitForIdle();
}

// The order matters: the hook and the drawing check look at the windows only after pending work
// has run. The hook runs even when no drawing check was given.
void ViewDriver::waitForIdle() {
    time.runUntilIdle();
    if (afterEachStep) afterEachStep();
    if (!drawingCheck) return;
    for (std::string& fault : drawingCheck()) {
        // Faults are compared by their whole sentence and remembered for the driver's lifetime, so
        // one that persists over many steps fails the test once, not after each step.
        if (std::find(reported.begin(), reported.end(), fault) != reported.end()) continue;
        ADD_FAILURE() << "drawn wrong: " << fault;
        reported.push_back(std::move(fault));
    }
}

namespace {

Point middleOf(const FoundView& view) { return {view.frame.midX(), view.frame.midY()}; }

// Accented letters typed with a dead key: the key (with Option) and the letter after it.
struct DeadKeyStroke {
    std::string_view letter;
    std::int64_t deadKey;
    char base;
};
// The letter is matched by its exact UTF-8 bytes. Each base must have a stroke in KeyboardLayout,
// because type uses that stroke without testing for none.
constexpr DeadKeyStroke deadKeyStrokes[] = {
    {"\u00E9", 14, 'e'}, {"\u00E1", 14, 'a'}, {"\u00ED", 14, 'i'}, {"\u00F3", 14, 'o'}, {"\u00FA", 14, 'u'},
    {"\u00C9", 14, 'E'}, {"\u00E8", 50, 'e'}, {"\u00E0", 50, 'a'}, {"\u00FC", 32, 'u'}, {"\u00F6", 32, 'o'},
    {"\u00E4", 32, 'a'}, {"\u00EA", 34, 'e'}, {"\u00F1", 45, 'n'},
};

InputEvent keyDown(std::int64_t keyCode, std::string characters, std::uint64_t flags) {
    InputEvent event;
    event.type = EventType::keyDown;
    event.keyCode = keyCode;
    event.characters = std::move(characters);
    event.flags = flags;
    return event;
}

} // namespace

// Down and up carry the same characters and flags and are posted back to back, with a single wait
// after both; holdKey is the way to let time pass in between.
void ViewDriver::postKey(std::int64_t keyCode, std::string characters, std::uint64_t flags) {
    InputEvent event = keyDown(keyCode, std::move(characters), flags);
    events.post(TapLocation::hid, EventSource{}, event);
    event.type = EventType::keyUp;
    events.post(TapLocation::hid, EventSource{}, event);
    waitForIdle();
}

void ViewDriver::click(Point point, std::int64_t clickCount, std::uint64_t flags) {
    moveTo(point);
    post(EventType::leftMouseDown, point, clickCount, flags);
    waitForIdle();
    post(EventType::leftMouseUp, point, clickCount, flags);
    waitForIdle();
}

// The click count, 1 and then 2, marks the second click as part of a double click.
void ViewDriver::doubleClick(const FoundView& view) {
    click(middleOf(view), 1);
    click(middleOf(view), 2);
}

void ViewDriver::rightClick(const FoundView& view) {
    const Point middle = middleOf(view);
    moveTo(middle);
    post(EventType::rightMouseDown, middle);
    waitForIdle();
    post(EventType::rightMouseUp, middle);
    waitForIdle();
}

void ViewDriver::drag(Point from, Point to, int steps) {
    moveTo(from);
    post(EventType::leftMouseDown, from);
    waitForIdle();
    // Starts at 1 because the button already went down at the start point. From x 100 to 180 in 8
    // steps, the drags land on 110, 120 and so on up to 180, where the button goes up. With 0
    // steps no drag is posted, only the down and the up.
    for (int step = 1; step <= steps; ++step) {
        const double part = static_cast<double>(step) / steps;
        post(EventType::leftMouseDragged, {from.x + (to.x - from.x) * part, from.y + (to.y - from.y) * part});
        waitForIdle();
    }
    post(EventType::leftMouseUp, to);
    waitForIdle();
}

void ViewDriver::drag(const FoundView& from, const FoundView& to, int steps) { drag(middleOf(from), middleOf(to), steps); }

void ViewDriver::scroll(const FoundView& view, double deltaX, double deltaY) {
    // Puts the pointer over the view first, so the wheel event's location agrees with where the
    // pointer is.
    moveTo(middleOf(view));
    InputEvent event;
    event.type = EventType::scrollWheel;
    event.location = middleOf(view);
    event.scrollDeltaX = deltaX;
    event.scrollDeltaY = deltaY;
    events.post(TapLocation::hid, EventSource{}, event);
    waitForIdle();
}

void ViewDriver::key(std::int64_t keyCode, std::string characters, std::uint64_t flags) {
    postKey(keyCode, std::move(characters), flags);
}

void ViewDriver::holdKey(std::int64_t keyCode, std::string characters, int repeats, std::uint64_t flags) {
    // The system's settings out of the box: a long first pause, then a steady repeat.
    constexpr auto initialDelay = std::chrono::milliseconds(375), interval = std::chrono::milliseconds(90);
    InputEvent event = keyDown(keyCode, std::move(characters), flags);
    events.post(TapLocation::hid, EventSource{}, event);
    waitForIdle();
    event.autoRepeat = true;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        // Three repeats come after 375, 90 and 90 ms, and the key goes up 90 ms after the last,
        // 645 ms in all besides what the waits run. With no repeats the key is still held for 90
        // ms.
        time.runFor(repeat == 0 ? initialDelay : interval);
        events.post(TapLocation::hid, EventSource{}, event);
        waitForIdle();
    }
    time.runFor(interval);
    // The same event is reused for the key-up, which must not be marked as a repeat.
    event.autoRepeat = false;
    event.type = EventType::keyUp;
    events.post(TapLocation::hid, EventSource{}, event);
    waitForIdle();
}

void ViewDriver::tab(bool backwards) { postKey(48, "\t", backwards ? EventFlags::shift : 0); }

void ViewDriver::type(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        // Gathers one UTF-8 character: continuation bytes have 10 as their top two bits, so "é"
        // (C3 A9) gives length 2 and is looked up whole, while an ASCII letter stays at 1.
        std::size_t length = 1;
        while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
        const std::string_view character = text.substr(at, length);
        at += length;
        if (length == 1) {
            const auto stroke = KeyboardLayout::usStroke(character.front());
            // A character without a stroke still goes out, with key code 0 and no shift, so the
            // text it carries isn't lost.
            postKey(stroke ? stroke->keyCode : 0, std::string(character), stroke && stroke->shift ? EventFlags::shift : 0);
            continue;
        }
        bool typed = false;
        for (const auto& dead : deadKeyStrokes) {
            if (dead.letter != character) continue;
            // The dead key carries no characters of its own. The base letter follows as a separate
            // stroke, with shift where its stroke needs it, so one accented letter takes two key
            // presses, each with its own wait.
            postKey(dead.deadKey, {}, EventFlags::option);
            const auto stroke = KeyboardLayout::usStroke(dead.base);
            postKey(stroke->keyCode, std::string(1, dead.base), stroke->shift ? EventFlags::shift : 0);
            typed = true;
            break;
        }
        // Characters the layout has no key for arrive as they are, as from a character palette.
        if (!typed) postKey(0, std::string(character), 0);
    }
}

PointerStyle ViewDriver::pointerStyle() const { return pointerOf ? pointerOf() : PointerStyle::arrow; }

std::optional<Bitmap> ViewDriver::picture(WindowNumber window) const {
    // None means either that the driver was given no way to take pictures or that the window gave
    // none; writePicture turns both into the same error.
    if (!pictureOf) return std::nullopt;
    return pictureOf(window);
}

std::expected<void, std::string> ViewDriver::writePicture(WindowNumber window, const std::filesystem::path& file) const {
    auto shot = picture(window);
    if (!shot) return std::unexpected(std::string("no picture of window ") + std::to_string(window));
    return PNG::write(*shot, file);
}

} // namespace trelis::test
