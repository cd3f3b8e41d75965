/*
 * Keeps time that moves only when told to, as atomic nanosecond counts. Continuous time is
 * monotonic plus suspended time, and wall time is continuous plus an offset. So advance moves all
 * of them, sleepMachine leaves monotonic time and uptime still, and jumpWall shifts the wall
 * alone.
 */
#include "platform/VirtualClock.h"

namespace trelis {

// A wall time of 1000 s with a monotonic start of 5 s stores an offset of 995 s.
VirtualClock::VirtualClock(double wallSince1970, Duration monotonicStart)
    : monotonicNanos(monotonicStart.count()),
      wallOffsetNanos(toDuration(Seconds(wallSince1970)).count() - monotonicStart.count()) {}

Duration VirtualClock::monotonic() const { return Duration(monotonicNanos.load(std::memory_order_acquire)); }

Duration VirtualClock::continuous() const { return monotonic() + Duration(suspendedNanos.load(std::memory_order_acquire)); }

Duration VirtualClock::uptime() const { return monotonic(); }

Duration VirtualClock::wallSince1970() const {
    return continuous() + Duration(wallOffsetNanos.load(std::memory_order_acquire));
}

void VirtualClock::advance(Duration duration) {
    if (duration <= Duration::zero()) return;
    monotonicNanos.fetch_add(duration.count(), std::memory_order_acq_rel);
}

void VirtualClock::advanceTo(MonotonicInstant instant) {
    auto current = monotonicNanos.load(std::memory_order_acquire);
    const auto target = instant.time_since_epoch().count();
    // A failed exchange reloads current, so the loop ends once another thread has reached the
    // target, and time never runs backwards.
    while (target > current && !monotonicNanos.compare_exchange_weak(current, target, std::memory_order_acq_rel)) {
    }
}

void VirtualClock::jumpWall(Duration delta) { wallOffsetNanos.fetch_add(delta.count(), std::memory_order_acq_rel); }

void VirtualClock::setWall(double secondsSince1970) {
    wallOffsetNanos.store(toDuration(Seconds(secondsSince1970)).count() - continuous().count(), std::memory_order_release);
}

void VirtualClock::sleepMachine(Duration duration) {
    if (duration <= Duration::zero()) return;
    suspendedNanos.fetch_add(duration.count(), std::memory_order_acq_rel);
}

} // namespace trelis
