/*
 * Answers accessibility queries out of a simulated desktop. An element is only a token for an
 * interned text key such as "el/1/12"; `resolve` turns the token into a `Node` built from the
 * desktop's present state, and `attributeOf` reads the node, interning the keys of linked elements
 * so that a reader can walk on. Nodes of the agent's bar are cached until the desktop's version or
 * bar generation changes. Notifications take another path: `postNotification` queues them on the
 * matching observers, whose run loop sources deliver them. `lock` guards the tables and is
 * released before the desktop is asked.
 */
#include "sim/SimAccessibility.h"

#include "platform/Accessibility.h"
#include "platform/AccessibilityServer.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "sim/SimDesktop.h"
#include "sim/SimPills.h"
#include "sim/SimWindowServer.h"

#include "platform/RunLoop.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace trelis {

// What one element answers at one instant; an empty optional is answered as `noValue`. Links to
// other elements are mostly kept as keys, so a node can be built without giving out tokens for
// everything it points to.
struct SimAccessibility::Node {
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    std::optional<std::string> title;
    std::optional<std::string> identifier;
    std::optional<std::string> description;
    std::optional<Rect> frame;
    std::int32_t pid = 0;
    std::vector<std::string> children;
    // When set, AXChildren fails with this error even if `children` has entries.
    std::optional<AXError> childrenError;
    // The key that AXExtrasMenuBar answers with. It may be empty while the extras bar still stands
    // among `children`.
    std::optional<std::string> extrasBar;
    std::optional<std::string> menuBar;
    std::optional<AXValue> value;
    std::optional<bool> enabled;
    std::vector<std::string> actions;
    // Also carries AXWindows, AXFocusedWindow and AXFullScreen. It is searched last, so an entry
    // named like a built-in attribute, such as AXTitle, is not reached.
    std::map<std::string, AXValue> attributes;  // the program's own elements' further attributes
    AccessibleActionHandler handler;  // the program's own elements
    std::uint64_t ownElement = 0;
    // Set for "el", "btn", "grp" and "mbi" elements alike, so a press on any of them reaches the
    // same item.
    std::optional<SimItemKey> item;  // an element of a bar item
    bool focusTile = false;          // Control Center's Focus tile
    bool pill = false;               // drawn anew at every instant: never cached
    // The elements `children` names, made once for a cached element.
    std::optional<std::vector<AXElement>> childElements;
};

