/*
 * Runs the panel's window from its making to its closing: fills it with content, places it under
 * the menu bar, animates it, and follows the pointer and keys while it is open. An opening and
 * later changes go through placeAndShow, which builds and measures the content, hands it to the
 * window and calls place for the frame; the frame then reaches the window through applyMotion or
 * resizeGlass. `open`, `generation` and `placedFrame` tie these steps together, and delayed work
 * checks the first two because the panel may have closed or opened again meanwhile. Callbacks hold
 * the presenter weakly, so a timer or monitor does not keep it alive.
 */
#include "Trelis/panel/PanelPresenter.h"

#include "Trelis/AppState.h"
#include "Trelis/reveal/HoverTypingTap.h"
#include "Trelis/settings/ShortcutRecorderView.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "core/bar/PlacementGeometry.h"
#include "core/bar/RevealRouting.h"
#include "platform/AmbrelHome.h"
#include "platform/Workspace.h"
#include "platform/Application.h"
#include "platform/Captures.h"
#include "platform/Clock.h"
#include "platform/Displays.h"
#include "platform/DynamicRuntime.h"
#include "platform/EventMonitors.h"
#include "platform/NotificationCenter.h"
#include "platform/PNG.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"
#include "platform/WindowServer.h"
#include "platform/view/ViewHost.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

std::string whole(double value) { return std::to_string(static_cast<long long>(std::llround(value))); }

// Monotonic seconds, so a change of the wall clock does not disturb a motion or a guard time.
double now() { return MonotonicClock::seconds(); }

// The first screen's top, against which global (y down) points turn into screen points (y up).
double firstScreenTop(const DesktopServices& desktop) {
    if (!desktop.displays) return 0;
    const auto all = desktop.displays->activeDisplays();
    return all.empty() ? 0 : all.front().bounds.maxY();
}

std::optional<Point> pointerOnScreen(const DesktopServices& desktop) {
    if (!desktop.events) return std::nullopt;
    const auto global = desktop.events->currentPointerLocation();
    if (!global) return std::nullopt;
    // Without displays there is nothing to turn the point against, so the global point goes
    // through as it is.
    return desktop.displays ? desktop.displays->screenPoint(*global) : *global;
}

bool intersects(const Rect& a, const Rect& b) {
    // Strict comparisons: rectangles that merely share an edge do not intersect.
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

bool contains(const Rect& rect, Point point) {
    // All four edges count as inside, so a pointer pushed against the top of the screen is still
    // within the menu bar strip.
    return point.x >= rect.minX() && point.x <= rect.maxX() && point.y >= rect.minY() && point.y <= rect.maxY();
}

} // namespace

std::shared_ptr<PanelPresenter> PanelPresenter::make(const std::shared_ptr<AppState>& hub) {
    auto presenter = std::shared_ptr<PanelPresenter>(new PanelPresenter(hub));
    // The observer needs a weak pointer, which can be had only once a shared_ptr owns the object;
    // that is why it is added here and not in the constructor.
    if (presenter->desktop.workspaceCenter)
        presenter->activationObserver = presenter->desktop.workspaceCenter->addObserver(
            SpaceNotification::didActivateApplication, [weak = std::weak_ptr<PanelPresenter>(presenter)] {
                if (auto self = weak.lock()) self->noteActivated();
            });
    return presenter;
}

PanelPresenter::PanelPresenter(const std::shared_ptr<AppState>& hub)
    : appState(hub), desktop(hub->environment().desktop), application(hub->environment().application),
      logSink(hub->environment().log) {}

PanelPresenter::~PanelPresenter() {
    if (screenObserver && desktop.defaultCenter) desktop.defaultCenter->removeObserver(*screenObserver);
    if (activationObserver && desktop.workspaceCenter) desktop.workspaceCenter->removeObserver(*activationObserver);
}

namespace {

// Who has the keys in one of the program's own windows, other than the panel: a recording shortcut
// recorder or a focused text field of the key window, which a window names by its title (the
// untitled glass panels by their kind).
std::optional<std::string> keyboardOwner(const DesktopServices& desktop, std::optional<WindowNumber> panelWindow,
                                         std::optional<WindowNumber> leaveOut) {
    if (!desktop.windowServer) return std::nullopt;
    auto key = desktop.windowServer->keyWindow();
    // The panel and the window to leave out do not count as owners; comparing the optionals
    // directly also covers a panel that has no window yet.
    if (!key || key == panelWindow || key == leaveOut) return std::nullopt;
    auto state = desktop.windowServer->window(*key);
    if (!state) return std::nullopt;
    std::string name = state->spec.title.value_or("");
    if (name.empty()) name = state->spec.isPanel ? "an untitled panel" : "an untitled window";
    if (ShortcutRecorderView::activeCount() > 0) return "a shortcut recorder in " + name;
    const ViewHost* host = ViewHost::drawing(*desktop.windowServer, *key);
    if (host && host->fieldEditor()) return "a text field in " + name;
    return std::nullopt;
}

} // namespace

double PanelPresenter::screenTop() const { return firstScreenTop(desktop); }

void PanelPresenter::log(const std::string& line) const {
    // The hub writes the line while it lives. Once it is gone, the sink copied at construction
    // takes over, so late lines are still written.
    if (auto hub = appState.lock()) hub->log(line);
    else if (logSink) logSink(line);
}

double PanelPresenter::thickness(const Screen& screen) const { return menuBarThickness(desktop, screen, logSink); }

HoverTypingTap& PanelPresenter::typingTap() {
    // Made on first use. disarmTypingTap and updateTypingZone test `tap` themselves instead of
    // calling this, so switching off a tap that was never needed does not create one.
    if (!tap)
        tap = std::make_unique<HoverTypingTap>(
            desktop, desktop.defaultCenter,
            [weak = weak_from_this()](std::optional<WindowNumber> leaveOut) -> std::optional<std::string> {
                auto self = weak.lock();
                if (!self) return std::nullopt;
                std::optional<WindowNumber> own;
                // Read at the time of each call, since rebuildOffSpace can replace the window and
                // with it the number.
                if (self->panel) own = self->panel->window();
                return keyboardOwner(self->desktop, own, leaveOut);
            },
            [weak = weak_from_this()](std::string text) {
                if (auto self = weak.lock()) self->typed(text);
            },
            logSink);
    return *tap;
}

// --- The window --------------------------------------------------------------------------------

