#pragma once

// Follows the Clock application's timers through the unified log (the timer daemon's lines and
// the notification daemon's answers to Clock notifications), for the countdown extra. Each start
// and restart reads the last 24 hours and holds the stream's lines until that history is applied;
// timers the daemon never reported an end for are dropped a minute after their end. `onChange`
// fires on the main thread when the one phase the bar shows changes. Main thread only.

#include "Trelis/sources/LogTool.h"
#include "TrelisEngine/EngineLog.h"
#include "core/logs/ClockTimers.h"
#include "core/logs/LogLineDecoder.h"
#include "core/logs/StreamRestartBackoff.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

class ClockTimerStatus : public std::enable_shared_from_this<ClockTimerStatus> {
public:
    static constexpr std::string_view orphanMarker = "process == \"mobiletimerd\"";

    explicit ClockTimerStatus(LogSink log);
    ~ClockTimerStatus();
    ClockTimerStatus(const ClockTimerStatus&) = delete;
    ClockTimerStatus& operator=(const ClockTimerStatus&) = delete;

    void start();
    void stop();

    const ClockTimers& timers() const { return state; }
    std::function<void()> onChange;

    // One output line as (message, time logged): none for another user's line, one without a
    // message, or one whose time stamp does not read.
    static std::optional<std::pair<std::string, Instant>> parseLine(LogLineDecoder& decoder, std::string_view line);
    // "no timer", "a timer runs, 90s left", "a timer is paused, 30s left", "a timer rang".
    static std::string phaseText(const std::optional<ClockTimers::Phase>& phase, Instant now);

private:
    void assign(ClockTimers next);
    void beginRecovery();
    void startStream();
    void handle(std::vector<std::string> lines);
    void streamEnded(std::string reason);
    void scheduleExpiry();

    LogSink log;
    ClockTimers state;
    std::unique_ptr<LogStream> stream;
    bool stopped = false;
    bool recovering = false;
    std::vector<std::pair<std::string, Instant>> pending;
    StreamRestartBackoff backoff;
    std::optional<MonotonicInstant> streamOpenedAt;
    TaskHandle<void> expiry;
    LogLineDecoder decoder;
};

} // namespace trelis
