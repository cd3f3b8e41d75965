#pragma once

// The program's own side of Accessibility: the elements of its windows, as it publishes them for
// every reader. Whoever reads through `Accessibility` (the program itself, other processes, tests)
// then finds them under the program's application element, one "AXWindow" per published window
// holding its elements, and can press them with an action.
//
// An element keeps its identity (`id`) across publications of the same window, so a reader's
// handle stays good while the view it names stays.

#include "base/Geometry.h"
#include "platform/Accessibility.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

struct AccessibleElement {
    std::uint64_t id = 0;  // unique within the window, stable across publications
    std::string role;      // "AXButton", "AXCheckBox", "AXStaticText", "AXImage"
    std::optional<std::string> subrole;  // "AXSwitch"
    std::string label;     // read as "AXTitle" and "AXDescription"
    std::optional<AXValue> value;
    std::optional<std::string> identifier;
    Rect frame;            // window points, top left, y down
    bool enabled = true;
    std::vector<std::string> actions;  // "AXPress", "AXIncrement", "AXDecrement", "AXShowMenu"
    // Further attributes by name: "AXMinValue", "AXMaxValue", "AXSelected", "AXFocused",
    // "AXPlaceholderValue", "AXSelectedTextRange", "AXURL", "AXUpdatesFrequently".
    std::map<std::string, AXValue> attributes;
    bool operator==(const AccessibleElement&) const = default;
};

struct AccessibleWindow {
    std::string title;
    std::vector<AccessibleElement> elements;  // in reading order
    bool operator==(const AccessibleWindow&) const = default;
};

// Runs on the main run loop with the element's id and the action's name.
using AccessibleActionHandler = std::function<void(std::uint64_t element, const std::string& action)>;

class AccessibilityServer {
public:
    virtual ~AccessibilityServer() = default;
    // Replaces what the window showed readers before.
    virtual void publish(WindowNumber window, AccessibleWindow contents, AccessibleActionHandler handler) = 0;
    virtual void withdraw(WindowNumber window) = 0;
};

} // namespace trelis