void PanelPresenter::makeWindow() {
    // Starts empty and inert, and the alpha of 0 below keeps it unseen; placeAndShow puts in the
    // real content and orderIn raises the alpha.
    panel = std::make_unique<GlassPanel>(desktop, panelView(PanelContent{}, PanelViewActions::inert()), cornerRadius,
                                         true);
    panel->setApplication(application);
    panel->setAlpha(0);
    // The developer's one-Space window; a window built again for another Space joins them all.
    if (auto hub = appState.lock(); spaceRebuilds == 0 && hub && hub->environment().defaults &&
                                    hub->environment().defaults->boolValue("trelis.debug.panelOneSpace").value_or(false))
        panel->setCollectionBehavior(GlassPanel::collection & ~WindowCollection::canJoinAllSpaces);
    if (desktop.defaultCenter) {
        if (screenObserver) desktop.defaultCenter->removeObserver(*screenObserver);
        screenObserver = desktop.defaultCenter->addObserver(screenParametersChanged, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || !self->open) return;
            self->log("panel: screens changed, placing again");
            // Runs the whole placement again and not just the frame: the new screens may change
            // the width cap, the height limit and even which display the panel is on.
            self->placeAndShow();
        });
    }
    panel->setLeadingMargin(leadingMargin);
    panel->layoutGlass(panel->glassFrame().height());
    refreshGrip();
    // The pointer's comings and goings over the panel, wherever it is.
    if (desktop.monitors && !pointerMonitor) {
        // These monitors outlast the window, so a rebuilt window finds pointerMonitor set and adds
        // no second set. Both kinds are needed: a global monitor sees moves going to other
        // programs, a local one those going to this program.
        const auto mask = eventMaskBit(EventType::mouseMoved);
        pointerMonitor = desktop.monitors->addGlobalMonitor(mask, [weak = weak_from_this()](const InputEvent&) {
            if (auto self = weak.lock())
                if (auto at = pointerOnScreen(self->desktop)) self->pointerLeftCheck(*at);
        });
        ownPointerMonitor = desktop.monitors->addLocalMonitor(mask, [weak = weak_from_this()](const InputEvent& event) {
            if (auto self = weak.lock())
                if (auto at = pointerOnScreen(self->desktop)) self->pointerLeftCheck(*at);
            // Handing the event back lets it travel on to its window; returning none would swallow
            // it.
            return std::optional<InputEvent>(event);
        });
        // The left button going down on the tile under the pointer holds it until it comes up.
        pressMonitor = desktop.monitors->addLocalMonitor(
            eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::leftMouseUp),
            [weak = weak_from_this()](const InputEvent& event) {
                auto self = weak.lock();
                if (!self) return std::optional<InputEvent>(event);
                if (event.type == EventType::leftMouseUp) {
                    self->setHeld(std::nullopt);
                    return std::optional<InputEvent>(event);
                }
                // Once the window has had the press, the tile it went down on is the one under the pointer.
                RunLoop::main().post([weak] {
                    auto again = weak.lock();
                    if (!again || !again->open || !again->panel) return;
                    const auto at = pointerOnScreen(again->desktop);
                    // A quick click can be over before this runs, so the button is asked again
                    // (bit 0 is the left one). Without that, a tile could be marked as held after
                    // its release had already gone by.
                    const bool held = again->desktop.pointer && (again->desktop.pointer->pressedMouseButtons() & 1) != 0;
                    if (!held || !at || !contains(again->panel->frame(), *at)) return;
                    // Set directly, without a redraw of its own: setHeld redraws when the held
                    // tile changes and shows both states at once.
                    again->hoveredTile = again->tileAt(*at);
                    again->setHeld(again->hoveredTile);
                });
                return std::optional<InputEvent>(event);
            });
    }
}

std::string PanelPresenter::spacesText(WindowNumber window) const {
    if (!desktop.dynamicRuntime) return "Spaces unreadable";
    auto& runtime = *desktop.dynamicRuntime;
    const auto connection = runtime.lookUpFunction("CGSMainConnectionID");
    const auto activeSpace = runtime.lookUpFunction("CGSGetActiveSpace");
    auto spacesFor = runtime.lookUpFunction("SLSCopySpacesForWindows");
    if (!spacesFor) spacesFor = runtime.lookUpFunction("CGSCopySpacesForWindows");
    // All three functions are looked up by name at run time, so each may be absent; the text then
    // says so, and no call is made through an empty one.
    if (!connection || !activeSpace || !spacesFor) return "Spaces unreadable";
    const DynamicValue id = (*connection)({});
    const DynamicValue active = (*activeSpace)({id});
    constexpr std::int64_t allSpaces = 7;
    const DynamicValue answer = (*spacesFor)(
        {id, DynamicValue{allSpaces}, DynamicValue{std::vector<DynamicValue>{DynamicValue{std::int64_t{window}}}}});
    // A window on Spaces 3 and 5 with 3 active reads "on 3, 5, active 3". An answer that is not a
    // list leaves the text at "no Space".
    std::string spaces;
    if (const auto* list = std::get_if<std::vector<DynamicValue>>(&answer.value))
        for (const auto& space : *list)
            if (const auto* number = space.integer()) spaces += (spaces.empty() ? "" : ", ") + std::to_string(*number);
    return "on " + (spaces.empty() ? std::string("no Space") : spaces) + ", active " +
           std::to_string(active.integer() ? *active.integer() : 0);
}

GlassPanel* PanelPresenter::rebuildOffSpace() {
    log("panel: window " + std::to_string(panel->window()) + " off the active Space (" + spacesText(panel->window()) +
        ", behavior " + std::to_string(panel->collectionBehavior()) + "), building it again");
    panel->orderOut();
    if (screenObserver && desktop.defaultCenter) desktop.defaultCenter->removeObserver(*screenObserver);
    screenObserver.reset();
    // placeAndShow makes a window only while `panel` is empty, so the old one goes first. Pointers
    // to the old GlassPanel are dead from here on; callers must use the returned one.
    panel.reset();
    // Raised before placeAndShow, so that makeWindow sees a count above 0 and leaves the one-Space
    // debug setting out of the new window.
    ++spaceRebuilds;
    placeAndShow();
    return panel.get();
}

