#pragma once

// Coroutine tasks.
//
// `Task<T>` is a lazy coroutine: it starts when awaited and runs as part of the awaiting task
// (same cancellation). When it finishes on another executor than the one its caller awaited it
// from, the caller resumes on its own executor again, so a main-thread flow that awaits an actor's
// member comes back to the main thread by itself.
//
// `spawn(executor, fn)` starts a top-level task on an executor (next turn) and returns the
// `TaskHandle` its owner keeps. Dropping or reassigning the handle cancels the task, so a field
// that receives a new task cancels the one it held (the superseded task); `detach()` lets a
// fire-and-forget task run on. Cancellation is cooperative: `isCancelled()` turns true, a pending
// `sleepFor` ends at once and reports it, and `AsyncStream::next()` ends.
//
//   Task<int> measure();                                  // any coroutine returning Task<...>
//   refreshTask = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
//       if (!co_await sleepFor(60ms)) co_return;          // cancelled: stop here
//       auto self = weak.lock(); if (!self) co_return;
//       co_await on(self->engineQueue);                   // hop to another executor
//       int n = co_await measure();
//   });
//
// Where code resumes: after `sleepFor`, `yieldNow`, `AsyncStream::next`, `withContinuation` or
// awaiting a `TaskHandle`, on the executor it suspended on; after `co_await on(x)`, on x; after
// `co_await child()`, on the executor the caller awaited from. A task that ends by throwing
// rethrows in its awaiter; a spawned one that nobody awaits reports the exception on stderr.
//
// A lambda coroutine's captures live in the lambda object, not in the frame: `spawn` keeps the
// lambda for the task's life, and `co_await lambda()` within one expression is fine, but a Task
// kept beyond its lambda (`auto t = [x]() -> Task<void> {...}(); co_await std::move(t);`) reads
// freed captures. A `Task` is awaited once; a `TaskHandle` may be awaited by many (it must be
// valid, i.e. come from `spawn`). If the executor a task waits on is destroyed, the task is
// abandoned: its frames are destroyed (locals' destructors run) and it never finishes.

#include "platform/Executor.h"

#include <atomic>
#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace trelis {

template <typename T = void> class Task;
template <typename T = void> class TaskHandle;

// True when the task the calling coroutine belongs to has been cancelled (false outside tasks).
bool isCancelled();

namespace detail {

// The cancellation state of one top-level task, shared by every coroutine it awaits.
class TaskContext : public std::enable_shared_from_this<TaskContext> {
public:
    bool isCancelled() const { return cancelled.load(std::memory_order_acquire); }
    void cancel();
    // Stores `callback` to run once, on the cancelling thread, when the task is cancelled.
    // Returns 0 without storing it when the task already is cancelled.
    std::uint64_t onCancel(std::function<void()> callback);
    void removeOnCancel(std::uint64_t token);

    // The task's root frame, destroyed by `abandon()` when the one pending resumption of the task
    // is dropped unrun (its executor went away): nothing can resume it any more, and destroying
    // the root frees every frame it awaits. `rootFinished()` marks the normal end.
    void setRoot(std::coroutine_handle<> root);
    void rootFinished();
    void abandon();

private:
    std::atomic<bool> cancelled{false};
    std::mutex lock;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    std::uint64_t nextToken = 1;
    std::coroutine_handle<> root;
};

std::shared_ptr<TaskContext> currentContext();

// Makes `context` the current task context on this thread while it lives.
class ContextScope {
public:
    explicit ContextScope(std::shared_ptr<TaskContext> context);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    std::shared_ptr<TaskContext> previous;
};

// Posts a resumption of `handle`, under `context`, to `executor` (the background executor when
// there is none). Never resumes inline: callers may hold locks.
void resumeOn(Executor* executor, std::coroutine_handle<> handle, std::shared_ptr<TaskContext> context);

// Reports an exception that escaped a top-level task (there is nobody left to rethrow it to).
void reportUncaught(std::exception_ptr error) noexcept;

// Cancels every spawned task still alive (the end of a virtual-time test).
void cancelAllTasks();

struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> finished) noexcept {
        auto& promise = finished.promise();
        std::coroutine_handle<> continuation = promise.continuation;
        Executor* executor = promise.continuationExecutor;
        if (!continuation) return std::noop_coroutine();
        if (executor == nullptr || executor->isCurrent()) return continuation;
        // The caller's frame may destroy ours as soon as it resumes elsewhere: touch nothing after.
        resumeOn(executor, continuation, currentContext());
        return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
};

