// What lies at a point of the bar: the hidden/visible edge, the Control Center edge, other
// applications' windows over the bar, pop-ups below it, and whether the bar is empty there; and the
// right-click claim that these probes keep up to date.

#include "Trelis/reveal/MenuBarBandMonitor.h"

#include "Trelis/AppState.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "core/bar/AppleMenuCorner.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/Clock.h"
#include "platform/Displays.h"
#include "platform/Sleep.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

// chevronEdge compares texts built from these whole numbers, so 1203.2 and 1203.7 count as the
// same edge there and do not log twice.
std::string whole(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

std::optional<std::string> textAttribute(Accessibility& ax, AXElement element, std::string_view name) {
    auto value = ax.copyAttribute(element, name);
    if (!value) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    return std::nullopt;
}

std::optional<Rect> frameOf(Accessibility& ax, AXElement element) {
    auto position = ax.copyAttribute(element, "AXPosition");
    auto size = ax.copyAttribute(element, "AXSize");
    if (!position || !size) return std::nullopt;
    const auto* origin = std::get_if<Point>(&*position);
    const auto* extent = std::get_if<Size>(&*size);
    if (!origin || !extent) return std::nullopt;
    return Rect{*origin, *extent};
}

} // namespace

// --- Edges ------------------------------------------------------------------------------------

std::optional<double> MenuBarBandMonitor::drawnChevronEdge() {
    auto hub = appState.lock();
    if (!hub || !hub->statusItem.get()) return std::nullopt;
    auto frame = hub->statusItem.get()->buttonScreenFrame();
    auto first = primary();
    if (!frame || !first) return std::nullopt;
    // The button's frame is bottom-left based; the geometry is global.
    Rect global = Displays::flipped(*frame, first->frame.maxY());
    auto entry = geometry(Point{global.midX(), global.midY()});
    if (!entry) return std::nullopt;
    bool meets = entry->band.minX() < global.maxX() && global.minX() < entry->band.maxX() &&
                 entry->band.minY() < global.maxY() && global.minY() < entry->band.maxY();
    if (!meets) return std::nullopt;
    // Edges are passed around in the primary screen's coordinates, kept by their distance from the
    // right side. With a primary ending at 1440 and a second screen ending at 3360, a button edge
    // at 3100 lies 260 from the right and becomes 1180.
    return first->frame.maxX() - (entry->frame.maxX() - global.maxX());
}

std::optional<double> MenuBarBandMonitor::chevronEdge() {
    // Sources are tried in order: the trap toggle, the drawn button, the walked chevron, and last
    // the leftmost icon of the visible section. Past the toggle a snapshot is required, even when
    // the button's drawn frame is known.
    auto hub = appState.lock();
    if (!hub) return std::nullopt;
    auto first = primary();
    // A chevron trapped behind the system's overflow toggle stands where the toggle is: the hidden
    // icons end just left of it, whatever the walk last read.
    if (const auto& toggle = hub->chevronTrapToggle) {
        const double at = toggle->minX() - 8;
        // The screen holding the point is looked up to carry the edge over to the primary by its
        // distance from the right; a point on no known screen is returned unchanged.
        for (const auto& entry : screenGeometry)
            if (entry.frame.minX() <= at && at < entry.frame.maxX())
                return (first ? first->frame.maxX() : entry.frame.maxX()) - (entry.frame.maxX() - at);
        return at;
    }
    const auto& taken = hub->snapshot.get();
    if (!taken || !first) return std::nullopt;
    std::vector<ObservedItem> onBar;
    for (const auto& item : taken->items)
        if (item.frame && MenuBarGeometry::isOnBar(*item.frame, first->frame.maxX())) onBar.push_back(item);
    auto drawn = drawnChevronEdge();
    for (const auto& item : onBar) {
        if (!MenuBarPolicy::isOwnChevron(item.id, TrelisBundle::ownID())) continue;
        double walked = item.frame->maxX();
        if (!drawn) return walked;
        std::optional<std::string> mismatch;
        if (std::abs(*drawn - walked) > 4) mismatch = "drawn " + whole(*drawn) + " vs walked " + whole(walked);
        // A repeat of drawn 1203 against walked 1190 stays quiet. An agreement within 4 points
        // clears the memory, so the same pair would be logged again later. The drawn edge wins in
        // either case.
        if (mismatch && mismatch != lastEdgeMismatch) hub->log("band: chevron edge " + *mismatch);
        lastEdgeMismatch = mismatch;
        return drawn;
    }
    if (drawn) {
        lastEdgeMismatch.reset();
        return drawn;
    }
    // Without a chevron, the left side of the leftmost visible-section icon stands in for the
    // border. The result stays empty when no such icon is on the bar.
    std::optional<double> edge;
    for (const auto& item : onBar)
        if (Roster::section(item.id, hub->settings->sectionModel.assignments) == Section::visible)
            edge = edge ? std::min(*edge, item.frame->minX()) : item.frame->minX();
    return edge;
}

