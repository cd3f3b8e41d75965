#include "Trelis/ghosts/OpenCaptures.h"

#include "platform/Clock.h"
#include "platform/Sleep.h"

#include <chrono>

namespace trelis {

OpenCaptures& OpenCaptures::shared() {
    static OpenCaptures instance;
    return instance;
}

Task<bool> OpenCaptures::closeAndWait(double seconds) {
    closed = true;
    const auto deadline =
        WallClock::now() + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    while (count > 0 && WallClock::now() < deadline) co_await sleepFor(std::chrono::milliseconds(10));
    co_return count == 0;
}

} // namespace trelis