struct PromiseBase {
    std::coroutine_handle<> continuation;
    Executor* continuationExecutor = nullptr;
    std::exception_ptr error;

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T> struct Promise : PromiseBase {
    std::optional<T> value;
    template <typename U>
        requires std::convertible_to<U&&, T>
    void return_value(U&& result) {
        value.emplace(std::forward<U>(result));
    }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <> struct Promise<void> : PromiseBase {
    void return_void() const noexcept {}
    void take() const {
        if (error) std::rethrow_exception(error);
    }
};

// The coroutine that owns a spawned task: it keeps the callable (and so its captures) alive
// until the task ends, then frees itself.
struct RootCoroutine {
    struct promise_type {
        RootCoroutine get_return_object() {
            return {std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { reportUncaught(std::current_exception()); }
    };
    std::coroutine_handle<promise_type> handle;
};

// Starts a root coroutine on `executor` next turn; frees it if the executor drops the job unrun.
void startRoot(Executor& executor, std::coroutine_handle<> root, std::shared_ptr<TaskContext> context);

template <typename T> struct TaskState {
    struct Waiter {
        std::coroutine_handle<> handle;
        Executor* executor;
        std::shared_ptr<TaskContext> context;
    };

    std::shared_ptr<TaskContext> context = std::make_shared<TaskContext>();
    mutable std::mutex lock;
    bool done = false;
    std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> value;
    std::exception_ptr error;
    std::vector<Waiter> waiters;

    template <typename... V> void finish(std::exception_ptr failure, V&&... result) {
        context->rootFinished();
        std::vector<Waiter> woken;
        {
            std::lock_guard guard(lock);
            if constexpr (!std::is_void_v<T>) {
                if (!failure) value.emplace(std::forward<V>(result)...);
            }
            error = failure;
            done = true;
            woken.swap(waiters);
        }
        for (auto& waiter : woken) resumeOn(waiter.executor, waiter.handle, std::move(waiter.context));
    }
};

template <typename T, typename F>
RootCoroutine runRoot(std::shared_ptr<TaskState<T>> state, F body) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::invoke(body);
            state->finish(nullptr);
        } else {
            T result = co_await std::invoke(body);
            state->finish(nullptr, std::move(result));
        }
    } catch (...) {
        state->finish(std::current_exception());
    }
}

template <typename F> struct TaskResultOf;
template <typename T> struct TaskResultOf<Task<T>> {
    using type = T;
};

} // namespace detail

template <typename T> class [[nodiscard]] Task {
public:
    using value_type = T;

    struct promise_type : detail::Promise<T> {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    };

    Task() = default;
    Task(Task&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle) handle.destroy();
            handle = std::exchange(other.handle, nullptr);
        }
        return *this;
    }
    ~Task() {
        if (handle) handle.destroy();
    }

    bool isValid() const { return static_cast<bool>(handle); }

    auto operator co_await() && noexcept {
        struct Awaiter {
            std::coroutine_handle<promise_type> handle;
            bool await_ready() const noexcept { return !handle || handle.done(); }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
                handle.promise().continuation = caller;
                handle.promise().continuationExecutor = Executor::current();
                return handle;
            }
            T await_resume() { return handle.promise().take(); }
        };
        return Awaiter{handle};
    }

private:
    explicit Task(std::coroutine_handle<promise_type> h) : handle(h) {}
    std::coroutine_handle<promise_type> handle;
};

// The owner's handle of a spawned task.
template <typename T> class [[nodiscard]] TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> state) : state(std::move(state)) {}
    TaskHandle(TaskHandle&& other) noexcept
        : state(std::move(other.state)), detached(std::exchange(other.detached, false)) {}
    TaskHandle& operator=(TaskHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            state = std::move(other.state);
            detached = std::exchange(other.detached, false);
        }
        return *this;
    }
    ~TaskHandle() { cancel(); }

    // Asks the task to stop; it ends at its next cancellation check.
    void cancel() {
        if (state && !detached) state->context->cancel();
    }
    // Lets the task run on when this handle goes away (it can still be cancelled through it).
    void detach() { detached = true; }
    bool isValid() const { return state != nullptr; }
    bool isCancelled() const { return state && state->context->isCancelled(); }
    bool isDone() const {
        if (!state) return false;
        std::lock_guard guard(state->lock);
        return state->done;
    }

    // Waits for the task from any executor and gives its result (a copy, so several may await).
    // The waiter resumes on its own executor.
    auto operator co_await() const& noexcept {
        struct Awaiter {
            std::shared_ptr<detail::TaskState<T>> state;
            bool await_ready() const {
                std::lock_guard guard(state->lock);
                return state->done;
            }
            bool await_suspend(std::coroutine_handle<> caller) {
                std::lock_guard guard(state->lock);
                if (state->done) return false;
                state->waiters.push_back({caller, Executor::current(), detail::currentContext()});
                return true;
            }
            T await_resume() const {
                std::lock_guard guard(state->lock);
                if (state->error) std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>) return *state->value;
            }
        };
        return Awaiter{state};
    }

