/*
 * Runs one command bar, either floating in its own glass panel or embedded in a view host that
 * someone else owns. View callbacks write into the shared model and start ranking, and the model's
 * change hook posts a single render on the main run loop that rebuilds the view from the model's
 * state. Opening goes in a fixed order: place the window, draw it, take the key, install monitors,
 * gather candidates, show the rest rows, animate in. Closing drops the monitors at once but clears
 * the list only after the fade. Work that finishes late checks `open_`, and the fade out also
 * `generation`, to learn whether the bar it was started for is still the current one.
 */
#include "Trelis/commandbar/CommandBarController.h"

#include "Trelis/AppState.h"
#include "Trelis/commandbar/CommandBarField.h"
#include "Trelis/commandbar/CommandBarView.h"
#include "Trelis/commandbar/RowGlyphBitmap.h"
#include "Trelis/panel/GlassPanel.h"
#include "Trelis/press/DisplayUUID.h"
#include "Trelis/reveal/HoverTypingTap.h"
#include "platform/Displays.h"
#include "platform/EventSystem.h"
#include "platform/NotificationCenter.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace trelis {

namespace {

// Keeps the fraction, so the log can show steps shorter than a millisecond.
double milliseconds(MonotonicInstant from, MonotonicInstant to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Halves away from zero, as the window frames are rounded.
double whole(double value) { return std::round(value); }

} // namespace

// The wiring waits until a shared_ptr owns the controller, because weak pointers to it cannot be
// had inside the constructor. Each stored callback holds the controller weakly: the model and the
// fields belong to the controller, so a strong capture would form a cycle and keep it alive for
// good.
std::shared_ptr<CommandBarController> CommandBarController::make(std::weak_ptr<AppState> hub, bool embedded) {
    std::shared_ptr<CommandBarController> controller(new CommandBarController(std::move(hub), embedded));
    std::weak_ptr<CommandBarController> weak = controller;
    controller->barModel.onChange = [weak] {
        if (auto self = weak.lock()) self->scheduleRender();
    };
    // The host is looked up on each call instead of being captured, since neither the panel nor
    // `embeddedHost` exists yet when the fields are made.
    const auto field = [&](CommandBarField::Kind kind) {
        return std::make_shared<CommandBarField>(
            controller->barModel, kind,
            [weak]() -> ViewHost* {
                auto self = weak.lock();
                return self ? self->host() : nullptr;
            },
            [weak] {
                // Draws at once instead of posting; render() also clears `renderPosted`, so a
                // render already queued for the next turn is skipped.
                if (auto self = weak.lock()) self->render();
            });
    };
    controller->searchField = field(CommandBarField::Kind::search);
    controller->aliasFieldView = field(CommandBarField::Kind::alias);
    controller->barModel.field = controller->searchField;
    if (embedded)
        controller->barModel.onFieldFocus = [weak] {
            // Focus coming back to an empty embedded field gathers the rest rows afresh; with text
            // in the field the call does nothing.
            if (auto self = weak.lock()) self->reloadIfShowingResults();
        };
    return controller;
}

CommandBarController::CommandBarController(std::weak_ptr<AppState> hub, bool embedded)
    : appState(std::move(hub)), embedded(embedded) {
    RunLoop::assertMainThread();
    history = loadHistory();
    // The model's `onChange` is still unset during construction, so this update posts no render.
    barModel.update([&](CommandBarModel::State& s) { s.hidesSelectionUnfocused = embedded; });
}

// The notification observer is kept as a plain center pointer and a token, so it has to be
// unregistered by an explicit call; the center must still be alive at this point.
CommandBarController::~CommandBarController() { removeMonitors(); }

void CommandBarController::log(const std::string& line) const {
    if (auto hub = appState.lock()) hub->log(line);
}

// Null until the pane has set `embeddedHost`, or until makePanel() has built the window, so
// callers must test the result.
ViewHost* CommandBarController::host() const {
    if (embedded) return embeddedHost ? embeddedHost() : nullptr;
    return panel ? &panel->content() : nullptr;
}

// Building the view also changes the controller: it drops stale hover positions and hands the
// alias field to the model or takes it back. Callbacks are made anew each time and hold the
// controller weakly, because a view may outlive it.
View CommandBarController::view() {
    std::weak_ptr<CommandBarController> weak = weak_from_this();
    CommandBarViewCallbacks callbacks;
    callbacks.onQueryChange = [weak](const std::string& text) {
        auto self = weak.lock();
        if (!self) return;
        // Marked text is what an input method is still composing. It is read before the model
        // update so that the text and its composing state change together.
        const bool composing = self->searchField->hasMarkedText();
        self->barModel.update([&](CommandBarModel::State& s) {
            s.fieldText = text;
            s.composing = composing;
        });
        self->rank(text);
    };
    callbacks.onChoose = [weak](int index) {
        auto self = weak.lock();
        if (!self) return;
        // The modifiers are read during the click, since the keys may be released before the
        // posted turn runs. Without the hub or the event service they count as none held.
        std::uint64_t flags = 0;
        if (auto hub = self->appState.lock())
            if (auto* events = hub->environment().desktop.events) flags = events->flagsState(EventSourceState::combinedSession);
        // On the next turn: the click's own handling in the window ends before the bar changes.
        RunLoop::main().post([weak, index, flags] {
            if (auto self = weak.lock()) self->chooseRow(index, flags);
        });
    };
    callbacks.onFieldFocusChange = [weak](bool focused) {
        auto self = weak.lock();
        if (!self) return;
        // The field's focus binding follows the focus however it came or went (a click, Tab), so
        // that a later request either way is a change the view acts on.
        self->barModel.update([&](CommandBarModel::State& s) {
            s.fieldFocused = focused;
            s.focusRequest = focused;
        });
        // Only the embedded bar sets this hook, so for the floating one the focus change ends with
        // the model update.
        if (focused && self->barModel.onFieldFocus) self->barModel.onFieldFocus();
    };
    callbacks.onAliasChange = [](const std::string&) {};
    // Runs before the set is copied into the callbacks. With positions 1 and 4 hovered and a list
    // that shrank to 3 rows, 4 is dropped and 1 stays.
    std::erase_if(hoveredRows, [&](std::size_t row) { return row >= barModel.state().rows.size(); });
    callbacks.hoveredRows = hoveredRows;
    callbacks.onRowHover = [weak](std::size_t row, bool inside) {
        auto self = weak.lock();
        if (!self) return;
        // The results of insert and erase tell whether the set really changed, so a repeated enter
        // or leave for the same row posts no render.
        if (inside ? self->hoveredRows.insert(row).second : self->hoveredRows.erase(row) > 0) self->scheduleRender();
    };
    callbacks.glyphBitmap = [weak](const Image& picture) -> std::shared_ptr<const PixelImage> {
        auto self = weak.lock();
        auto hub = self ? self->appState.lock() : nullptr;
        return hub ? RowGlyph::bitmapImage(hub->environment().desktop, picture) : nullptr;
    };
    // The model holds the alias field only while the alias prompt is up; in all other states it is
    // null.
    barModel.aliasField = barModel.state().input == CommandBarInput::alias ? aliasFieldView : nullptr;
    return CommandBarView::make(barModel.state(), callbacks);
}

// Gathers the model changes of one turn into one drawing. The flag is tested again when the posted
// work runs, because a direct render() in between has already drawn the state and cleared it.
void CommandBarController::scheduleRender() {
    if (renderPosted) return;
    renderPosted = true;
    RunLoop::main().post([weak = weak_from_this()] {
        if (auto self = weak.lock())
            if (self->renderPosted) self->render();
    });
}

void CommandBarController::render(std::optional<Animation> animation) {
    // Cleared before drawing, so a change made while the view is being built can still post the
    // next render.
    renderPosted = false;
    if (embedded) {
        if (embeddedRender) embeddedRender();
        return;
    }
    if (!panel) return;
    // The window keeps its full frame while open; only the glass inside it follows the content,
    // and the transparent rest lets clicks through to what lies under a short list.
    panel->setContentView(view(), std::move(animation));
    // The target is taken out as it is read, so one request scrolls once. The list may have shrunk
    // since the request: a target at row 7 is dropped when only 5 rows are left. Scrolling follows
    // setContentView because the row has to be in the drawn list.
    if (auto target = std::exchange(scrollTarget, std::nullopt); target && target->row < barModel.state().rows.size())
        panel->content().scrollTo(CommandBarView::rowID(target->row),
                                  target->toTop ? std::optional<Alignment>(Alignment::top) : std::nullopt);
}

// ---- Opening, placing and closing ----

void CommandBarController::open(const std::string& source, const std::optional<std::string>& query) {
    RunLoop::assertMainThread();
    if (embedded || open_) return;
    auto hub = appState.lock();
    if (!hub) return;
    // Found before any state changes, so without a screen the bar simply stays closed.
    auto target = placementTarget();
    if (!target) return;
    const auto t0 = MonotonicClock::now();
    GlassPanel& window = makePanel();
    // Outdates the end of an earlier fade out, which would otherwise order this window out again.
    ++generation;
    open_ = true;
    openedAt = t0;
    reKeyed = false;
    // A link without text still stores a value, so having a value at all marks an opening by link.
    linkQuery = source == "link" ? std::optional<std::string>(query.value_or("")) : std::nullopt;
    resetForOpen();
    placement = target;
    // A window still fading out keeps its present alpha, so reopening it does not flash to nothing
    // first.
    if (!window.isVisible()) window.setAlpha(0);
    // close() turned mouse events off, and the fade's end that turns them on again gives up once
    // the bar has reopened.
    window.setIgnoresMouseEvents(false);
    // The frame comes before the glass, whose height is limited by the window's height.
    window.setFrameKeepingGlass(placementFrame(), false);
    layoutGlass(std::min(window.frame().height(), restGlassHeight));
    // Drawn directly, not through scheduleRender(), so the field is in the window when focus is
    // asked for below.
    render();
    updateMouseThrough();
    window.orderFrontRegardless();
    window.makeKey();
    // A field that cannot take focus yet gets one more try on the next turn, provided the bar is
    // still open by then.
    if (!focusField()) {
        RunLoop::main().post([weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || !self->open_) return;
            if (!self->focusField()) {
                self->log("search: the field was not ready to take focus");
                return;
            }
            // The hover panel's typing tap listens, so keys go to the field from now on.
            if (auto hub = self->appState.lock(); hub && hub->environment().desktop.defaultCenter)
                hub->environment().desktop.defaultCenter->post(
                    Notification{std::string(HoverTypingTap::typingFocusMoved), std::nullopt, {}});
        });
    }
    // The first time covers placing, drawing and taking the key; the second, logged with the
    // candidates, also includes installing the monitors.
    const auto t1 = MonotonicClock::now();
    installMonitors();
    gatherCandidates();
    const auto t2 = MonotonicClock::now();
    showRest();
    // The rest rows are already in place, and ranking the given text then replaces them.
    if (query && !query->empty()) {
        setFieldText(*query);
        rank(*query);
    }
    animateIn();
    const auto t3 = MonotonicClock::now();
    char line[256];
    std::snprintf(line, sizeof line, "search: opened (%s) — key in %.1fms, %d candidates in %.1fms, %d rest row(s), ready at %.1fms",
                  source.c_str(), milliseconds(t0, t1), static_cast<int>(candidates.size()), milliseconds(t1, t2),
                  static_cast<int>(barModel.state().rows.size()), milliseconds(t0, t3));
    log(line);
}

