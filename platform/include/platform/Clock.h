#pragma once

// The program's clocks. Every clock reads one `TimeSource`: the kernel's clocks in production, a
// `VirtualClock` in tests (installed by `VirtualTime`), so all timers, sleeps and time stamps of the
// application, its actors and the simulated desktop move together.
//
//   MonotonicClock   sleeps, timers, hold windows; stops while the machine sleeps
//   ContinuousClock  adoption windows, watchdogs; keeps counting while the machine sleeps
//   UptimeClock      event time stamps; time since boot, not counting sleep
//   WallClock        dates; may jump (also backwards) apart from the others

#include <chrono>
#include <cstdint>
#include <type_traits>

namespace trelis {

using Duration = std::chrono::nanoseconds;
using Seconds = std::chrono::duration<double>;

// Any duration as `Duration`, clamped to ±100 years (so adding it to an instant never overflows);
// NaN gives zero. Delays kept as seconds convert with `toDuration(Seconds(0.75))`.
template <typename Rep, typename Period>
constexpr Duration toDuration(std::chrono::duration<Rep, Period> duration) {
    constexpr double limit = 100.0 * 365.25 * 86400.0 * 1e9;
    const double nanos = std::chrono::duration<double, std::nano>(duration).count();
    if (nanos != nanos) return Duration::zero();
    if (nanos >= limit) return Duration(static_cast<Duration::rep>(limit));
    if (nanos <= -limit) return Duration(-static_cast<Duration::rep>(limit));
    if constexpr (std::is_floating_point_v<Rep>) return Duration(static_cast<Duration::rep>(nanos));
    else return std::chrono::duration_cast<Duration>(duration);
}

class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual Duration monotonic() const = 0;
    virtual Duration continuous() const = 0;
    virtual Duration uptime() const = 0;
    virtual Duration wallSince1970() const = 0;
    // A virtual source moves only when the test driver moves it; run loops then never wait on
    // real time for a timer.
    virtual bool isVirtual() const { return false; }
};

// The source every clock reads right now.
TimeSource& timeSource();

// Replaces the time source (nullptr restores the real one). Meant for `VirtualTime`: install it
// before any run loop or executor schedules work, since deadlines already queued are kept as they
// are. Threads may go on reading a source for a moment after it was replaced, so a source must stay
// alive after it is uninstalled (`VirtualTime` keeps its clocks for the life of the process).
void installTimeSource(TimeSource* source);

struct MonotonicClock {
    using duration = Duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<MonotonicClock, Duration>;
    static constexpr bool is_steady = true;
    static time_point now() { return time_point(timeSource().monotonic()); }
    // Seconds on this clock, for code that keeps plain numbers (media time, trace stamps).
    static double seconds() { return Seconds(timeSource().monotonic()).count(); }
};

struct ContinuousClock {
    using duration = Duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock, Duration>;
    static constexpr bool is_steady = true;
    static time_point now() { return time_point(timeSource().continuous()); }
    static double seconds() { return Seconds(timeSource().continuous()).count(); }
};

struct UptimeClock {
    using duration = Duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<UptimeClock, Duration>;
    static constexpr bool is_steady = true;
    static time_point now() { return time_point(timeSource().uptime()); }
    static double seconds() { return Seconds(timeSource().uptime()).count(); }
};

struct WallClock {
    using duration = Duration;
    using rep = duration::rep;
    using period = duration::period;
    // Since 1970-01-01 00:00:00 UTC.
    using time_point = std::chrono::time_point<WallClock, Duration>;
    static constexpr bool is_steady = false;
    // Stored dates count from 2001-01-01 00:00:00 UTC; this is the distance between the two epochs.
    static constexpr double referenceDateOffset = 978'307'200.0;

    static time_point now() { return time_point(timeSource().wallSince1970()); }
    static double secondsSince1970() { return Seconds(timeSource().wallSince1970()).count(); }
    static double secondsSince2001() { return secondsSince1970() - referenceDateOffset; }
    static double toSecondsSince2001(time_point t) {
        return Seconds(t.time_since_epoch()).count() - referenceDateOffset;
    }
    // Stored numbers are outside input: NaN reads as the reference date, values beyond the
    // representable range (about ±292 years around 1970) are clamped instead of overflowing.
    static time_point fromSecondsSince2001(double seconds);
};

using MonotonicInstant = MonotonicClock::time_point;

} // namespace trelis