std::optional<double> MenuBarBandMonitor::controlCenterEdge() {
    auto hub = appState.lock();
    if (!hub) return std::nullopt;
    const auto& taken = hub->snapshot.get();
    auto first = primary();
    if (!taken || !first) return std::nullopt;
    std::optional<double> edge;
    for (const auto& item : taken->items) {
        const auto& raw = item.id.rawValue();
        bool system = raw.ends_with("::com.apple.menuextra.clock") || raw.ends_with("::com.apple.menuextra.controlcenter");
        if (!system || !item.frame || !MenuBarGeometry::isOnBar(*item.frame, first->frame.maxX())) continue;
        // The smaller left side wins: with the clock at 1330 and Control Center at 1290, the edge
        // is 1290.
        edge = edge ? std::min(*edge, item.frame->minX()) : item.frame->minX();
    }
    return edge;
}

// Reverses the conversion in drawnChevronEdge. An edge of 1180 on a primary ending at 1440 is 260
// from the right, so on a screen ending at 3360 the limit is 3100, and x=3100 itself counts.
// Without a primary screen the answer is false.
bool MenuBarBandMonitor::isAtOrRight(double edge, const ScreenGeometry& screen, double x) const {
    auto first = primary();
    if (!first) return false;
    return x >= screen.frame.maxX() - (first->frame.maxX() - edge);
}

bool MenuBarBandMonitor::isPastHoverZone(const ScreenGeometry& screen, double x) {
    // With the chevron behind the «, a reveal on the bar would show nothing anyone can reach.
    if (auto hub = appState.lock(); hub && hub->chevronTrapToggle &&
        hub->settings->revealTarget(screen.uuid ? std::optional<std::string_view>(*screen.uuid) : std::nullopt) ==
            RevealTarget::menuBar)
        return true;
    // If neither the chevron nor Control Center has an edge, the whole bar counts as hover zone.
    auto edge = chevronEdge();
    if (!edge) edge = controlCenterEdge();
    if (!edge) return false;
    return isAtOrRight(*edge, screen, x);
}

// --- Windows over and under the bar -----------------------------------------------------------

std::optional<std::string> MenuBarBandMonitor::foreignOverlay(const ScreenGeometry& screen, double x, double y) {
    // The result is text for the log, naming the window that covers the point. When the window
    // list cannot be had it is nullopt, and callers go on as if nothing covered the bar.
    auto hub = appState.lock();
    if (!hub || !hub->environment().desktop.windows) return std::nullopt;
    auto windows = hub->environment().desktop.windows->onScreenWindows();
    if (!windows) return std::nullopt;
    // The topmost window at the point, front to back.
    const WindowInfo* top = nullptr;
    for (const auto& window : *windows)
        if (window.bounds && window.bounds->contains({x, y})) {
            top = &window;
            break;
        }
    std::int64_t number = top && top->number ? static_cast<std::int64_t>(*top->number) : 0;
    if (number <= 0) return std::nullopt;
    double now = UptimeClock::seconds();
    // The verdict is about the window rather than the exact point, so it is reused for 0.25
    // seconds while the same window stays on top. A nullopt verdict is cached as well.
    if (overlayVerdict && overlayVerdict->number == number && now - overlayVerdict->at < 0.25) return overlayVerdict->verdict;
    std::optional<std::string> verdict;
    std::int32_t own = hub->environment().desktop.workspace ? hub->environment().desktop.workspace->currentProcessID() : 0;
    double barHeight = screen.band.height();
    // With a band 24 high, a window has to be more than 25 high to count, which leaves out
    // bar-sized windows. Trelis's own windows and those on negative layers do not count; a missing
    // layer is read as 0.
    if (top->ownerPID && *top->ownerPID != own && top->bounds && top->bounds->height() > barHeight + 1 &&
        top->layer.value_or(0) >= 0) {
        std::string owner = top->ownerName ? *top->ownerName : "pid " + std::to_string(*top->ownerPID);
        verdict = owner + " " + whole(top->bounds->width()) + "×" + whole(top->bounds->height()) + "@y" +
                  whole(top->bounds->minY()) + " L" + std::to_string(top->layer.value_or(0));
    }
    overlayVerdict = OverlayVerdict{number, verdict, now};
    return verdict;
}