// For the floating bar this hides the window; the embedded bar stays open and only returns to its
// rest rows. The link text is forgotten in both cases, even when nothing is open.
void CommandBarController::close(const std::string& reason) {
    RunLoop::assertMainThread();
    linkQuery.reset();
    if (embedded) {
        backToRest(reason);
        return;
    }
    if (!open_ || !panel) return;
    open_ = false;
    // The fade's end compares this number with the current one. If this close makes it 2 and a
    // reopening makes it 3, the late callback sees 3 instead of 2 and leaves the window alone.
    const int closing = ++generation;
    // Removed before the fade, so keys and clicks during it no longer reach the bar.
    removeMonitors();
    announceTask = {};
    // Clicks pass through to what lies below while the window is still fading.
    panel->setIgnoresMouseEvents(true);
    char line[160];
    std::snprintf(line, sizeof line, "search: closed (%s) after %.1fs", reason.c_str(),
                  milliseconds(openedAt, MonotonicClock::now()) / 1000);
    log(line);
    // The fade out; a bar opened again meanwhile is never ordered out by it.
    panel->fadeAlpha(0, closeDuration, easeIn, [weak = weak_from_this(), closing] {
        RunLoop::main().post([weak, closing] {
            auto self = weak.lock();
            // Rows and mode are cleared only past this check, after the fade, so the list does not
            // empty while it can still be seen.
            if (!self || self->generation != closing || self->open_ || !self->panel) return;
            self->panel->orderOut();
            self->panel->setIgnoresMouseEvents(false);
            self->panel->setAlpha(0);
            // Without animation: the next opening starts from the raised place.
            self->barModel.update([](CommandBarModel::State& s) {
                s.entered = false;
                s.rows.clear();
            });
            self->resetMode();
        });
    });
}

