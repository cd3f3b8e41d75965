#pragma once

// Where work runs: the main run loop, an actor's serial executor, a tap thread's run loop. Every
// executor runs one job at a time, in the order posted, on its own thread.

#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace trelis {

using Job = std::move_only_function<void()>;
using TimerID = std::uint64_t;

class Executor {
public:
    virtual ~Executor() = default;

    // Runs `job` on this executor after everything posted before it. Any thread.
    virtual void post(Job job) = 0;

    // Runs `job` once the monotonic clock reaches `deadline` (in every run-loop mode). The
    // tolerance lets the loop fire it a little late to wake less often; virtual time fires it at
    // the deadline exactly. Any thread. The id cancels it before it runs.
    virtual TimerID postAt(MonotonicInstant deadline, Job job, Duration tolerance = {}) = 0;
    virtual void cancelTimer(TimerID id) = 0;

    // True when the calling thread is this executor's thread.
    virtual bool isCurrent() const = 0;
    virtual const std::string& name() const = 0;

    void postAfter(Duration delay, Job job) { postAt(MonotonicClock::now() + delay, std::move(job)); }

    // The executor whose job is running on the calling thread; nullptr on threads of our own
    // that belong to no executor (and on the main thread before the main loop has run anything
    // there, unless it is the main thread: then the main loop).
    static Executor* current();
};

// A shared executor for detached work that belongs to no actor ("utility" and "background" tasks,
// sleeps started on threads that have no executor). Created on first use.
Executor& backgroundExecutor();

} // namespace trelis
