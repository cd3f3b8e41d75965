#pragma once

// What a person does on the simulated desktop, for the demo and the gallery: the pointer moves and
// clicks, keys are typed, global hot keys pressed, and the program's own windows are read through
// Accessibility the way the eye finds a control (by role and label). No step moves time: the
// scenario that calls them lets the program answer.

#include "platform/EventSystem.h"
#include "sim/SimDesktop.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis::SimUser {

// The program's chevron on the bar (global points).
std::optional<Rect> chevronFrame(const SimDesktop& desktop);

// The pointer moves to, or a button goes down or up at, a point (global).
void pointerAt(SimDesktop& desktop, Point at, EventType type = EventType::mouseMoved, std::uint64_t flags = 0);
// A click of the left (or, with `right`, the right) button at a point.
void click(SimDesktop& desktop, Point at, std::uint64_t flags = 0, bool right = false);
// The scroll wheel turned over a point (negative `deltaY`: the content moves up, towards its end).
void scrollAt(SimDesktop& desktop, Point at, double deltaY);
// One key down and up, typing its characters.
void typeKey(SimDesktop& desktop, std::int64_t keyCode, const std::string& characters, std::uint64_t flags = 0);
// Text typed key by key on the US layout (letters, digits, space and common punctuation).
void typeText(SimDesktop& desktop, std::string_view text, const std::function<void()>& afterEachKey = {});
// A combination the global hot keys hold, pressed and let go.
void pressHotKey(SimDesktop& desktop, std::uint32_t keyCode, std::uint32_t modifiers);

// Where the entry of this path of titles ({"Animation", "Fade"}) stands on the open menu's cards
// (its submenus' cards must be open); none when it is not there.
std::optional<Rect> menuEntryFrame(const SimDesktop& desktop, const std::vector<std::string>& titles);
// The user chooses an entry of the open menu by its path of titles: the pointer goes onto each
// entry in turn, opening its submenu, and clicks the last one. False when an entry is not on its
// card (the menu then stays open as it was).
bool chooseFromMenu(SimDesktop& desktop, const std::vector<std::string>& titles);

struct Control {
    std::string role;
    std::string label;
    std::optional<std::string> identifier;
    Rect frame;
    bool enabled = true;
    Point middle() const { return {frame.midX(), frame.midY()}; }
};

// Every element of the program's own windows, in reading order. The desktop's one trust switch
// stands for the program's grant, so the look lifts it for the read alone: no time passes
// meanwhile, so the program never sees it.
std::vector<Control> ownControls(SimDesktop& desktop);
// The program's windows on screen (role "AXWindow", their titles as labels).
std::vector<Control> ownWindows(SimDesktop& desktop);
// The first element of this role whose label is the text (or, with `prefix`, starts with it).
std::optional<Control> ownControl(SimDesktop& desktop, std::string_view role, std::string_view label, bool prefix = false);

} // namespace trelis::SimUser