// Two renders are needed: the first draws the starting place without animation, the second
// animates from there to the entered state. With a single render there would be no earlier
// position to move from.
void CommandBarController::animateIn() {
    auto hub = appState.lock();
    const auto* workspace = hub ? hub->environment().desktop.workspace : nullptr;
    // With reduced motion the content stands still and the window only fades in.
    const bool reduceMotion = workspace && workspace->accessibilityDisplayShouldReduceMotion();
    barModel.update([&](CommandBarModel::State& s) {
        s.dropOffset = reduceMotion ? 0 : 4;
        s.entered = false;
    });
    render();
    barModel.update([](CommandBarModel::State& s) { s.entered = true; });
    render(Animation::timingCurve(easeOut, openDuration));
    if (panel) panel->fadeAlpha(1, openDuration, easeOut);
}

void CommandBarController::layoutGlass(double height) {
    if (!panel) return;
    // Remembered for updateMouseThrough(), which works out the clickable area from it.
    glassHeight = height;
    panel->layoutGlass(height);
    // The shadow is made again only when the glass differs from it by a full point: a shadow made
    // for 56 is kept at 56.4 and renewed at 134.
    if (std::abs(panel->glassFrame().height() - panel->shadowHeight()) >= 1) panel->invalidateShadow();
}

