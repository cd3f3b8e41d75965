/*
 * Carries one press on a menu bar item from request to tidy-up, with one press running at a time
 * on the main run loop. A new press tells the running one to yield, waits for its task to end,
 * then starts. The press finds a copy of the item to aim at, reveals it or expands the overflow if
 * it must, clicks, and waits for what the click brings up. State gathered on the way travels in
 * one RunState, whose flags tell the last step what to undo. AppState is held weakly and locked
 * afresh after suspensions, so each step copes with its being gone.
 */
#include "Trelis/press/ItemPress.h"

#include "Trelis/AppState.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "TrelisEngine/ItemMover.h"
#include "core/model/TrelisBundle.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace trelis {

// Shared by every ItemPress: set once the overflow has been expanded for a press, and cleared by
// finish after the collapse.
bool ItemPress::holdsOverflowOpen = false;

namespace {

constexpr auto poll = std::chrono::milliseconds(30);
// With a 30 ms poll this allows about 66 looks at the rehide state before a press goes on
// regardless.
constexpr auto transitionLimit = std::chrono::seconds(2);
constexpr double blinkCoverSafety = 2.5;
constexpr auto yieldGrace = std::chrono::milliseconds(800);
// The engine counts as quiet after 0.15 s without an assertion swap; checked every 30 ms for 2 s.
constexpr double quietLimit = 2.0, quietPoll = 0.03, quietSpan = 0.15;

bool transitioning(const AppState& hub) {
    return std::holds_alternative<RehideStateMachine::State::Transitioning>(hub.rehide->state.value);
}

// Only the first argument is reduced to its roster key, so the second must be one already.
bool sameKey(const ItemID& id, const ItemID& key) { return id.rosterKey() == key; }

} // namespace

// Everything one press knows, from its request to its finish.
struct ItemPress::RunState {
    ItemID key;
    Button click = Button::primary;
    MonotonicInstant startedAt;
    std::shared_ptr<Run> run;
    std::uint32_t mainDisplay = 0;
    // Empty when the press came from the main display or named none; a value therefore means a bar
    // other than the main one.
    std::optional<std::uint32_t> pressDisplay;  // the effective press display
    // Read after the opening wait, so true means the transition outlasted the limit or the press
    // yielded during it. The overflow step then won't forget an item it failed to find.
    bool wasTransitioning = false;
    EngineSnapshot snapshot;
    std::optional<ObservedItem> copy;
    std::optional<PressAim> aim;
    std::uint32_t clickDisplay = 0;
    std::optional<std::uint32_t> foundElsewhere;
    std::shared_ptr<BlinkCover> blinkCover;
    // The three flags from here on record what was changed for this press. Each must be set as
    // soon as its change is made or begun, because finish undoes only what they name.
    bool tookHold = false;
    bool toggle = false;
    bool revealedAlone = false;
    int elapsed() const { return elapsedMilliseconds(startedAt); }
};

// Only the first call counts. Were the instant overwritten, a burst of presses would keep pushing
// back the end of the running one.
void ItemPress::Run::yield() {
    if (!yieldedAt) yieldedAt = MonotonicClock::now();
}

// Shortens a wait once the press has yielded, and never lengthens it. With a cap 2 s away and a
// yield 300 ms ago, the result is 500 ms from now; with a cap 100 ms away, the cap stands.
MonotonicInstant ItemPress::Run::deadline(MonotonicInstant capped) const {
    if (!yieldedAt) return capped;
    return std::min(capped, *yieldedAt + toDuration(yieldGrace));
}

ItemPress::ItemPress(std::weak_ptr<AppState> appState) : appState(std::move(appState)) {}

int ItemPress::elapsedMilliseconds(MonotonicInstant since) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - since).count());
}

void ItemPress::log(const std::string& line) const {
    if (auto hub = appState.lock()) hub->log(line);
}

