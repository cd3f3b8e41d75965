/*
 * Turns log lines into a ClockTimers state and reports changes of its bar phase. start() begins a
 * read of past lines and opens the live stream; while `recovering` is set, handle() parks parsed
 * lines in `pending`, and the recovery replays them on top of the history. State changes then go
 * through assign(), which also re-arms the expiry task. When the stream ends, both steps run again
 * after a delay.
 */
#include "Trelis/sources/ClockTimerStatus.h"

#include "core/logs/LogTimestamp.h"
#include "platform/Sleep.h"

#include <cmath>

namespace trelis {

namespace {

// Rounds to the nearest second: 89.6 gives "90". A running timer already past its end gives a
// negative number, so -5.2 reads "-5".
std::string rounded(double seconds) { return std::to_string(static_cast<long long>(std::round(seconds))); }

} // namespace

ClockTimerStatus::ClockTimerStatus(LogSink log) : log(std::move(log)) {}

ClockTimerStatus::~ClockTimerStatus() = default;

// The caller passes the decoder in, so the background recovery can use its own while the stream
// uses the member.
std::optional<std::pair<std::string, Instant>> ClockTimerStatus::parseLine(LogLineDecoder& decoder,
                                                                            std::string_view line) {
    auto fields = decoder.decode(line);
    if (!fields || LogTool::isOtherUser(fields->userID) || !fields->eventMessage || !fields->timestamp)
        return std::nullopt;
    auto date = LogTimestamp::parse(*fields->timestamp);
    if (!date) return std::nullopt;
    return std::pair{std::move(*fields->eventMessage), *date};
}

std::string ClockTimerStatus::phaseText(const std::optional<ClockTimers::Phase>& phase, Instant now) {
    if (!phase) return "no timer";
    switch (phase->kind) {
    case ClockTimers::Phase::Kind::running: return "a timer runs, " + rounded((phase->ends - now).count()) + "s left";
    case ClockTimers::Phase::Kind::paused: return "a timer is paused, " + rounded(phase->left) + "s left";
    case ClockTimers::Phase::Kind::rang: return "a timer rang";
    }
    return "no timer";
}

// Both comparisons must come before the move into `state`, and the callback after it, so that a
// listener reading timers() sees the new state. A change that leaves the bar phase alone still
// re-arms the expiry.
void ClockTimerStatus::assign(ClockTimers next) {
    const bool phaseChanged = next.barPhase() != state.barPhase();
    const bool changed = next != state;
    state = std::move(next);
    if (phaseChanged && onChange) onChange();
    if (changed) scheduleExpiry();
}

void ClockTimerStatus::start() {
    RunLoop::assertMainThread();
    stopped = false;
    LogTool::startReaping(orphanMarker, "clocktimer", log);
    beginRecovery();
    startStream();
}

// `state` is kept, so timers() goes on answering with the last known timers.
void ClockTimerStatus::stop() {
    RunLoop::assertMainThread();
    stopped = true;
    pending.clear();
    expiry.cancel();
    LogStream::stopAndDrop(stream);
}

void ClockTimerStatus::beginRecovery() {
    recovering = true;
    // The task holds a weak pointer and its own copy of the log, so the read does not keep this
    // object alive.
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), log = log]() -> Task<void> {
        auto lines = co_await LogTool::run(LogTool::showArguments("24h", ClockTimers::logPredicate), log);
        co_await on(backgroundExecutor());
        LogLineDecoder decoder;
        // The history is built from an empty state and replaces the old one, so timers from before
        // a stream gap do not linger.
        ClockTimers history;
        for (const auto& line : lines)
            if (auto pair = parseLine(decoder, line)) history.applyLine(pair->first, pair->second);
        co_await on(RunLoop::main());
        auto self = weak.lock();
        if (!self || self->stopped) co_return;
        self->log("clocktimer: boot " + phaseText(history.barPhase(), instantNow()));
        // Held lines go in after the history, in the order they came, before `recovering` lets
        // handle() apply lines directly.
        for (const auto& [message, date] : self->pending) history.applyLine(message, date);
        self->pending.clear();
        self->recovering = false;
        // Timers overdue by now are dropped before the state is published, so listeners are not
        // told of them.
        history.expire(instantNow());
        self->assign(std::move(history));
    });
}

void ClockTimerStatus::startStream() {
    auto started = LogStream::follow(weak_from_this(), ClockTimers::logPredicate, false, &ClockTimerStatus::handle, &ClockTimerStatus::streamEnded);
    if (!started) {
        log("clocktimer: log stream failed — " + started.error());
        return;
    }
    stream = std::move(*started);
    streamOpenedAt = MonotonicClock::now();
}

void ClockTimerStatus::handle(std::vector<std::string> lines) {
    for (const auto& line : lines) {
        // Checked for each line because onChange, called through assign(), may call stop() in the
        // middle of a batch.
        if (stopped) return;
        auto pair = parseLine(decoder, line);
        if (!pair) continue;
        if (recovering) {
            pending.push_back(std::move(*pair));
            continue;
        }
        // Works on a copy because assign() needs the old state to tell what changed.
        auto copy = state;
        if (!copy.applyLine(pair->first, pair->second)) continue;
        if (copy.barPhase() != state.barPhase()) log("clocktimer: " + phaseText(copy.barPhase(), instantNow()));
        assign(std::move(copy));
    }
}

void ClockTimerStatus::streamEnded(std::string reason) {
    stream.reset();
    if (stopped) return;
    const double delay = LogTool::restartDelay(backoff, streamOpenedAt);
    log(LogTool::streamEndedLine("clocktimer", reason, delay));
    LogTool::afterDelay(weak_from_this(), delay, [](ClockTimerStatus& self) {
        // start() may have opened a stream during the delay; a second one must not replace it.
        if (self.stopped || self.stream) return;
        self.beginRecovery();
        self.startStream();
    });
}

// Keeps at most one pending expiry task: the old one is cancelled even when nothing is left to
// wait for.
void ClockTimerStatus::scheduleExpiry() {
    expiry.cancel();
    auto next = state.nextExpiry();
    if (!next) return;
    expiry = spawn(RunLoop::main(), [weak = weak_from_this(), date = *next]() -> Task<void> {
        // Waits at least one second. If the date passed 0.2 seconds ago and expire() still drops
        // nothing, the reschedule below would otherwise loop without a pause.
        const double wait = std::max((date - instantNow()).count(), 1.0);
        co_await sleepFor(toDuration(Seconds(wait)));
        if (isCancelled()) co_return;
        auto self = weak.lock();
        if (!self || self->stopped) co_return;
        auto copy = self->state;
        if (copy.expire(instantNow())) {
            self->log("clocktimer: no line came for one past its end — " + phaseText(copy.barPhase(), instantNow()));
            self->assign(std::move(copy));
        } else {
            self->scheduleExpiry();
        }
    });
}

} // namespace trelis
