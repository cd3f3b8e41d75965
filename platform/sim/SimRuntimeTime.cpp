/*
 * Lets a simulation run in real time, reading the monotonic clock and handing delayed work to the
 * background executor, so that work runs there.
 */
#include "platform/Executor.h"
#include "sim/SimDesktop.h"

namespace trelis {

SimTimeSource runtimeTimeSource() {
    return SimTimeSource{
        [] { return MonotonicClock::seconds(); },
        [](double delay, std::function<void()> work) {
            backgroundExecutor().postAfter(std::chrono::duration_cast<Duration>(Seconds(delay)),
                                           [work = std::move(work)] { work(); });
        },
    };
}

} // namespace trelis
