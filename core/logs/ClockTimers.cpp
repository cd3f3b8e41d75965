/*
 * Follows countdown timers through log lines and picks the one phase to show. applyLine reads
 * records out of a line and moves the timers between running, paused and rang, reckoning from the
 * line's own time stamp. expire removes what has outlived its time, and nextExpiry uses the same
 * rule to tell when that is due. The timers, the ring times and the set of given-up ids depend on
 * each other: a ring's lifetime hangs on its ring time, and a timer given up on can come back just
 * through its id in that set.
 */
#include "core/logs/ClockTimers.h"

#include "core/logs/LogLineText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace trelis {

namespace {

using LogLineText::after;
using LogLineText::contains;
using LogLineText::startsWith;
using Seconds = std::chrono::duration<double>;

constexpr std::string_view timerIDMarker = "TimerID: ";
constexpr std::size_t timerIDLength = 36;
// How long a running timer is kept past its end, which leaves time for a late "Stopped" record to
// turn it into a ring.
constexpr Seconds runningGrace{60};
// A ring that nobody dismisses goes away after this long.
constexpr Seconds rangLifetime{3600};

// The text between the first `open` and the first `close` after it.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close) {
    const auto rest = after(text, open);
    if (!rest) return std::nullopt;
    const auto end = rest->find(close);
    if (end == std::string_view::npos) return std::nullopt;
    return rest->substr(0, end);
}

