#pragma once

// Follows which Focus mode is on, for the Focus extra, through the unified log of the system's
// Do Not Disturb daemon: reaps stream children an earlier run left behind, reads the recent past
// once (an hour, a day, a week, as far as needed) to know the state at start, follows a live
// stream, and calls `onChange` on the main thread when the mode changes. A stream that ends starts
// again after the back-off, with a fresh read of the past. Main thread only.

#include "Trelis/sources/LogTool.h"
#include "TrelisEngine/EngineLog.h"
#include "core/logs/FocusLogParser.h"
#include "core/logs/LogLineDecoder.h"
#include "core/logs/StreamRestartBackoff.h"
#include "platform/DesktopServices.h"
#include "platform/Task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trelis {

class FocusStatus : public std::enable_shared_from_this<FocusStatus> {
public:
    using LineSplitter = trelis::LineSplitter;

    static constexpr std::string_view predicate =
        "process == \"donotdisturbd\" AND ((category == \"ServiceProvider\" AND eventMessage BEGINSWITH \"Did "
        "receive state update\") OR (category == \"StateProvider\" AND eventMessage BEGINSWITH \"Calculate DND "
        "state for snapshot\"))";
    static constexpr std::string_view orphanMarker = "Did receive state update";

    explicit FocusStatus(LogSink log);
    ~FocusStatus();
    FocusStatus(const FocusStatus&) = delete;
    FocusStatus& operator=(const FocusStatus&) = delete;

    void start();
    void stop();

    const std::optional<FocusMode>& active() const { return activeMode; }
    std::function<void()> onChange;

    // The message of one output line: none for another user's line or one without a message.
    static std::optional<std::string> message(LogLineDecoder& decoder, std::string_view line);

    // The Control Center panel that the Focus extra's click opened, while it is watched. The extras
    // manager keeps one for the life of the hub; the toggle needs no running source.
    struct Panel {
        bool panelShown = false;
        TaskHandle<void> panelWatch;
    };
    struct ToggleServices {
        DesktopServices desktop;
        LogSink log;
    };
    // The Focus extra's click: opens Control Center from the bar and the details of its Focus tile,
    // or the Focus pane of System Settings when that cannot be done. Started on the main thread;
    // the Accessibility work runs off it. A panel it opened is watched until it closes.
    static Task<void> toggleFocus(ToggleServices services, std::shared_ptr<Panel> panel);

private:
    void setActive(std::optional<FocusMode> mode);
    void startBootRead();
    void startStream();
    void handle(std::vector<std::string> lines);
    void streamEnded(std::string errorLine);

    LogSink log;
    std::optional<FocusMode> activeMode;
    std::unique_ptr<LogStream> stream;
    bool stopped = false;
    int streamed = 0;
    StreamRestartBackoff backoff;
    std::optional<MonotonicInstant> streamOpenedAt;
    LogLineDecoder decoder;
};

} // namespace trelis