private:
    std::shared_ptr<detail::TaskState<T>> state;
    bool detached = false;
};

// Starts `body()` (a callable returning Task<T>) on `executor` at its next turn.
template <typename F>
    requires std::invocable<F&>
auto spawn(Executor& executor, F body) -> TaskHandle<typename detail::TaskResultOf<std::invoke_result_t<F&>>::type> {
    using T = typename detail::TaskResultOf<std::invoke_result_t<F&>>::type;
    auto state = std::make_shared<detail::TaskState<T>>();
    auto root = detail::runRoot<T>(state, std::move(body));
    detail::startRoot(executor, root.handle, state->context);
    return TaskHandle<T>(std::move(state));
}

template <typename T> TaskHandle<T> spawn(Executor& executor, Task<T> task) {
    return spawn(executor, [task = std::move(task)]() mutable { return std::move(task); });
}

// Fire and forget: the task runs to its end; nobody can cancel it.
template <typename F> void spawnDetached(Executor& executor, F&& body) {
    auto handle = spawn(executor, std::forward<F>(body));
    handle.detach();
}

// `co_await on(executor)`: continues on `executor` (no suspension when already there).
struct HopAwaiter {
    Executor& executor;
    bool await_ready() const { return executor.isCurrent(); }
    void await_suspend(std::coroutine_handle<> handle) const {
        detail::resumeOn(&executor, handle, detail::currentContext());
    }
    void await_resume() const noexcept {}
};
inline HopAwaiter on(Executor& executor) { return {executor}; }

// `co_await yieldNow()`: lets everything already posted to this executor run first.
struct YieldAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        detail::resumeOn(Executor::current(), handle, detail::currentContext());
    }
    void await_resume() const noexcept {}
};
inline YieldAwaiter yieldNow() { return {}; }

// A one-time resumer for callback APIs. The first `resume` wins and later ones return false; when
// every copy is gone without a resume, the waiter resumes with a default value (void: simply
// resumes), so a lost callback can never leave a task suspended for ever. Copies may go to any
// thread; the waiter resumes on its own executor.
template <typename T> class Continuation {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct Shared {
        std::atomic<bool> resumed{false};
        std::optional<Stored> value;
        std::coroutine_handle<> handle;
        Executor* executor = nullptr;
        std::shared_ptr<detail::TaskContext> context;

        bool resumeWith(std::optional<Stored> result) {
            if (resumed.exchange(true, std::memory_order_acq_rel)) return false;
            value = std::move(result);
            detail::resumeOn(executor, handle, context);
            return true;
        }
    };

    struct Token {
        std::shared_ptr<Shared> shared;
        ~Token() { shared->resumeWith(std::nullopt); }
    };

    explicit Continuation(std::shared_ptr<Token> token) : token(std::move(token)) {}

    template <typename U = T>
        requires(!std::is_void_v<U>)
    bool resume(U value) const {
        return token->shared->resumeWith(Stored(std::move(value)));
    }
    template <typename U = T>
        requires std::is_void_v<U>
    bool resume() const {
        return token->shared->resumeWith(std::monostate{});
    }
    bool isResumed() const { return token->shared->resumed.load(std::memory_order_acquire); }

private:
    std::shared_ptr<Token> token;
};

// `T value = co_await withContinuation<T>([](Continuation<T> done) { api(..., done); });`
// `start` runs while the caller is suspended.
template <typename T, typename F>
    requires(std::is_void_v<T> || std::default_initializable<T>)
auto withContinuation(F start) {
    struct Awaiter {
        F start;
        std::shared_ptr<typename Continuation<T>::Shared> shared =
            std::make_shared<typename Continuation<T>::Shared>();
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            shared->handle = handle;
            shared->executor = Executor::current();
            shared->context = detail::currentContext();
            auto token = std::make_shared<typename Continuation<T>::Token>();
            token->shared = shared;
            // A resume from another thread may end this frame while `start` still runs.
            F local = std::move(start);
            std::invoke(local, Continuation<T>(std::move(token)));
        }
        T await_resume() {
            if constexpr (!std::is_void_v<T>) {
                if (shared->value) return std::move(*shared->value);
                return T{};
            }
        }
    };
    return Awaiter{std::move(start)};
}

} // namespace trelis