// Prefers the screen under the pointer, then the main screen, then the first one listed. The
// result pairs that screen with the x of the bar's right edge.
std::optional<std::pair<Screen, double>> CommandBarController::placementTarget() const {
    auto hub = appState.lock();
    if (!hub) return std::nullopt;
    const auto& desktop = hub->environment().desktop;
    if (!desktop.displays) return std::nullopt;
    const auto screens = desktop.displays->screens();
    std::optional<Screen> screen;
    if (desktop.events && !screens.empty())
        if (auto pointer = desktop.events->currentPointerLocation())
            screen = DisplayUUID::screenUnderMouse(desktop, desktop.displays->screenPoint(*pointer));
    if (!screen) screen = desktop.displays->mainScreen();
    if (!screen && !screens.empty()) screen = screens.front();
    if (!screen) return std::nullopt;
    return std::pair{*screen, placementRight(*screen)};
}

double CommandBarController::placementRight(const Screen& screen) const {
    const Rect& frame = screen.frame;
    double right = frame.maxX() - 8;
    auto hub = appState.lock();
    if (!hub || !hub->settings->showStatusItem || !hub->snapshot.get()) return right;
    auto own = hub->ownStatusItemInSnapshot(*hub->snapshot.get());
    const auto& desktop = hub->environment().desktop;
    if (!own || !own->frame || !desktop.displays) return right;
    const auto screens = desktop.displays->screens();
    if (screens.empty()) return right;
    // The status item's distance from the right edge of the first screen is carried over to the
    // target screen. If the first screen ends at 1440 and the item at 1200, d is 240; on a 1920
    // wide screen ending at 3360 that puts the right edge at 3120. A negative distance, or one of
    // half the width or more, is ignored, and the edge stays at least 8 points inside the screen.
    const double d = screens.front().frame.maxX() - own->frame->maxX();
    if (d >= 0 && d < frame.width() / 2) right = std::min(frame.maxX() - d, frame.maxX() - 8);
    return right;
}

