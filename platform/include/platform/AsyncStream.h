/*
 * Copies of a stream hold one mutex-guarded state: a value queue, a finished flag and at most one
 * parked consumer. Values travel through the queue even when a consumer is waiting: a producer
 * pushes, takes the waiter out and resumes it, and the resumed consumer pops the front itself.
 * Finishing and task cancellation wake the consumer by the same route, with a flag telling the
 * cancelled wake apart.
 */
#pragma once

// A single-consumer channel: any thread yields values, one task reads them in order.
//
//   AsyncStream<EngineEvent> events;                 // copies share one channel
//   events.yield(EngineEvent{...});                  // producer, any thread
//   while (auto event = co_await events.next()) { ... }   // consumer
//
// `next()` gives std::nullopt once the stream is finished and every value before the finish
// was read, and at once when the consuming task is cancelled. Values yielded after `finish()` are
// dropped. The buffer is unbounded, as the platform's default. Only one `next()` may be pending.

#include "platform/Executor.h"
#include "platform/Task.h"

#include <coroutine>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace trelis {

template <typename T> class AsyncStream {
public:
    AsyncStream() : shared(std::make_shared<Shared>()) {}

    // Returns false when the stream is already finished (the value is dropped).
    bool yield(T value) const {
        std::unique_lock guard(shared->lock);
        if (shared->finished) return false;
        shared->buffer.push_back(std::move(value));
        wakeLocked(guard, false);
        return true;
    }

    // Only the first call has an effect. Values already queued stay, so the consumer drains them
    // before it gets none.
    void finish() const {
        std::unique_lock guard(shared->lock);
        if (shared->finished) return;
        shared->finished = true;
        wakeLocked(guard, false);
    }

    bool isFinished() const {
        std::lock_guard guard(shared->lock);
        return shared->finished;
    }

    auto next() const {
        struct Awaiter {
            std::shared_ptr<Shared> shared;
            bool cancelled = false;

            bool await_ready() {
                // Checked before the buffer, so a cancelled task gets none even when values are
                // queued; they stay there.
                if (isCancelled()) {
                    cancelled = true;
                    return true;
                }
                std::lock_guard guard(shared->lock);
                return !shared->buffer.empty() || shared->finished;
            }
            bool await_suspend(std::coroutine_handle<> handle) {
                auto context = detail::currentContext();
                {
                    std::lock_guard guard(shared->lock);
                    // A value or the finish may arrive between await_ready and this lock.
                    // Returning false resumes at once; parking here would miss that wake.
                    if (!shared->buffer.empty() || shared->finished) return false;
                    shared->waiter = Waiter{handle, Executor::current(), context, ++shared->waitSerial};
                }
                if (!context) return true;
                std::weak_ptr<Shared> weak = shared;
                const std::uint64_t serial = shared->waitSerial;
                // The callback can fire after its wait was already served. If wait 1 ended with a
                // value and wait 2 is parked, serial 1 does not match 2 and the callback does
                // nothing. The weak pointer keeps the registration from holding the channel alive.
                auto token = context->onCancel([weak, serial] {
                    if (auto strong = weak.lock()) {
                        std::unique_lock guard(strong->lock);
                        if (strong->waiter && strong->waiter->serial == serial) wakeLocked(strong, guard, true);
                    }
                });
                // Zero means no callback was registered, so the wait is ended here as cancelled.
                if (token == 0) {
                    std::unique_lock guard(shared->lock);
                    if (shared->waiter && shared->waiter->serial == serial) wakeLocked(shared, guard, true);
                } else {
                    std::lock_guard guard(shared->lock);
                    // If a producer woke this wait before the token was stored, wakeLocked saw
                    // token 0 and removed nothing, so the registration is dropped here.
                    if (shared->waiter && shared->waiter->serial == serial) shared->waiter->cancelToken = token;
                    else context->removeOnCancel(token);
                }
                return true;
            }
            std::optional<T> await_resume() {
                std::lock_guard guard(shared->lock);
                if (cancelled || shared->cancelledWake) {
                    // Cleared so that one cancelled wake does not make a later read return none.
                    shared->cancelledWake = false;
                    return std::nullopt;
                }
                if (shared->buffer.empty()) return std::nullopt;
                T value = std::move(shared->buffer.front());
                shared->buffer.pop_front();
                return value;
            }
        };
        return Awaiter{shared};
    }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        Executor* executor = nullptr;
        std::shared_ptr<detail::TaskContext> context;
        std::uint64_t serial = 0;
        std::uint64_t cancelToken = 0;
    };

    struct Shared {
        std::mutex lock;
        std::deque<T> buffer;
        bool finished = false;
        bool cancelledWake = false;
        std::optional<Waiter> waiter;
        std::uint64_t waitSerial = 0;
    };

    void wakeLocked(std::unique_lock<std::mutex>& guard, bool byCancel) const {
        wakeLocked(shared, guard, byCancel);
    }

    // Call with the guard held; when there is a waiter, it comes back unlocked. Moving the waiter
    // out under the lock lets only one of several racing wakers resume the handle. The lock is
    // released before resuming because await_resume takes the same non-recursive mutex.
    static void wakeLocked(const std::shared_ptr<Shared>& shared, std::unique_lock<std::mutex>& guard, bool byCancel) {
        if (!shared->waiter) return;
        Waiter waiter = std::move(*shared->waiter);
        shared->waiter.reset();
        shared->cancelledWake = byCancel;
        guard.unlock();
        if (waiter.cancelToken != 0 && waiter.context && !byCancel) waiter.context->removeOnCancel(waiter.cancelToken);
        detail::resumeOn(waiter.executor, waiter.handle, std::move(waiter.context));
    }

    std::shared_ptr<Shared> shared;
};

} // namespace trelis
