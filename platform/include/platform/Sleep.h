#pragma once

// The one sleep helper, on the monotonic clock. `co_await sleepFor(d)` gives true when the full
// duration passed and false when the task was cancelled (before or during the sleep; a cancelled
// sleep ends at once). Call sites that treat a cancelled sleep as finished simply ignore the value;
// the others write `if (!co_await sleepFor(d)) co_return;`. The coroutine resumes on the executor
// it slept on (the background executor when it ran on a thread without one).
//
// A sleep of zero or a deadline already passed still suspends until the next turn of the
// executor, so a polling loop never starves the jobs behind it.

#include "platform/Clock.h"
#include "platform/Task.h"

#include <chrono>
#include <coroutine>
#include <memory>

namespace trelis {

class SleepAwaiter {
public:
    SleepAwaiter(MonotonicInstant deadline, Duration tolerance);

    bool await_ready();
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume();

    struct Shared;

private:
    MonotonicInstant deadline;
    Duration tolerance;
    bool cancelledEarly = false;
    std::shared_ptr<Shared> shared;
};

// Any std::chrono duration; seconds given as double are rounded to nanoseconds and clamped.
template <typename Rep, typename Period>
SleepAwaiter sleepFor(std::chrono::duration<Rep, Period> duration, Duration tolerance = {}) {
    return SleepAwaiter(MonotonicClock::now() + toDuration(duration), tolerance);
}

inline SleepAwaiter sleepUntil(MonotonicInstant deadline, Duration tolerance = {}) {
    return SleepAwaiter(deadline, tolerance);
}

// A pause that cancellation does not cut short: `co_await pauseFor(d)` always suspends until the
// deadline. For the step of a bounded polling loop that must go on polling in a cancelled task:
// with `sleepFor` such a loop would never give its executor up (on virtual time, for ever) and
// would starve the very job it waits for.
class PauseAwaiter {
public:
    explicit PauseAwaiter(MonotonicInstant deadline) : deadline(deadline) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}

private:
    MonotonicInstant deadline;
};

template <typename Rep, typename Period> PauseAwaiter pauseFor(std::chrono::duration<Rep, Period> duration) {
    return PauseAwaiter(MonotonicClock::now() + toDuration(duration));
}

} // namespace trelis