double CommandBarController::barThickness(const Screen& screen) const {
    auto hub = appState.lock();
    if (!hub) return 24;
    // The thickness every window hung under the bar uses: a bar window that was not measured
    // falls back to 24 pt rather than letting the bar cover the menu bar.
    return menuBarThickness(hub->environment().desktop, screen, hub->environment().log);
}

// Coordinates grow upwards, so the window hangs from `top`. On a 1440 by 900 screen at the origin,
// with a 24 point bar and a right edge of 1432, top is 872 and the frame is x 992, y 540, 440 wide
// and 332 high.
Rect CommandBarController::placementFrame() const {
    if (!placement) return {};
    const auto& [screen, right] = *placement;
    const Rect& frame = screen.frame;
    const double top = frame.maxY() - barThickness(screen) - 4;
    const double width = std::min(frame.width() - 16, contentWidth);
    const double height = std::min(top - frame.minY() - 8, contentHeight);
    double x = right - width;
    // On a narrow screen, or with the status item far to the left, the window is pushed right to
    // keep an 8 point margin.
    if (x <= frame.minX() + 8) x = frame.minX() + 8;
    return Rect::make(whole(x), whole(top - height), whole(width), whole(height));
}

// The window is built once and reused by later openings. It starts transparent and at the origin;
// open() gives it its real frame.
GlassPanel& CommandBarController::makePanel() {
    if (panel) return *panel;
    auto hub = appState.lock();
    DesktopServices desktop = hub ? hub->environment().desktop : DesktopServices{};
    panel = std::make_unique<GlassPanel>(desktop, view(), cornerRadius, true);
    if (hub) panel->setApplication(hub->environment().application);
    // The bar's glass and rows draw in the system's appearance, following each change.
    panel->content().followSystemAppearance();
    panel->setAlpha(0);
    panel->setFrameKeepingGlass(Rect::make(0, 0, contentWidth, contentHeight), false);
    layoutGlass(restGlassHeight);
    if (desktop.windowServer)
        desktop.windowServer->setNoticeHandler(panel->window(), [weak = weak_from_this()](WindowNotice notice) {
            // Only losing the key matters here; other window notices are ignored.
            if (notice != WindowNotice::didResignKey) return;
            if (auto self = weak.lock()) self->lostKey();
        });
    return *panel;
}

// The order of the tests decides: a prompt sets the height even if rows are still in the model,
// and rows win over the no-results note. Past `visibleRows` the height stops growing.
double CommandBarController::panelHeight() const {
    const auto& s = barModel.state();
    if (s.input) return 134;
    if (!s.rows.empty())
        return static_cast<double>(std::min<std::size_t>(s.rows.size(), CommandBarView::visibleRows)) * CommandBarView::rowHeight + 60;
    return s.showsNoResults ? 94 : restGlassHeight;
}

// Only the glass is resized, up to the height of the window, whose own frame stays as it is. The
// mouse test comes after the layout because it reads the new glass height.
void CommandBarController::fitPanel() {
    if (!panel) return;
    const auto start = MonotonicClock::now();
    const double target = std::min(panel->frame().height(), panelHeight());
    if (panel->glassFrame().height() == target) return;
    layoutGlass(target);
    scheduleRender();
    updateMouseThrough();
    fitMs += milliseconds(start, MonotonicClock::now());
}

// Switches the whole window between taking and ignoring the mouse, depending on whether the
// pointer is over the glass. If a service or the pointer's position is lacking, the last setting
// stands.
void CommandBarController::updateMouseThrough() {
    if (!panel || !open_) return;
    auto hub = appState.lock();
    if (!hub) return;
    const auto& desktop = hub->environment().desktop;
    if (!desktop.windowServer || !desktop.events || !desktop.displays) return;
    auto pointer = desktop.events->currentPointerLocation();
    if (!pointer || desktop.displays->activeDisplays().empty()) return;
    const Point at = desktop.displays->screenPoint(*pointer);
    const Rect frame = panel->frame();
    const double margin = panel->leadingMargin();
    // The glass hangs from the window's top edge: in a frame from y 540 to 872, a height of 56
    // covers 816 to 872. The leading margin is left out, so clicks there fall through.
    const Rect glass = Rect::make(frame.minX() + margin, frame.maxY() - glassHeight, frame.width() - margin, glassHeight);
    const bool inside = at.x >= glass.minX() && at.x <= glass.maxX() && at.y >= glass.minY() && at.y <= glass.maxY();
    panel->setIgnoresMouseEvents(!inside);
}

