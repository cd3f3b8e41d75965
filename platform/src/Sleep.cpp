#include "platform/Sleep.h"

#include <mutex>
#include <utility>

namespace trelis {

struct SleepAwaiter::Shared {
    std::atomic<bool> done{false};
    bool cancelled = false;
    std::coroutine_handle<> handle;
    Executor* executor = nullptr;
    std::shared_ptr<detail::TaskContext> context;
    std::mutex lock;
    TimerID timer = 0;
    std::uint64_t cancelToken = 0;
};

namespace {

// Ends the sleep early: whichever of timer and cancellation comes first resumes the task.
void cancelSleep(const std::shared_ptr<SleepAwaiter::Shared>& shared) {
    if (shared->done.exchange(true, std::memory_order_acq_rel)) return;
    TimerID timer = 0;
    {
        std::lock_guard guard(shared->lock);
        shared->cancelled = true;
        timer = shared->timer;
    }
    if (timer != 0) shared->executor->cancelTimer(timer);
    detail::resumeOn(shared->executor, shared->handle, shared->context);
}

// The timer's job. Dropped unrun and not cancelled (its executor went away), nothing will ever
// resume the sleeper: its task is abandoned.
struct WakeUp {
    std::shared_ptr<SleepAwaiter::Shared> state;

    explicit WakeUp(std::shared_ptr<SleepAwaiter::Shared> state) : state(std::move(state)) {}
    WakeUp(WakeUp&& other) noexcept = default;
    WakeUp& operator=(WakeUp&&) = delete;
    ~WakeUp() {
        if (state && !state->done.exchange(true, std::memory_order_acq_rel) && state->context) state->context->abandon();
    }
    void operator()() {
        auto fired = std::move(state);
        if (fired->done.exchange(true, std::memory_order_acq_rel)) return;
        detail::ContextScope scope(fired->context);
        fired->handle.resume();
    }
};

// The pause's job: resumes the paused task, or abandons it when dropped unrun.
struct PauseEnd {
    std::coroutine_handle<> handle;
    std::shared_ptr<detail::TaskContext> context;

    PauseEnd(std::coroutine_handle<> handle, std::shared_ptr<detail::TaskContext> context)
        : handle(handle), context(std::move(context)) {}
    PauseEnd(PauseEnd&& other) noexcept
        : handle(std::exchange(other.handle, nullptr)), context(std::move(other.context)) {}
    PauseEnd& operator=(PauseEnd&&) = delete;
    ~PauseEnd() {
        if (handle && context) context->abandon();
    }
    void operator()() {
        auto resumed = std::exchange(handle, nullptr);
        detail::ContextScope scope(context);
        resumed.resume();
    }
};

} // namespace

void PauseAwaiter::await_suspend(std::coroutine_handle<> handle) {
    Executor* executor = Executor::current();
    if (!executor) executor = &backgroundExecutor();
    executor->postAt(deadline, PauseEnd(handle, detail::currentContext()));
}

SleepAwaiter::SleepAwaiter(MonotonicInstant deadline, Duration tolerance)
    : deadline(deadline), tolerance(tolerance) {}

bool SleepAwaiter::await_ready() {
    if (trelis::isCancelled()) {
        cancelledEarly = true;
        return true;
    }
    return false;
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> handle) {
    auto state = std::make_shared<Shared>();
    state->handle = handle;
    state->context = detail::currentContext();
    state->executor = Executor::current();
    if (!state->executor) state->executor = &backgroundExecutor();
    shared = state;
    const auto when = deadline;
    const auto slack = tolerance;
    // From here on the frame may resume (and end) on the executor at any moment: locals only.
    std::lock_guard guard(state->lock);
    state->timer = state->executor->postAt(when, WakeUp(state), slack);
    if (!state->context) return;
    auto context = state->context;
    const auto token = context->onCancel([weak = std::weak_ptr<Shared>(state)] {
        if (auto strong = weak.lock()) cancelSleep(strong);
    });
    if (token == 0) {
        // Cancelled between the check and now: cancelSleep takes the lock, so do it from a job.
        state->executor->post([state] { cancelSleep(state); });
        return;
    }
    state->cancelToken = token;
}

bool SleepAwaiter::await_resume() {
    if (cancelledEarly) return false;
    std::uint64_t token = 0;
    bool cancelled = false;
    {
        std::lock_guard guard(shared->lock);
        token = shared->cancelToken;
        cancelled = shared->cancelled;
    }
    if (token != 0 && shared->context) shared->context->removeOnCancel(token);
    return !cancelled;
}

} // namespace trelis