std::optional<PanelTile> PanelPresenter::tileAt(Point pointer) const {
    if (!panel || !shownContent || !open || !contains(panel->frame(), pointer)) return std::nullopt;
    // The fold is tested before the grids, so where the two overlap the fold wins.
    if (const auto fold = screenFrame(PanelFrameKey::fold()); fold && contains(*fold, pointer)) return PanelTile::fold();
    for (const auto& block : shownContent->blocks) {
        if (block.isFolded) continue;
        const auto grid = screenFrame(PanelFrameKey::gridOf(block.kind));
        if (!grid) continue;
        for (const auto& row : block.grid.rows)
            for (const auto& placed : row) {
                // Tile frames count y down from the grid's top, the screen counts it up. In a grid
                // whose top is at 800, a tile from 10 to 50 lies at 750 to 790 on the screen.
                const Rect at = Rect::make(grid->minX() + placed.frame.minX(), grid->maxY() - placed.frame.maxY(),
                                           placed.frame.width(), placed.frame.height());
                // A tile without art in the shown content is passed over, fold tiles excepted.
                if (contains(at, pointer) && (placed.tile.isFold() || shownContent->art.contains(placed.tile)))
                    return placed.tile;
            }
    }
    return std::nullopt;
}

void PanelPresenter::hoverAt(Point pointer) {
    const auto next = tileAt(pointer);
    // Mouse moves come in quick succession; the view is redrawn only when the tile under the
    // pointer changes.
    if (next == hoveredTile) return;
    hoveredTile = next;
    // A held tile the pointer left shows no press until the pointer comes back.
    redrawShown(Animation::easeOut(0.12));
}

void PanelPresenter::setHeld(std::optional<PanelTile> tile) {
    if (tile == heldTile) return;
    heldTile = std::move(tile);
    redrawShown(Animation::easeOut(0.14));
}

void PanelPresenter::redrawShown(std::optional<Animation> animation) {
    // Reuses the content already on show, with no new build, measuring or placing. That suits
    // hover, press and caret changes; anything that may change the panel's size has to go through
    // placeAndShow.
    if (panel && shownContent && open) panel->setContentView(liveView(*shownContent), std::move(animation));
}

void PanelPresenter::pointerLeftCheck(Point pointer) {
    if (!panel || !open) return;
    hoverAt(pointer);
    const bool inside = contains(panel->frame(), pointer);
    if (inside) {
        // The pointer has arrived, so a panel opened by hotkey stops waiting for it, and from now
        // on leaving counts.
        awaitsPointer = false;
        if (!pointerOnPanel) {
            pointerOnPanel = true;
            refreshGrip();
        }
        return;
    }
    // What matters is the crossing from inside to outside; a pointer that was not on the panel has
    // nothing to leave.
    if (!pointerOnPanel) return;
    // A panel that has just changed size may have pulled its edge away from under a resting
    // pointer. Within 0.1 s of a resize the pointer is noted as off the panel, but no leave is
    // reported and awaitsPointer stays as it was.
    const bool quiet = Seconds(MonotonicClock::now() - resizedAt).count() > 0.1;
    if (quiet) awaitsPointer = false;
    pointerOnPanel = false;
    refreshGrip();
    // A drag of the column grip may take the pointer well past the panel's edge.
    if (!open || awaitsPointer || draggingColumns || tileDragInFlight() || !quiet) return;
    log("panel: pointer left");
    if (auto hub = appState.lock()) hub->pointerBandEvent(RehideEvent::pointerLeft());
}

// --- Show and close ----------------------------------------------------------------------------

void PanelPresenter::present(const std::set<Section>& shown, std::optional<RevealReason> reason,
                             std::shared_ptr<PerfTrace> trace) {
    show(shown, reason, std::move(trace));
}

void PanelPresenter::dismiss(std::shared_ptr<PerfTrace> trace) { close(std::move(trace)); }

void PanelPresenter::show(const std::set<Section>& shown, std::optional<RevealReason> reason,
                          std::shared_ptr<PerfTrace> trace) {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    const bool wasOpen = open;
    // Hover counts only for a panel that was closed or was itself opened by hover; a hover reveal
    // over a deliberately opened panel does not turn it into a hover one.
    hoverOpened = reason == RevealReason::hover && (!wasOpen || hoverOpened);
    sections = shown;
    if (!wasOpen) {
        // After a hotkey the pointer may be anywhere. This flag makes keepsHoverOpen answer yes
        // and holds back the leave event until the pointer has reached the panel.
        awaitsPointer = reason == RevealReason::hotkey;
        openScreen = hub && hub->revealDecision ? hub->revealDecision->display : std::nullopt;
        openedAtBar = RevealRouting::followsPointer(reason);
        // Fold, search and selection start afresh with a new opening; widening an open panel keeps
        // them.
        foldOpen = false;
        searchText.clear();
        selection.reset();
        ++opens;
        readCorpus();
    }
    // Must be set before placeAndShow, because place takes the point and clears it.
    if (hub && RevealRouting::isClickFor(reason, hub->settings->panel.centersOnClick, wasOpen))
        clickAnchor = pointerOnScreen(desktop);
    open = true;
    // A new number disarms the finishClose of an earlier close that is still fading; without it
    // the reopened window could be ordered out.
    ++generation;
    const Placed placedNow = placeAndShow();
    if (trace) trace->mark("built", std::to_string(placedNow.tiles) + " tiles");
    presentWindow(!hoverOpened, !wasOpen);
    // Posted, so the trace ends after the rest of this turn's work and not in the middle of it.
    if (trace) RunLoop::main().post([trace] { trace->finish("shown"); });
    int iconOnly = 0;
    if (shownContent)
        for (const auto& [tile, art] : shownContent->art)
            if (tile.isItem() && !art.isPicture()) ++iconOnly;
    log(std::string("panel: ") + (wasOpen ? "widened" : "open") + " (" +
        (reason ? std::string(toRaw(*reason)) : std::string("no reason")) + ") — " + std::to_string(placedNow.tiles) +
        " tile(s), " + std::to_string(placedNow.unpictured.size()) + " without a fresh picture (" +
        std::to_string(iconOnly) + " with none), key=" + (panel && panel->isKey() ? "true" : "false"));
    RunLoop::main().post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        if (auto core = self->appState.lock()) core->panelClosed();
    });
    // A ⌘-drag that opened the panel is over it from the start: a pass would bring the sections
    // out under the drag the user still holds.
    if (reason == RevealReason::barDrag) barDragging = true;
    // barDragging can still be set after the button has come up, so the button itself is asked as
    // well; the picture request waits only while both hold.
    const bool leftButtonDown = desktop.pointer && (desktop.pointer->pressedMouseButtons() & 1) != 0;
    if (barDragging && leftButtonDown) {
        if (!placedNow.unpictured.empty())
            log("panel: picture pass deferred — a bar ⌘-drag is in flight, " +
                std::to_string(placedNow.unpictured.size()) + " without a fresh picture");
    } else {
        requestPictures(placedNow.unpictured);
    }
    if (!wasOpen && !barDragging) startIconCheck();
}