// The pointer leads into AppState but does not keep it alive, so use it at once and do not carry
// it across a co_await.
const DesktopServices* ItemPress::desktop() const {
    auto hub = appState.lock();
    return hub ? &hub->environment().desktop : nullptr;
}

// Chains the new press behind the old one. The clock starts here and not when the task runs, so
// logged times include the wait for the earlier press.
void ItemPress::press(const ItemID& item, Button click, std::optional<std::uint32_t> display) {
    RunLoop::assertMainThread();
    const auto startedAt = MonotonicClock::now();
    const ItemID key = item.rosterKey();
    if (current) {
        log("press: " + key.rawValue() + " — the running relay yields");
        current->yield();
    }
    auto next = std::make_shared<Run>();
    std::optional<TaskHandle<void>> previous;
    // The old task handle moves into the new task, which awaits it first. Two presses therefore
    // never overlap, and a third waits on the second, which has itself waited on the first.
    if (current && current->task.isValid()) previous = std::move(current->task);
    current = next;
    next->task = spawn(RunLoop::main(), [weak = weak_from_this(), previous = std::move(previous), key, click, display,
                                         startedAt, next]() -> Task<void> {
        if (previous) co_await *previous;
        if (auto self = weak.lock()) {
            auto running = self->run(key, click, display, startedAt, next);
            co_await std::move(running);
            // A later press may have replaced current during the run; clearing it then would hide
            // that press from the next one, which could no longer make it yield.
            if (self->current == next) self->current.reset();
        }
    });
}

// Returns for any of four reasons: AppState gone, no transition, time up, or the press yielded. It
// does not say which, so callers check again whatever matters to them.
Task<void> ItemPress::transitionWait(std::shared_ptr<Run> run) {
    const auto deadline = MonotonicClock::now() + toDuration(transitionLimit);
    while (true) {
        auto hub = appState.lock();
        if (!hub || !transitioning(*hub) || MonotonicClock::now() >= deadline || run->hasYielded()) co_return;
        // Released before sleeping so that a waiting press does not keep AppState alive.
        hub.reset();
        (void)co_await sleepFor(poll);
    }
}

// Two waits in a row: first for the reveal's transition to end, then for the engine to go quiet. A
// yield cuts the first short but is not passed to the second.
Task<void> ItemPress::showAndSettle(ItemID item, std::shared_ptr<Run> run) {
    if (auto hub = appState.lock()) hub->showItem(item, false);
    auto revealing = transitionWait(run);
    co_await std::move(revealing);
    if (auto quiet = appState.lock()) {
        auto waiting = quiet->waitUntil(quietLimit, quietPoll, quietSpan);
        quiet.reset();
        co_await std::move(waiting);
    }
}

// Prefers the neighbour's own answer when that hook is set, and otherwise judges by geometry: an
// item whose left-most frame shares more than 4 points of width with another item's counts as
// stacked. Only horizontal extents are compared. An item without a frame gives false.
bool ItemPress::behindOverflow(const ItemID& key, const EngineSnapshot& snapshot) const {
    auto hub = appState.lock();
    if (!hub) return false;
    if (hub->pressNeighbours.stackedBehindOverflow)
        return hub->pressNeighbours.stackedBehindOverflow(snapshot).contains(key);
    // The left-most copy of each item, and whether the pressed item's overlaps another's.
    std::map<ItemID, Rect> leftmost;
    for (const auto& item : snapshot.items) {
        if (!item.frame) continue;
        // The first frame seen for a key is stored; a later one replaces it only if it starts
        // further left, so the order of the snapshot's items does not matter.
        auto [at, fresh] = leftmost.try_emplace(item.id.rosterKey(), *item.frame);
        if (!fresh && item.frame->minX() < at->second.minX()) at->second = *item.frame;
    }
    auto own = leftmost.find(key);
    if (own == leftmost.end()) return false;
    for (const auto& [other, frame] : leftmost) {
        if (other == key) continue;
        // Frames 100..130 and 120..150 give 130 - 120 = 10, which is stacked. Neighbours 100..130
        // and 130..160 give 0, and a gap gives a negative number, so neither counts.
        const double overlap = std::min(frame.maxX(), own->second.maxX()) - std::max(frame.minX(), own->second.minX());
        if (overlap > 4) return true;
    }
    return false;
}