// A decimal number that makes up the whole text. Non-finite values are refused: a timer that
// never ends would never expire and would sort nowhere.
std::optional<double> wholeNumber(std::string_view text) {
    double value = 0;
    // from_chars stops at the first character that does not fit, so the end has to be compared as
    // well: "300s" reads as 300 but is refused. It takes no leading space and does not depend on
    // the locale.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A record counts when its id and all four fields can be read. A date of "(null)" means that the
// event has not happened.
std::optional<ClockTimers::Logged> readRecord(std::string_view text) {
    const auto id = LogLineText::firstCharacters(text, timerIDLength);
    if (!id) return std::nullopt;
    const auto state = between(text, ", state:", ",");
    const auto duration = between(text, ", duration:", ",");
    // The search ends at the next field's name rather than at a comma, so a comma inside the date
    // does not cut it short.
    const auto fired = between(text, ", firedDate: ", ", dismissedDate:");
    const auto dismissed = between(text, ", dismissedDate: ", ",");
    if (!state || !duration || !fired || !dismissed) return std::nullopt;
    const auto seconds = wholeNumber(*duration);
    if (!seconds) return std::nullopt;
    return ClockTimers::Logged{
        std::string(*id), std::string(*state), *seconds, *fired != "(null)", *dismissed != "(null)",
    };
}

// expire and nextExpiry both ask here, so the time one announces is the time the other acts on. A
// timer ending at 12:00:00 expires at 12:01:00. A paused timer has no expiry, nor has a ring
// without a ring time.
std::optional<Instant> expiryOf(const std::string& id, const ClockTimers::Phase& phase,
                                const std::map<std::string, Instant>& rangAt) {
    switch (phase.kind) {
    case ClockTimers::Phase::Kind::running:
        return phase.ends + runningGrace;
    case ClockTimers::Phase::Kind::rang:
        if (const auto found = rangAt.find(id); found != rangAt.end()) return found->second + rangLifetime;
        return std::nullopt;
    case ClockTimers::Phase::Kind::paused:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

bool ClockTimers::Phase::operator==(const Phase& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case Kind::running: return ends == other.ends;
    case Kind::paused: return left == other.left;
    case Kind::rang: return true;
    }
    return true;
}

std::vector<ClockTimers::Logged> ClockTimers::records(std::string_view text) {
    std::vector<Logged> out;
    LogLineText::forEachPieceAfter(text, timerIDMarker, [&](std::string_view piece) {
        if (auto record = readRecord(piece)) out.push_back(std::move(*record));
    });
    return out;
}

bool ClockTimers::applyLine(std::string_view message, Instant date) {
    // The result comes from comparing with this copy, so a line that repeats what is known reports
    // no change. Changes to rangAt or gaveUp alone do not count.
    const auto before = timers;

    if (const auto added = after(message, "didAddTimers (")) {
        auto logged = records(*added);
        std::erase_if(logged, [](const Logged& record) { return record.state != "Running"; });
        // Returning here leaves a ringing timer on the bar when the line adds nothing that runs.
        if (logged.empty()) return false;
        // A new timer replaces the ring of the old ones on the bar; their rangAt entries stay
        // until the next expiry pass.
        std::erase_if(timers, [](const auto& entry) { return entry.second.kind == Phase::Kind::rang; });
        // A timer of 300 s logged at 10:00:00 ends at 10:05:00, however late the line is read. A
        // record with a known id replaces the old phase.
        for (const auto& record : logged) timers.insert_or_assign(record.id, Phase::running(date + Seconds(record.duration)));
        return timers != before;
    }

    if (startsWith(message, "Remove record from response action: ") &&
        contains(message, "app:\"com.apple.clock\"")) {
        if (const auto request = after(message, "req:\"")) {
            const auto id = std::string(LogLineText::prefixCharacters(*request, timerIDLength));
            // A dismissal ends just a timer that rang. One with the same id that runs again by now
            // is left alone.
            if (const auto found = timers.find(id); found != timers.end() && found->second.kind == Phase::Kind::rang) {
                timers.erase(found);
                return true;
            }
            return false;
        }
    }

    if (!contains(message, "didUpdateTimers fromTimers:")) return false;
    // The list before ") toTimers: (" is the daemon's old view of the timers and is never read.
    const auto updated = after(message, ") toTimers: (");
    if (!updated) return false;
    for (const auto& record : records(*updated)) {
        // Apart from a "Stopped" record for a timer given up on, an id that is not in the map is
        // ignored; new timers come in through didAddTimers.
        const auto found = timers.find(record.id);
        Phase* old = found == timers.end() ? nullptr : &found->second;
        if (record.state == "Running") {
            // A resumed timer goes on with the seconds it had left, not with the logged full
            // duration: 120 s left of 300, resumed at 10:00:00, ends at 10:02:00. A rung timer
            // that runs again starts with its full duration. One already running keeps its end.
            if (old && old->kind == Phase::Kind::paused) {
                *old = Phase::running(date + Seconds(old->left));
            } else if (old && old->kind == Phase::Kind::rang) {
                *old = Phase::running(date + Seconds(record.duration));
            }
        } else if (record.state == "Paused") {
            if (old && old->kind == Phase::Kind::running) {
                *old = Phase::paused(std::max(0.0, (old->ends - date).count()));
            }
        } else if (record.state == "Stopped") {
            if (!old) {
                // Only a timer we gave up on may come back, and only to be rung or forgotten.
                if (gaveUp.erase(record.id) == 0) continue;
            }
            // Stopped after firing and not yet dismissed means that it is ringing. Otherwise it
            // was cancelled or dismissed, and it goes.
            if (record.fired && !record.dismissed) {
                timers.insert_or_assign(record.id, Phase::rang());
                // A further record of the same ring renews this time, and the ring's lifetime
                // starts anew.
                rangAt.insert_or_assign(record.id, date);
            } else {
                timers.erase(record.id);
            }
        }
    }
    return timers != before;
}

bool ClockTimers::expire(Instant now) {
    bool changed = false;
    for (auto entry = timers.begin(); entry != timers.end();) {
        const auto expiry = expiryOf(entry->first, entry->second, rangAt);
        if (expiry && *expiry <= now) {
            // Only running timers are remembered: their end was computed and not seen, so a late
            // "Stopped" record may still tell how they ended.
            if (entry->second.kind == Phase::Kind::running) gaveUp.insert(entry->first);
            entry = timers.erase(entry);
            changed = true;
        } else {
            ++entry;
        }
    }
    // Done after the loop, so that the ring times of timers dropped just now go as well, along
    // with those of timers that run again.
    std::erase_if(rangAt, [&](const auto& entry) {
        const auto found = timers.find(entry.first);
        return found == timers.end() || found->second.kind != Phase::Kind::rang;
    });
    return changed;
}

std::optional<Instant> ClockTimers::nextExpiry() const {
    std::optional<Instant> earliest;
    for (const auto& [id, phase] : timers) {
        const auto expiry = expiryOf(id, phase, rangAt);
        if (expiry && (!earliest || *expiry < *earliest)) earliest = expiry;
    }
    return earliest;
}

std::optional<ClockTimers::Phase> ClockTimers::barPhase() const {
    std::optional<Phase> running;
    std::optional<Phase> paused;
    for (const auto& [id, phase] : timers) {
        switch (phase.kind) {
        case Phase::Kind::rang:
            return Phase::rang();
        case Phase::Kind::running:
            // With equal ends the first in id order stays, so the choice does not flicker between
            // calls.
            if (!running || phase.ends < running->ends) running = phase;
            break;
        case Phase::Kind::paused:
            if (!paused || phase.left < paused->left) paused = phase;
            break;
        }
    }
    return running ? running : paused;
}

} // namespace trelis
