/*
 * Turns clock texts such as "4:59" into seconds and back, and works out from repeated readings
 * which way a clock runs and at what moment it flips. calibrated compares two successive readings:
 * a step of one second gives the direction, readings close together narrow down the moment of the
 * flip, and flips that lie whole seconds apart lock the phase. The state it returns is what the
 * next reading builds on. Between readings textAt counts on from the last value read.
 */
#include "core/logs/ClockState.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace trelis {

namespace {

// Empty pieces are kept, so "1::5" gives three pieces and an empty text gives one. secondsIn
// relies on this to refuse such texts. The views point into the caller's text.
std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    while (true) {
        const auto colon = text.find(':');
        out.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos) return out;
        text.remove_prefix(colon + 1);
    }
}

} // namespace

std::optional<int> ClockState::secondsIn(std::string_view text) {
    const auto parts = pieces(text);
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    std::vector<int> values;
    for (auto part : parts) {
        // Only ASCII digits: a full-width digit is several bytes and no clock.
        if (part.empty() || part.size() > 2) return std::nullopt;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        values.push_back(value);
    }
    if (values.size() == 2) return values[0] * 60 + values[1];
    // "1:02:05" gives 3600 + 120 + 5 = 3725.
    return values[0] * 3600 + values[1] * 60 + values[2];
}

std::string ClockState::format(int value, std::string_view like) {
    int fields = 0;
    for (auto part : pieces(like))
        if (!part.empty()) ++fields;
    // A countdown that has run past its end stays at 0:00.
    const int shown = value < 0 ? 0 : value;
    char buffer[48];
    // An hour or more needs the long form whatever the model text looks like: 3725 written like
    // "59:59" gives "1:02:05". With a three-field model, 65 gives "0:01:05".
    if (fields == 3 || value >= 3600)
        std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", shown / 3600, shown / 60 % 60, shown % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%d:%02d", shown / 60, shown % 60);
    return buffer;
}

std::optional<std::string> ClockState::textAt(Instant moment) const {
    // Without a direction and a flip time there is nothing to count from. A lock is not required,
    // so an unlocked clock advances too.
    if (dir == 0 || !tick) return std::nullopt;
    // The millisecond of slack lets a tick computed a hair early still count its whole second.
    const double interval = std::chrono::duration<double>(moment - *tick).count() + 0.001;
    const auto elapsed = std::max<long long>(0, static_cast<long long>(std::floor(interval)));
    // Counting down from 65 with the tick 2.9995 s ago, the slack makes it 3.0005, the floor 3,
    // and the text "1:02".
    return format(seconds + dir * static_cast<int>(elapsed), text);
}

ClockState ClockState::calibrated(ClockState clock, const std::vector<std::string>& previous,
                                  std::optional<Instant> lastRead, const std::vector<std::string>& values, Instant now) {
    using Secs = std::chrono::duration<double>;
    auto at = [&](double offset) { return now + std::chrono::duration_cast<Instant::duration>(Secs(offset)); };
    auto span = [](Instant from, Instant to) { return std::chrono::duration<double>(to - from).count(); };
    std::optional<int> found;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (secondsIn(values[i])) {
            found = static_cast<int>(i);
            break;
        }
    if (!found) return ClockState{};
    // The clock has moved to another place among the texts, so what was learned about the old one
    // no longer applies.
    if (clock.index != found) {
        clock = ClockState{};
        clock.index = found;
    }
    auto fresh = [&] {
        ClockState reset;
        reset.index = found;
        return reset;
    };
    const int s = *secondsIn(values[static_cast<std::size_t>(*found)]);
    // With no earlier reading the gap counts as a long one, which keeps the flip from being dated
    // by it.
    const double since = lastRead ? span(*lastRead, now) : 99;
    // Readings of different length cannot be matched by position, so they count as having no
    // earlier value.
    const auto s0 = previous.size() == values.size() ? secondsIn(previous[static_cast<std::size_t>(*found)]) : std::nullopt;
    if (s0 && *s0 != s) {
        const int d = s - *s0;
        // The flip lies somewhere between the two readings, so its middle is the estimate:
        // readings 0.2 s apart put it 0.1 s before now.
        const Instant est = at(-std::min(since / 2, 0.5));
        // Readings this far apart are too coarse to date a flip. A locked clock keeps its phase
        // and moves the tick on by whole seconds; otherwise a step of one still tells the
        // direction.
        if (since > 0.3) {
            if (clock.locked && clock.tick && std::abs(d) <= 5) {
                clock.tick = *clock.tick + std::chrono::duration_cast<Instant::duration>(
                                               Secs(std::floor(span(*clock.tick, now))));
            } else if (std::abs(d) == 1) {
                clock.dir = d;
                clock.tick.reset();
                clock.locked = false;
            } else {
                clock = fresh();
            }
        } else if (std::abs(d) != 1) {
            clock = fresh();
        } else if (clock.dir != d || !clock.tick) {
            clock.dir = d;
            clock.tick = est;
            clock.locked = false;
        } else {
            const double gap = span(*clock.tick, est);
            // The time between two flips should be close to a whole number of seconds. A gap of
            // 2.07 s gives w = 2 and err = 0.07.
            const double w = std::round(gap);
            const double err = std::abs(gap - w);
            // Two flips less than half a second apart cannot confirm each other, so timing starts
            // over from the newer one.
            if (w < 1) {
                clock.tick = est;
                clock.locked = false;
            } else if (since <= 0.06) {
                clock.tick = est;
                clock.locked = err < 0.3;
            } else if (clock.locked && err < 0.12) {
                // Moving the old tick by whole seconds keeps the sharper phase instead of taking
                // over the error of a coarser estimate.
                clock.tick = *clock.tick + std::chrono::duration_cast<Instant::duration>(Secs(w));
            } else {
                clock.tick = est;
                clock.locked = false;
            }
        }
    }
    clock.text = values[static_cast<std::size_t>(*found)];
    clock.seconds = s;
    // With the tick at 10.0 and now at 12.3, the next change is due at 13.0 and the next look
    // comes at 12.99.
    if (clock.dir != 0 && clock.tick && clock.locked) {
        clock.due = *clock.tick +
                    std::chrono::duration_cast<Instant::duration>(Secs(std::floor(span(*clock.tick, now)) + 1));
        clock.next = *clock.due - std::chrono::duration_cast<Instant::duration>(Secs(0.01));
    } else if (clock.dir != 0 && clock.tick) {
        clock.due.reset();
        const Instant soon = at(0.04);
        const Instant later = *clock.tick + std::chrono::duration_cast<Instant::duration>(Secs(0.72));
        // Not locked yet: the next look starts 0.72 s after the flip, ahead of the one expected at
        // 1 s, and then repeats at least 0.04 s apart to catch it between two close readings.
        clock.next = std::max(soon, later);
    } else {
        clock.due.reset();
        clock.next.reset();
    }
    return clock;
}

} // namespace trelis
