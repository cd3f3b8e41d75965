#pragma once

// The blocking hop onto another executor. Apart from the executor interface because it needs the
// standard library's future errors, which the few callers pay for and nobody else does.

#include "platform/Executor.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace trelis {

namespace detail {

// The caller's side of one hop: it sleeps until the job says it is done. The signal lives on the
// caller's stack (no allocation per hop); `release` is the job's last touch of it.
class HopSignal {
public:
    void wait();
    void release();

private:
    // 0: pending; 1: released; 2: pending with the caller asleep (the release must wake it).
    std::atomic<std::uint32_t> state{0};
};

// What the job leaves for the caller: the result, the exception, or nothing (never run).
template <typename R>
struct HopResult {
    using Stored = std::conditional_t<std::is_reference_v<R>, std::add_pointer_t<std::remove_reference_t<R>>, R>;
    std::optional<Stored> value;
    std::exception_ptr error;
    HopSignal signal;

    R take() {
        signal.wait();
        if (error) std::rethrow_exception(error);
        if (!value) throw std::future_error(std::future_errc::broken_promise);
        if constexpr (std::is_reference_v<R>) return static_cast<R>(**value);
        else return std::move(*value);
    }
};

template <>
struct HopResult<void> {
    bool ran = false;
    std::exception_ptr error;
    HopSignal signal;

    void take() {
        signal.wait();
        if (error) std::rethrow_exception(error);
        if (!ran) throw std::future_error(std::future_errc::broken_promise);
    }
};

// The job posted to the executor. Dropped unrun (the executor was torn down), it still releases
// the caller, who then finds no result.
template <typename R, typename F>
class HopJob {
public:
    HopJob(HopResult<R>* result, F* fn) : result(result), fn(fn) {}
    HopJob(HopJob&& other) noexcept : result(std::exchange(other.result, nullptr)), fn(other.fn) {}
    HopJob& operator=(HopJob&&) = delete;
    ~HopJob() {
        if (result) result->signal.release();
    }

    void operator()() {
        HopResult<R>* to = std::exchange(result, nullptr);
        try {
            if constexpr (std::is_void_v<R>) {
                (*fn)();
                to->ran = true;
            } else if constexpr (std::is_reference_v<R>) {
                to->value.emplace(std::addressof((*fn)()));
            } else {
                to->value.emplace((*fn)());
            }
        } catch (...) {
            to->error = std::current_exception();
        }
        to->signal.release();
    }

private:
    HopResult<R>* result;
    F* fn;
};

} // namespace detail

// Runs `fn` on `executor` and blocks the caller until it has run, returning its result; runs it
// inline when the caller already is on `executor`. For the few synchronous hops to the main
// thread an actor makes. Never call it from the target executor's own jobs of a *different*
// executor that the target waits on: that deadlocks as it would on any platform. An executor torn
// down before running the job ends the wait (std::future_error) instead of leaving the caller
// blocked for ever.
template <typename F>
auto runAndWait(Executor& executor, F&& fn) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (executor.isCurrent()) return fn();
    detail::HopResult<R> result;
    executor.post(detail::HopJob<R, std::remove_reference_t<F>>(&result, std::addressof(fn)));
    return result.take();
}

} // namespace trelis
