// The Focus extra's click through Control Center: its bar item is pressed, its panel's Focus tile
// found and the tile's details action performed; the Focus pane of System Settings stands in when
// the item or the panel cannot be reached.

#include "Trelis/sources/FocusStatus.h"

#include "TrelisEngine/OwnProcessAX.h"
#include "core/model/TrelisBundle.h"
#include "platform/Accessibility.h"
#include "platform/Executor.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/URLOpener.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <chrono>

namespace trelis {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view controlCenterBundle = "com.apple.controlcenter";
constexpr std::string_view controlCenterItem = "com.apple.menuextra.controlcenter";
constexpr std::string_view focusModule = "module-FocusModes";
constexpr std::string_view modulePrefix = "module-";
constexpr auto focusSettings = "x-apple.systempreferences:com.apple.Focus-Settings.extension";

// Upper bounds on the time spent sleeping: 16 × 25 ms is 0.4 seconds for an open panel to close,
// 80 × 20 ms is 1.6 seconds for the tile to appear, and 300 × 200 ms is one minute of watching.
// The Accessibility reads in between come on top.
constexpr int closeChecks = 16;
constexpr auto closeWait = 25ms;
constexpr int tilePolls = 80;
constexpr auto pollWait = 20ms;
constexpr int watchChecks = 300;
constexpr auto watchWait = 200ms;

// Tells toggleFocus() what to do back on the main thread: watch the panel, open the settings pane,
// or do nothing because a sleep was cut short.
enum class Outcome { panelOpened, openSettings, cancelled };

// A missing attribute and one that is not a string both give none, which compares unequal to any
// identifier or role.
std::optional<std::string> text(const DesktopServices& desktop, AXElement element, std::string_view attribute) {
    auto value = axCopyAttribute(desktop, element, attribute);
    if (!value) return std::nullopt;
    if (auto* found = std::get_if<std::string>(&*value)) return *found;
    return std::nullopt;
}

// A failed read counts as no children, so a search passes over that branch and goes on.
std::vector<AXElement> children(const DesktopServices& desktop, AXElement element) {
    auto value = axCopyAttribute(desktop, element, "AXChildren");
    if (!value) return {};
    if (auto* list = std::get_if<std::vector<AXElement>>(&*value)) return *list;
    return {};
}

std::optional<std::int32_t> firstRunning(const DesktopServices& desktop, std::string_view bundle) {
    if (!desktop.workspace) return std::nullopt;
    for (const auto& app : desktop.workspace->runningApplications())
        if (app.bundleIdentifier == bundle) return app.processIdentifier;
    return std::nullopt;
}

// Control Center's windows, read with the plain call (the process is never this one).
std::vector<AXElement> controlCenterWindows(const DesktopServices& desktop) {
    auto pid = firstRunning(desktop, controlCenterBundle);
    if (!pid || !desktop.accessibility) return {};
    auto value = desktop.accessibility->copyAttribute(desktop.accessibility->applicationElement(*pid), "AXWindows");
    if (!value) return {};
    if (auto* list = std::get_if<std::vector<AXElement>>(&*value)) return *list;
    return {};
}

// The element itself, then its children depth first, down to `depth` levels below it.
std::optional<AXElement> findIdentified(const DesktopServices& desktop, AXElement element, std::string_view identifier,
                                        int depth) {
    // The element is tested before the depth, so a depth of 0 still examines the element itself.
    if (text(desktop, element, "AXIdentifier") == identifier) return element;
    if (depth <= 0) return std::nullopt;
    for (AXElement child : children(desktop, element))
        if (auto found = findIdentified(desktop, child, identifier, depth - 1)) return found;
    return std::nullopt;
}

// Finds the Focus module, then the check box that stands for its tile. The module may be the
// window itself or lie up to eight levels below it: the children, and seven levels under each.
std::optional<AXElement> focusTile(const DesktopServices& desktop, AXElement window) {
    std::optional<AXElement> module;
    if (text(desktop, window, "AXIdentifier") == focusModule) {
        module = window;
    } else {
        for (AXElement child : children(desktop, window))
            if ((module = findIdentified(desktop, child, focusModule, 7))) break;
    }
    if (!module) return std::nullopt;
    // The check box may be the module itself, a child or a grandchild. Each child is tested before
    // its own children, and the first match wins.
    if (text(desktop, *module, "AXRole") == "AXCheckBox") return module;
    for (AXElement child : children(desktop, *module)) {
        if (text(desktop, child, "AXRole") == "AXCheckBox") return child;
        for (AXElement grandchild : children(desktop, child))
            if (text(desktop, grandchild, "AXRole") == "AXCheckBox") return grandchild;
    }
    return std::nullopt;
}

// Gathers module names for the log line, with the prefix cut off: "module-FocusModes" becomes
// "FocusModes". The walk goes on below a match, so nested modules are listed too.
void collectModules(const DesktopServices& desktop, AXElement element, int depth, std::vector<std::string>& into) {
    if (auto identifier = text(desktop, element, "AXIdentifier"); identifier && identifier->starts_with(modulePrefix))
        into.push_back(identifier->substr(modulePrefix.size()));
    if (depth <= 0) return;
    for (AXElement child : children(desktop, element)) collectModules(desktop, child, depth - 1, into);
}

// Runs off the main thread.
Task<Outcome> toggleWork(FocusStatus::ToggleServices services) {
    // The services were passed by value and live in the coroutine's frame, so this reference stays
    // valid across the suspensions below.
    const auto& desktop = services.desktop;
    // An open panel is let close first.
    for (int check = 0; check < closeChecks; ++check) {
        if (controlCenterWindows(desktop).empty()) continue;
        if (!co_await sleepFor(closeWait)) co_return Outcome::cancelled;
    }

    std::optional<AXElement> item;
    if (auto agent = firstRunning(desktop, TrelisBundle::menuBarAgentID); agent && desktop.accessibility)
        item = findIdentified(desktop, desktop.accessibility->applicationElement(*agent), controlCenterItem, 8);
    // The item is set only where `desktop.accessibility` exists, so the code after this check can
    // use that pointer without testing it again.
    if (!item) {
        services.log("focus: Control Center item not found, opening Focus settings");
        co_return Outcome::openSettings;
    }
    (void)desktop.accessibility->performAction(*item, "AXPress");

    // The result of the press is ignored; whether windows turn up here shows if it worked. The
    // windows are read anew on each round because the panel and its tile may appear late.
    for (int polls = 0;; ++polls) {
        if (!co_await sleepFor(pollWait)) co_return Outcome::cancelled;
        for (AXElement window : controlCenterWindows(desktop)) {
            auto tile = focusTile(desktop, window);
            if (!tile) continue;
            // Failing to read the action names is treated like an empty list: it is logged, and
            // the panel stays open without the details.
            auto actions = desktop.accessibility->copyActionNames(*tile).value_or(std::vector<std::string>{});
            auto details = std::ranges::find_if(actions, [](const std::string& name) { return name.starts_with("Name:"); });
            if (details == actions.end())
                services.log("focus: Focus tile has no details action");
            else
                (void)desktop.accessibility->performAction(*tile, *details);
            // Reported even when the details action is missing: the panel is open and has to be
            // watched until it closes.
            co_return Outcome::panelOpened;
        }
        if (polls + 1 >= tilePolls) break;
    }
    // Tells a panel that did not open, where the settings pane stands in, from one that opened
    // without a Focus tile.
    const auto windows = controlCenterWindows(desktop);
    if (windows.empty()) {
        services.log("focus: Control Center panel never opened, opening Focus settings");
        co_return Outcome::openSettings;
    }
    std::vector<std::string> modules;
    for (AXElement window : windows) collectModules(desktop, window, 8, modules);
    std::string names;
    for (const auto& name : modules) names += (names.empty() ? "" : ", ") + name;
    services.log("focus: Control Center panel has no Focus tile (" + std::to_string(windows.size()) +
                 " window(s), modules: " + names + ")");
    // The user already has a panel in front of them, so the settings pane is not opened as well.
    co_return Outcome::panelOpened;
}

// Clears `panelShown` once the panel's windows are gone. An earlier watch is cancelled first, so
// that it cannot clear the flag for the panel just opened.
void startPanelWatch(FocusStatus::ToggleServices services, const std::shared_ptr<FocusStatus::Panel>& panel) {
    panel->panelWatch.cancel();
    // The watch holds the panel record weakly, so it does not prolong its life.
    panel->panelWatch = spawn(RunLoop::main(), [services = std::move(services),
                                                weak = std::weak_ptr<FocusStatus::Panel>(panel)]() -> Task<void> {
        for (int check = 1;; ++check) {
            if (!co_await sleepFor(watchWait)) co_return;
            // The window read goes off the main thread; the flag is touched only after the return
            // to it.
            co_await on(backgroundExecutor());
            const bool open = !controlCenterWindows(services.desktop).empty();
            co_await on(RunLoop::main());
            // A new click may have cancelled this watch during the window read; leaving here keeps
            // the flag that the click set.
            if (isCancelled()) co_return;
            // The 300th check falls through even with the panel still open, so the flag is cleared
            // after about a minute at the latest.
            if (open && check < watchChecks) continue;
            if (auto alive = weak.lock()) alive->panelShown = false;
            co_return;
        }
    });
}

} // namespace

Task<void> FocusStatus::toggleFocus(ToggleServices services, std::shared_ptr<Panel> panel) {
    RunLoop::assertMainThread();
    co_await on(backgroundExecutor());
    // Passes a copy of the services, because the panel watch below still needs them.
    const auto outcome = co_await toggleWork(services);
    co_await on(RunLoop::main());
    switch (outcome) {
    case Outcome::cancelled: co_return;
    case Outcome::openSettings: URLOpener::open(focusSettings); co_return;
    case Outcome::panelOpened:
        // Set before the watch starts, as the watch is what clears it again.
        panel->panelShown = true;
        startPanelWatch(std::move(services), panel);
        co_return;
    }
}

} // namespace trelis
