#include "platform/Clock.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace trelis {

namespace {

Duration readClock(clockid_t id) {
    timespec now{};
    ::clock_gettime(id, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Linux's monotonic clock stops while the machine is suspended and its boot-time clock does not,
// which is the difference between our monotonic and continuous clocks.
class RealTimeSource final : public TimeSource {
public:
    Duration monotonic() const override { return readClock(CLOCK_MONOTONIC); }
    Duration continuous() const override { return readClock(CLOCK_BOOTTIME); }
    Duration uptime() const override { return readClock(CLOCK_MONOTONIC); }
    Duration wallSince1970() const override { return readClock(CLOCK_REALTIME); }
};

RealTimeSource realSource;
std::atomic<TimeSource*> installed{&realSource};

} // namespace

TimeSource& timeSource() { return *installed.load(std::memory_order_acquire); }

void installTimeSource(TimeSource* source) {
    installed.store(source ? source : &realSource, std::memory_order_release);
}

WallClock::time_point WallClock::fromSecondsSince2001(double seconds) {
    if (std::isnan(seconds)) return time_point(toDuration(Seconds(referenceDateOffset)));
    return time_point(toDuration(Seconds(seconds + referenceDateOffset)));
}

} // namespace trelis