void PanelPresenter::presentWindow(bool deliberate, bool fresh) {
    if (!panel) return;
    orderIn(fresh);
    // Asked after ordering in. A window that is off the active Space is replaced once and ordered
    // in again; the second answer feeds just the log, so this cannot loop.
    if (!panel->isOnActiveSpace() && rebuildOffSpace()) {
        orderIn(fresh);
        log(std::string("panel: built again, ") + (panel->isOnActiveSpace() ? "on" : "still off") + " the active Space");
    }
    // A deliberate opening takes the keys itself, through the key window and a key monitor. A
    // hover opening leaves the key window alone and has the tap watch for typing over the glass.
    if (deliberate) {
        typingGrace = {};
        disarmTypingTap();
        panel->makeKey();
        installKeyMonitor();
    } else {
        armTypingTap(false);
    }
}

void PanelPresenter::orderIn(bool fresh) {
    // closePanel turns the mouse off for the fade-out, and the same window is used again, so it
    // has to be turned back on here.
    panel->setIgnoresMouseEvents(false);
    if (!fresh) {
        // Widening drops a motion under way together with its completion, then shows the window at
        // full alpha in its placed frame.
        motion.reset();
        motionTimer = {};
        panel->setAlpha(1);
        applyMotion();
        panel->orderFrontRegardless();
        return;
    }
    // Set before ordering in, so the window does not show at an older alpha before the motion's
    // first step.
    panel->setAlpha(0);
    panel->orderFrontRegardless();
    // y grows upwards, so the offset of 8 starts the window 8 points above its place, and it
    // slides down while fading in. With reduced motion only the alpha changes.
    if (reducesMotion()) setMotion(std::nullopt, std::nullopt, openDuration, easeOut, 0, 1, {});
    else setMotion(8, 0, openDuration, easeOut, 0, 1, {});
}

bool PanelPresenter::reducesMotion() const {
    // The panel's own view environment answers when there is a window; the system setting stands
    // in before the first one is made.
    if (panel) return panel->content().currentEnvironment().reduceMotion;
    return desktop.workspace && desktop.workspace->accessibilityDisplayShouldReduceMotion();
}

RevealAnimation PanelPresenter::playedMotion(RevealAnimation motion) const {
    // Only a smooth motion is swapped, for a fade; the other kinds pass through as they are.
    return motion == RevealAnimation::smooth && reducesMotion() ? RevealAnimation::fade : motion;
}

void PanelPresenter::setMotion(std::optional<double> from, std::optional<double> to, double duration,
                               TimingCurve curve, double alphaFrom, double alphaTo, std::function<void()> completion) {
    // Stops the old timer before `motion` is replaced. A motion overtaken this way never runs its
    // completion.
    motionTimer = {};
    // A motion without `from` and `to` fades in place (reduced motion).
    motion = Motion{now(), duration, from.value_or(0), to.value_or(0), alphaFrom, alphaTo, curve, std::move(completion)};
    // The first step is taken at once and not a tick later. A motion of zero duration ends right
    // here and clears `motion`, so the test below starts no timer.
    applyMotion();
    // About 120 steps a second. The common modes keep the timer firing while the run loop tracks a
    // menu or a drag.
    if (motion)
        motionTimer = RunLoop::main().addRepeatingTimer(
            toDuration(Seconds(1.0 / 120)),
            [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->applyMotion();
            },
            {{}, RunLoop::Mode::common});
}

double PanelPresenter::glassHeight() const {
    // While the glass changes height inside the window, a slide keeps the glass where it is.
    if (glassTimer.isValid() && panel) return panel->glassFrame().height();
    return placedFrame ? placedFrame->height() : 0;
}

void PanelPresenter::applyMotion() {
    if (!panel || !placedFrame) return;
    double offset = 0;
    if (motion) {
        // Progress comes from the clock and not from a count of ticks, so late ticks make the
        // motion coarser but not longer.
        const double progress = motion->duration > 0 ? std::clamp((now() - motion->start) / motion->duration, 0.0, 1.0) : 1;
        const double eased = motion->curve.valueAt(progress);
        // On opening, from 8 to 0 with an eased value of 0.75, the offset is 8 + (0 − 8) × 0.75 =
        // 2 points and the alpha 0.75.
        offset = motion->from + (motion->to - motion->from) * eased;
        panel->setAlpha(motion->alphaFrom + (motion->alphaTo - motion->alphaFrom) * eased);
        if (progress >= 1) {
            motionTimer = {};
            // The completion is moved out and `motion` cleared before the call, so a completion
            // that starts a new motion does not have it wiped afterwards.
            auto completion = std::move(motion->completion);
            motion.reset();
            const Rect at = *placedFrame;
            panel->setFrame(Rect::make(at.minX(), at.minY() + offset, at.width(), at.height()), true, glassHeight());
            if (completion) completion();
            return;
        }
    }
    // The offset is added to the placed frame on each step, never stored in it. A new placedFrame
    // set in mid-motion is therefore picked up without a restart, and with no motion the window
    // goes straight to its place.
    const Rect at = *placedFrame;
    panel->setFrame(Rect::make(at.minX(), at.minY() + offset, at.width(), at.height()), true, glassHeight());
}

void PanelPresenter::makeDeliberate() {
    // Turns a hover opening into a deliberate one without placing or animating again. The tap goes
    // off before the key monitor comes in, so the two do not handle the same typing.
    if (!open || !hoverOpened) return;
    hoverOpened = false;
    typingGrace = {};
    disarmTypingTap();
    if (panel) panel->makeKey();
    installKeyMonitor();
    log(std::string("panel: made deliberate, key=") + (panel && panel->isKey() ? "true" : "false"));
}

void PanelPresenter::installKeyMonitor() {
    // One monitor per opening: closePanel drops it, and calls in between change nothing.
    if (keyMonitor || !desktop.monitors) return;
    keyMonitor = desktop.monitors->addLocalMonitor(
        eventMaskBit(EventType::keyDown), [weak = weak_from_this()](const InputEvent& event) -> std::optional<InputEvent> {
            auto self = weak.lock();
            // Checked for each event, because the panel can stay open after another window has
            // become key; that window's keys pass on untouched. Only a key that handleKey accepts
            // is swallowed.
            if (!self || !self->open || !self->panel || !self->panel->isKey()) return event;
            if (self->handleKey(event)) return std::nullopt;
            return event;
        });
}

std::optional<Rect> PanelPresenter::glassZone() const {
    if (!panel || !placedFrame) return std::nullopt;
    const Rect at = *placedFrame;
    // Leaves out the margin that place adds to the left of the content. The zone comes from
    // placedFrame, so a slide in progress does not shift it.
    return Rect::make(at.minX() + leadingMargin, at.minY(), at.width() - leadingMargin, at.height());
}

