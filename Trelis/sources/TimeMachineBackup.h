#pragma once

// Whether a Time Machine backup runs, how far it has come, whether the last attempt failed, which
// disk is in use and when the latest backup was made, for the Time Machine extra. The tool
// "/usr/bin/tmutil" tells the status of the current backup (a line, then an old-style property
// list); the system-wide Time Machine preferences tell the destinations. Both are polled: every
// 30 s while idle, every 2 s while a backup runs, in the run loop's default mode only (so not
// while a menu is tracked). Main thread only; the tool runs as a real child process.

#include "TrelisEngine/EngineLog.h"
#include "platform/Clock.h"
#include "platform/PreferenceDomains.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

class TimeMachineBackup : public std::enable_shared_from_this<TimeMachineBackup> {
public:
    struct Status {
        bool running = false;
        std::optional<double> percent;  // 0 to 1; none when the tool reports none or a negative one
        bool stopping = false;
        std::optional<std::string> phase;
        bool failed = false;
        bool operator==(const Status&) const = default;
    };

    struct Destination {
        std::string name;
        std::optional<WallClock::time_point> latestBackup;
        bool failed = false;
        bool operator==(const Destination&) const = default;
    };

    // How long a tool run may take before it is terminated and counts as a failed launch.
    static constexpr Duration toolLimit = std::chrono::seconds(30);

    TimeMachineBackup(LogSink log, PreferenceDomains* preferences);
    ~TimeMachineBackup();
    TimeMachineBackup(const TimeMachineBackup&) = delete;
    TimeMachineBackup& operator=(const TimeMachineBackup&) = delete;

    void start();
    void refresh();
    void schedulePoll();
    void backUpNow();
    void skipBackup();
    // Stops polling (the owner calls it before it drops the object).
    void stop();

    const Status& status() const { return current; }
    std::function<void()> onChange;
    bool isRefreshing() const { return refreshing; }
    std::optional<WallClock::time_point> latestBackup() const { return latest; }
    // The poll's interval now; none when no poll is scheduled.
    std::optional<Duration> pollInterval() const;

    // Opens the Time Machine application; a failure is logged.
    static void browse(LogSink log);
    // The status in the tool's "status" output; none when it holds no readable dictionary.
    static std::optional<Status> parseStatus(std::optional<std::string_view> text);
    // The destination in use, from the Time Machine preferences; none when none is configured.
    static std::optional<Destination> readDestinations(PreferenceDomains* preferences);
    // The display name of a network destination's URL; none when it names no host.
    static std::optional<std::string> networkName(std::string_view url);

private:
    static Task<std::optional<std::string>> runTool(LogSink log, std::string argument);
    void apply(std::optional<Status> status, std::optional<Destination> destination);
    void noteLatestBackup(std::optional<WallClock::time_point> date, bool running);
    void command(std::string logLine, std::string argument);

    LogSink log;
    PreferenceDomains* preferences;
    Status current;
    RunLoop::Timer timer;
    Duration interval{};
    bool refreshing = false;
    std::optional<WallClock::time_point> runningSince;
    std::optional<WallClock::time_point> lastSeenRunning;
    std::optional<WallClock::time_point> latest;
};

} // namespace trelis