// Decides how the item can be reached and prepares the bar for it. Returns before takeHoldAndCover
// need no tidy-up, as nothing is held yet; from there on, control must pass through clickStep or
// finish so that the hold is given back.
Task<void> ItemPress::run(ItemID key, Button click, std::optional<std::uint32_t> display, MonotonicInstant startedAt,
                          std::shared_ptr<Run> run) {
    auto hub = appState.lock();
    if (!hub) co_return;
    if (run->hasYielded()) {
        log("press: " + key.rawValue() + " — superseded before it started");
        co_return;
    }
    const auto bundle = key.bundleID();
    const bool ownBundle = bundle == TrelisBundle::ownID();
    if (ownBundle && hub->pressNeighbours.extraClickHandling) {
        const auto mode = hub->pressNeighbours.extraClickHandling(key, click == Button::secondary);
        // Mode 3 falls through to an ordinary press; other modes are carried out by ownAction
        // without a click on the bar. This comes before the Apply check, so an Apply pass does not
        // refuse them.
        if (mode != 3) {
            hub.reset();
            auto action = ownAction(key.rawValue(), mode, click, startedAt, run);
            co_await std::move(action);
            co_return;
        }
    }
    if (hub->applying.get()) {
        log("press: " + key.rawValue() + " refused — an Apply pass has the bar");
        co_return;
    }
    hub.reset();
    auto opening = transitionWait(run);
    co_await std::move(opening);

    RunState state;
    state.key = key;
    state.click = click;
    state.startedAt = startedAt;
    state.run = run;
    hub = appState.lock();
    if (!hub) co_return;
    state.wasTransitioning = transitioning(*hub);
    const auto& services = hub->environment().desktop;
    state.mainDisplay = services.displays ? services.displays->mainDisplayID() : 0;
    // A press on the main display is stored as no display at all, so later tests of pressDisplay
    // ask only about other bars.
    state.pressDisplay = display == state.mainDisplay ? std::nullopt : display;
    auto engine = hub->engine;
    hub.reset();

    state.snapshot = co_await engine->freshSnapshot();
    state.copy = pickCopy(key, state.snapshot);
    if (state.copy) {
        auto aiming = aim(state.copy, state.pressDisplay);
        if (auto answer = co_await std::move(aiming)) state.aim = answer->aim;
    }

    // An own item that is not on the bar: reveal its section first.
    if (!state.copy && ownBundle) {
        auto showing = showAndSettle(key, run);
        co_await std::move(showing);
        auto walking = settledCopy(key, state.pressDisplay, run);
        if (auto walk = co_await std::move(walking)) {
            state.copy = walk->copy;
            state.snapshot = walk->snapshot;
            state.aim = walk->aim;
        }
    }

    // Uses the latest snapshot, which for an own item may be the one taken after its section was
    // shown. Past the next check, a missing copy implies a concealed item, which the choice of
    // path relies on.
    const bool concealed = std::ranges::any_of(state.snapshot.concealed, [&](const ItemID& id) { return sameKey(id, key); });
    if (!state.copy && !concealed) {
        log("press: " + key.rawValue() + " — not on the bar, " + std::to_string(state.elapsed()) + "ms");
        co_return;
    }
    if (run->hasYielded()) {
        log("press: " + key.rawValue() + " — superseded before it started");
        co_return;
    }

    bool behind = false;
    std::optional<AimElsewhere> elsewhere;
    if (state.copy) {
        behind = behindOverflow(key, state.snapshot);
        // Another display's copy is looked for only when the item is stacked and the aim is not
        // already on the press display's bar, since otherwise the present aim can be clicked
        // directly.
        if (behind && !(state.aim && state.aim->onPressDisplay)) {
            auto searching = aimElsewhere(state.copy, state.pressDisplay);
            elsewhere = co_await std::move(searching);
        }
    }

    std::string path;
    // The tests below run from the case that needs a reveal, through those that need only a click,
    // to the last resort of expanding the overflow. Stacking on the main bar does not matter if a
    // copy can be clicked on another bar.
    enum class Next { revealAlone, click, reachBehind } next = Next::click;
    if (!state.copy) {
        path = "concealed, revealed alone";
        next = Next::revealAlone;
    } else if (!behind) {
        path = "on the bar";
    } else if (state.aim && state.aim->onPressDisplay) {
        path = "behind the main bar's «, not the press display's";
    } else if (elsewhere) {
        path = "behind the main bar's «, display " + std::to_string(elsewhere->display) + "'s copy clicked";
        state.aim = elsewhere->aim;
        state.foundElsewhere = elsewhere->display;
    } else {
        path = "behind the «";
        next = Next::reachBehind;
    }
    log("press: " + key.rawValue() + " (" + buttonName(click) + ") — " + path);

    // Takes the hold before raising the cover, because raising suspends and the hold must already
    // stand by then. The lambda works on run's locals by reference, so it must be awaited within
    // run.
    auto takeHoldAndCover = [&]() -> Task<void> {
        if (auto holder = appState.lock()) {
            auto coordinator = holder->transitions().shared_from_this();
            coordinator->takePressHold();
            state.tookHold = true;
            holder.reset();
            auto raising = coordinator->raiseBlinkCover("press", blinkCoverSafety);
            state.blinkCover = co_await std::move(raising);
        }
    };

    bool reach = next == Next::reachBehind;
    if (next == Next::revealAlone) {
        co_await takeHoldAndCover();
        if (!run->hasYielded()) {
            // Set before the reveal is awaited, so that finish conceals the item again however the
            // rest goes. If the press yielded while the cover rose, it stays false and only the
            // hold and cover are undone.
            state.revealedAlone = true;
            auto revealAlone = engine->revealItems(std::set<ItemID>{key});
            co_await std::move(revealAlone);
            auto refreshed = co_await engine->snapshot();
            if (auto intake = appState.lock()) intake->processSnapshot(refreshed);
            state.snapshot = refreshed;
            auto walking = settledCopy(key, state.pressDisplay, run);
            auto walk = co_await std::move(walking);
            bool searched = false;
            if (walk) {
                state.copy = walk->copy;
                state.snapshot = walk->snapshot;
                state.aim = walk->aim;
                // A revealed item can still land in the stack. Then a copy on another display is
                // tried, and if there is none the press goes on to the expansion below, under the
                // hold and cover it already has.
                if (!walk->aim.onPressDisplay && behindOverflow(key, walk->snapshot)) {
                    searched = true;
                    auto searching = aimElsewhere(state.copy, state.pressDisplay);
                    elsewhere = co_await std::move(searching);
                }
            }
            std::string note;
            if (walk && !walk->agreed)
                note = state.pressDisplay && !walk->aim.onPressDisplay ? ", no copy on the press display's bar by the cap"
                                                                       : ", frame still moving";
            log("press: " + key.rawValue() + " revealed at " + std::to_string(state.elapsed()) + "ms (" +
                std::to_string(walk ? walk->reads : 0) + " walk(s)" + note + ")");
            if (searched) {
                if (elsewhere) {
                    state.aim = elsewhere->aim;
                    state.foundElsewhere = elsewhere->display;
                } else {
                    reach = true;
                }
            }
        }
    } else if (reach) {
        co_await takeHoldAndCover();
    }

    if (reach && !run->hasYielded()) {
        auto expander = appState.lock();
        std::function<Task<bool>()> expand;
        // The hook is copied out so that AppState can be released before the wait. With no hook,
        // toggle stays false and the press ends without a click.
        if (expander) expand = expander->pressNeighbours.expandOverflowForPress;
        expander.reset();
        if (expand) {
            auto expanding = expand();
            state.toggle = co_await std::move(expanding);
        }
        holdsOverflowOpen = state.toggle;
        if (!state.toggle) {
            log("press: " + key.rawValue() + " — behind the « and it would not expand, not clicked, " +
                std::to_string(state.elapsed()) + "ms");
            co_await finish(state, false);
            co_return;
        }
        // No press display is passed here: the expansion is for the item's place on the main bar,
        // so the walk is not asked for a copy on another one.
        auto walking = settledCopy(key, std::nullopt, run);
        if (auto walk = co_await std::move(walking)) {
            state.copy = walk->copy;
            state.aim = walk->aim;
        } else if (auto checker = appState.lock()) {
            // The item is forgotten only if the failed walk can be held against it: the press has
            // not yielded, the last walk was not empty, and no transition, picture pass or Apply
            // was disturbing the bar. Clearing copy and aim makes clickStep stop at "not on
            // screen". Otherwise the copy and aim from before the expansion stay in use.
            if (!run->hasYielded() && !lastWalkEmpty && !state.wasTransitioning && !checker->picturePassSections &&
                !checker->applying.get()) {
                checker.reset();
                auto lettingGo = engine->forget(key);
                co_await std::move(lettingGo);
                state.copy.reset();
                state.aim.reset();
            }
        }
    }

    // The click display: the press display when the aim lies on its bar, a display found elsewhere,
    // else the main display.
    if (state.foundElsewhere)
        state.clickDisplay = *state.foundElsewhere;
    else if (state.pressDisplay && state.aim && state.aim->onPressDisplay)
        state.clickDisplay = *state.pressDisplay;
    else
        state.clickDisplay = state.mainDisplay;
    co_await clickStep(state);
}

