#pragma once

// The Clock app's timers as the unified log tells of them: the timer daemon logs every timer it
// adds or updates, the notification daemon logs when a rung timer's notification is dismissed.
// The clock-timer source hands each entry's message and time stamp to applyLine, calls expire
// when nextExpiry comes (the daemon does not always log a timer's end), and shows barPhase.
// A plain value: the source owns it and keeps what the calls leave behind.

#include "core/model/JSONTypes.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

struct ClockTimers {
    struct Phase {
        enum class Kind { running, paused, rang };

        Kind kind = Kind::rang;
        Instant ends{};  // running: when it goes off
        double left = 0; // paused: seconds still to go

        static Phase running(Instant ends) { return {Kind::running, ends, 0}; }
        static Phase paused(double left) { return {Kind::paused, {}, left}; }
        static Phase rang() { return {Kind::rang, {}, 0}; }

        // Same case and equal payload; the payload of another case plays no part.
        bool operator==(const Phase& other) const;
    };

    // One timer record read out of a daemon line.
    struct Logged {
        std::string id;
        std::string state; // as logged; "Running", "Paused" and "Stopped" are understood
        double duration = 0;
        bool fired = false;
        bool dismissed = false;

        bool operator==(const Logged&) const = default;
    };

    // Every timer the log told of and that has not ended, by timer id.
    std::map<std::string, Phase> timers;
    // When a timer was logged as rung.
    std::map<std::string, Instant> rangAt;
    // Running timers dropped because no line came for them within a minute of their end.
    std::set<std::string> gaveUp;

    bool operator==(const ClockTimers&) const = default;

    static constexpr std::string_view logPredicate =
        "(process == \"mobiletimerd\" AND subsystem == \"com.apple.mobiletimer.logging\" AND "
        "category == \"Timers\" AND (eventMessage CONTAINS \"didAddTimers\" OR eventMessage CONTAINS "
        "\"didUpdateTimers\")) OR (process == \"usernoted\" AND eventMessage BEGINSWITH \"Remove record "
        "from response action: \" AND eventMessage CONTAINS \"com.apple.clock\")";

    // Applies one log message logged at `date`; true when `timers` changed.
    bool applyLine(std::string_view message, Instant date);
    // Drops timers whose expiry has come; true when `timers` changed.
    bool expire(Instant now);
    // The earliest instant at which expire would drop a timer.
    std::optional<Instant> nextExpiry() const;
    // The one phase the bar shows: rang before running (earliest end) before paused (least left).
    std::optional<Phase> barPhase() const;

    // The timer records of a daemon line's list, in the order logged; malformed ones are skipped.
    static std::vector<Logged> records(std::string_view text);
};

} // namespace trelis
