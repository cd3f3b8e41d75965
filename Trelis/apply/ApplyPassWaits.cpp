// The two waits before an apply pass drags: the bar readiness wait (the reveal is out, the walk
// is complete and at rest, no icon of a concealed section is still hidden) and the pointer-idle
// wait (the user left the pointer alone long enough).

#include "Trelis/apply/ApplyPass.h"

#include "Trelis/AppState.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/PointerBorrow.h"
#include "core/model/Roster.h"
#include "platform/EventMonitors.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <limits>

namespace trelis::ApplyPass {

using namespace std::chrono_literals;

namespace {

// Waiting for the bar polls every 100 ms and gives up once 6 s have passed since the first failed
// check.
constexpr auto barWaitStep = 100ms;
constexpr auto barWaitLimit = 6s;
constexpr auto pointerStep = 100ms;
constexpr double pointerIdleNeeded = 1.5;

// Gives the age of the latest event among the kinds: a move 0.4 s ago and a click 3 s ago give
// 0.4. Without an event source, or when no kind was ever seen, the answer is infinity, which reads
// as idle.
double secondsSinceLast(const AppState& state, EventSourceState source, std::initializer_list<EventType> types) {
    auto* events = state.environment().desktop.events;
    if (!events) return std::numeric_limits<double>::infinity();
    double least = std::numeric_limits<double>::infinity();
    for (auto type : types) {
        double seconds = events->secondsSinceLastEvent(source, type);
        // The system answers a huge number for a kind never seen.
        if (seconds >= std::numeric_limits<double>::max() / 2) continue;
        least = std::min(least, seconds);
    }
    return least;
}

// Without a pointer service no button counts as held.
bool buttonHeld(const AppState& state) {
    auto* pointer = state.environment().desktop.pointer;
    return pointer && pointer->pressedMouseButtons() != 0;
}

} // namespace

// Returns the first reason the bar cannot be dragged on yet, or nullopt when it is ready. The
// snapshot comes by value because the coroutine suspends in convergeDeferred(); state and engine
// are references and must outlive it.
Task<std::optional<std::string>> barNotReady(EngineSnapshot snapshot, AppState& state, AgentBarEngine& engine) {
    if (snapshot.items.empty()) co_return "the walk is empty";
    if (std::holds_alternative<RehideStateMachine::State::Transitioning>(state.rehide->state.value))
        co_return "the reveal isn't out";
    if (co_await engine.convergeDeferred()) co_return "the reveal waits for a walk";
    if (state.settings->showStatusItem && !state.ownStatusItemInSnapshot(snapshot)) co_return "no chevron";
    if (!snapshot.itemsAtRest) co_return "not at rest";
    const auto& assignments = state.settings->sectionModel.assignments;
    // Counts only concealed items assigned to a section other than visible. With three concealed,
    // one of them assigned to visible, the reason says 2.
    auto concealed = std::ranges::count_if(snapshot.concealed, [&](const ItemID& id) {
        return Roster::section(id.rosterKey(), assignments) != Section::visible;
    });
    if (concealed > 0) co_return std::to_string(concealed) + " icon(s) concealed";
    co_return std::nullopt;
}

// Returns the given snapshot unchanged if the bar is ready at once, otherwise the last one walked.
// That one may still be unready when the limit is hit: the log says so, but the result does not,
// so a caller has to check for itself.
Task<EngineSnapshot> waitForBar(EngineSnapshot current, AppState& state) {
    auto engine = state.engine;
    auto first = co_await barNotReady(current, state, *engine);
    if (!first) co_return current;
    const auto start = MonotonicClock::now();
    EngineSnapshot last = co_await engine->freshSnapshot();
    auto reason = co_await barNotReady(last, state, *engine);
    while (reason) {
        co_await sleepFor(barWaitStep);
        // Checked between the sleep and the walk, so no further walk starts once the limit has
        // passed.
        if (MonotonicClock::now() - start >= barWaitLimit) break;
        last = co_await engine->freshSnapshot();
        reason = co_await barNotReady(last, state, *engine);
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start).count();
    // Asked again on the same snapshot, because the reveal state and settings may have changed
    // since the reason was found.
    auto still = co_await barNotReady(last, state, *engine);
    std::string line = "apply: waited " + std::to_string(waited) + "ms for the bar (" + *first + ")";
    if (still) line += " — still " + *still;
    state.log(line);
    co_return last;
}

// Reads the hardware event state and pointer events only, so typing does not restart the wait.
double pointerIdleSeconds(const AppState& state) {
    return secondsSinceLast(state, EventSourceState::hidSystem,
                            {EventType::mouseMoved, EventType::leftMouseDown, EventType::leftMouseUp,
                             EventType::leftMouseDragged, EventType::rightMouseDown, EventType::scrollWheel});
}

// Reads the combined session state, and counts keys and modifier changes as well as the pointer.
double inputIdleSeconds(const AppState& state) {
    return secondsSinceLast(state, EventSourceState::combinedSession,
                            {EventType::leftMouseDown, EventType::leftMouseUp, EventType::rightMouseDown,
                             EventType::rightMouseUp, EventType::mouseMoved, EventType::leftMouseDragged,
                             EventType::rightMouseDragged, EventType::keyDown, EventType::keyUp,
                             EventType::flagsChanged, EventType::scrollWheel, EventType::otherMouseDown,
                             EventType::otherMouseUp, EventType::otherMouseDragged});
}

// Polls until PointerBorrow::decide() settles on something other than wait; limit is in seconds.
// True means go ahead, whether the pointer is idle or the pass must shield itself, and only the
// log tells the two apart. False means the pass is put off.
Task<bool> waitPointerIdle(AppState& state, bool waitOutButton, bool quiet, double limit) {
    const auto deadline = MonotonicClock::now() + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(limit));
    while (true) {
        // Taken before the decision, so even a limit of 0 gets one full look at the button and the
        // idle time.
        const bool passed = MonotonicClock::now() >= deadline;
        switch (PointerBorrow::decide(buttonHeld(state), passed, waitOutButton, quiet, pointerIdleSeconds(state),
                                      pointerIdleNeeded)) {
        case PointerBorrow::Verdict::now: co_return true;
        case PointerBorrow::Verdict::shielded:
            state.log("apply: pointer never went idle — proceeding shielded");
            co_return true;
        case PointerBorrow::Verdict::putOff: co_return false;
        case PointerBorrow::Verdict::wait: break;
        }
        co_await sleepFor(pointerStep);
    }
}

} // namespace trelis::ApplyPass