// Clicks the aimed copy and sees the result through. The order matters: let clicks through, record
// the windows, click, restore what was let through, lift the cover, wait for a menu, then finish.
// Without a copy and an aim it goes straight to finish.
Task<void> ItemPress::clickStep(RunState& state) {
    const auto& key = state.key.rawValue();
    if (state.run->hasYielded()) {
        log("press: " + key + " — superseded before the click, " + std::to_string(state.elapsed()) + "ms");
        co_await finish(state, false);
        co_return;
    }
    if (!state.copy || !state.aim) {
        log("press: " + key + " — not on screen, " + std::to_string(state.elapsed()) + "ms");
        co_await finish(state, false);
        co_return;
    }
    auto hub = appState.lock();
    if (!hub) co_return;
    auto& neighbours = hub->pressNeighbours;
    const Rect aimFrame = state.aim->frame;
    const Point centre{aimFrame.midX(), aimFrame.midY()};
    const std::int32_t pid = state.copy->pid;

    // The result is kept because a lifted hold must be put back by reholdAfterPress, and not
    // before the menu has closed.
    const bool lifted = hub->transitions().liftHeldForPress(state.clickDisplay, aimFrame.midX());
    if (neighbours.ghostsIgnoreMouse) neighbours.ghostsIgnoreMouse(true);
    auto letThrough = neighbours.letPressClickThrough;
    hub.reset();
    bool livePassed = false;
    if (letThrough) {
        auto passing = letThrough();
        livePassed = co_await std::move(passing);
    }
    // When no live pass was granted, a fixed pause comes between the changes above and the click.
    if (!livePassed) (void)co_await sleepFor(std::chrono::milliseconds(40));

    const auto band = menuBand(aimFrame);
    // Read before the click, so that windows already open for this process can be told from those
    // the click brings.
    auto baseline = co_await readWindows(pid, band.top, band.height);
    bool frontCounts = true;
    if (const auto* services = desktop(); services && services->workspace && pid >= 1)
        if (auto front = services->workspace->frontmostApplication(); front && front->processIdentifier == pid)
            frontCounts = false;

    hub = appState.lock();
    if (!hub) co_return;
    if (hub->environment().defaults && hub->environment().defaults->boolValue("trelis.debug.aimProbe").value_or(false)) {
        auto whole = [](double v) { return std::to_string(static_cast<long long>(v)); };
        log("press: " + key + " aim x" + whole(aimFrame.minX()) + ".." + whole(aimFrame.maxX()) + " y" +
            whole(aimFrame.minY()) + ".." + whole(aimFrame.maxY()) + " click " + whole(centre.x) + "," +
            whole(centre.y) + " → " + axRole(centre) + ", want pid " + std::to_string(pid));
    }
    auto engine = hub->engine;
    hub.reset();
    auto recorded = co_await engine->barCopies();
    // Other recorded copies of the same item serve as fallbacks. Their centres go to the click,
    // which reports the point it used; if that point lies in one of these frames, a fallback was
    // clicked and the log says so.
    const auto candidates = otherCopies(state.copy->id, recorded, aimFrame);
    std::vector<Point> points;
    for (const auto& frame : candidates) points.push_back({frame.midX(), frame.midY()});

    // Raised just before the click and lowered straight after it, so the flag covers the pointer's
    // use and not the longer wait for a menu.
    if (auto holder = appState.lock()) holder->pressHoldsPointer.set(true);
    ItemMover::Context context;
    if (auto holder = appState.lock()) {
        context.services = holder->environment().desktop;
        context.log = holder->environment().log;
    }
    auto clicking = ItemMover::shieldedClick(context, centre, points,
                                             state.click == Button::secondary ? MouseButton::right : MouseButton::left,
                                             pid > 0 ? std::optional<std::int32_t>(pid) : std::nullopt);
    auto clicked = co_await std::move(clicking);
    hub = appState.lock();
    if (!hub) co_return;
    hub->pressHoldsPointer.set(false);
    auto whole = [](double v) { return std::to_string(static_cast<long long>(v)); };
    if (auto hit = frame(clicked.point, candidates))
        log("press: " + key + " — the walk's copy at x" + whole(aimFrame.minX()) + ".." + whole(aimFrame.maxX()) +
            " had something else under it, the copy at x" + whole(hit->minX()) + ".." + whole(hit->maxX()) + " clicked");
    // Called only when the live pass was granted, so each grant is matched by one ending.
    if (livePassed && hub->pressNeighbours.livePressDone) hub->pressNeighbours.livePressDone();
    if (hub->pressNeighbours.ghostsIgnoreMouse) hub->pressNeighbours.ghostsIgnoreMouse(false);

    std::string line = "press: " + key + " clicked at " + std::to_string(state.elapsed()) + "ms";
    if (state.toggle) line += " (« expanded)";
    if (state.foundElsewhere)
        line += displayPhrase(*state.foundElsewhere, true);
    else if (state.pressDisplay)
        line += displayPhrase(*state.pressDisplay, state.aim->onPressDisplay);
    if (clicked.waited) line += barCameDownPhrase(*clicked.waited);
    log(line);

    // The cover goes as soon as the click is made, so that it is not in the way of the menu. With
    // the overflow expanded it stays until finish.
    if (!state.toggle && state.blinkCover) {
        state.blinkCover->dismiss();
        log("press: " + key + " cover lifted at " + std::to_string(state.elapsed()) + "ms");
        state.blinkCover.reset();
    }
    hub.reset();

    auto waiting = waitForMenu(baseline, pid, frontCounts, state.run, band);
    const auto outcome = co_await std::move(waiting);
    log("press: " + key + " " + (outcome == MenuOutcome::nothing ? std::string("showed nothing") : outcomePhrase(outcome)) +
        " at " + std::to_string(state.elapsed()) + "ms");
    bool menuDone = outcome == MenuOutcome::nothing;
    // Waiting for the menu to close is needed only when the bar has to be put back afterwards;
    // doing that earlier would move the item under its open menu. In the remaining case menuDone
    // may stay false, which is harmless because finish reads it only after a lone reveal.
    if (outcome != MenuOutcome::nothing && (state.revealedAlone || state.toggle || lifted)) {
        auto startedAt = state.startedAt;
        auto watching = watchMenuGone(key, outcome, pid, baseline.counted, baseline.ownerWindows, band.top, band.height,
                                      state.run, [startedAt] { return elapsedMilliseconds(startedAt); });
        menuDone = co_await std::move(watching);
    }
    reholdAfterPress(lifted);
    co_await finish(state, menuDone);
}