void PanelPresenter::armTypingTap(bool keepSwallowed) {
    if (!open || !hoverOpened) return;
    // No zone without a window and a placed frame; in that case no tap is created either.
    if (auto zone = glassZone()) typingTap().arm(*zone, keepSwallowed);
}

void PanelPresenter::disarmTypingTap() {
    if (tap) tap->disarm();
}

void PanelPresenter::updateTypingZone() {
    // Tests `tap` directly, so placing a panel whose tap was never made leaves it that way.
    if (!hoverOpened || !tap) return;
    if (auto zone = glassZone()) tap->updateZone(*zone);
}

bool PanelPresenter::keepsHoverOpen() {
    if (!open || !panel) return false;
    // These states hold the panel open wherever the pointer is: it has yet to arrive, or a drag
    // may have carried it past the edge.
    if (awaitsPointer || draggingColumns || tileDragInFlight()) return true;
    const auto pointer = pointerOnScreen(desktop);
    if (!pointer) return false;
    const Rect frame = panel->frame();
    Rect column = frame;
    std::optional<Screen> screen;
    if (desktop.displays) {
        const auto all = desktop.displays->screens();
        // The screen that holds the panel's middle decides; if none does, the first screen is
        // used.
        for (const auto& each : all)
            if (contains(each.frame, Point{frame.midX(), frame.midY()})) screen = each;
        if (!screen && !all.empty()) screen = all.front();
    }
    if (screen) {
        const double bar = thickness(*screen);
        const Rect strip = Rect::make(screen->frame.minX(), screen->frame.maxY() - bar, screen->frame.width(), bar);
        // The whole width of the menu bar counts as on the panel, not just the part above it.
        if (contains(strip, *pointer)) return true;
        // Stretches the panel's frame up to the screen's top, so the pointer can cross the gap
        // under the bar. A panel whose top is at 870 on a 900-point screen counts up to 900.
        column = Rect::make(frame.minX(), frame.minY(), frame.width(), screen->frame.maxY() - frame.minY());
    }
    if (contains(column, *pointer)) return true;
    log("panel: let go — pointer at " + whole(pointer->x) + "," + whole(pointer->y) + ", panel " + whole(column.minX()) +
        "…" + whole(column.maxX()));
    return false;
}

void PanelPresenter::close(std::shared_ptr<PerfTrace> trace) {
    closePanel();
    if (trace) trace->finish("closed");
    // The hub hears of the close on a later turn of the run loop and not from inside the caller,
    // and it does so even when the panel was not open and closePanel returned at once.
    RunLoop::main().post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        if (auto core = self->appState.lock()) core->panelClosed();
    });
}

void PanelPresenter::closePanel() {
    if (!open) return;
    // Runs before `open` is cleared, so the drag is wound up while the panel still counts as open.
    endTileDrag(true, true);
    open = false;
    pointerOnPanel = false;
    hoveredTile.reset();
    heldTile.reset();
    clickAnchor.reset();
    clickRight.reset();
    askedThisOpen.clear();
    askedAgainLogged = false;
    endColumnDragForClose();
    barDragging = false;
    // The motion's completion carries this number, and finishClose compares it with the current
    // one before it touches the window.
    const int closing = ++generation;
    keyMonitor.reset();
    typingGrace = {};
    disarmTypingTap();
    log("panel: closed");
    if (!panel) return;
    // A glass resize still running would go on changing the glass during the closing motion, and
    // its end would set a frame of its own. A fold motion not yet used is dropped too, so it
    // cannot leak into the next opening.
    glassTimer = {};
    foldMotion.reset();
    // Clicks during the fade go to whatever lies below and not to a panel that is on its way out.
    panel->setIgnoresMouseEvents(true);
    const bool slides = !reducesMotion();
    // Slides up by 6 points while fading. The fade starts at the current alpha, so closing halfway
    // through the opening does not jump to full strength first.
    setMotion(slides ? std::optional<double>(0) : std::nullopt, slides ? std::optional<double>(6) : std::nullopt, closeDuration,
              easeIn, panel->alpha(), 0, [weak = weak_from_this(), closing] {
        // The completion is called from within applyMotion, so the window is ordered out on a
        // later turn, after that call has returned.
        RunLoop::main().post([weak, closing] {
            if (auto self = weak.lock()) self->finishClose(closing);
        });
    });
}

void PanelPresenter::finishClose(int closing) {
    if (generation != closing || open || !panel) return;
    panel->orderOut();
    searchText.clear();
    // The window is kept for the next opening; the empty view replaces the tiles and their live
    // actions until then.
    panel->setContentView(panelView(PanelContent{}, PanelViewActions::inert()));
}

// --- Placement ---------------------------------------------------------------------------------

bool PanelPresenter::showsAsRow() const {
    auto hub = appState.lock();
    if (!hub) return false;
    // The decision made for the current reveal outranks the setting, unless it names the menu bar,
    // which does not choose between row and panel.
    if (hub->revealDecision && hub->revealDecision->target != RevealTarget::menuBar)
        return hub->revealDecision->target == RevealTarget::row;
    return hub->settings->hiddenIconsIn == RevealTarget::row;
}

double PanelPresenter::widthCap(const Screen& screen) const {
    // The limits add up: a 1440-point screen gives 1440 − 16 − 10 = 1414, and a debug cap of 600
    // gives 590. A cap of 0 or less counts as not set.
    const double width = screen.frame.width() - 16;
    double cap = 0;
    if (auto hub = appState.lock(); hub && hub->environment().defaults)
        cap = hub->environment().defaults->doubleValue("trelis.debug.panelCap").value_or(0);
    return (cap > 0 ? std::min(cap, width) : width) - 10;
}

double PanelPresenter::heightLimit(const Screen& screen) const {
    // The room between the bar and the bottom of the visible frame. With a 900-point screen, a
    // 24-point bar and a visible bottom at 70, that is 806 less the gap and the margin.
    const double room = screen.frame.maxY() - thickness(screen) - gapUnderBar - screen.visibleFrame.minY() - screenMargin;
    double cap = 0;
    if (auto hub = appState.lock(); hub && hub->environment().defaults)
        cap = hub->environment().defaults->doubleValue("trelis.debug.panelCap").value_or(0);
    return cap > 0 ? std::min(cap, room) : room;
}