namespace {

// A key's parts between slashes ("el/1/12" → el, 1, 12); more than three parts is no key here.
struct KeyParts {
    // Views into the text given to `split`, which must outlive them. Parts that are absent stay
    // empty.
    std::array<std::string_view, 3> part{};
    std::size_t size = 0;
};

// Empty parts are kept: "a//b" gives a, an empty part and b, and an empty key gives one empty
// part. "a/b/c/d" fills all three places and is refused on the next pass.
std::optional<KeyParts> split(std::string_view key) {
    KeyParts parts;
    while (true) {
        if (parts.size == parts.part.size()) return std::nullopt;
        const auto slash = key.find('/');
        parts.part[parts.size++] = key.substr(0, slash);
        if (slash == std::string_view::npos) return parts;
        key.remove_prefix(slash + 1);
    }
}

// The whole text must be a number: "12x" and the empty text give none. A minus sign is accepted,
// so callers that use the result as an index check for values below zero.
std::optional<long long> number(std::string_view text) {
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The tail shared by the keys of one item on one display: display 1 and item 12 give "1/12".
std::string itemPart(std::uint32_t display, SimItemKey key) {
    return std::to_string(display) + "/" + std::to_string(key);
}

// Pills are told from other agent items by the prefix of their identifier alone; an agent item
// without an identifier is not a pill.
bool isPill(const SimItemSpec& spec) {
    return spec.shape == SimItemSpec::Shape::agentItem && spec.identifier &&
           (spec.identifier->starts_with("live-activity-pill-") || spec.identifier->starts_with("av-module-pill-"));
}

const std::string controlCenterBundle = "com.apple.controlcenter";
const std::string focusModule = "FocusModes";

} // namespace

SimAccessibility::SimAccessibility(SimDesktop& desktop) : desktop(desktop) {}

namespace {

// The agent's bar elements: its windows, their items, and what each item holds.
bool isBarElement(std::string_view key) {
    // Decides which elements `resolve` may cache. The slash belongs to the prefix: without it
    // "extras/12", an application's extras bar, would count as an "extra" item.
    for (std::string_view kind : {"win/", "el/", "btn/", "grp/", "mbi/", "extra/"})
        if (key.starts_with(kind)) return true;
    return false;
}

} // namespace

// A key keeps its token once it has one. Tokens are places in `keys` plus one, which leaves 0 free
// to mean no element: the third key gets token 3 and is found at `keys[2]`. This rests on `keys`
// only being appended to. Whether the key names something that exists is not looked at here.
AXElement SimAccessibility::intern(const std::string& key) {
    std::lock_guard guard(lock);
    auto found = tokens.find(key);
    if (found != tokens.end()) return AXElement{found->second};
    keys.push_back({key, isBarElement(key)});
    const std::uint64_t token = keys.size();
    tokens.emplace(key, token);
    return AXElement{token};
}

// A token is given for any pid; a query on it finds out whether there is such a process.
AXElement SimAccessibility::applicationElement(std::int32_t pid) { return intern("app/" + std::to_string(pid)); }

AXElement SimAccessibility::systemWideElement() { return intern("sys"); }

// Null when the token was never given out or what its key names is gone. Bar elements are built
// with their children whatever `withChildren` says, because the cached node must also serve a
// later reader who asks for them; the others are built on each call, with links only when wanted.
std::shared_ptr<const SimAccessibility::Node> SimAccessibility::resolve(AXElement element, bool withChildren) {
    // The desktop is asked outside `lock`: it may call back into this facade.
    const Generation now{desktop.version(), desktop.barGeneration()};
    std::string key;
    bool barElement = false;
    {
        std::lock_guard guard(lock);
        if (element.token == 0 || element.token > keys.size()) return nullptr;
        // Reads answered from the cache count too; reads with an unknown token do not.
        ++reads;
        const Interned& interned = keys[element.token - 1];
        barElement = interned.barElement;
        if (barElement) {
            // The first bar query after a change empties the cache. `cachedTokens` lists the
            // filled slots, so the work follows what was cached and not the number of keys ever
            // interned.
            if (cachedGeneration != now) {
                for (const std::uint64_t token : cachedTokens) cachedNodes[token - 1].reset();
                cachedTokens.clear();
                cachedGeneration = now;
            } else if (element.token <= cachedNodes.size() && cachedNodes[element.token - 1]) {
                return cachedNodes[element.token - 1];
            }
        }
        // Copied because another thread may intern a key once the lock is released, which can move
        // the contents of `keys`.
        key = interned.key;
    }
    if (!barElement) {
        auto node = build(key, withChildren);
        return node ? std::make_shared<const Node>(std::move(*node)) : nullptr;
    }
    auto node = build(key, true);
    if (!node) return nullptr;
    // A pill leaves before its children are interned; `attributeOf` does that if AXChildren is
    // asked for.
    if (node->pill) return std::make_shared<const Node>(std::move(*node));
    std::vector<AXElement> links;
    links.reserve(node->children.size());
    // `intern` takes `lock` itself, so the links are made before it is taken again below.
    for (const auto& child : node->children) links.push_back(intern(child));
    node->childElements = std::move(links);
    auto made = std::make_shared<const Node>(std::move(*node));
    std::lock_guard guard(lock);
    // The lock was free during the build, so another thread may have moved the cache to another
    // generation. The node still answers this call but is not stored under a generation it does
    // not belong to.
    if (cachedGeneration == now) {
        // Grown to the number of keys and not just to this token, so neighbours already interned
        // need no further resize. The token was checked against `keys`, so its slot exists
        // afterwards.
        if (cachedNodes.size() < element.token) cachedNodes.resize(keys.size());
        // Two threads may build the same node at once; the test keeps its token from being listed
        // twice.
        if (!cachedNodes[element.token - 1]) cachedTokens.push_back(element.token);
        cachedNodes[element.token - 1] = made;
    }
    return made;
}

// Describes the element a key names from the desktop's present state, or gives none when the key
// is malformed or the thing has gone. Each kind has its own branch; the bar item kinds share one
// at the end. `withChildren` spares the costlier lists, but some short ones are filled regardless,
// so an unasked node may still have children.
std::optional<SimAccessibility::Node> SimAccessibility::build(const std::string& key, bool withChildren) {
    {
        std::lock_guard guard(lock);
        // Counts attempts, including those that yield nothing. A cache hit does not get here, so a
        // test can tell the two apart through `elementsMade`.
        ++made;
    }
    const auto split = trelis::split(key);
    if (!split) return std::nullopt;
    const auto& parts = split->part;
    const std::size_t partCount = split->size;
    const std::string_view kind = parts[0];
    Node node;
    if (kind == "sys") {
        node.role = "AXSystemWide";
        return node;
    }
    if (kind == "app" && partCount == 2) {
        auto pid = number(parts[1]);
        if (!pid) return std::nullopt;
        auto app = desktop.runningApplication(static_cast<std::int32_t>(*pid));
        // A process that is not a listed application still answers as long as it has a path; it
        // just has no title.
        if (!app && desktop.processPath(static_cast<std::int32_t>(*pid)) == std::nullopt) return std::nullopt;
        node.pid = static_cast<std::int32_t>(*pid);
        node.role = "AXApplication";
        if (app) node.title = app->localizedName;
        if (node.pid == desktop.agentPID()) {
            // A set tree error replaces the children and also leaves the extras bar out. With the
            // session away both are absent without an error. The windows in AXWindows are answered
            // in either case.
            if (auto error = desktop.agentTreeError()) {
                node.childrenError = *error;
            } else if (withChildren && !desktop.sessionAway()) {
                // One child per active display: the agent draws a separate bar window on each.
                for (const auto& display : desktop.activeDisplays())
                    node.children.push_back("win/" + std::to_string(display.displayID));
                node.extrasBar = "agentextras";
            }
            // Interned here and not on demand, because an attribute's value holds elements where
            // `children` holds keys.
            std::vector<AXElement> cards;
            for (const auto& [item, name] : desktop.pills.openCards())
                cards.push_back(intern("card/" + std::to_string(item)));
            node.attributes["AXWindows"] = AXValue(std::in_place_type<std::vector<AXElement>>, std::move(cards));
            return node;
        }
        // With the panel closed AXWindows is an empty list, not a missing attribute.
        if (app && app->bundleIdentifier == controlCenterBundle) {
            std::vector<AXElement> windows;
            if (auto panel = desktop.controlCenterPanel()) windows.push_back(intern("ccwin/" + std::to_string(*panel)));
            node.attributes["AXWindows"] = AXValue(std::in_place_type<std::vector<AXElement>>, std::move(windows));
        }
        // An application in full screen has that window focused.
        if (desktop.fullScreenDisplayOf(node.pid))
            node.attributes["AXFocusedWindow"] =
                AXValue(std::in_place_type<AXElement>, intern("fswin/" + std::string(parts[1])));
        // Returning here leaves `menuBar` empty as well, so AXMenuBar gives `noValue` while
        // AXChildren gives `cannotComplete`. Role, title and the window attributes set above still
        // answer.
        if (unreadableApplications.contains(node.pid)) {
            node.childrenError = AXErrorCode::cannotComplete;
            return node;
        }
        const std::string pidText(parts[1]);
        // Set before the early return because `linksTo` does not count AXMenuBar among the links:
        // a read of it alone arrives with `withChildren` false.
        node.menuBar = "menubar/" + pidText;
        if (!withChildren) return node;
        node.children.push_back("menubar/" + pidText);
        // An application in `withoutExtrasAttribute` keeps its extras bar among its children but
        // does not name it in AXExtrasMenuBar, so a reader has to search the children for it.
        if (!desktop.itemsOf(node.pid).empty() || listedApart.contains(node.pid)) {
            node.children.push_back("extras/" + pidText);
            if (!withoutExtrasAttribute.contains(node.pid)) node.extrasBar = "extras/" + pidText;
        }
        // Only windows that are both published and in the window server's stack are listed.
        if (node.pid == desktop.ownPID())
            for (const auto& [window, bounds] : ownWindowBounds())
                node.children.push_back("ownwin/" + std::to_string(window));
        return node;
    }
    if (kind == "fswin" && partCount == 2) {
        // A full-screen window, filling its display.
        auto pid = number(parts[1]);
        // The element lasts as long as the application fills a display; afterwards, or with an
        // unreadable pid, it is gone.
        const auto display = pid ? desktop.fullScreenDisplayOf(static_cast<std::int32_t>(*pid)) : std::nullopt;
        if (!display) return std::nullopt;
        node.pid = static_cast<std::int32_t>(*pid);
        node.role = "AXWindow";
        node.title = "Full Screen";
        node.attributes["AXFullScreen"] = AXValue(std::in_place_type<bool>, true);
        for (const auto& each : desktop.activeDisplays())
            if (each.displayID == *display) node.frame = each.bounds;
        return node;
    }
    if (kind == "ownwin" || kind == "ownel") {
        const auto window = number(parts[1]);
        // A missing second part is empty and fails as a number, so a bare "ownwin" stops here too.
        // "ownwin/7" needs two parts and "ownel/7/3" three.
        if (!window || partCount != (kind == "ownwin" ? 2u : 3u)) return std::nullopt;
        const auto bounds = ownWindowBounds();
        const auto shown = bounds.find(static_cast<WindowNumber>(*window));
        // A published window that is not in the window server's stack has no bounds and does not
        // exist for a reader.
        if (shown == bounds.end()) return std::nullopt;
        // Copied under the lock so that a `publish` from another thread cannot change the contents
        // while the node is filled. The window may have been withdrawn since its bounds were read,
        // hence the second lookup.
        Published copy;
        {
            std::lock_guard guard(lock);
            auto found = published.find(static_cast<WindowNumber>(*window));
            if (found == published.end()) return std::nullopt;
            copy = found->second;
        }
        node.pid = desktop.ownPID();
        const Point origin = shown->second.origin;
        if (kind == "ownwin") {
            node.role = "AXWindow";
            node.title = copy.contents.title;
            node.frame = shown->second;
            if (withChildren)
                for (const auto& element : copy.contents.elements)
                    node.children.push_back("ownel/" + std::string(parts[1]) + "/" + std::to_string(element.id));
            return node;
        }
        const auto id = number(parts[2]);
        for (auto& element : copy.contents.elements) {
            if (!id || element.id != static_cast<std::uint64_t>(*id)) continue;
            node.role = element.role;
            node.subrole = element.subrole;
            // The label answers both as title and as description.
            node.title = element.label;
            node.description = element.label;
            node.identifier = element.identifier;
            node.value = element.value;
            node.enabled = element.enabled;
            node.actions = element.actions;
            node.attributes = element.attributes;
            // Published frames are relative to the window. In a window at (100, 50), an element at
            // (10, 20) is reported at (110, 70), with its size unchanged.
            node.frame = Rect::make(origin.x + element.frame.minX(), origin.y + element.frame.minY(),
                                    element.frame.width(), element.frame.height());
            // The node keeps its own copy of the handler, so an action already resolved can be
            // posted even if the window is withdrawn meanwhile.
            node.handler = copy.handler;
            node.ownElement = element.id;
            return node;
        }
        return std::nullopt;
    }
    if (kind == "agentextras") {
        // The agent's own extras bar holds the system's overflow toggle of each full bar, then the
        // agent's own items of each bar (Control Center's modules, the pills), left to right.
        node.pid = desktop.agentPID();
        node.role = "AXMenuBar";
        for (const auto& display : desktop.activeDisplays())
            if (desktop.overflowToggle(display.displayID))
                node.children.push_back("toggle/" + std::to_string(display.displayID));
        if (!withChildren) return node;
        for (const auto& display : desktop.activeDisplays()) {
            const auto placed = desktop.bar(display.displayID);
            for (auto at = placed.begin(); at != placed.end(); ++at) {
                auto spec = desktop.item(at->key);
                if (!spec || spec->shape != SimItemSpec::Shape::agentItem) continue;
                // A pill is its own element; any other agent item answers through its menu-bar item.
                node.children.push_back((isPill(*spec) ? "el/" : "mbi/") + itemPart(display.displayID, at->key));
            }
        }
        return node;
    }
    if (kind == "toggle" && partCount == 2) {
        // An unreadable display number is looked up as display 0. A display without a toggle has
        // no such element.
        auto toggle = desktop.overflowToggle(static_cast<std::uint32_t>(number(parts[1]).value_or(0)));
        if (!toggle) return std::nullopt;
        node.pid = desktop.agentPID();
        node.role = "AXButton";
        const auto labels = desktop.overflowLabels();
        // The label names what a press would do: an expanded bar offers to hide, a collapsed one
        // to show.
        node.description = toggle->expanded ? labels.hide : labels.show;
        node.frame = toggle->frame;
        return node;
    }
    if (kind == "ccwin" || kind == "ccmod" || kind == "cctile") {
        // Control Center's panel while it is open, with its modules.
        const auto window = number(parts[1]);
        const auto panel = desktop.controlCenterPanel();
        // The keys carry the panel's window number, so elements kept from an earlier opening stop
        // resolving once the panel is closed or has another number.
        if (!window || !panel || static_cast<std::uint32_t>(*window) != *panel) return std::nullopt;
        // The pid stays 0 when Control Center is not among the running applications.
        for (const auto& app : desktop.runningApplications())
            if (app.bundleIdentifier == controlCenterBundle) node.pid = app.processIdentifier;
        const std::string windowText(parts[1]);
        if (kind == "ccwin") {
            if (partCount != 2) return std::nullopt;
            node.role = "AXWindow";
            node.title = "Control Center";
            for (std::size_t index = 0; index < desktop.controlCenterModules.size(); ++index)
                node.children.push_back("ccmod/" + windowText + "/" + std::to_string(index));
            return node;
        }
        const auto index = partCount == 3 ? number(parts[2]) : std::nullopt;
        // Modules are known by their place in the list. If the list gets shorter, elements past
        // its end become invalid.
        if (!index || *index < 0 || static_cast<std::size_t>(*index) >= desktop.controlCenterModules.size())
            return std::nullopt;
        const auto& module = desktop.controlCenterModules[static_cast<std::size_t>(*index)];
        if (kind == "ccmod") {
            node.role = "AXGroup";
            node.identifier = "module-" + module;
            // Only the Focus module has a tile below its group; the other groups have no children.
            if (module == focusModule) node.children.push_back("cctile/" + windowText + "/" + std::string(parts[2]));
            return node;
        }
        if (module != focusModule) return std::nullopt;
        node.role = "AXCheckBox";
        node.title = "Focus";
        // `performAction` checks this tile's actions against the list below: AXPress, and the
        // details action if the desktop has one set.
        node.focusTile = true;
        node.actions.push_back("AXPress");
        if (desktop.focusDetailsAction) node.actions.push_back(*desktop.focusDetailsAction);
        return node;
    }
    if (kind == "menubar" && partCount == 2) {
        // The menu bar answers for any pid without asking whether the process runs; an unreadable
        // one becomes 0.
        node.pid = static_cast<std::int32_t>(number(parts[1]).value_or(0));
        node.role = "AXMenuBar";
        node.frame = Rect::make(0, 0, 400, 24);
        // The children are still listed below, but the error takes precedence when AXChildren is
        // read.
        if (unreadableApplications.contains(node.pid)) node.childrenError = AXErrorCode::cannotComplete;
        const auto menus = desktop.menuBarItems(node.pid);
        if (withChildren)
            for (std::size_t index = 0; index < menus.size(); ++index)
                node.children.push_back("menu/" + std::string(parts[1]) + "/" + std::to_string(index));
        return node;
    }
    if (kind == "menu" && partCount == 3) {
        node.pid = static_cast<std::int32_t>(number(parts[1]).value_or(0));
        const auto menus = desktop.menuBarItems(node.pid);
        const auto index = number(parts[2]);
        if (!index || *index < 0 || static_cast<std::size_t>(*index) >= menus.size()) return std::nullopt;
        node.role = "AXMenuBarItem";
        // A menu offers its role and its frame only; asking for its title gives `noValue`.
        node.frame = menus[static_cast<std::size_t>(*index)];
        return node;
    }
    if (kind == "extras" && partCount == 2) {
        node.pid = static_cast<std::int32_t>(number(parts[1]).value_or(0));
        node.role = "AXMenuBar";
        int count = 0;
        // Counted even without children, because the frame below depends on the number of items.
        for (SimItemKey itemKey : desktop.itemsOf(node.pid)) {
            if (withChildren) node.children.push_back("extra/" + std::string(parts[1]) + "/" + std::to_string(itemKey));
            ++count;
        }
        if (auto apart = listedApart.find(node.pid); apart != listedApart.end() && withChildren)
            for (int index = 0; index < apart->second; ++index)
                node.children.push_back("apart/" + std::string(parts[1]) + "/" + std::to_string(index));
        // Each item counts for 22 points: three items give a bar from x 600 to 666. Items listed
        // apart do not widen it, so a bar with nothing else has a width of 0.
        node.frame = Rect::make(600, 0, 22.0 * count, 24);
        return node;
    }
    // These have neither title nor frame: a reader can count them but not tell where they stand.
    if (kind == "apart" && partCount == 3) {
        node.pid = static_cast<std::int32_t>(number(parts[1]).value_or(0));
        node.role = "AXMenuBarItem";
        node.subrole = "AXMenuExtra";
        return node;
    }
    if (kind == "extra" && partCount == 3) {
        auto itemKey = number(parts[2]);
        // Only the item part of the key is looked up. The pid comes from the item itself, not from
        // the middle part.
        auto spec = itemKey ? desktop.item(static_cast<SimItemKey>(*itemKey)) : std::nullopt;
        if (!spec) return std::nullopt;
        node.pid = spec->pid;
        node.role = "AXMenuBarItem";
        node.subrole = "AXMenuExtra";
        node.title = std::move(spec->extrasTitle);
        // Without a frame on the main display the element stays valid, and AXFrame gives
        // `noValue`.
        node.frame = desktop.frameOnMain(static_cast<SimItemKey>(*itemKey));
        return node;
    }
    if ((kind == "card" || kind == "cardla") && partCount == 2) {
        const auto item = number(parts[1]);
        const auto cards = desktop.pills.openCards();
        // An unreadable number searches for item 0, so the test below has to check `item` as well
        // as the search result.
        auto card = std::ranges::find(cards, static_cast<int>(item.value_or(0)), &std::pair<int, std::string>::first);
        if (!item || card == cards.end()) return std::nullopt;
        node.pid = desktop.agentPID();
        const Rect pill = desktop.frameOnMain(static_cast<SimItemKey>(*item)).value_or(Rect{});
        // The card hangs under its pill, left edges aligned: a pill at x 500 gives a card from 500
        // to 820 across and 32 to 172 down. The window and the group inside it share this frame.
        node.frame = Rect::make(pill.minX(), 32, 320, 140);
        if (kind == "card") {
            node.role = "AXWindow";
            if (withChildren) node.children.push_back("cardla/" + std::string(parts[1]));
        } else {
            node.role = "AXGroup";
            node.subrole = "AXLiveActivity";
            node.description = card->second;
        }
        return node;
    }
    if (kind == "win" && partCount == 2) {
        auto display = number(parts[1]);
        if (!display) return std::nullopt;
        auto bounds = desktop.bounds(static_cast<std::uint32_t>(*display));
        // While the session is away the bar windows are gone, even those a reader already holds a
        // token for.
        if (!bounds || desktop.sessionAway()) return std::nullopt;
        node.pid = desktop.agentPID();
        node.role = "AXWindow";
        node.frame = Rect::make(bounds->minX(), bounds->minY(), bounds->width(), 24);
        if (withChildren)
            for (const auto& placed : desktop.bar(static_cast<std::uint32_t>(*display)))
                node.children.push_back("el/" + itemPart(static_cast<std::uint32_t>(*display), placed.key));
        return node;
    }
    if (kind == "pn" && partCount == 3) {
        // A key has three parts at most, so item and node index share the last one: "pn/1/12:4" is
        // node 4 of item 12 on display 1.
        const auto colon = parts[2].find(':');
        auto display = number(parts[1]);
        auto itemKey = colon == std::string_view::npos ? std::nullopt : number(parts[2].substr(0, colon));
        auto index = colon == std::string_view::npos ? std::nullopt : number(parts[2].substr(colon + 1));
        if (!display || !itemKey || !index) return std::nullopt;
        auto pill = desktop.frameOn(static_cast<std::uint32_t>(*display), static_cast<SimItemKey>(*itemKey));
        if (!pill) return std::nullopt;
        std::vector<std::size_t> top;
        // The nodes are worked out again for the present time, so an index past the end of the new
        // list means the element is gone. `top` is filled because the call needs it; only the pill
        // element uses it.
        const auto nodes = desktop.pills.nodes(static_cast<int>(*itemKey), desktop.now(), pill->size, top);
        if (*index < 0 || static_cast<std::size_t>(*index) >= nodes.size()) return std::nullopt;
        const auto& found = nodes[static_cast<std::size_t>(*index)];
        node.pid = desktop.agentPID();
        node.role = found.role;
        node.identifier = found.identifier;
        if (found.value) node.value = AXValue(std::in_place_type<std::string>, *found.value);
        // Node frames are relative to the pill: with the pill at x 300, a node at x 8 is reported
        // at 308.
        node.frame = Rect::make(pill->minX() + found.frame.minX(), pill->minY() + found.frame.minY(),
                                found.frame.width(), found.frame.height());
        if (withChildren)
            for (auto child : found.children)
                node.children.push_back("pn/" + std::string(parts[1]) + "/" + std::to_string(*itemKey) + ":" +
                                        std::to_string(child));
        return node;
    }
    // Any three-part key not taken above ends up here. The item must still exist and have a frame
    // on this display, whichever element of it is asked for; an unknown kind falls through to the
    // end.
    if (partCount == 3) {
        auto display = number(parts[1]);
        auto itemKey = number(parts[2]);
        if (!display || !itemKey) return std::nullopt;
        auto spec = desktop.item(static_cast<SimItemKey>(*itemKey));
        if (!spec) return std::nullopt;
        auto frame = desktop.frameOn(static_cast<std::uint32_t>(*display), static_cast<SimItemKey>(*itemKey));
        if (!frame) return std::nullopt;  // the item left this bar: the element is gone
        const std::string tail =
            withChildren ? itemPart(static_cast<std::uint32_t>(*display), static_cast<SimItemKey>(*itemKey)) : std::string();
        node.item = static_cast<SimItemKey>(*itemKey);
        if (kind == "el") {
            node.pid = desktop.agentPID();
            node.role = "AXMenuBarItem";
            // An item may be set to hide its frame: the element is there, but AXFrame gives
            // `noValue`.
            if (spec->hasFrame) node.frame = frame;
            if (withChildren) {
                // The three shapes lead a reader down different paths: to a button, to a group
                // holding a menu-bar item, or straight to the application element of the item's
                // owner.
                switch (spec->shape) {
                case SimItemSpec::Shape::button: node.children.push_back("btn/" + tail); break;
                case SimItemSpec::Shape::agentItem: node.children.push_back("grp/" + tail); break;
                case SimItemSpec::Shape::standIn: node.children.push_back("app/" + std::to_string(spec->pid)); break;
                }
            }
            if (isPill(*spec)) {
                // The pill element itself: its identifier and name, and what the agent draws in it.
                node.pill = true;
                // A pill carries its identifier on this outer element, where a reader of other
                // agent items finds it only on the inner "mbi" element.
                node.identifier = spec->identifier;
                node.description = spec->description;
                if (withChildren) {
                    std::vector<std::size_t> top;
                    (void)desktop.pills.nodes(static_cast<int>(*itemKey), desktop.now(), frame->size, top);
                    // Only the outermost nodes are linked here, after the group; deeper ones are
                    // reached through the children of each "pn" element.
                    for (auto index : top)
                        node.children.push_back("pn/" + std::string(parts[1]) + "/" + std::string(parts[2]) + ":" +
                                                std::to_string(index));
                }
            }
            return node;
        }
        if (kind == "btn") {
            // The button belongs to the item's own process, while the elements around it belong to
            // the agent. This is how a reader learns whose item it is.
            node.pid = spec->pid;
            node.role = "AXButton";
            node.title = std::move(spec->title);
            node.identifier = std::move(spec->identifier);
            node.description = std::move(spec->description);
            node.frame = frame;
            return node;
        }
        if (kind == "grp") {
            node.pid = desktop.agentPID();
            node.role = "AXGroup";
            if (withChildren) node.children.push_back("mbi/" + tail);
            return node;
        }
        if (kind == "mbi") {
            node.pid = desktop.agentPID();
            node.role = "AXMenuBarItem";
            node.identifier = std::move(spec->identifier);
            node.frame = frame;
            return node;
        }
    }
    return std::nullopt;
}

// Answers whether or not access is granted, and does not call `onRead`, unlike the attribute
// reads.
std::expected<std::int32_t, AXError> SimAccessibility::pid(AXElement element) {
    auto node = resolve(element, false);
    if (!node) return std::unexpected(AXErrorCode::invalidUIElement);
    return node->pid;
}

namespace {

// Only the links to other elements cost more than the element itself: made when asked for.
bool linksTo(std::string_view attribute) { return attribute == "AXChildren" || attribute == "AXExtrasMenuBar"; }

} // namespace

std::expected<AXValue, AXError> SimAccessibility::copyAttribute(AXElement element, std::string_view attribute) {
    if (!trusted) return std::unexpected(AXErrorCode::apiDisabled);
    auto node = resolve(element, linksTo(attribute));
    if (!node) return std::unexpected(AXErrorCode::invalidUIElement);
    // Called with the node already resolved and `lock` free, so the hook may query or change the
    // desktop; this read still answers from the state before it.
    if (onRead) onRead(node->pid);
    return attributeOf(*node, attribute);
}

// Resolves the element once for the whole batch, so the values come from one node and `onRead` is
// called once, not once per attribute.
void SimAccessibility::copyAttributes(AXElement element, std::span<const std::string_view> attributes,
                                      std::span<std::expected<AXValue, AXError>> values) {
    // The shorter of the two spans decides; slots beyond it are left untouched.
    const std::size_t count = std::min(attributes.size(), values.size());
    auto failAll = [&](AXError error) {
        for (std::size_t index = 0; index < count; ++index) values[index] = std::unexpected(error);
    };
    if (!trusted) return failAll(AXErrorCode::apiDisabled);
    auto node = resolve(element, std::ranges::any_of(attributes, linksTo));
    if (!node) return failAll(AXErrorCode::invalidUIElement);
    if (onRead) onRead(node->pid);
    for (std::size_t index = 0; index < count; ++index) values[index] = attributeOf(*node, attributes[index]);
}

// `noValue` means that the attribute is known but this element has nothing for it;
// `attributeUnsupported` means that neither the built-in names nor the node's own attributes have
// it.
std::expected<AXValue, AXError> SimAccessibility::attributeOf(const Node& node, std::string_view attribute) {
    auto text = [](const std::optional<std::string>& value) -> std::expected<AXValue, AXError> {
        if (!value) return std::unexpected(AXErrorCode::noValue);
        return AXValue(std::in_place_type<std::string>, *value);
    };
    if (attribute == "AXRole") return text(node.role);
    if (attribute == "AXSubrole") return text(node.subrole);
    if (attribute == "AXTitle") return text(node.title);
    if (attribute == "AXIdentifier") return text(node.identifier);
    if (attribute == "AXDescription") return text(node.description);
    if (attribute == "AXValue") {
        if (!node.value) return std::unexpected(AXErrorCode::noValue);
        return *node.value;
    }
    if (attribute == "AXEnabled") {
        if (!node.enabled) return std::unexpected(AXErrorCode::noValue);
        return AXValue(std::in_place_type<bool>, *node.enabled);
    }
    if (attribute == "AXFrame") {
        if (!node.frame) return std::unexpected(AXErrorCode::noValue);
        return AXValue(std::in_place_type<Rect>, *node.frame);
    }
    if (attribute == "AXSize") {
        if (!node.frame) return std::unexpected(AXErrorCode::noValue);
        return AXValue(std::in_place_type<Size>, node.frame->size);
    }
    if (attribute == "AXPosition") {
        if (!node.frame) return std::unexpected(AXErrorCode::noValue);
        return AXValue(std::in_place_type<Point>, node.frame->origin);
    }
    if (attribute == "AXChildren") {
        if (node.childrenError) return std::unexpected(*node.childrenError);
        // Cached nodes carry their child elements ready made; for the others the keys are interned
        // now, so tokens are spent only on children somebody asked for.
        if (node.childElements) return AXValue(std::in_place_type<std::vector<AXElement>>, *node.childElements);
        std::vector<AXElement> children;
        children.reserve(node.children.size());
        for (const auto& child : node.children) children.push_back(intern(child));
        return AXValue(std::in_place_type<std::vector<AXElement>>, std::move(children));
    }
    if (attribute == "AXMenuBar") {
        if (!node.menuBar) return std::unexpected(AXErrorCode::noValue);
        return AXValue(std::in_place_type<AXElement>, intern(*node.menuBar));
    }
    if (attribute == "AXExtrasMenuBar") {
        if (!node.extrasBar) return std::unexpected(AXErrorCode::noValue);
        return AXValue(std::in_place_type<AXElement>, intern(*node.extrasBar));
    }
    if (auto further = node.attributes.find(std::string(attribute)); further != node.attributes.end())
        return further->second;
    return std::unexpected(AXErrorCode::attributeUnsupported);
}

// The one attribute that can be set is AXFrontmost on an application element; others are refused
// before their value is looked at.
AXError SimAccessibility::setAttribute(AXElement element, std::string_view attribute, const AXValue& value) {
    if (!trusted) return AXErrorCode::apiDisabled;
    auto node = resolve(element, false);
    if (!node) return AXErrorCode::invalidUIElement;
    if (attribute != "AXFrontmost" || node->role != "AXApplication") return AXErrorCode::attributeUnsupported;
    const bool* front = std::get_if<bool>(&value);
    if (!front) return AXErrorCode::illegalArgument;
    // False is accepted and changes nothing: an application is not sent to the back this way.
    if (*front) desktop.bringToFront(node->pid);
    return AXErrorCode::success;
}

// Only remembered per token, for `lastTimeout` to read back. The element is not resolved, so one
// that is gone succeeds too.
AXError SimAccessibility::setMessagingTimeout(AXElement element, double seconds) {
    std::lock_guard guard(lock);
    timeouts[element.token] = seconds;
    return AXErrorCode::success;
}

double SimAccessibility::lastTimeout(AXElement element) const {
    std::lock_guard guard(lock);
    auto found = timeouts.find(element.token);
    return found == timeouts.end() ? 0 : found->second;
}

int SimAccessibility::readCount() const {
    std::lock_guard guard(lock);
    return reads;
}

int SimAccessibility::elementsMade() const {
    std::lock_guard guard(lock);
    return made;
}

// The element passed in is ignored, so asking through one application can return another's
// element. Bar items are tried first, display by display, and the first one containing the point
// wins.
std::expected<AXElement, AXError> SimAccessibility::elementAtPosition(AXElement, float x, float y) {
    Point point{x, y};
    const auto dragged = desktop.draggedItem();
    for (const auto& display : desktop.activeDisplays()) {
        for (const auto& placed : desktop.bar(display.displayID)) {
            if (!placed.frame.contains(point)) continue;
            auto spec = desktop.item(placed.key);
            if (!spec) continue;
            // An accessory application's icon picked up by a ⌘-drag answers as its owner's menu bar.
            if (placed.key == dragged) {
                // An owner with any other activation policy, or one not running, falls through to
                // the item's usual answer below.
                auto owner = desktop.runningApplication(spec->pid);
                if (owner && owner->activationPolicy == ActivationPolicy::accessory)
                    return intern("menubar/" + std::to_string(spec->pid));
            }
            std::string tail = itemPart(display.displayID, placed.key);
            switch (spec->shape) {
            case SimItemSpec::Shape::button: return intern("btn/" + tail);
            case SimItemSpec::Shape::agentItem: return intern("mbi/" + tail);
            case SimItemSpec::Shape::standIn: return intern("el/" + tail);
            }
        }
    }
    // Left of the front application's first menu, on the bar above it, the hit test finds that
    // application's menu bar (only for an application whose menus were laid out).
    if (const auto front = desktop.frontmostApplication()) {
        // The left and top edges belong to the area, the right and bottom ones do not. With a
        // first menu at x 10 and y from 0 to 24, the point (9, 0) hits and (10, 0) does not.
        const auto menus = desktop.menuBarItems(front->processIdentifier);
        if (!menus.empty() && point.x >= 0 && point.x < menus.front().minX() && point.y >= menus.front().minY() &&
            point.y < menus.front().maxY())
            return intern("menubar/" + std::to_string(front->processIdentifier));
    }
    return std::unexpected(AXErrorCode::noValue);
}

// Three cases in order: the Focus tile, elements without a handler, and the program's own
// published elements. Only the first and the last check the action against the element's list.
AXError SimAccessibility::performAction(AXElement element, std::string_view action) {
    auto node = resolve(element, false);
    if (!node) return AXErrorCode::invalidUIElement;
    if (node->focusTile) {
        if (std::find(node->actions.begin(), node->actions.end(), action) == node->actions.end())
            return AXErrorCode::actionUnsupported;
        if (action.starts_with("Name:")) ++desktop.focusDetailsShown;
        return AXErrorCode::success;
    }
    // Apart from AXPress on a bar item, which the desktop answers, any action on such an element
    // succeeds without effect.
    if (!node->handler) {
        // A bar item answers as the agent does for it.
        if (node->item && action == "AXPress") return desktop.accessibilityPress(*node->item);
        return AXErrorCode::success;
    }
    if (std::find(node->actions.begin(), node->actions.end(), action) == node->actions.end())
        return AXErrorCode::actionUnsupported;
    // Only an explicit false refuses; an element that does not say whether it is enabled takes the
    // action.
    if (node->enabled == false) return AXErrorCode::cannotComplete;
    // The program handles it on its main run loop, as it would a message from the reader.
    RunLoop::main().post([handler = node->handler, id = node->ownElement, name = std::string(action),
                          alive = desktop.lifetime()] {
        // The desktop may be gone by the time this turn runs; the lifetime token then makes it do
        // nothing.
        if (!alive.expired()) handler(id, name);
    });
    // Success means that the action was posted. The handler has not necessarily run, and its
    // outcome is not reported.
    return AXErrorCode::success;
}

// Bar items list no actions here, although `performAction` accepts AXPress on them.
std::expected<std::vector<std::string>, AXError> SimAccessibility::copyActionNames(AXElement element) {
    if (!trusted) return std::unexpected(AXErrorCode::apiDisabled);
    auto node = resolve(element, false);
    if (!node) return std::unexpected(AXErrorCode::invalidUIElement);
    if (onRead) onRead(node->pid);
    return node->actions;
}

// Replaces the contents and handler of the window as a whole. Readers find the window only while
// the window server's stack holds it too.
void SimAccessibility::publish(WindowNumber window, AccessibleWindow contents, AccessibleActionHandler handler) {
    std::lock_guard guard(lock);
    published[window] = {std::move(contents), std::move(handler)};
}

void SimAccessibility::withdraw(WindowNumber window) {
    std::lock_guard guard(lock);
    published.erase(window);
}

// The numbers are copied first so that the window server is asked without `lock` held. Published
// windows missing from the stack are left out.
std::map<WindowNumber, Rect> SimAccessibility::ownWindowBounds() const {
    std::set<WindowNumber> windows;
    {
        std::lock_guard guard(lock);
        for (const auto& [window, contents] : published) windows.insert(window);
    }
    std::map<WindowNumber, Rect> bounds;
    if (windows.empty()) return bounds;
    for (const auto& layer : desktop.windowServer().stack())
        if (windows.contains(layer.state.number)) bounds.emplace(layer.state.number, layer.bounds);
    return bounds;
}

// Shared by an observer and the code that posts to it, and referred to weakly from
// `SimAccessibility`. `pid` is set before the state is shared and not changed after, so it is read
// without the lock.
struct SimAccessibility::ObserverState {
    std::mutex lock;
    std::int32_t pid = 0;
    AXNotificationHandler handler;
    std::set<std::pair<std::uint64_t, std::string>> subscriptions;
    std::deque<std::pair<AXElement, std::string>> pending;
    RunLoop::Source source;
    bool inLoop = false;

