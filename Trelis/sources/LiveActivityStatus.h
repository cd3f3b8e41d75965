#pragma once

// Follows which Live Activities the system's menu-bar agent hosts, through the agent's own lines
// in the unified log: a replay of recent history ("log show": 8 hours at launch, the gap since the
// stream ended after a restart), then a live stream whose lines wait while a replay is out. What
// survives a relaunch is kept in the user defaults; activities whose end line never came expire
// after 8 hours; a stream the tool refuses ("Must be admin") is not tried again until the next
// start. `onChange` fires on the main thread when the active list changes. Main thread only.

#include "Trelis/sources/LogTool.h"
#include "TrelisEngine/EngineLog.h"
#include "core/logs/LiveActivities.h"
#include "core/logs/LogLineDecoder.h"
#include "core/logs/StreamRestartBackoff.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class LiveActivityStatus : public std::enable_shared_from_this<LiveActivityStatus> {
public:
    struct Entry {
        std::string message;
        Instant date{};
        std::int32_t agent = 0;
        bool operator==(const Entry&) const = default;
    };

    static constexpr std::string_view orphanMarker = "Create client element for Live Activity";
    // The process admitted beside (or instead of) the agent in pill-host test mode.
    static constexpr std::string_view pillHostProcess = "TrelisPillHost";

    LiveActivityStatus(LogSink log, std::shared_ptr<UserDefaults> defaults, Workspace* workspace);
    ~LiveActivityStatus();
    LiveActivityStatus(const LiveActivityStatus&) = delete;
    LiveActivityStatus& operator=(const LiveActivityStatus&) = delete;

    void start();
    void stop();
    void dropFromBefore();

    const LiveActivities& activities() const { return state; }
    std::function<void()> onChange;

    // One output line as an entry; none for another user's line or one without a message or
    // agent. A line without a readable time stamp takes `now`.
    static std::optional<Entry> parseLine(LogLineDecoder& decoder, std::string_view line, Instant now);
    // "none running", "2 running — <id> <bundle>, <id> app unnamed".
    static std::string describe(const std::vector<LiveActivity>& active);
    // The span of a replay: "8h" at launch, else the seconds since the gap began plus 5, at most
    // 28800, with "s".
    static std::string replaySpan(std::optional<WallClock::time_point> gapStart, WallClock::time_point now);

    static std::optional<std::string> debugPillHost(const UserDefaults& defaults);
    static std::optional<std::string> learnedName(const UserDefaults& defaults, const std::string& key);
    static bool rememberName(UserDefaults& defaults, const std::string& name, const std::string& key);

private:
    std::string predicate() const;
    bool savingOff() const;
    std::optional<std::int32_t> agentPID() const;
    void assign(LiveActivities next);
    void replay(std::optional<WallClock::time_point> gapStart);
    void applyReplay(std::vector<Entry> entries, std::string span, std::optional<WallClock::time_point> gapStart);
    void startStream();
    void handle(std::vector<std::string> lines);
    void streamEnded(std::string reason);
    void scheduleExpiry();
    void addFakeActivities(LiveActivities& into);

    LogSink log;
    std::shared_ptr<UserDefaults> defaults;
    Workspace* workspace;
    LiveActivities state;
    std::unique_ptr<LogStream> stream;
    bool stopped = false;
    bool recovering = false;
    std::vector<Entry> pending;
    StreamRestartBackoff backoff;
    std::optional<MonotonicInstant> streamOpenedAt;
    std::optional<WallClock::time_point> gapStart;
    TaskHandle<void> expiry;
    LogLineDecoder decoder;
};

} // namespace trelis
