// The band monitor's clicks on the bar, clicks elsewhere and ⌘-drags of icons.

#include "Trelis/reveal/MenuBarBandMonitor.h"

#include "Trelis/AppState.h"
#include "Trelis/panel/PanelPresenter.h"
#include "Trelis/reveal/PerfTrace.h"
#include "TrelisEngine/SyntheticInput.h"
#include "platform/Clock.h"
#include "platform/Displays.h"
#include "platform/EventMonitors.h"
#include "platform/Sleep.h"

#include <cmath>

namespace trelis {

namespace {

std::string whole(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

std::shared_ptr<PanelPresenter> openPanel(AppState& hub) {
    auto panel = std::dynamic_pointer_cast<PanelPresenter>(hub.panelPresenter);
    return panel && panel->isOpen() ? panel : nullptr;
}

bool outsideNotch(const MenuBarBandMonitor::ScreenGeometry& screen, double x) {
    return !(screen.notch && screen.notch->first < x && x < screen.notch->second);
}

} // namespace

// A posted click is recognised by its tag first, then by its timing for events that arrive without
// the tag. The returned text is the reason for the log; nullopt means the click is taken as the
// user's.
std::optional<std::string> MenuBarBandMonitor::ownPostedClick(const InputEvent& event) const {
    if (event.sourceUserData == SyntheticInput::tag) return "tagged";
    auto shielded = SyntheticInput::clickPostedAt();
    if (!shielded) return std::nullopt;
    double after = event.timestamp - *shielded;
    // Both times must share one clock. With a post recorded at 100.00, an event stamped 100.12
    // gives "untagged, 120ms after a shielded click", while one at 100.25 is already too late. The
    // small negative bound admits an event stamped slightly before the recorded moment.
    if (after > -0.05 && after < 0.25)
        return "untagged, " + std::to_string(static_cast<long long>(std::llround(after * 1000))) + "ms after a shielded click";
    return std::nullopt;
}

// A double needs both the system's click count and an earlier click that handleClick accepted, so
// a refused click cannot serve as the first half. With an interval of 0.5 and an accepted click at
// 10.0, a click at 10.3 with count 2 is a double.
bool MenuBarBandMonitor::classifyDouble(const InputEvent& event) {
    auto hub = appState.lock();
    double interval = hub && hub->environment().desktop.pointer ? hub->environment().desktop.pointer->doubleClickInterval()
                      : hub                                    ? hub->environment().doubleClickInterval
                                                               : 0.5;
    auto& first = acceptedClickSequence.firstAcceptedAt;
    double t = event.timestamp;
    bool isDouble = first && event.clickCount >= 2 && t >= *first && t - *first <= interval;
    // Stored for doubles too, so a quick third click is measured from the second, not from the
    // first.
    first = t;
    return isDouble;
}

// Paths that run to the end clear the double-click sequence; the accepted empty-area click returns
// early to keep it. A click inside the notch's range, or on a point with no known screen, is
// handled as a click elsewhere.
void MenuBarBandMonitor::handleClick(const InputEvent& event) {
    auto hub = appState.lock();
    if (!hub) return;
    auto at = pointer().value_or(event.location);
    auto entry = geometry(at);
    bool onBar = entry && entry->band.height() > 0 && entry->band.contains(at) && outsideNotch(*entry, at.x);
    if (onBar) {
        if (hub->applying.get()) {
            // Ignored: the apply pass's own clicks land here.
        } else if (auto own = ownPostedClick(event)) {
            hub->log("band: click refused — Trelis's own posted click (" + *own + ")");
        } else if (hub->pressRelayHoldsOpen()) {
            hub->log("band: click refused — a press relay holds the « open");
        } else {
            PerfTrace::noteTrigger("click");
            auto ccEdge = controlCenterEdge();
            if (auto verdict = foreignOverlay(*entry, at.x, at.y)) {
                hub->log("band: click refused — on " + *verdict);
            } else if (ccEdge && isAtOrRight(*ccEdge, *entry, at.x)) {
                hub->log("band: click refused — on Control Center, the clock or right of them");
            } else if (!isEmptyBar(entry, at.x, at.y, true)) {
                // The press is not on empty bar. For an AXMenuBarItem with a known owner,
                // isEmptyBar has just noted that owner in lastHitOwner, which handleDrag picks up
                // if this press turns into a ⌘-drag.
                acceptedClickSequence.firstAcceptedAt.reset();
                return;
            } else if (event.type == EventType::rightMouseDown) {
                if (hub->settings->wantsBarRightClickMenu()) {
                    hub->log("band: right-click on the empty bar, unclaimed — the OS menu drew first");
                    popUpOwnMenu();
                }
            } else if (hub->settings->revealTriggers.clickEnabled) {
                if (isPastHoverZone(*entry, at.x)) {
                    hub->log("band: click refused — right of the chevron");
                } else {
                    bool isDouble = classifyDouble(event);
                    hub->log("band: empty-area click raw=" + std::to_string(event.clickCount) +
                             " accepted=" + (isDouble ? "2" : "1"));
                    if (isDouble) {
                        // The first click of the pair may have left a conceal waiting; without the
                        // cancel it would act on the bar after the double click had opened both
                        // sections.
                        pendingConceal.cancel();
                        pendingConceal = {};
                        if (hub->settings->revealTriggers.doubleClickForAlwaysHidden)
                            hub->reveal({Section::hidden, Section::alwaysHidden}, RevealReason::doubleClick);
                    } else if (hub->isRevealed() && hub->settings->revealTriggers.doubleClickForAlwaysHidden) {
                        // Concealing at once would make the bar close and reopen on a double
                        // click, so the conceal waits until a second click can no longer pair with
                        // this one.
                        startDeferredConceal();
                    } else {
                        // From a concealed bar the first click shows the hidden section without
                        // delay, and a second one can add the always-hidden section through the
                        // branch for doubles.
                        hub->toggle({Section::hidden}, RevealReason::click);
                    }
                    // Leaving here keeps the time that classifyDouble stored; running on to the
                    // reset below would keep the next click from counting as a double.
                    return;
                }
            }
        }
    } else {
        pointerStillInBand("a click off the bar");
        const auto* application = hub->environment().application;
        auto identity = entry ? entry->uuid : std::nullopt;
        // An active Trelis window, an elevated window under the pointer or a display not set to
        // collapse each keep the bar open. With no known screen the display behaviour is asked for
        // without an identity.
        if (hub->isRevealed() && !hub->applyingInSettingsWindow() && !(application && application->isActive()) &&
            !pointerOverElevatedWindow() && hub->settings->displayBehavior(identity) == DisplayBehavior::collapse)
            clickElsewhereConceal();
    }
    acceptedClickSequence.firstAcceptedAt.reset();
}

void MenuBarBandMonitor::startDeferredConceal() {
    pendingConceal.cancel();
    auto hub = appState.lock();
    if (!hub) return;
    // Taken from the same source as in classifyDouble, so the wait lasts as long as a second click
    // could still make a pair.
    double interval = hub->environment().desktop.pointer ? hub->environment().desktop.pointer->doubleClickInterval()
                                                         : hub->environment().doubleClickInterval;
    pendingConceal = spawn(RunLoop::main(), [this, alive = alive, interval]() -> Task<void> {
        if (!co_await sleepFor(Seconds(interval))) co_return;
        // The task holds its own copy of alive, readable after the monitor is gone; it has to be
        // tested before appState, which is a member.
        if (!*alive) co_return;
        auto strong = appState.lock();
        // toggle works both ways: if something else concealed the bar during the wait, running it
        // now would open the bar again.
        if (!strong || !strong->isRevealed()) co_return;
        strong->log("band: deferred single-click conceal fired");
        strong->toggle({Section::hidden}, RevealReason::click);
    });
}

// Shares pendingConceal with startDeferredConceal, so starting either one replaces what the other
// had waiting. With no menu window up, the conceal is triggered at once.
void MenuBarBandMonitor::clickElsewhereConceal() {
    pendingConceal.cancel();
    pendingConceal = {};
    auto hub = appState.lock();
    if (!hub) return;
    auto owner = hub->menuWindowOwner();
    if (!owner) {
        hub->rehideTrigger(RehideTrigger::clickedElsewhere);
        return;
    }
    hub->log("band: click elsewhere waits for " + *owner + "'s menu to go");
    pendingConceal = spawn(RunLoop::main(), [this, alive = alive, owner = *owner]() -> Task<void> {
        double start = MonotonicClock::seconds();
        auto open = [&]() -> std::optional<std::string> {
            auto strong = appState.lock();
            return strong ? strong->menuWindowOwner() : std::nullopt;
        };
        // Looks again about every 30 ms, some twenty times at most, and stops as soon as no owner
        // is reported. The time limit keeps a menu that stays up from holding the bar open.
        while (MonotonicClock::seconds() - start < 0.6 && open())
            if (!co_await sleepFor(std::chrono::milliseconds(30))) co_return;
        if (!*alive) co_return;
        auto strong = appState.lock();
        if (!strong) co_return;
        const auto* application = strong->environment().application;
        // The bar's state and Trelis's own activity may have changed during the wait, so they are
        // asked again.
        if (!strong->isRevealed() || strong->applyingInSettingsWindow() || (application && application->isActive()))
            co_return;
        auto ms = std::to_string(static_cast<long long>((MonotonicClock::seconds() - start) * 1000));
        if (auto still = open()) strong->log("band: " + *still + "'s menu still up after " + ms + "ms, concealing anyway");
        else strong->log("band: menu gone after " + ms + "ms, concealing");
        strong->rehideTrigger(RehideTrigger::clickedElsewhere);
    });
}

// --- ⌘-drags ----------------------------------------------------------------------------------

void MenuBarBandMonitor::handleDrag(const InputEvent& event) {
    auto hub = appState.lock();
    if (!hub) return;
    // Moves do three jobs in this order: end a drag whose mouse-up was lost, keep the panel's drop
    // zone current, and start a new drag. The first two come before the ⌘ test, so letting go of ⌘
    // midway does not stop them.
    if (event.type == EventType::leftMouseDragged) {
        // A press newer than the drag's start shows that the button went up in between. With a
        // drag begun at 50.0 and a press at 52.3, the old drag ends here and this same event may
        // begin a new one.
        if (cmdDragActive && lastLeftDown && lastLeftDown->second > dragStartedAt) {
            hub->log("band: ⌘-drag's mouse-up was missed, a new press ends it");
            cmdDragActive = false;
            endPanelDragRoute();
        }
        // The panel may open after the drag began, for instance through the reveal further down,
        // so the offer is repeated on moves until a zone is set.
        if (cmdDragActive && !panelDropZone) offerPanelDrop();
        if (cmdDragActive && panelDropZone) {
            // The redirect holds the system's drag at its start: the real pointer is the redirect's.
            const double h = dragRedirect.flipHeight();
            const Point real = dragRedirect.lastPointer().value_or(event.location);
            if (auto panel = std::dynamic_pointer_cast<PanelPresenter>(hub->panelPresenter)) {
                const auto answer = panel->barDragMoved(Displays::flipped(real, h));
                if (!answer.noZones && answer.catchRect != *panelDropZone) {
                    panelDropZone = answer.catchRect;
                    dragRedirect.updateZone(answer.catchRect);
                }
            }
        }
        if (!(event.flags & EventFlags::command) || hub->applying.get()) return;
        auto entry = geometry(event.location);
        if (!entry || entry->band.height() <= 0 || !entry->band.contains(event.location) ||
            !outsideNotch(*entry, event.location.x))
            return;
        if (cmdDragActive) return;
        cmdDragActive = true;
        dragSinceAdoption = true;
        dragOwner = lastHitOwner;
        hub->pointerBandEvent(RehideEvent::pointerReturned());
        hub->log("band: ⌘-drag started");
        dragStartedAt = event.timestamp;
        dragStart = event.location;
        // Judged by where the button went down, not by where this event is: a drag that began
        // below the bar and then entered it is not offered to the panel.
        dragPressedOnBar = false;
        if (lastLeftDown)
            if (auto pressed = geometry(lastLeftDown->first))
                dragPressedOnBar = pressed->band.height() > 0 && pressed->band.contains(lastLeftDown->first) &&
                                   outsideNotch(*pressed, lastLeftDown->first.x);
        dragItem.reset();
        // Events come with the origin at the top left; the hub looks items up in screen points (y up).
        if (const auto& taken = hub->snapshot.get())
            dragItem = hub->itemUnderPoint(screenPoint(event.location), taken->items, dragOwner);
        offerPanelDrop();
        if (!hub->isRevealed()) hub->reveal({Section::hidden}, RevealReason::barDrag);
        return;
    }
    if (event.type != EventType::leftMouseUp || !cmdDragActive) return;
    cmdDragActive = false;
    // The panel gets the drop when the redirect rewrote the mouse-up; otherwise control falls
    // through to the ordinary adoption below.
    if (panelDropZone)
        if (const auto drop = dragRedirect.takeDrop(); drop && drop->rewrote) {
            const double h = dragRedirect.flipHeight();
            const Point at = Displays::flipped(drop->location, h);
            std::optional<Section> section;
            // The panel is asked for the section before endPanelDragRoute, which ends its drag and
            // disarms the redirect.
            if (auto panel = std::dynamic_pointer_cast<PanelPresenter>(hub->panelPresenter))
                section = panel->barDragMoved(at).section;
            endPanelDragRoute();
            hub->log("band: ⌘-drag let go on the panel at " + whole(std::round(at.x)) + "," + whole(std::round(at.y)));
            dragSinceAdoption = false;
            if (section && dragStart) {
                hub->log("band: ⌘-drag ended on the panel → " + std::string(toRaw(*section)) + " (from x=" +
                         whole(dragStart->x) + ", grabbed " + dragOwner.value_or("unknown") + ")");
                hub->barDropFromDrag(AppState::BarDrop{dragItem, dragOwner, *section, screenPoint(*dragStart)});
            } else {
                hub->log("band: ⌘-drag ended on the panel, nothing under it — back in its place");
            }
            if (hub->isRevealed()) hub->pointerBandEvent(RehideEvent::pointerLeft());
            return;
        }
    endPanelDragRoute();
    dragSinceAdoption = false;
    dropAdoptionPending = true;
    // Filled in for a drop on a display other than the main one; for the main display or an
    // unknown one the adoption gets no bounds.
    std::optional<Rect> displayBounds;
    if (auto entry = geometry(event.location); entry && hub->environment().desktop.displays &&
                                               entry->displayID != hub->environment().desktop.displays->mainDisplayID())
        displayBounds = entry->frame;
    std::string line = "band: ⌘-drag ended → adopting (dropX=" + whole(event.location.x) + ", grabbed " +
                       dragOwner.value_or("unknown") + ")";
    if (displayBounds) line += ", on the display at x=" + whole(displayBounds->minX()) + "…" + whole(displayBounds->maxX());
    hub->log(line);
    // Position, bounds and owner are captured by value, so a new drag begun within these 350 ms
    // does not alter what is adopted for this one.
    RunLoop::main().postAt(MonotonicClock::now() + std::chrono::milliseconds(350),
                           [this, alive = alive, x = event.location.x, displayBounds, owner = dragOwner] {
                               if (!*alive) return;
                               auto strong = appState.lock();
                               if (!strong) return;
                               dropAdoptionPending = false;
                               strong->adoptUserDrag(0, x, displayBounds, owner);
                               if (strong->isRevealed()) strong->pointerBandEvent(RehideEvent::pointerLeft());
                           });
}

// Without a drop zone the drag is adopted at once, with no position, bounds or owner.
// cmdDragActive stays set on that path, so a later mouse-up still goes through handleDrag.
void MenuBarBandMonitor::leftBarDuringDrag() {
    if (!dragSinceAdoption) return;
    auto hub = appState.lock();
    if (!hub) return;
    if (panelDropZone) {
        // While the button is held the drag is on its way to the panel. Without it, the mouse-up
        // may still be on its way: look again a moment later before ending the drag.
        if (leftButtonHeld()) return;
        RunLoop::main().postAt(MonotonicClock::now() + std::chrono::milliseconds(100),
                               [this, alive = alive, startedAt = dragStartedAt] {
                                   if (!*alive) return;
                                   auto strong = appState.lock();
                                   // The start time identifies the drag: if it ended and a fresh
                                   // one began within the 100 ms, the two times differ and the new
                                   // drag is left alone.
                                   if (!strong || !cmdDragActive || dragStartedAt != startedAt || !panelDropZone ||
                                       leftButtonHeld())
                                       return;
                                   strong->log("band: ⌘-drag's mouse-up was missed on the way to the panel, leaving "
                                               "the bar ends it");
                                   cmdDragActive = false;
                                   endPanelDragRoute();
                                   dragSinceAdoption = false;
                                   strong->adoptUserDrag(0, std::nullopt, std::nullopt, std::nullopt);
                               });
        return;
    }
    dragSinceAdoption = false;
    hub->adoptUserDrag(0, std::nullopt, std::nullopt, std::nullopt);
}

// Bit 0 is the left button, so a mask of 3 (left and right) counts as held and 2 does not. Without
// a pointer service the answer is false.
bool MenuBarBandMonitor::leftButtonHeld() const {
    auto hub = appState.lock();
    const auto* pointer = hub ? hub->environment().desktop.pointer : nullptr;
    return pointer && (pointer->pressedMouseButtons() & 1u) != 0;
}

// Needs a press on the bar, a known start and an open panel with zones. If one of these is lacking
// nothing changes, and handleDrag tries again on the next move.
void MenuBarBandMonitor::offerPanelDrop() {
    auto hub = appState.lock();
    if (!hub || !dragPressedOnBar || !dragStart) return;
    auto panel = openPanel(*hub);
    if (!panel) return;
    const auto zones = panel->dropZones();
    if (!zones) return;
    const Rect grown = zones->panelCatchRect();
    // The zone never reaches into the bar: a let-go there stays a drag on the bar.
    const Rect zone = Rect::make(grown.minX(), grown.minY(), grown.width(),
                                 std::max(0.0, std::min(zones->bar.minY(), grown.maxY()) - grown.minY()));
    if (!dragRedirect.arm(zone, screenPoint(*dragStart))) {
        hub->log("band: drag redirect tap unavailable");
        return;
    }
    // Set after arm has succeeded, so a present zone means an armed redirect; endPanelDragRoute
    // relies on that to know when to disarm.
    panelDropZone = zone;
    panel->beginBarDrag(dragItem);
    hub->log("band: ⌘-drag can end on the panel (" + (dragItem ? dragItem->rawValue() : std::string("icon unknown")) + ")");
}

// With a primary screen 1080 high, an event at y=10 becomes y=1070. Points on other displays use
// the primary's height too, since both coordinate systems are anchored to that screen.
Point MenuBarBandMonitor::screenPoint(Point eventLocation) const {
    const auto primaryScreen = primary();
    const double h = primaryScreen ? primaryScreen->frame.maxY() : 0.0;
    return Displays::flipped(eventLocation, h);
}

// The panel is told even when no zone was set, and even if it has closed since. Clearing the zone
// makes a second call skip the disarm.
void MenuBarBandMonitor::endPanelDragRoute() {
    if (auto hub = appState.lock())
        if (auto panel = std::dynamic_pointer_cast<PanelPresenter>(hub->panelPresenter)) panel->endBarDrag();
    if (!panelDropZone) return;
    dragRedirect.disarm();
    panelDropZone.reset();
}

} // namespace trelis
