/*
 * Keeps `activeMode` in step with the log from two sources: a one-time read of the past and a live
 * stream. Both are started together, and `streamed` decides between them: each settling stream
 * line raises it, and a boot read that finds it changed discards its verdict. Both report through
 * setActive(), which calls onChange on a real change. After the stream ends, streamEnded()
 * schedules a new read and stream.
 */
#include "Trelis/sources/FocusStatus.h"

#include "platform/Sleep.h"

#include <array>

namespace trelis {

namespace {

std::string describe(const FocusMode& mode) { return mode.name + " (" + mode.symbol + ")"; }

} // namespace

FocusStatus::FocusStatus(LogSink log) : log(std::move(log)) {}

FocusStatus::~FocusStatus() = default;

std::optional<std::string> FocusStatus::message(LogLineDecoder& decoder, std::string_view line) {
    auto fields = decoder.decode(line);
    if (!fields || LogTool::isOtherUser(fields->userID)) return std::nullopt;
    return fields->eventMessage;
}

// The new mode is stored before the callback, so a listener that calls active() sees it.
void FocusStatus::setActive(std::optional<FocusMode> mode) {
    if (mode == activeMode) return;
    activeMode = std::move(mode);
    if (onChange) onChange();
}

void FocusStatus::start() {
    RunLoop::assertMainThread();
    stopped = false;
    LogTool::startReaping(orphanMarker, "focus", log);
    startBootRead();
    startStream();
}

void FocusStatus::stop() {
    RunLoop::assertMainThread();
    stopped = true;
    LogStream::stopAndDrop(stream);
}

// Captures the value of `streamed` at the start, to be compared once the past has been read. The
// weak pointer keeps a long read from holding this object alive.
void FocusStatus::startBootRead() {
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), log = log, startedAt = streamed]() -> Task<void> {
        FocusBootRead verdict = FocusBootRead::nothing();
        for (const std::string span : std::array{"1h", "24h", "7d"}) {
            auto lines = co_await LogTool::run(LogTool::showArguments(span, predicate), log);
            // Decoding and parsing run off the main thread with a local decoder, since the member
            // belongs to handle().
            co_await on(backgroundExecutor());
            LogLineDecoder decoder;
            std::vector<std::string> messages;
            for (const auto& line : lines)
                if (auto text = message(decoder, line)) messages.push_back(std::move(*text));
            verdict = FocusLogParser::bootRead(messages);
            co_await on(RunLoop::main());
            // A settled verdict ends the search at once. Nothing in the last hour leads on to 24
            // hours, but nothing in 24 hours ends it without reading the week. An unnamed verdict
            // goes on to the next span, up to seven days.
            if (verdict.kind == FocusBootRead::Kind::settled) break;
            if (verdict.kind == FocusBootRead::Kind::nothing && span != "1h") break;
        }
        auto self = weak.lock();
        // A stream line that came meanwhile told a newer state than the past can.
        if (!self || self->stopped || self->streamed != startedAt) co_return;
        switch (verdict.kind) {
        // A mode that is on but has no name after the whole week cannot be shown, so it counts as
        // none.
        case FocusBootRead::Kind::unnamed:
            self->log("focus: boot on but unnamed — no state update in a week");
            self->setActive(std::nullopt);
            break;
        case FocusBootRead::Kind::nothing:
            self->log("focus: boot off, no transition on record");
            self->setActive(std::nullopt);
            break;
        case FocusBootRead::Kind::settled:
            self->log("focus: boot " + (verdict.mode ? describe(*verdict.mode) : std::string("off")));
            self->setActive(verdict.mode);
            break;
        }
    });
}

void FocusStatus::startStream() {
    auto started = LogStream::follow(weak_from_this(), predicate, true, &FocusStatus::handle, &FocusStatus::streamEnded);
    if (!started) {
        log("focus: log stream failed — " + started.error());
        return;
    }
    stream = std::move(*started);
    streamOpenedAt = MonotonicClock::now();
}

void FocusStatus::handle(std::vector<std::string> lines) {
    for (const auto& line : lines) {
        if (stopped) return;
        auto text = message(decoder, line);
        if (!text || !FocusLogParser::settles(*text)) continue;
        auto mode = FocusLogParser::parse(*text);
        if (mode != activeMode) log("focus: " + (mode ? "on — " + describe(*mode) : std::string("off")));
        // Counted even when the mode is unchanged: a line that confirms the current state is still
        // newer than what a boot read can find.
        ++streamed;
        setActive(std::move(mode));
    }
}

void FocusStatus::streamEnded(std::string errorLine) {
    stream.reset();
    if (stopped) return;
    const double delay = LogTool::restartDelay(backoff, streamOpenedAt);
    log(LogTool::streamEndedLine("focus", errorLine, delay));
    LogTool::afterDelay(weak_from_this(), delay, [](FocusStatus& self) {
        // Nothing to do if the source was stopped during the delay, or if start() has already
        // opened a stream.
        if (self.stopped || self.stream) return;
        self.startBootRead();
        self.startStream();
    });
}

} // namespace trelis
