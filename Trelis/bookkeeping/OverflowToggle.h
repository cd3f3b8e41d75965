#pragma once

// The system's own overflow toggle («) in the menu-bar agent's extras bar: found through
// Accessibility, read (collapsed: the items that did not fit are hidden; expanded: they show),
// clicked open for a pass and shut after it. Whether the application left it expanded is kept
// across passes and launches under "trelis.overflowLeftExpanded". An expansion the user made is
// never undone. Lines go out as "overflow«: ".

#include "TrelisEngine/EngineLog.h"
#include "base/Geometry.h"
#include "platform/Accessibility.h"
#include "platform/DesktopServices.h"
#include "platform/Task.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {
struct DefaultsValue;
class UserDefaults;
} // namespace trelis

namespace trelis::OverflowToggle {

struct Toggle {
    AXElement element;
    Rect frame;             // zero when its position or size cannot be read
    bool expanded = false;  // its label says it hides the items (they show)
    bool operator==(const Toggle&) const = default;
};

// The labels of a collapsed toggle (show) and of an expanded one (hide), in every language.
struct Labels {
    std::set<std::string> show{"Show Hidden Menu Bar Items"};
    std::set<std::string> hide{"Hide Menu Bar Items"};
};
// The English labels plus, for every language of the agent's localisation table (language →
// keys → texts), its two toggle labels. A table that is not such a dictionary adds nothing.
Labels labelsFrom(const std::optional<DefaultsValue>& table);
// Where the agent keeps that table.
inline constexpr std::string_view agentBundlePath = "/System/Library/CoreServices/MenuBarAgent.app";
inline constexpr std::string_view labelsTable = "MenuBarCore.loctable";

// What the operations reach; the services outlive every call.
struct Context {
    DesktopServices services;
    std::shared_ptr<UserDefaults> defaults;
    LogSink log;
    Labels labels;
    // Lets clicks through the conceal ghosts' catchers (true) or has them take the mouse again;
    // unset, there are none.
    std::function<void(bool)> ghostsPassClicks = {};
};

inline constexpr double messagingTimeout = 0.25;

// Trimmed of white space and newlines: in the hide set, expanded (true); in the show set,
// collapsed (false); else not a toggle.
std::optional<bool> state(const Labels& labels, std::string label);
std::optional<bool> state(const Context& context, AXElement element);
std::optional<Rect> frame(const Context& context, AXElement element);
std::vector<Toggle> toggles(const Context& context, AXElement application, bool all);
std::optional<Toggle> scanForToggle(const Context& context, AXElement application);
std::optional<Toggle> find(const Context& context);
std::vector<Toggle> allToggles(const Context& context);
std::vector<Rect> frames(const Context& context, const Rect& within);

Task<bool> click(Context context, AXElement element, bool expand, Rect fallback);
Task<void> collapseIfLeftExpanded(Context context);
Task<std::optional<Toggle>> expandForPass(Context context);
Task<void> collapseAfterPass(Context context, Toggle toggle);

} // namespace trelis::OverflowToggle