// ---- Focus ----

bool CommandBarController::focusField() { return searchField->focus(); }

bool CommandBarController::fieldIsFirstResponder() const { return searchField->isEditing() || aliasFieldView->isEditing(); }

void CommandBarController::setFieldText(const std::string& text) { searchField->setText(text); }

// Tells whether the host window has the key while the demo is active; which view inside it has
// focus is not looked at.
bool CommandBarController::embeddedFieldIsKey() const {
    if (!embedded || !open_) return false;
    ViewHost* shown = host();
    return shown && shown->isKey();
}

void CommandBarController::focusEmbedded(const std::optional<std::string>& query) {
    if (!embedded || !open_) return;
    // A given text leaves the actions or a prompt first, as it can only be ranked among results.
    // Without a text, a field already being edited is left alone.
    if (query) {
        if (currentMode != Mode::results) resetMode();
    } else if (fieldIsFirstResponder()) {
        return;
    }
    const bool focused = currentMode == Mode::alias ? aliasFieldView->focus() : focusField();
    if (query) {
        setFieldText(*query);
        rank(*query);
    }
    if (!focused)
        RunLoop::main().post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->focusField();
        });
}

// ---- Modes and rest ----

void CommandBarController::resetForOpen() {
    barModel.update([](CommandBarModel::State& s) {
        s.query.clear();
        s.completion.reset();
        s.rows.clear();
        s.showsNoResults = false;
        s.selected = 0;
    });
    setFieldText("");
    resetMode();
}

// Leaves the rows, the query and the field's text untouched; resetForOpen() clears those as well.
void CommandBarController::resetMode() {
    currentMode = Mode::results;
    actionsEntry.reset();
    actionItems.clear();
    resultsQuery.clear();
    resultsSelectedID.reset();
    barModel.update([](CommandBarModel::State& s) {
        s.chip.reset();
        s.input.reset();
        s.inputMessage.reset();
        s.placeholder = "Search the menu bar";
    });
}

// The embedded form of closing: `open_` stays true and the clock starts again, so the next log
// line measures from here.
void CommandBarController::backToRest(const std::string& reason) {
    if (!open_) return;
    announceTask = {};
    char line[160];
    std::snprintf(line, sizeof line, "search demo: back to rest (%s) after %.1fs", reason.c_str(),
                  milliseconds(openedAt, MonotonicClock::now()) / 1000);
    log(line);
    openedAt = MonotonicClock::now();
    resetForOpen();
    showRest();
    // The rest rows appear at once from the candidates already gathered and are refreshed a turn
    // later, unless typing or a mode change has begun by then.
    RunLoop::main().post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->reloadIfShowingResults();
    });
}

void CommandBarController::startDemo() {
    if (!embedded) return;
    // Counts the places showing the demo, which stopDemo() counts down. Each start, even a
    // repeated one, begins again from rest.
    ++hosts;
    ++generation;
    open_ = true;
    openedAt = MonotonicClock::now();
    resetForOpen();
    // The embedded bar has no entrance, so it is put straight into the entered state with no
    // offset.
    barModel.update([](CommandBarModel::State& s) {
        s.dropOffset = 0;
        s.entered = true;
    });
    installMonitors();
    gatherCandidates();
    showRest();
    log("search demo: active, " + std::to_string(candidates.size()) + " candidates");
}

void CommandBarController::stopDemo() {
    if (!embedded || !open_) return;
    // Only the last stop ends the demo. After two starts, the first stop takes the count from 2 to
    // 1 and returns; the second takes it to 0 and closes. The count does not go below zero.
    const int before = hosts;
    hosts = std::max(hosts - 1, 0);
    if (before >= 2) return;
    open_ = false;
    ++generation;
    removeMonitors();
    announceTask = {};
    resetForOpen();
}

