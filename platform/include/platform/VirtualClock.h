#pragma once

// A time source that moves only when told to: tests install one (through `VirtualTime`) so that
// every clock, timer and sleep follows it. All clocks advance together; the wall clock can also
// jump on its own (backwards too), and a simulated machine sleep moves only the clocks that keep
// counting while the machine sleeps (continuous and wall). Thread-safe.

#include "platform/Clock.h"

#include <atomic>

namespace trelis {

class VirtualClock final : public TimeSource {
public:
    // 2026-01-01 00:00:00 UTC; monotonic and uptime start at 1000 s so that zero stays a
    // recognisable "never".
    static constexpr double defaultWallStart = 1'767'225'600.0;
    static constexpr Duration defaultMonotonicStart = std::chrono::seconds(1000);

    explicit VirtualClock(double wallSince1970 = defaultWallStart, Duration monotonicStart = defaultMonotonicStart);

    Duration monotonic() const override;
    Duration continuous() const override;
    Duration uptime() const override;
    Duration wallSince1970() const override;
    bool isVirtual() const override { return true; }

    // Moves every clock forward (negative durations are ignored: monotonic time never goes back).
    // Prefer `VirtualTime::runFor`, which also runs what falls due.
    void advance(Duration duration);
    void advanceTo(MonotonicInstant instant);
    // Moves the wall clock alone, forwards or backwards.
    void jumpWall(Duration delta);
    void setWall(double secondsSince1970);
    // The machine sleeps for `duration`: continuous and wall time pass, monotonic and uptime do not.
    void sleepMachine(Duration duration);

private:
    std::atomic<Duration::rep> monotonicNanos;
    std::atomic<Duration::rep> suspendedNanos{0};
    std::atomic<Duration::rep> wallOffsetNanos;   // wall = monotonic + suspended + offset
};

} // namespace trelis