std::optional<Screen> PanelPresenter::panelScreen() {
    if (!desktop.displays) return std::nullopt;
    const auto all = desktop.displays->screens();
    // A display once chosen is kept for the whole opening, so the panel does not jump when the
    // pointer moves to another one. If that display is gone, the choice is made afresh.
    if (openScreen)
        for (const auto& screen : all)
            if (screen.screenNumber == openScreen) return screen;
    auto hub = appState.lock();
    std::optional<Screen> chosen;
    bool underPointer = false;
    if (hub)
        if (auto display = hub->targetDisplay(openedAtBar))
            for (const auto& screen : all)
                if (screen.screenNumber == display->displayID) chosen = screen;
    if (!chosen && !all.empty()) chosen = all.front();
    if (!chosen) {
        openScreen.reset();
        return std::nullopt;
    }
    // Worked out for the log line; it has no part in the choice.
    if (auto pointer = pointerOnScreen(desktop)) underPointer = contains(chosen->frame, *pointer);
    openScreen = chosen->screenNumber;
    log("panel: on display " + (chosen->screenNumber ? std::to_string(*chosen->screenNumber) : std::string("?")) + " (" +
        (underPointer ? "the pointer's" : "no bar under the pointer, the active or primary") + "), bar " +
        whole(thickness(*chosen)) + "pt");
    return chosen;
}

