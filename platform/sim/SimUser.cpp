/*
 * Plays a person's input into the simulated desktop and finds where to aim it. The pointer, scroll
 * and key helpers build input events for the desktop's event system, and clicks and menu choices
 * are made of pointer events. Menu entries are looked up on the shown menu's cards, and the
 * program's windows and controls through Accessibility. Nothing is kept between calls, so a frame
 * found earlier can be out of date once the desktop has answered an event.
 */
#include "sim/SimUser.h"

#include "platform/AccessibilityReading.h"
#include "platform/KeyboardLayout.h"
#include "sim/SimAccessibility.h"
#include "sim/SimEventSystem.h"
#include "sim/SimGlobalHotKeys.h"
#include "sim/SimMenuCard.h"

#include <utility>

namespace trelis::SimUser {

std::optional<Rect> chevronFrame(const SimDesktop& desktop) {
    for (auto key : desktop.order()) {
        auto spec = desktop.item(key);
        // The title alone could belong to another program's item, so the owner must match too.
        if (spec && spec->pid == desktop.ownPID() && spec->title == "Trelis.StatusItem") return desktop.frameOnMain(key);
    }
    return std::nullopt;
}

void pointerAt(SimDesktop& desktop, Point at, EventType type, std::uint64_t flags) {
    InputEvent event;
    event.type = type;
    event.location = at;
    event.flags = flags;
    // Two clicks in a row each carry a count of 1, so they do not add up to a double click.
    if (type != EventType::mouseMoved) event.clickCount = 1;
    desktop.events().userEvent(event);
}

void click(SimDesktop& desktop, Point at, std::uint64_t flags, bool right) {
    // The pointer arrives first, without the flags: only the press and the release carry the
    // modifiers.
    pointerAt(desktop, at);
    pointerAt(desktop, at, right ? EventType::rightMouseDown : EventType::leftMouseDown, flags);
    pointerAt(desktop, at, right ? EventType::rightMouseUp : EventType::leftMouseUp, flags);
}

void scrollAt(SimDesktop& desktop, Point at, double deltaY) {
    pointerAt(desktop, at);
    InputEvent event;
    event.type = EventType::scrollWheel;
    event.location = at;
    event.scrollDeltaY = deltaY;
    desktop.events().userEvent(event);
}

void typeKey(SimDesktop& desktop, std::int64_t keyCode, const std::string& characters, std::uint64_t flags) {
    for (auto type : {EventType::keyDown, EventType::keyUp}) {
        InputEvent event;
        event.type = type;
        event.keyCode = keyCode;
        event.characters = characters;
        event.flags = flags;
        desktop.events().userEvent(event);
    }
}

void typeText(SimDesktop& desktop, std::string_view text, const std::function<void()>& afterEachKey) {
    for (const char character : text) {
        const auto stroke = KeyboardLayout::usStroke(character);
        // A character without a US stroke still goes out, as key code 0 without shift, with its
        // text in the event.
        typeKey(desktop, stroke ? stroke->keyCode : 0, std::string(1, character),
                stroke && stroke->shift ? EventFlags::shift : 0);
        // Runs after the key is up again, so the caller can let the program react between
        // characters.
        if (afterEachKey) afterEachKey();
    }
}

void pressHotKey(SimDesktop& desktop, std::uint32_t keyCode, std::uint32_t modifiers) {
    // Goes straight to the hot keys; no key event passes through the event system.
    desktop.hotKeys().press(keyCode, modifiers);
    desktop.hotKeys().release(keyCode, modifiers);
}

std::optional<Rect> menuEntryFrame(const SimDesktop& desktop, const std::vector<std::string>& titles) {
    const auto shown = desktop.shownMenu();
    if (!shown || titles.empty()) return std::nullopt;
    const auto cards = SimMenuCard::cards(desktop, *shown);
    // The last title's card: {"Animation", "Fade"} gives level 1, the first submenu's card, while
    // a single title gives level 0, the menu itself.
    const std::size_t level = titles.size() - 1;
    const Menu* menu = SimMenuCard::menuOnCard(*shown, level);
    if (!menu || level >= cards.size()) return std::nullopt;
    // The path's earlier entries are the ones whose submenus stand open.
    for (std::size_t step = 0; step < level; ++step) {
        // For {"Animation", "Fade"}, step 0 asks that the submenu open from the first card be
        // "Animation"; otherwise a "Fade" in some other submenu would match.
        const Menu* on = SimMenuCard::menuOnCard(*shown, step);
        if (!on || on->items[shown->opened[step]].title != titles[step]) return std::nullopt;
    }
    // An item and its row share one index, so separators are passed over here but still counted.
    // Of two entries with the same title, the first is taken.
    for (std::size_t index = 0; index < menu->items.size(); ++index)
        if (!menu->items[index].isSeparator && menu->items[index].title == titles.back())
            return cards[level].rows[index].frame;
    return std::nullopt;
}

bool chooseFromMenu(SimDesktop& desktop, const std::vector<std::string>& titles) {
    // Each round looks up one title more, since the next card opens only once the pointer is on
    // its parent. For {"Animation", "Fade"}, round 1 moves onto "Animation" and round 2 moves onto
    // "Fade" and clicks it.
    for (std::size_t depth = 1; depth <= titles.size(); ++depth) {
        const std::vector<std::string> path(titles.begin(), titles.begin() + static_cast<std::ptrdiff_t>(depth));
        const auto entry = menuEntryFrame(desktop, path);
        if (!entry) return false;
        const Point at{entry->midX(), entry->midY()};
        pointerAt(desktop, at);
        if (depth == titles.size()) {
            pointerAt(desktop, at, EventType::leftMouseDown);
            pointerAt(desktop, at, EventType::leftMouseUp);
        }
    }
    return true;
}

namespace {

// A missing role or label becomes empty text and a missing identifier stays unset, but an element
// without a frame gives no control, as there would be nowhere to point.
std::optional<Control> read(Accessibility& accessibility, AXElement element) {
    using AccessibilityReading::textOf;
    Control control;
    control.role = textOf(accessibility, element, "AXRole").value_or("");
    control.label = textOf(accessibility, element, "AXTitle").value_or("");
    control.identifier = textOf(accessibility, element, "AXIdentifier");
    auto frame = accessibility.copyAttribute(element, "AXFrame");
    const auto* rect = frame ? std::get_if<Rect>(&*frame) : nullptr;
    if (!rect) return std::nullopt;
    control.frame = *rect;
    // Without a boolean answer the control keeps its default and counts as enabled.
    if (auto enabled = accessibility.copyAttribute(element, "AXEnabled"))
        if (const auto* flag = std::get_if<bool>(&*enabled)) control.enabled = *flag;
    return control;
}

// The program's windows, or with `inside` their elements.
std::vector<Control> ownElements(SimDesktop& desktop, bool inside) {
    using AccessibilityReading::childrenOf;
    using AccessibilityReading::textOf;
    auto& accessibility = desktop.accessibility();
    // The old value is put back after the loop, so a return added in between must restore it as
    // well.
    const bool program = std::exchange(accessibility.trusted, true);
    std::vector<Control> found;
    for (AXElement window : childrenOf(accessibility, accessibility.applicationElement(desktop.ownPID()))) {
        if (textOf(accessibility, window, "AXRole") != "AXWindow") continue;
        if (!inside) {
            if (auto control = read(accessibility, window)) found.push_back(std::move(*control));
            continue;
        }
        // Takes just what the window lists as its children, without descending further.
        for (AXElement element : childrenOf(accessibility, window))
            if (auto control = read(accessibility, element)) found.push_back(std::move(*control));
    }
    accessibility.trusted = program;
    return found;
}

} // namespace

std::vector<Control> ownControls(SimDesktop& desktop) { return ownElements(desktop, true); }

std::vector<Control> ownWindows(SimDesktop& desktop) { return ownElements(desktop, false); }

// Reads all the controls afresh on each call and returns a copy of the match, which does not
// follow later changes. With `prefix`, an empty label matches the first control of the role.
std::optional<Control> ownControl(SimDesktop& desktop, std::string_view role, std::string_view label, bool prefix) {
    for (auto& control : ownControls(desktop))
        if (control.role == role && (prefix ? control.label.starts_with(label) : control.label == label)) return control;
    return std::nullopt;
}

} // namespace trelis::SimUser