    // Takes one notification at a time and calls the handler with the lock released, so the
    // handler may subscribe or remove its observer. `inLoop` is checked on each round: removal
    // from within the handler stops the rest of the queue.
    void drain() {
        for (;;) {
            std::pair<AXElement, std::string> next;
            AXNotificationHandler call;
            {
                std::lock_guard guard(lock);
                if (pending.empty() || !inLoop) return;
                next = std::move(pending.front());
                pending.pop_front();
                call = handler;
            }
            if (call) call(next.first, next.second);
        }
    }
};

namespace {

// The observer refers to its `SimAccessibility` by plain reference, which must still be alive when
// a notification is added.
class SimAXObserver final : public AXObserver {
public:
    SimAXObserver(SimAccessibility& owner, std::shared_ptr<SimAccessibility::ObserverState> state)
        : owner(owner), state(std::move(state)) {}
    ~SimAXObserver() override { removeFromRunLoop(); }

    std::int32_t pid() const override { return state->pid; }

    AXError addNotification(AXElement element, std::string_view notification) override {
        const std::string name(notification);
        // A planned failure comes first and is used up even if the subscription would have been a
        // duplicate. Only subscriptions that succeed are noted.
        if (auto failure = owner.takeSubscriptionFailure(name)) return *failure;
        {
            std::lock_guard guard(state->lock);
            if (!state->subscriptions.insert({element.token, name}).second)
                return AXErrorCode::notificationAlreadyRegistered;
        }
        owner.noteSubscription(state->pid, name);
        return AXErrorCode::success;
    }