void CommandBarController::reloadIfShowingResults() {
    if (!embedded || !open_ || currentMode != Mode::results) return;
    // Whatever normalizes to nothing counts as an empty field. Real text is left alone, so a
    // reload does not replace results someone is looking at.
    if (!FoldedText::normalized(searchField->text()).empty()) return;
    gatherCandidates();
    showRest();
}

// ---- Monitors ----

void CommandBarController::installMonitors() {
    // Makes a repeated call harmless: the old monitors go before new ones are added, so no key is
    // handled twice.
    removeMonitors();
    auto hub = appState.lock();
    if (!hub || !hub->environment().desktop.monitors) return;
    auto& monitors = *hub->environment().desktop.monitors;
    std::weak_ptr<CommandBarController> weak = weak_from_this();
    keyMonitor = monitors.addLocalMonitor(eventMaskBit(EventType::keyDown), [weak](const InputEvent& event) -> std::optional<InputEvent> {
        auto self = weak.lock();
        // Returning nothing swallows the key; a key the bar does not handle goes on to the focused
        // view.
        if (self && self->handleKey(event)) return std::nullopt;
        return event;
    });
    if (embedded) {
        // The host window coming back to the front may find the corpus stale (an application
        // launched or quit meanwhile): the rest rows are gathered again.
        if (auto* center = hub->environment().desktop.defaultCenter)
            becomeKeyObserver.emplace(center, center->addNotificationObserver(WindowNotification::didBecomeKey, [weak](const Notification& note) {
                auto self = weak.lock();
                if (!self || !self->embeddedHost) return;
                const ViewHost* host = self->embeddedHost();
                // The notification names its window by number, as text; other windows of the
                // program becoming key are ignored.
                if (host && note.object == std::to_string(host->window())) self->reloadIfShowingResults();
            }));
        // The embedded bar goes without the click and pointer monitors, which serve only the
        // floating window.
        return;
    }
    clickMonitor = monitors.addGlobalMonitor(
        eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::rightMouseDown) | eventMaskBit(EventType::otherMouseDown),
        [weak](const InputEvent& event) {
            auto self = weak.lock();
            if (!self || self->clickIsOnOwnWindow(event.location)) return;
            self->close("click outside");
        });
    // Two monitors are needed to follow the pointer. While the window ignores the mouse, moves go
    // to other programs and only the global monitor sees them; moves delivered to this program
    // reach only the local one.
    moveMonitors.push_back(monitors.addGlobalMonitor(eventMaskBit(EventType::mouseMoved), [weak](const InputEvent&) {
        if (auto self = weak.lock()) self->updateMouseThrough();
    }));
    moveMonitors.push_back(monitors.addLocalMonitor(eventMaskBit(EventType::mouseMoved), [weak](const InputEvent& event) {
        if (auto self = weak.lock()) self->updateMouseThrough();
        return std::optional<InputEvent>(event);
    }));
    resignObserved = true;
}

// A click into one of the program's own windows is no click outside: that window takes the key,
// and the lost-key rule decides.
bool CommandBarController::clickIsOnOwnWindow(Point global) const {
    auto hub = appState.lock();
    if (!hub) return false;
    const auto& desktop = hub->environment().desktop;
    if (!desktop.windowServer || !desktop.workspace) return false;
    auto target = desktop.windowServer->mouseTargetAt(global);
    // A click whose window cannot be found counts as outside, so the bar closes.
    if (!target) return false;
    auto state = desktop.windowServer->window(*target);
    return state && state->ownerPID == desktop.workspace->currentProcessID();
}

// May be called at any time, also twice in a row: the observer is taken out of its member before
// it is unregistered, so a second call finds nothing to remove.
void CommandBarController::removeMonitors() {
    keyMonitor.reset();
    clickMonitor.reset();
    moveMonitors.clear();
    resignObserved = false;
    if (auto observer = std::exchange(becomeKeyObserver, std::nullopt)) observer->first->removeObserver(observer->second);
}

} // namespace trelis
