#pragma once

// The chip with which a person sets a keyboard shortcut in the settings window: click it, press
// the new combination; Delete turns the shortcut off, Escape cancels. It edits one optional
// `HotkeySpec` through a binding, offers to restore a default when its owner gives one, and hands
// new values to the owner's hook when there is one. Only one recorder records at a time in the
// whole process; `activeCount` tells other input code (the hover panel's typing tap) that a
// recorder has the keyboard. The pane that shows the chip keeps this object for as long as the chip
// is on screen (dropping it stops recording) and draws it again when `redraw` asks. Main thread only.

#include "TrelisEngine/EngineLog.h"
#include "core/model/HotkeySpec.h"
#include "platform/DesktopServices.h"
#include "platform/EventMonitors.h"
#include "platform/NotificationCenter.h"
#include "platform/WindowServer.h"
#include "platform/view/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

class ViewHost;

class ShortcutRecorderView {
public:
    // Posted on the program's own centre when a recorder starts; every other one then stops.
    static constexpr std::string_view startedNotification = "app.vesk9.Trelis.shortcutRecorder.started";

    struct ShortcutBinding {
        std::function<std::optional<HotkeySpec>()> get;
        std::function<void(std::optional<HotkeySpec>)> set;
    };
    // The owner's vetting hook: true when it took (and stored) the value, false to refuse it.
    using Accept = std::function<bool(const std::optional<HotkeySpec>&)>;

    ShortcutRecorderView(DesktopServices services, ShortcutBinding shortcut, std::optional<HotkeySpec> fallback,
                         Accept accept, std::function<void()> redraw, LogSink log);
    ~ShortcutRecorderView();
    ShortcutRecorderView(const ShortcutRecorderView&) = delete;
    ShortcutRecorderView& operator=(const ShortcutRecorderView&) = delete;

    // How many recorders of the process are recording now.
    static int activeCount();

    View body() const;
    // The window that shows the chip: a click is measured against the chip's frame in it.
    void attach(const ViewHost* host) { this->host = host; }

    void toggle();
    void startRecording();
    void stopRecording();
    // Logs why, when it was recording, then stops.
    void stop(std::string_view reason);
    void commit(const std::optional<HotkeySpec>& value);
    bool recording() const { return isRecording; }
    bool hovering() const { return isHovering; }

private:
    std::optional<InputEvent> keyDown(const InputEvent& event);
    void mouseDown(const InputEvent& event);
    std::optional<bool> clickIsOnChip(const InputEvent& event) const;
    std::string label() const;
    void changed() const;

    DesktopServices services;
    ShortcutBinding shortcut;
    std::optional<HotkeySpec> fallback;
    Accept accept;
    std::function<void()> redraw;
    LogSink log;
    const ViewHost* host = nullptr;
    std::string chipID;

    bool isRecording = false;
    bool isHovering = false;
    // Whether this recorder raised the count; its stop lowers it by exactly that.
    bool counted = false;
    WindowNumber window = 0;
    std::vector<std::unique_ptr<EventMonitor>> monitors;
    std::vector<NotificationCenter::Token> observers;
    std::shared_ptr<ShortcutRecorderView*> self;
};

} // namespace trelis