// Keeps handleClick from concealing the bar when the click lands in something popped up below it.
// Owners are not compared, so Trelis's own pop-ups count too. An unknown pointer or window list
// gives false, which allows the conceal.
bool MenuBarBandMonitor::pointerOverElevatedWindow() {
    auto hub = appState.lock();
    auto first = primary();
    if (!hub || !first || !hub->environment().desktop.windows) return false;
    auto at = pointer();
    auto windows = hub->environment().desktop.windows->onScreenWindows();
    if (!at || !windows) return false;
    double barHeight = first->band.height();
    for (const auto& window : *windows) {
        if (!window.bounds || !window.layer) continue;
        const Rect& bounds = *window.bounds;
        if (*window.layer < 24 || *window.layer > 102) continue;
        if (window.alpha.value_or(1) <= 0.05) continue;
        if (bounds.width() <= 4 || bounds.width() >= 900 || bounds.height() <= 4 || bounds.height() >= 1200) continue;
        // Windows must begin at or under the bar's lower edge, with one point of slack: for a bar
        // 24 high, minY from 23 up. A window that starts at the top of the screen is skipped.
        if (bounds.minY() < barHeight - 1) continue;
        if (at->x >= bounds.minX() && at->x <= bounds.maxX() && at->y >= bounds.minY() && at->y <= bounds.maxY()) return true;
    }
    return false;
}

// --- The hit test -----------------------------------------------------------------------------

bool MenuBarBandMonitor::isEmptyBar(const std::optional<ScreenGeometry>& screen, double x, double y, bool log) {
    // Without a hub or primary screen the answer is false, but it is true when accessibility is
    // unavailable or finds no element. The log flag also governs lastHitOwner: the quiet probes
    // for the right-click claim leave the owner from the last click alone.
    auto hub = appState.lock();
    auto first = primary();
    if (!hub || !first) return false;
    auto* ax = hub->environment().desktop.accessibility;
    if (!ax) return true;
    // Keeps the query at least 3 points below the screen's top: a pointer at y=0 on a screen
    // starting at 0 is looked up at y=3.
    double queryY = std::max(y, (screen ? screen->frame.minY() : first->frame.minY()) + 3);
    auto element = ax->elementAtPosition(ax->systemWideElement(), static_cast<float>(x), static_cast<float>(queryY));
    if (!element) return true;
    std::string role = textAttribute(*ax, *element, "AXRole").value_or("");
    auto pid = ax->pid(*element);
    std::string owner = "?";
    bool ownerFront = false;
    std::optional<RunningApplication> ownerApp;
    if (pid && hub->environment().desktop.workspace) {
        const auto* workspace = hub->environment().desktop.workspace;
        ownerApp = workspace->runningApplication(*pid);
        if (ownerApp && ownerApp->bundleIdentifier) owner = *ownerApp->bundleIdentifier;
        if (auto front = workspace->frontmostApplication()) ownerFront = front->processIdentifier == *pid;
    }
    std::int32_t own = hub->environment().desktop.workspace ? hub->environment().desktop.workspace->currentProcessID() : 0;
    if (role == "AXMenuBar" && pid && *pid == own) {
        bool extras = textAttribute(*ax, *element, "AXSubrole").value_or("") == "AXExtrasMenuBar";
        // Trelis's own menu bar passes as bar when Trelis is in front and the element is not the
        // extras bar.
        if (!ownerFront || extras) {
            if (log) hub->log("band: hit-test role=AXMenuBar owner=" + owner + " → own extras bar, not empty");
            return false;
        }
    }
    // An accessory application's icon being moved answers as that application's menu bar; it is
    // an icon, not the bar. An owner the workspace does not know counts as a regular application.
    if (role == "AXMenuBar" && pid && *pid > 0 && owner != TrelisBundle::menuBarAgentID && !ownerFront && ownerApp &&
        ownerApp->activationPolicy != ActivationPolicy::regular) {
        if (log)
            hub->log("band: hit-test role=AXMenuBar owner=" + owner + " → a menu-bar app's icon mid-move, not empty");
        return false;
    }
    if (role == "AXMenuBar" && screen && x - screen->frame.minX() <= AppleMenuCorner::reach) {
        auto frame = frameOf(*ax, *element);
        auto children = ax->copyAttribute(*element, "AXChildren");
        const auto* list = children ? std::get_if<std::vector<AXElement>>(&*children) : nullptr;
        auto childFrame = list && !list->empty() ? frameOf(*ax, list->front()) : std::nullopt;
        // The corner is judged from the left sides of the bar and of its first child. If either
        // frame cannot be read, the role and owner decide below.
        if (frame && childFrame) {
            if (AppleMenuCorner::contains(x, frame->minX(), childFrame->minX())) {
                if (log) hub->log("band: hit-test x=" + whole(x) + " owner=" + owner + " → the Apple menu's corner, not empty");
                return false;
            }
        }
    }
    bool empty;
    // The order matters: a button or image owned by the menu bar agent is still an icon, so these
    // roles are tested before the owner. A role not listed here counts as occupied unless the
    // agent owns it.
    if (role == "AXMenuBarItem" || role == "AXButton" || role == "AXMenuButton" || role == "AXImage") empty = false;
    else if (role == "AXMenuBar") empty = true;
    else if (owner == TrelisBundle::menuBarAgentID) empty = true;
    else if (role == "AXWindow" || role == "AXGroup") empty = true;
    else empty = false;
    if (log) {
        // An icon hit with a known owner is remembered for handleDrag; other hits that get this
        // far clear the name, so a drag does not inherit one from an earlier click.
        if (role == "AXMenuBarItem" && owner != "?") lastHitOwner = owner;
        else lastHitOwner.reset();
        hub->log("band: hit-test role=" + role + " owner=" + owner + " → empty=" + (empty ? "true" : "false"));
    }
    return empty;
}

