#include "Trelis/ghosts/OpenCaptures.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <chrono>

namespace trelis {

Executor& OpenCaptures::captureQueue() {
    RunLoop::assertMainThread();
    if (!queue) queue = std::make_unique<SerialExecutor>("app.vesk9.Trelis.ghost.capture");
    return *queue;
}

Task<bool> OpenCaptures::closeAndWait(double seconds) {
    RunLoop::assertMainThread();
    closed = true;
    const auto deadline = MonotonicClock::now() + toDuration(Seconds(seconds));
    // A cancelled wait gives the answer as it stands: its sleeps would end at once, and going on
    // would spin the main thread until the deadline.
    while (count > 0 && MonotonicClock::now() < deadline) {
        if (!co_await sleepFor(std::chrono::milliseconds(10))) break;
    }
    co_return count == 0;
}

} // namespace trelis
