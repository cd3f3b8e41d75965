#pragma once

// Watches a screen recording made through the system's screen-capture interface, so the hub can
// bring its pill into view: a "Recording started" line of the screen-capture log, the number of
// menu-bar status items the screen-capture interface process shows (polled every 0.5 s), and the
// end of that process. It reports through three callbacks on the main thread and decides nothing
// itself. Each start replaces the previous watch; nothing restarts between starts.

#include "Trelis/sources/LogTool.h"
#include "TrelisEngine/EngineLog.h"
#include "platform/Accessibility.h"
#include "platform/Task.h"
#include "platform/Workspace.h"

#include <functional>
#include <memory>

namespace trelis {

class RecordingPill : public std::enable_shared_from_this<RecordingPill> {
public:
    static constexpr std::string_view predicate =
        "subsystem == \"com.apple.screencapture\" AND category == \"recording\" AND eventMessage BEGINSWITH "
        "\"Recording started\"";
    static constexpr std::string_view orphanMarker = "category == \"recording\"";

    RecordingPill(LogSink log, Workspace* workspace, Accessibility* accessibility);
    ~RecordingPill();
    RecordingPill(const RecordingPill&) = delete;
    RecordingPill& operator=(const RecordingPill&) = delete;

    std::function<void()> onRecordingStarted;
    std::function<void(int)> onIconsChanged;
    std::function<void()> onEnded;

    // Watches this launch of the screen-capture interface application.
    void start(const RunningApplication& app);
    // Ends the watch without a callback (the application quits).
    void stopWatching();

    // The status items the process shows in the menu bar; 0 when they cannot be read.
    static int countItems(Accessibility* accessibility, std::int32_t pid);

private:
    void startStream();
    void stopStream();

    LogSink log;
    Workspace* workspace;
    Accessibility* accessibility;
    TaskHandle<void> watch;
    std::unique_ptr<LogStream> stream;
};

} // namespace trelis