// --- The right-click claim --------------------------------------------------------------------

void MenuBarBandMonitor::updateRightClickClaim(bool inBand, const std::optional<ScreenGeometry>& screen, Point at) {
    // Settles ahead of the click whether the tap holds a claim at this point. Probes are limited
    // to moves of 2 points or more and to one per 150 ms, with a trailing probe for where the
    // pointer comes to rest.
    auto hub = appState.lock();
    if (!rightClickTap || !hub) return;
    bool wanted = hub->settings->wantsBarRightClickMenu();
    if (!(inBand && screen && wanted)) {
        if (claimPoint) clearRightClickClaim();
        return;
    }
    if (claimPoint && std::abs(at.x - claimPoint->x) < 2 && std::abs(at.y - claimPoint->y) < 2) return;
    double now = UptimeClock::seconds();
    if (now - claimTakenAt < 0.15) {
        // One waiting task serves the moves made meanwhile; it reads the pointer when it wakes, so
        // the latest position is the one probed.
        if (!claimTrailing.isValid() || claimTrailing.isDone())
            claimTrailing = spawn(RunLoop::main(), [this, alive = alive]() -> Task<void> {
                if (!co_await sleepFor(std::chrono::milliseconds(150))) co_return;
                if (!*alive) co_return;
                claimTrailing = {};
                // Zeroed so that the call below passes the 150 ms test and probes instead of
                // scheduling another wait.
                claimTakenAt = 0;
                auto now = pointer();
                if (!now) co_return;
                auto entry = geometry(*now);
                bool inside = entry && bandContains(entry, *now);
                updateRightClickClaim(inside, entry, *now);
            });
        return;
    }
    claimTrailing = {};
    claimTakenAt = now;
    // Kept even if the point turns out not to be free, so that resting there does not repeat the
    // probe.
    claimPoint = at;
    auto ccEdge = controlCenterEdge();
    // These are the obstacles on the bar that make handleClick refuse a right-click, with the
    // accessibility query last so that the earlier tests can spare it. The chevron's edge is not
    // asked, since a right-click is accepted to the right of it too.
    bool free = !foreignOverlay(*screen, at.x, at.y) && !(ccEdge && isAtOrRight(*ccEdge, *screen, at.x)) &&
                isEmptyBar(screen, at.x, at.y, false);
    // The claim is kept in the taps' coordinates, which are the ones used here.
    if (free) rightClickTap->setClaim(std::pair{at, UptimeClock::seconds()});
    else rightClickTap->setClaim(std::nullopt);
}

// Resetting the time as well lets the next entry into the bar be probed without the 150 ms wait.
void MenuBarBandMonitor::clearRightClickClaim() {
    claimTrailing = {};
    claimTakenAt = 0;
    claimPoint.reset();
    if (rightClickTap) rightClickTap->setClaim(std::nullopt);
}

void MenuBarBandMonitor::popUpOwnMenu() {
    auto hub = appState.lock();
    if (!hub || !hub->settings->wantsBarRightClickMenu()) return;
    if (auto at = pointer()) hub->popUpStatusMenu(*at);
}

} // namespace trelis