std::optional<std::pair<Rect, Screen>> PanelPresenter::chevronAnchor() const {
    auto hub = appState.lock();
    if (!hub || !hub->statusItem.get() || !desktop.displays) return std::nullopt;
    const auto frame = hub->statusItem.get()->buttonScreenFrame();
    if (!frame) return std::nullopt;
    for (const auto& screen : desktop.displays->screens()) {
        if (!contains(screen.frame, Point{frame->midX(), frame->midY()})) continue;
        const double bar = thickness(screen);
        const Rect strip = Rect::make(screen.frame.minX(), screen.frame.maxY() - bar, screen.frame.width(), bar);
        // A button that does not reach into its screen's menu bar strip is no anchor. Its middle
        // has already settled the screen, so the remaining ones are not tried.
        if (intersects(strip, *frame)) return std::pair{*frame, screen};
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> PanelPresenter::anchorInset() {
    auto hub = appState.lock();
    const bool held = hub && (hub->picturePassSections || hub->transitions().barHold);
    // During a picture pass or a bar hold, the distance measured before it is used, so the panel
    // stays put if the chevron moves. With nothing remembered the chevron is measured after all,
    // but that value is not stored.
    if (held && restingInset) return restingInset;
    const auto anchor = chevronAnchor();
    // Kept as a distance from the screen's right edge: a chevron ending at 1200 on a screen ending
    // at 1440 gives 240.
    const auto inset = anchor ? std::optional(anchor->second.frame.maxX() - anchor->first.maxX()) : std::nullopt;
    if (!held) restingInset = inset;
    return inset;
}

PanelPresenter::Placed PanelPresenter::placeAndShow() {
    auto hub = appState.lock();
    if (!hub) return {};
    if (!panel) makeWindow();
    ++draws;
    const auto screen = panelScreen();
    // Without a screen there is no width cap, and place later returns without setting a frame, but
    // the content is still built and shown.
    const std::optional<double> cap = screen ? std::optional(widthCap(*screen)) : std::nullopt;
    if (screen) displayScale = screen->backingScale;
    Built built = buildContent(showsAsRow() ? PanelLayout::row : PanelLayout::panel, searchText, selection, foldOpen,
                               sections.contains(Section::alwaysHidden), cap);
    lastModel = std::move(built.model);
    PanelContent& content = built.content;
    if (selectBest) {
        // A one-time request, cleared before use, so the next build keeps the selection the user
        // has moved to.
        selectBest = false;
        std::optional<PanelTile> best = searchText.empty() ? std::nullopt : lastModel->bestMatch;
        // The match comes from the model, and this content may hold no art for it; such a tile is
        // not selected.
        if (best && !content.art.contains(*best)) best.reset();
        content.selected = best;
    }
    // Stored back because the build or the best match may have changed it; moveSelection has to
    // start from what is shown.
    selection = content.selected;
    content.scrollID = opens;
    // Tiles glide to their new places while a drag runs and a moment after one ends.
    const bool reduceMotion = desktop.workspace && desktop.workspace->accessibilityDisplayShouldReduceMotion();
    content.animatesTiles = (tileDrag || now() < easeUntil) && !reduceMotion;
    content.reduceMotion = reduceMotion;
    content.columnsTip = columnsTip;
    // The view the window shows is the one measured: the closures do not change its size.
    View shown = liveView(content);
    Size size = measureView(shown);
    if (screen) {
        const double limit = heightLimit(*screen);
        if (size.height > limit) {
            // Measuring with a scroll area of height 0 tells what the fixed parts need, and the
            // rest of the limit goes to scrolling: limit 600 and fixed parts 120 give 480. If the
            // fixed parts alone pass the limit, scrolling gets 0 and the panel takes their height.
            content.scrollHeight = 0;
            const Size fixed = measure(content);
            content.scrollHeight = std::max(limit - fixed.height, 0.0);
            size = Size{fixed.width, std::max(limit, fixed.height)};
            // The first view was built before the scroll height was known, so it has to be made
            // again.
            shown = liveView(content);
        }
    }
    const int wraps = content.layout == PanelLayout::row && !content.blocks.empty()
                          ? static_cast<int>(content.blocks.front().grid.rows.size())
                          : 0;
    std::string fit = "scrolls " + (content.scrollHeight ? "in " + whole(*content.scrollHeight) : std::string("no"));
    if (wraps >= 2) fit += ", row wraps to " + std::to_string(wraps);
    // Written only when the text changes; otherwise each keystroke and drag step would repeat it.
    if (fit != loggedFit) {
        loggedFit = fit;
        log("panel: " + whole(size.width) + "×" + whole(size.height) + ", " + fit);
    }
    const bool grip = content.layout == PanelLayout::panel &&
                      std::ranges::any_of(content.blocks, [](const PanelBlock& block) { return block.count > 0; });
    // Counted before the move below. After that move `content` must not be read any more;
    // shownContent takes its place.
    const int tiles = static_cast<int>(content.art.size());
    // Moved rather than copied: a keystroke's content holds every tile's art.
    shownContent = std::move(content);
    {
        // New content usually comes with a new size: laid out and drawn once, at that size.
        const auto held = panel->holdDrawing();
        // The glass takes the appearance its content was built in.
        panel->setScheme(shownContent->scheme);
        // The exchange clears contentMotion, so an animation asked for once applies to this change
        // alone.
        panel->setContentView(std::move(shown), std::exchange(contentMotion, std::nullopt));
        if (grip != showsGrip) {
            showsGrip = grip;
            refreshGrip();
        }
        ++framesSeen;
        if (tileDrag) {
            tileDrag->shownSlot = tileDrag->slot;
            tileDrag->settledAt = now() + 0.04;
            tileDrag->screenTop = screenTop();
        }
        // Stays inside the block so that `held` is still alive when the frame changes; otherwise
        // the new content would be drawn once at the old size.
        place(size.width, size.height);
    }
    bringSelectionIntoSight(*shownContent);
    return {tiles, std::move(built.missing)};
}

void PanelPresenter::bringSelectionIntoSight(const PanelContent& content) {
    // A panel that scrolls brings the keyboard's selection into sight when it opens and whenever
    // the selection moves.
    const std::pair<int, std::optional<PanelTile>> shownSelection{opens, content.selected};
    // The pair includes the count of openings, so the same tile is brought into sight again in the
    // next opening, while a redraw with an unchanged selection leaves the user's scroll position
    // alone.
    if (!panel || shownSelection == scrolledSelection) return;
    scrolledSelection = shownSelection;
    if (content.scrollHeight && content.selected) panel->content().scrollTo(panelSelectionAnchor);
}

View PanelPresenter::liveView(const PanelContent& content) {
    PanelViewActions actions;
    auto weak = weak_from_this();
    actions.onPress = [weak](const PanelTile& tile) {
        auto self = weak.lock();
        // A release that ended a drag is no press.
        if (!self || self->tileDrag || self->ignoresDragUntilRelease || now() < self->pressGuardUntil) return;
        self->press(tile);
    };
    actions.onTileDrag = [weak](const PanelTile& tile, const PanelTileDrag& gesture) {
        if (auto self = weak.lock()) self->tileDragged(tile, gesture);
    };
    actions.onFold = [weak] {
        if (auto self = weak.lock()) self->toggleFold();
    };
    actions.onSettings = [weak] {
        if (auto self = weak.lock()) self->settingsAction();
    };
    actions.tileMenu = [weak](const PanelTile& tile) {
        auto self = weak.lock();
        return self ? self->tileMenu(tile) : std::vector<PanelMenuRow>{};
    };
    actions.panelMenu = [weak] {
        auto self = weak.lock();
        if (!self) return std::vector<PanelMenuRow>{};
        return self->panelMenu(self->shownContent, true, [weak] {
            if (auto again = weak.lock()) again->toggleFold();
        });
    };
    // Hover and press come from this object's monitors, by way of hoveredTile and heldTile, so
    // each redraw has to pass the current values in again.
    actions.ownerTracksPointer = true;
    actions.hovered = hoveredTile;
    actions.pressed = heldTile;
    actions.caretOn = caretOn;
    // A pointer to this object's own store and not a copy, so what is kept there carries over from
    // one liveView to the next.
    actions.keptTiles = &tileViews;
    // With the presenter gone, the view gets a task that ends at once instead of an empty one.
    actions.blinkCaret = [weak]() -> Task<void> {
        if (auto self = weak.lock()) return self->blinkCaret();
        return [] -> Task<void> { co_return; }();
    };
    return panelView(content, actions, drag);
}

Task<void> PanelPresenter::blinkCaret() {
    auto weak = weak_from_this();
    // Every half second for as long as the caret is on screen; a caret that comes back starts lit.
    while (co_await sleepFor(std::chrono::milliseconds(500))) {
        // Locked after each sleep and let go before the next; a strong reference held across the
        // wait would keep the presenter alive for as long as the caret blinks.
        auto self = weak.lock();
        if (!self) co_return;
        self->caretOn = !self->caretOn;
        self->redrawShown();
    }
    if (auto self = weak.lock()) self->caretOn = true;
}

void PanelPresenter::place(double contentWidth, double contentHeight) {
    if (!panel) return;
    const auto screen = panelScreen();
    if (!screen) return;
    const Rect area = screen->frame;
    double right = area.maxX() - screenMargin;
    // The chevron can pull the panel left but never past the screen margin: with an inset of 240
    // on a screen ending at 1440, the right edge is 1200 plus the overhang.
    if (auto inset = anchorInset()) right = std::min(right, area.maxX() - *inset + anchorOverhang);
    const double w = std::min(area.width() - 2 * screenMargin, contentWidth);
    if (auto click = std::exchange(clickAnchor, std::nullopt)) {
        if (contains(area, *click)) {
            // clampedOrigin gives the left edge, and adding w turns it into the right one. The
            // right edge is what is kept until the close, so a later change of width moves only
            // the left edge.
            clickRight = w + PlacementGeometry::clampedOrigin(click->x, w, area.minX(), area.maxX(), screenMargin);
            log("panel: centred on the click at x=" + whole(click->x) + ", right edge " + whole(*clickRight));
        } else {
            log("panel: the click at x=" + whole(click->x) + " is off this display, the chevron keeps the anchor");
        }
    }
    // A kept edge that lies outside the present display is ignored, and the chevron or the margin
    // decides again.
    if (clickRight && *clickRight > area.minX() && *clickRight <= area.maxX()) right = *clickRight;
    // The window starts leadingMargin to the left of its content and is wider by the same amount,
    // so the content itself begins at the rounded position.
    const double x = std::round(std::max(right - w, area.minX() + screenMargin)) - leadingMargin;
    const double width = std::round(w) + leadingMargin;
    const double height = std::round(contentHeight);
    // Measured down from the screen's top and giving the window's bottom edge, so a taller panel
    // grows downwards.
    const double y = std::round(area.maxY() - thickness(*screen) - gapUnderBar - contentHeight);
    const Rect next = Rect::make(x, y, width, height);
    if (!placedFrame || placedFrame->width() != width || placedFrame->height() != height) {
        // Logged only for a change within one opening; the first frame after a show has a new
        // generation and is no resize to the reader of the log.
        if (open && placedGeneration == generation && placedFrame)
            log("panel: " + whole(placedFrame->width()) + "×" + whole(placedFrame->height()) + " → " + whole(width) + "×" +
                whole(height) + ", left edge " + whole(placedFrame->minX()) + " → " + whole(x));
        // pointerLeftCheck reads this time to tell a pointer that moved away from an edge that
        // did.
        resizedAt = MonotonicClock::now();
    }
    placedGeneration = generation;
    // Set for one change of the fold and taken here, so that change alone animates the glass.
    // Other placements stop a running resize and take the new frame at once.
    if (auto mode = std::exchange(foldMotion, std::nullopt)) {
        resizeGlass(*mode, next);
    } else {
        glassTimer = {};
        placedFrame = next;
        applyMotion();
    }
    updateTypingZone();
}

void PanelPresenter::resizeGlass(RevealAnimation mode, Rect target) {
    if (!panel) return;
    glassTimer = {};
    const double from = panel->glassFrame().height();
    const double to = target.height();
    const bool growing = from <= to;
    double duration = 0;
    // Smooth takes 0.32 s to grow and 0.24 s to shrink. Fade grows at once, and when shrinking
    // keeps the taller glass for 0.34 s before it drops in one step. Another mode leaves 0 and
    // jumps.
    if (mode == RevealAnimation::smooth) duration = growing ? 0.32 : 0.24;
    if (mode == RevealAnimation::fade) duration = growing ? 0 : 0.34;
    if (duration <= 0 || from == to) {
        placedFrame = target;
        panel->setFrame(target, true, to);
        return;
    }
    // The window holds both heights and keeps its top edge while the glass changes inside it.
    const double tallest = std::max(from, to);
    // With the top at 870, growing from 200 to 500 gives a window from 370 to 870 from the start,
    // and only the glass inside it moves. Resizing the window itself is thus needed once before
    // and once after.
    const Rect holding = Rect::make(target.minX(), target.maxY() - tallest, target.width(), tallest);
    panel->setFrame(holding, true, from);
    // applyMotion reads placedFrame, so a slide running at the same time keeps to the holding
    // frame until settleGlass sets the final one.
    placedFrame = holding;
    if (mode == RevealAnimation::fade) {
        glassTimer = RunLoop::main().addTimer(toDuration(Seconds(duration)), [weak = weak_from_this(), target, to] {
            if (auto self = weak.lock()) self->settleGlass(target, to);
        });
        return;
    }
    const double start = now();
    const TimingCurve curve = growing ? easeOut : easeIn;
    glassTimer = RunLoop::main().addRepeatingTimer(
        toDuration(Seconds(1.0 / 120)),
        [weak = weak_from_this(), start, duration, from, to, curve, target] {
            auto self = weak.lock();
            if (!self || !self->panel) return;
            const double progress = std::min((now() - start) / duration, 1.0);
            if (progress >= 1) {
                self->settleGlass(target, to);
                return;
            }
            self->panel->layoutGlass(from + (to - from) * curve.valueAt(progress));
            // The shadow follows in steps of at least one point instead of being worked out again
            // on each tick.
            if (std::abs(self->panel->glassFrame().height() - self->panel->shadowHeight()) >= 1)
                self->panel->invalidateShadow();
        },
        {{}, RunLoop::Mode::common});
}

void PanelPresenter::settleGlass(Rect frame, double glassHeight) {
    glassTimer = {};
    // The end of the resize counts as a resize too: a pointer that the shrinking glass left
    // outside is not taken to have moved off the panel.
    resizedAt = MonotonicClock::now();
    placedFrame = frame;
    if (panel) panel->setFrame(frame, true, glassHeight);
    updateTypingZone();
}

Task<void> PanelPresenter::debugShot() {
    RunLoop::assertMainThread();
    // Keeps the presenter alive across the wait below. The hub is treated the other way round: it
    // is let go before the wait and locked again after it, so a picture in progress does not hold
    // it.
    auto self = shared_from_this();
    auto hub = appState.lock();
    if (!hub) co_return;
    const auto desktop = hub->environment().desktop;
    const auto screens = desktop.displays ? desktop.displays->screens() : std::vector<Screen>{};
    if (!open || !panel || screens.empty()) {
        hub->log("panel: shot skipped — not open");
        co_return;
    }
    // The panel with a margin, and the 260 points under it where its shadow and drops fall.
    const Rect frame = panel->frame();
    const Rect grown = Rect::make(frame.minX() - 40, frame.minY() - 40, frame.width() + 80, frame.height() + 80);
    const Rect shot = Rect::make(grown.minX(), grown.minY() - 260, grown.width(), grown.height() + 260);
    const Rect topLeft = desktop.displays->globalRect(shot);
    hub.reset();
    auto taking = stillPicture(topLeft);
    const auto picture = co_await std::move(taking);
    hub = appState.lock();
    if (!hub) co_return;
    if (!picture) {
        hub->log("panel: shot failed");
        co_return;
    }
    const auto folder = ambrelHome() / "Library/Logs/Ambrel/pass";
    // A folder that cannot be made raises nothing here; the write then fails and the log says "not
    // written".
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const bool written = PNG::write(*picture, folder / "panel.png").has_value();
    hub->log("panel: shot " + std::string(written ? "written" : "not written") + " (" + std::to_string(picture->width) +
             "×" + std::to_string(picture->height) + ")");
}

Task<std::optional<Bitmap>> PanelPresenter::stillPicture(Rect rect) {
    RunLoop::assertMainThread();
    auto self = shared_from_this();
    auto hub = appState.lock();
    if (!hub) co_return std::nullopt;
    const auto desktop = hub->environment().desktop;
    hub.reset();
    const auto screens = desktop.displays ? desktop.displays->screens() : std::vector<Screen>{};
    if (!desktop.captures || screens.empty()) co_return std::nullopt;
    // The rectangle is in global points, top left, y down; a display's own picture starts at its
    // top left corner. The display under the rectangle's middle takes the picture.
    const Point middle = desktop.displays->screenPoint({rect.midX(), rect.midY()});
    const auto under = std::ranges::find_if(screens, [&](const Screen& screen) {
        return screen.screenNumber && screen.frame.contains(middle);
    });
    // A middle that falls on no numbered display, for example in a gap between two, leaves the
    // first screen to take the picture.
    const Screen& screen = under != screens.end() ? *under : screens.front();
    if (!screen.screenNumber) co_return std::nullopt;
    CaptureConfiguration configuration;
    const Rect display = desktop.displays->globalRect(screen.frame);
    // Moves the rectangle into the display's own coordinates: on a display starting at x 1440, a
    // rectangle at 1500 begins at 60.
    configuration.sourceRect = Rect::make(rect.minX() - display.minX(), rect.minY() - display.minY(), rect.width(), rect.height());
    auto taking = desktop.captures->captureImage(ContentFilter::ofDisplay(*screen.screenNumber), configuration);
    auto taken = co_await std::move(taking);
    // A failed capture and an empty picture both come back as none, so the caller has one case to
    // handle.
    if (!taken || taken->isEmpty()) co_return std::nullopt;
    co_return std::move(*taken);
}

} // namespace trelis