// Undoes what the flags record. After a reveal or an expansion the bar changes again, so that
// happens under a second cover; otherwise only the cover and the hold are released.
Task<void> ItemPress::finish(RunState& state, bool menuDone) {
    const auto& key = state.key.rawValue();
    auto hub = appState.lock();
    if (!hub) co_return;
    // Copied by value, since the hooks are called after AppState has been released.
    auto neighbours = hub->pressNeighbours;
    if (state.revealedAlone || state.toggle) {
        if (state.blinkCover) state.blinkCover->dismiss();
        state.blinkCover.reset();
        auto coordinator = hub->transitions().shared_from_this();
        hub.reset();
        auto raising = coordinator->raiseBlinkCover("press", blinkCoverSafety);
        auto secondCover = co_await std::move(raising);
        if (state.toggle) {
            if (neighbours.collapseOverflow) {
                auto collapsing = neighbours.collapseOverflow();
                co_await std::move(collapsing);
            }
            // Cleared only after the collapse has been awaited, so the flag stays true while the
            // overflow is closing.
            holdsOverflowOpen = false;
        } else {
            hub = appState.lock();
            const bool outside = hub && hub->settings->revealsOutsideBarAnywhere();
            hub.reset();
            // A new picture is taken before the item is concealed below, while its frame still
            // shows it. It is skipped if a menu may be open, if the click was on the press
            // display's bar, or if a newer press is waiting.
            if (menuDone && !(state.aim && state.aim->onPressDisplay) && !state.run->hasYielded() && state.copy &&
                state.copy->frame && outside && neighbours.repictureAfterPress) {
                auto repicturing = neighbours.repictureAfterPress(state.key, *state.copy->frame);
                co_await std::move(repicturing);
            }
            holdsOverflowOpen = false;
        }
        // Not an alternative to the collapse above: an item revealed alone may also have needed
        // the expansion, and then the collapse comes first and the concealing second.
        if (state.revealedAlone) {
            if (auto owner = appState.lock()) {
                auto engine = owner->engine;
                owner.reset();
                auto concealing = engine->concealItems(std::set<ItemID>{state.key});
                co_await std::move(concealing);
                auto refreshed = co_await engine->snapshot();
                if (auto intake = appState.lock()) intake->processSnapshot(refreshed);
            }
        }
        if (secondCover) {
            // The hold goes once the cover is down: nothing else takes the bar while it blinks.
            spawnDetached(RunLoop::main(), [coordinator, secondCover]() -> Task<void> {
                std::weak_ptr<TransitionCoordinator> weak = coordinator;
                auto takingDown = coordinator->takeCoverDown(secondCover, "press", [weak] {
                    if (auto owner = weak.lock()) owner->endPressHold();
                });
                co_await std::move(takingDown);
            });
        } else {
            // With no second cover there is no callback to end the hold, so it ends here.
            endPressHold();
        }
    } else {
        if (state.blinkCover) state.blinkCover->dismiss();
        state.blinkCover.reset();
        hub.reset();
        // A plain click on the bar took no hold, and ending one regardless would upset the pairing
        // with takePressHold.
        if (state.tookHold) endPressHold();
    }
    log("press: " + key + " done at " + std::to_string(state.elapsed()) + "ms");
}

void ItemPress::endPressHold() {
    if (auto hub = appState.lock()) hub->transitions().endPressHold();
}

} // namespace trelis