    AXError removeNotification(AXElement element, std::string_view notification) override {
        std::lock_guard guard(state->lock);
        return state->subscriptions.erase({element.token, std::string(notification)}) ? AXErrorCode::success
                                                                                       : AXErrorCode::failure;
    }

    void addToRunLoop(RunLoop& loop, RunLoop::Mode mode) override {
        // The state owns the source and the source owns this callback; a strong pointer here would
        // close the circle and keep the state alive for good.
        std::weak_ptr<SimAccessibility::ObserverState> weak = state;
        auto source = loop.addSource(
            [weak] {
                if (auto alive = weak.lock()) alive->drain();
            },
            mode);
        bool pending = false;
        {
            std::lock_guard guard(state->lock);
            state->source = std::move(source);
            state->inLoop = true;
            // Notifications posted before the observer joined a loop were queued without a signal,
            // so the source is signalled once for them below.
            pending = !state->pending.empty();
        }
        if (pending) state->source.signal();
    }

    void removeFromRunLoop() override {
        // Declared outside the locked block so that the source is destroyed after the lock is
        // released. Whatever was still queued is dropped, not kept for a later loop.
        RunLoop::Source old;
        {
            std::lock_guard guard(state->lock);
            state->inLoop = false;
            state->pending.clear();
            old = std::move(state->source);
        }
    }

private:
    SimAccessibility& owner;
    std::shared_ptr<SimAccessibility::ObserverState> state;
};

} // namespace

std::expected<std::shared_ptr<AXObserver>, AXError> SimAccessibility::createObserver(std::int32_t pid,
                                                                                    AXNotificationHandler handler) {
    auto state = std::make_shared<ObserverState>();
    state->pid = pid;
    state->handler = std::move(handler);
    {
        std::lock_guard guard(lock);
        // A planned failure is taken before the pid is checked, so a call with a bad pid uses it
        // up as well. Neither kind of failure counts as an observer created.
        if (auto failure = std::exchange(observerFailure, std::nullopt)) return std::unexpected(*failure);
        if (pid <= 0) return std::unexpected(AXErrorCode::illegalArgument);
        ++observerCount;
        // States whose observer has gone are cleared on each creation, which keeps the list from
        // growing without end.
        std::erase_if(observers, [](const auto& weak) { return weak.expired(); });
        observers.push_back(state);
    }
    return std::make_shared<SimAXObserver>(*this, std::move(state));
}

void SimAccessibility::postNotification(std::int32_t pid, const std::string& notification, std::optional<AXElement> element) {
    // Interned before `lock` is taken, because `intern` takes it too.
    const AXElement application = applicationElement(pid);
    const AXElement sender = element.value_or(application);
    // Strong pointers are collected under `lock` and served after it is released, so a state's own
    // lock is not taken while `lock` is held.
    std::vector<std::shared_ptr<ObserverState>> targets;
    {
        std::lock_guard guard(lock);
        for (const auto& weak : observers)
            if (auto state = weak.lock(); state && state->pid == pid) targets.push_back(std::move(state));
    }
    for (const auto& state : targets) {
        bool signal = false;
        {
            std::lock_guard guard(state->lock);
            // A subscription on the application element hears every element of the process.
            if (!state->subscriptions.contains({application.token, notification}) &&
                !state->subscriptions.contains({sender.token, notification}))
                continue;
            // Queued once even when both the application and the element are subscribed, and with
            // the element itself as sender. An observer outside a run loop keeps it until it joins
            // one.
            state->pending.emplace_back(sender, notification);
            signal = state->inLoop;
        }
        if (signal) state->source.signal();
    }
}

// Holds for the next creation only; a second call before then replaces the first error.
void SimAccessibility::failNextObserver(AXError error) {
    std::lock_guard guard(lock);
    observerFailure = error;
}

// Kept by notification name, so it strikes whichever observer next subscribes to that name.
void SimAccessibility::failNextSubscription(const std::string& notification, AXError error) {
    std::lock_guard guard(lock);
    subscriptionFailures[notification] = error;
}

// Hands the failure out once and forgets it, so a retry can succeed.
std::optional<AXError> SimAccessibility::takeSubscriptionFailure(const std::string& notification) {
    std::lock_guard guard(lock);
    auto found = subscriptionFailures.find(notification);
    if (found == subscriptionFailures.end()) return std::nullopt;
    AXError error = found->second;
    subscriptionFailures.erase(found);
    return error;
}

void SimAccessibility::noteSubscription(std::int32_t pid, const std::string& notification) {
    std::lock_guard guard(lock);
    subscribed.emplace_back(pid, notification);
}

int SimAccessibility::observersCreated() const {
    std::lock_guard guard(lock);
    return observerCount;
}

// A history of successful subscriptions in order: removing a notification does not take its entry
// out.
std::vector<std::pair<std::int32_t, std::string>> SimAccessibility::subscriptions() const {
    std::lock_guard guard(lock);
    return subscribed;
}

// Access is granted only while the prompt is open; the prompt closes with it, so a second call
// gives false and changes nothing.
bool SimAccessibility::allowFromPrompt() {
    if (!promptOpen) return false;
    promptOpen = false;
    trusted = true;
    return true;
}

} // namespace trelis
