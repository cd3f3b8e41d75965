// The band monitor's life, its display geometry, pointer tracking, hover dwell and reveal holds.

#include "Trelis/reveal/MenuBarBandMonitor.h"

#include "Trelis/AppState.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "Trelis/panel/WindowServerBarHeight.h"
#include "Trelis/press/DisplayUUID.h"
#include "Trelis/reveal/PerfTrace.h"
#include "core/bar/DisplayCrossing.h"
#include "platform/Clock.h"

#include <cmath>

namespace trelis {

namespace {

// Cuts toward zero: 12.9 gives "12" and -3.7 gives "-3". Callers that want rounding do it first.
std::string whole(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

// Both ends are exclusive. With a gap of 700…900, x=700 still counts as bar and x=701 does not.
bool insideNotch(const MenuBarBandMonitor::ScreenGeometry& screen, double x) {
    return screen.notch && screen.notch->first < x && x < screen.notch->second;
}

} // namespace

std::string_view toRaw(MenuBarBandMonitor::RevealHold hold) {
    switch (hold) {
    case MenuBarBandMonitor::RevealHold::band: return "band";
    // The one hold whose text differs from its enumerator's name.
    case MenuBarBandMonitor::RevealHold::ownWindow: return "active";
    case MenuBarBandMonitor::RevealHold::elevated: return "elevated";
    case MenuBarBandMonitor::RevealHold::drag: return "drag";
    case MenuBarBandMonitor::RevealHold::overflow: return "overflow";
    case MenuBarBandMonitor::RevealHold::menu: return "menu";
    case MenuBarBandMonitor::RevealHold::tooltip: return "tooltip";
    }
    return "none";
}

MenuBarBandMonitor::MenuBarBandMonitor(std::weak_ptr<AppState> hub) {
    if (auto strong = hub.lock())
        dragRedirect.attach(strong->environment().desktop.events, strong->environment().desktop.displays);
    appState = std::move(hub);
}

// The observer can be removed only while the hub lives, because the notification centre is reached
// through its environment.
MenuBarBandMonitor::~MenuBarBandMonitor() {
    *alive = false;
    if (auto hub = appState.lock(); hub && screenObserver && hub->environment().desktop.workspaceCenter)
        hub->environment().desktop.workspaceCenter->removeObserver(*screenObserver);
}

// None when the hub is gone or there is no event service, so callers need an answer for an unknown
// position.
std::optional<Point> MenuBarBandMonitor::pointer() const {
    auto hub = appState.lock();
    if (!hub || !hub->environment().desktop.events) return std::nullopt;
    return hub->environment().desktop.events->currentPointerLocation();
}

// The first entry in the order `activeDisplays` gave, or none before any geometry was read.
std::optional<MenuBarBandMonitor::ScreenGeometry> MenuBarBandMonitor::primary() const {
    if (screenGeometry.empty()) return std::nullopt;
    return screenGeometry.front();
}

// --- Start ------------------------------------------------------------------------------------

void MenuBarBandMonitor::startTaps() {
    // Without the hub nothing starts. The geometry comes first, so the taps and monitors installed
    // below find a display list when their first event arrives.
    auto hub = appState.lock();
    if (!hub) return;
    const auto& desktop = hub->environment().desktop;
    refreshGeometry(true);
    if (desktop.workspaceCenter)
        screenObserver = desktop.workspaceCenter->addObserver(
            std::string(ScreenNotification::parametersChanged), [this, alive = alive] {
                RunLoop::main().post([this, alive] {
                    if (*alive) refreshGeometry(true);
                });
            });

    // The tap is kept only if it installs; otherwise `rightClickTap` stays empty and the local
    // object is dropped.
    auto claimed = std::make_unique<BarRightClickTap>(desktop.events, [this, alive = alive] {
        if (!*alive) return;
        if (auto strong = appState.lock())
            strong->log("band: right-click on the empty bar, claimed — the OS menu never drew");
        popUpOwnMenu();
    });
    if (claimed->install()) rightClickTap = std::move(claimed);
    else hub->log("band: right-click tap unavailable — macOS draws its own bar menu first (#140)");

    auto moves = std::make_unique<PointerMoveTap>(desktop.events, [this, alive = alive] {
        if (*alive) evaluatePointer();
    });
    if (moves->start()) {
        pointerTap = std::move(moves);
        // The first refresh found no `pointerTap` and could not hand it the displays; now that the
        // tap is stored, this one does.
        refreshGeometry(true);
    } else {
        hub->log("band: pointer tap unavailable — NSEvent monitors instead");
        installFallbackMonitors();
    }

    if (desktop.monitors) {
        clickMonitor = desktop.monitors->addGlobalMonitor(
            eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::rightMouseDown),
            [this, alive = alive](const InputEvent& event) {
                if (!*alive) return;
                // Noted before `handleClick` runs, so the press is already on record when the
                // click is judged.
                if (event.type == EventType::leftMouseDown) lastLeftDown = {event.location, event.timestamp};
                handleClick(event);
            });
        localDownMonitor = desktop.monitors->addLocalMonitor(
            eventMaskBit(EventType::leftMouseDown), [this, alive = alive](const InputEvent& event) {
                // The pointer's present position is preferred and the event's own location is the
                // fallback. The event is returned unchanged, so the application's windows still
                // get the click.
                if (*alive) lastLeftDown = {pointer().value_or(event.location), event.timestamp};
                return std::optional<InputEvent>(event);
            });
        dragMonitor = desktop.monitors->addGlobalMonitor(
            eventMaskBit(EventType::leftMouseUp) | eventMaskBit(EventType::leftMouseDragged),
            [this, alive = alive](const InputEvent& event) {
                if (*alive) handleDrag(event);
            });
    }
}

void MenuBarBandMonitor::installFallbackMonitors() {
    auto hub = appState.lock();
    if (!hub || !hub->environment().desktop.monitors) return;
    auto* monitors = hub->environment().desktop.monitors;
    // Two monitors are needed: the global one hears moves sent to other applications, the local
    // one those sent to our own.
    mouseMonitor = monitors->addGlobalMonitor(eventMaskBit(EventType::mouseMoved), [this, alive = alive](const InputEvent&) {
        if (*alive) evaluatePointer();
    });
    localMouseMonitor = monitors->addLocalMonitor(eventMaskBit(EventType::mouseMoved),
                                                  [this, alive = alive](const InputEvent& event) {
                                                      if (*alive) evaluatePointer();
                                                      return std::optional<InputEvent>(event);
                                                  });
}

void MenuBarBandMonitor::restartTaps() {
    auto hub = appState.lock();
    if (!hub) return;
    auto moves = std::make_unique<PointerMoveTap>(hub->environment().desktop.events, [this, alive = alive] {
        if (*alive) evaluatePointer();
    });
    // The new tap has to run before anything old is given up; on failure the previous tap or the
    // fallback monitors carry on.
    if (!moves->start()) return;
    if (pointerTap) pointerTap->stop();
    pointerTap = std::move(moves);
    // With the tap running, leaving these in place would evaluate the same move twice.
    mouseMonitor.reset();
    localMouseMonitor.reset();
    refreshGeometry(true);
    hub->log("band: pointer tap restarted — Accessibility arrived");
}

// --- Geometry ---------------------------------------------------------------------------------

void MenuBarBandMonitor::refreshGeometry(bool retryIfBarMissing) {
    // Rebuilds the list from nothing, so entries copied out earlier through `geometry` do not
    // follow a change.
    auto hub = appState.lock();
    if (!hub) return;
    const auto* displays = hub->environment().desktop.displays;
    screenGeometry.clear();
    bool barMissing = false;
    const auto screens = displays ? displays->screens() : std::vector<Screen>{};
    if (displays)
        for (const auto& display : displays->activeDisplays()) {
            ScreenGeometry entry;
            entry.displayID = display.displayID;
            entry.frame = display.bounds;
            const Screen* screen = nullptr;
            // A display without a matching screen keeps `screen` null, gets no band and counts as
            // one whose bar is missing.
            for (const auto& each : screens)
                if (each.screenNumber == display.displayID) screen = &each;
            // The gap the bar leaves above the visible frame; a bar that hides itself leaves none,
            // and then the bar the window server draws tells its height.
            double height = screen ? screen->frame.maxY() - screen->visibleFrame.maxY() : 0;
            // A frame ending at 900 with a visible frame ending at 876 gives 24 above. At 0 the
            // window server is asked, and a height it had to fall back on is treated as no bar.
            if (!(height > 0) && screen) {
                const BarHeight drawn = windowServerBarHeight(hub->environment().desktop, *screen, false, std::nullopt,
                                                              [&hub](std::string_view line) { hub->log(line); });
                height = drawn.fellBack ? 0 : drawn.height;
            }
            // y runs down here, so the band starts at the display's minY. Without a height the
            // band stays empty, which the `height() > 0` tests elsewhere rely on.
            if (height > 0) entry.band = Rect::make(display.bounds.minX(), display.bounds.minY(), display.bounds.width(), height);
            else barMissing = true;
            entry.uuid = DisplayUUID::displayUUID(hub->environment().desktop, display.displayID);
            // x is the same in both coordinate spaces, so the housing's gap carries over as it is.
            if (screen && screen->auxiliaryTopLeftArea && screen->auxiliaryTopRightArea)
                entry.notch = std::pair{screen->auxiliaryTopLeftArea->maxX(), screen->auxiliaryTopRightArea->minX()};
            screenGeometry.push_back(entry);
        }
    handOverDisplays();
    // The second reading passes false, so a bar that is still missing does not start an endless
    // chain of retries.
    if (barMissing && retryIfBarMissing)
        RunLoop::main().postAt(MonotonicClock::now() + std::chrono::milliseconds(1500), [this, alive = alive] {
            if (!*alive) return;
            refreshGeometry(false);
            auto strong = appState.lock();
            if (!strong) return;
            std::string heights;
            for (const auto& entry : screenGeometry) heights += (heights.empty() ? "" : ",") + whole(std::round(entry.band.height()));
            strong->log("band: a display had no bar drawn, read again — bands " + heights + "pt");
        });
}

// Each display goes over as its frame and the y of the band's lower edge: a frame starting at 0
// with a 24-point band gives 24, and one without a band gives its own top edge.
void MenuBarBandMonitor::handOverDisplays() {
    if (!pointerTap) return;
    std::vector<PointerMoveTap::Display> list;
    for (const auto& entry : screenGeometry) list.push_back({entry.frame, entry.frame.minY() + entry.band.height()});
    pointerTap->setDisplays(std::move(list));
}

// An empty list is read afresh first. The result is a copy, and none means the point lies on no
// listed display.
std::optional<MenuBarBandMonitor::ScreenGeometry> MenuBarBandMonitor::geometry(Point at) {
    if (screenGeometry.empty()) refreshGeometry(true);
    for (const auto& entry : screenGeometry)
        if (entry.frame.contains(at)) return entry;
    return std::nullopt;
}

// The plain geometry is tested first, so the overlay probe runs just for points on a drawn bar
// outside the housing's gap.
bool MenuBarBandMonitor::bandContains(const std::optional<ScreenGeometry>& screen, Point point) {
    if (!screen || screen->band.height() <= 0 || !screen->band.contains(point) || insideNotch(*screen, point.x))
        return false;
    auto verdict = foreignOverlay(*screen, point.x, point.y);
    // Logged only when the verdict changes; otherwise each pointer move along the bar could write
    // a line.
    if (verdict != lastForeignOverlay) {
        lastForeignOverlay = verdict;
        if (auto hub = appState.lock()) {
            std::string at = "(" + whole(point.x) + "," + whole(point.y - screen->frame.minY()) + ")";
            hub->log(verdict ? "band: pointer on " + *verdict + " overlay at " + at : "band: pointer off any overlay at " + at);
        }
    }
    return !verdict;
}

// --- Pointer ----------------------------------------------------------------------------------

void MenuBarBandMonitor::evaluatePointer() {
    // Runs on each move heard, so it compares with the stored flags and acts on changes. Without
    // the hub or a position it returns with all flags as they were.
    auto hub = appState.lock();
    if (!hub) return;
    auto at = pointer();
    if (!at) return;
    auto entry = geometry(*at);
    bool inBand = entry && bandContains(entry, *at);

    // 2. Display crossing.
    auto identity = entry ? entry->uuid : std::nullopt;
    // The action is worked out from the old and the new identity, so `lastDisplayUUID` must not be
    // overwritten before that call.
    if (identity.value_or("") != lastDisplayUUID.value_or("")) {
        auto action = DisplayCrossing::action(lastDisplayUUID, identity, hub->settings->displayBehavior(identity),
                                              hub->launchBaselineApplied, hub->isRevealed(), hub->coordinatorAnchored());
        lastDisplayUUID = identity;
        if (action == DisplayCrossing::Action::reveal) hub->reveal({Section::hidden}, RevealReason::displayPolicy);
        else if (action == DisplayCrossing::Action::leaveBand) hub->pointerBandEvent(RehideEvent::pointerLeft());
    }

    // 3. The right-click claim.
    updateRightClickClaim(inBand, entry, *at);

    // 4. Only displays that conceal are tracked.
    if (hub->settings->displayBehavior(identity) != DisplayBehavior::collapse) {
        // No `pointerLeft` is sent from here; for a move between displays the crossing step above
        // decides whether one goes out.
        if (pointerInBand) {
            pointerInBand = false;
            hoverSuppressedUntilExit = false;
        }
        return;
    }

    bool hoverZone = false;
    if (!inBand) {
        // The event goes out once per exit, because the flag falls first. Leaving the bar also
        // lifts the hover suppression set for this visit.
        if (pointerInBand) {
            pointerInBand = false;
            hoverSuppressedUntilExit = false;
            hub->pointerBandEvent(RehideEvent::pointerLeft());
            leftBarDuringDrag();
        }
    } else {
        // On a display spanning 0…1440 the right half starts at x=720, with 720 itself included.
        bool rightHalf = entry && at->x >= entry->frame.midX();
        if (!pointerInBand) {
            pointerInBand = true;
            hub->pointerBandEvent(RehideEvent::pointerReturned());
            if (rightHalf) hub->transitions().retakeCoverOnApproach();
            if (rightHalf && isPastHoverZone(*entry, at->x)) {
                // These edges serve the log line alone; the decision was made by
                // `isPastHoverZone`.
                auto edge = chevronEdge();
                if (!edge) edge = controlCenterEdge();
                hub->log("band: entered past the hover zone at x=" + whole(at->x) + " (edge " +
                         (edge ? whole(*edge) : std::string("none")) + ")");
            }
        }
        hoverZone = rightHalf && !isPastHoverZone(*entry, at->x);
        if (hoverZone) {
            // The dwell is armed on entry only, so moving about inside the zone does not start it
            // again.
            if (!pointerInHoverZone) {
                pointerInHoverZone = true;
                hub->log("band: hover zone entered at x=" + whole(at->x) + " (mid " + whole(entry->frame.midX()) + ")");
                armHover();
            }
            return;
        }
    }
    // Reached from below the bar, from its left half and from past the edge: all of them cancel a
    // dwell still running.
    if (pointerInHoverZone) {
        pointerInHoverZone = false;
        hoverTimer.invalidate();
    }
}

void MenuBarBandMonitor::armHover() {
    auto hub = appState.lock();
    if (!hub) return;
    // These cases are ordinary and refuse without a word: hover switched off, a reveal already
    // showing, or items still in `itemsInBar`. The refusals below are logged with their reason.
    if (!hub->settings->revealTriggers.hoverEnabled || hub->isRevealed() || !hub->itemsInBar.empty()) return;
    bool pressHolds = hub->pressHoldsPointer.get();
    if (hub->applying.get() || pressHolds || hoverSuppressedUntilExit) {
        std::string reason = hoverSuppressedUntilExit ? "concealed under the pointer, waits for it to leave the bar"
                             : pressHolds             ? "a press has the pointer on the bar"
                                                      : "synthetic drag in flight";
        hub->log("band: hover refused — " + reason);
        return;
    }
    // A setting of 0 still waits 0.1 seconds; 0.5 stays 0.5.
    double delay = std::max(hub->settings->revealTriggers.hoverDelay, 0.1);
    hoverTimer = RunLoop::main().addTimer(toDuration(Seconds(delay)), [this, alive = alive] {
        if (!*alive) return;
        // The end of the dwell runs on a later turn than the timer, so `alive` is checked again
        // there.
        RunLoop::main().post([this, alive] {
            if (*alive) hoverDwellEnded();
        });
    });
}

void MenuBarBandMonitor::hoverDwellEnded() {
    auto hub = appState.lock();
    // The flag falls when the pointer leaves the zone, so a block posted just before that stops
    // here.
    if (!hub || !pointerInHoverZone || !hub->itemsInBar.empty()) return;
    PerfTrace::noteTrigger("hover");
    auto at = pointer();
    if (!at) return;
    auto entry = geometry(*at);
    // The flag shows only the last move heard. Position, overlay, zone, drag and press are all
    // read again, since any of them may have changed during the dwell.
    if (entry && bandContains(entry, *at) && at->x >= entry->frame.midX() && !isPastHoverZone(*entry, at->x) &&
        !hub->applying.get() && !hub->pressHoldsPointer.get()) {
        hub->reveal({Section::hidden}, RevealReason::hover);
        return;
    }
    hub->log("band: hover dropped at the dwell's end, pointer at x=" + whole(at->x) + " y=" + whole(at->y));
}

// For a pointer that has not moved since it entered the zone, where `evaluatePointer` would not
// arm again. `armHover` still applies its own refusals.
void MenuBarBandMonitor::rearmHoverIfInZone() {
    auto hub = appState.lock();
    if (!hub || !pointerInHoverZone) return;
    auto at = pointer();
    auto entry = at ? geometry(*at) : std::nullopt;
    auto identity = entry ? entry->uuid : std::nullopt;
    if (hub->settings->displayBehavior(identity) == DisplayBehavior::collapse) armHover();
}

bool MenuBarBandMonitor::pointerStillInBand(const std::string& context) {
    // Only a pointer believed to be inside is checked again; an entry nobody heard is not
    // discovered here.
    if (!pointerInBand) return false;
    auto at = pointer();
    if (at) {
        auto entry = geometry(*at);
        // Overlays are not probed here, unlike in `bandContains`, so a pointer resting on one
        // within the band still counts as inside.
        if (entry && entry->band.height() > 0 && entry->band.contains(*at) && !insideNotch(*entry, at->x)) return true;
    }
    // Runs the exit that was missed, with its events to the hub. If no position can be read it
    // changes nothing, the flag stays set and the answer is true.
    evaluatePointer();
    if (pointerInBand) return true;
    if (auto hub = appState.lock()) {
        Point now = at.value_or(Point{-1, -1});
        hub->log("band: the pointer left the bar unheard, now at (" + whole(now.x) + "," + whole(now.y) +
                 ") — its exit runs late (" + context + ")");
    }
    return false;
}

// --- Holds ------------------------------------------------------------------------------------

std::optional<MenuBarBandMonitor::RevealHold> MenuBarBandMonitor::holdsReveal() {
    // The first hold that applies is the answer, so the order matters. This is more than a query:
    // the band check can run a late exit, and the menu and tooltip checks keep their start times.
    auto hub = appState.lock();
    if (!hub) return std::nullopt;
    if (pointerStillInBand("a hold check")) return RevealHold::band;
    if (cmdDragActive || dropAdoptionPending || hub->dropAdoptionInFlight.get()) return RevealHold::drag;
    const auto* application = hub->environment().application;
    // The user works in a window of ours: an apply from the settings window, or the onboarding.
    const bool onboardingShowing = hub->onboardingShowing && hub->onboardingShowing();
    if (application && application->isActive() && (hub->applyingInSettingsWindow() || onboardingShowing))
        return RevealHold::ownWindow;
    if (pointerOverElevatedWindow()) return RevealHold::elevated;

    double now = WallClock::secondsSince1970();
    // A hold lasts under 60 seconds from the first check that saw an owner. Seen at 100, it holds
    // at 159 and no longer at 160, and stays expired until a check finds no owner and resets it. A
    // change of owner does not restart the count.
    auto timedHold = [&](std::optional<std::string> owner, std::optional<double>& since, bool& logged,
                         const std::string& line) -> bool {
        if (!owner) {
            since.reset();
            logged = false;
            return false;
        }
        if (!since) since = now;
        if (now - *since >= 60.0) return false;
        if (!logged) {
            logged = true;
            hub->log(line + " (" + *owner + ")");
        }
        return true;
    };
    if (timedHold(hub->menuWindowOwner(), menuHoldSince, menuHoldLogged, "rehide: an open menu holds the reveal"))
        return RevealHold::menu;
    // Not reached while a menu holds, so the tooltip's start time is left alone during that time.
    if (timedHold(hub->tooltipWindowOwner(), tooltipHoldSince, tooltipHoldLogged, "rehide: a tooltip holds the reveal"))
        return RevealHold::tooltip;

    if (hub->isRevealed()) {
        auto at = pointer();
        auto entry = at ? geometry(*at) : std::nullopt;
        // The items the system's « shows while expanded stand in the housing's gap; leaving them
        // for the gap must not conceal the ones beside them.
        if (entry && entry->band.height() > 0 && entry->band.contains(*at) && insideNotch(*entry, at->x)) {
            // Looked up only with the pointer in the housing's gap, and it holds only while the
            // toggle is expanded.
            auto toggle = OverflowToggle::find(hub->overflowContext());
            if (toggle && toggle->expanded) return RevealHold::overflow;
        }
        // `pointerInBand` is kept just for displays that collapse, so the band check at the top
        // cannot see a pointer on the bar of a display that shows everything; this test covers it.
        if (entry && entry->band.height() > 0 && entry->band.contains(*at) &&
            hub->settings->displayBehavior(entry->uuid) == DisplayBehavior::alwaysShowAll)
            return RevealHold::band;
    }
    return std::nullopt;
}

} // namespace trelis
