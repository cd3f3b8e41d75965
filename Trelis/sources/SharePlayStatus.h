#pragma once

// Follows Control Center's FaceTime controller through the unified log, for the camera and
// microphone extra: whether a call or SharePlay session runs and its audio-video mode. Each start
// and restart reads the last hour (the day when the hour holds no controller line) and holds the
// stream's messages until that history is applied. A session Control Center cannot have any more
// (it was restarted after the session's last controller line) is ended at boot and by a check
// every 30 s while a session runs. `onChange` fires on the main thread when a session without
// audio and video starts or ends. Main thread only.

#include "Trelis/sources/LogTool.h"
#include "TrelisEngine/EngineLog.h"
#include "core/logs/LogLineDecoder.h"
#include "core/logs/SharePlayState.h"
#include "core/logs/StreamRestartBackoff.h"
#include "platform/Workspace.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

class SharePlayStatus : public std::enable_shared_from_this<SharePlayStatus> {
public:
    static constexpr std::string_view predicate =
        "process == \"ControlCenter\" AND category == \"faceTime\" AND (eventMessage BEGINSWITH \"[Controller] is \" "
        "OR eventMessage BEGINSWITH \"[Session] Updating state for avMode\" OR eventMessage BEGINSWITH "
        "\"[Controller] User requested to continue AVLess\")";
    static constexpr std::string_view orphanMarker = "category == \"faceTime\"";

    SharePlayStatus(LogSink log, Workspace* workspace);
    ~SharePlayStatus();
    SharePlayStatus(const SharePlayStatus&) = delete;
    SharePlayStatus& operator=(const SharePlayStatus&) = delete;

    void start();
    void stop();

    const SharePlayState& state() const { return current; }
    std::function<void()> onChange;

    using Line = std::pair<std::string, std::optional<Instant>>;
    static std::optional<Line> parseLine(LogLineDecoder& decoder, std::string_view line);
    // "off", "live — AV-less", "in a call — audio", "in a call — avMode ?", ...
    static std::string stateText(const SharePlayState& state);

private:
    std::optional<Instant> controlCenterStart() const;
    void assign(SharePlayState next);
    void beginRecovery();
    void startStream();
    void handle(std::vector<std::string> lines);
    void streamEnded(std::string reason);

    LogSink log;
    Workspace* workspace;
    SharePlayState current;
    std::unique_ptr<LogStream> stream;
    bool stopped = false;
    bool recovering = false;
    std::vector<std::string> pending;
    StreamRestartBackoff backoff;
    std::optional<MonotonicInstant> streamOpenedAt;
    std::optional<Instant> lastController;
    TaskHandle<void> controlCenterWatch;
    LogLineDecoder decoder;
};

} // namespace trelis
