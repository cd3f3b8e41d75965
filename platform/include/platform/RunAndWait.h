#pragma once

// The blocking hop onto another executor. Apart from the executor interface because it needs the
// standard library's promises and futures, which the few callers pay for and nobody else does.

#include "platform/Executor.h"

#include <exception>
#include <future>
#include <type_traits>
#include <utility>

namespace trelis {

// Runs `fn` on `executor` and blocks the caller until it has run, returning its result; runs it
// inline when the caller already is on `executor`. For the few synchronous hops to the main
// thread an actor makes. Never call it from the target executor's own jobs of a *different*
// executor that the target waits on: that deadlocks as it would on any platform.
template <typename F>
auto runAndWait(Executor& executor, F&& fn) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (executor.isCurrent()) return fn();
    std::promise<R> promise;
    auto future = promise.get_future();
    // The job owns the promise, so an executor torn down before running it ends the wait
    // (std::future_error) instead of leaving the caller blocked for ever.
    executor.post([&fn, promise = std::move(promise)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                promise.set_value();
            } else {
                promise.set_value(fn());
            }
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    });
    return future.get();
}

} // namespace trelis
