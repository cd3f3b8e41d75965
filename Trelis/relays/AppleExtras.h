#pragma once

// Shows and hides the system's own Siri and Time Machine status menus, and reads whether Siri's is
// shown, through two private frameworks reached by name: each is opened the first time a call
// needs it and kept; a missing library, class, selector or function makes the call do nothing and
// report failure. The hub keeps one for the life of the program. Main thread only.

#include "TrelisEngine/EngineLog.h"
#include "platform/DynamicRuntime.h"

#include <functional>
#include <optional>
#include <string>

namespace trelis {

class AppleExtras {
public:
    static constexpr std::string_view systemUIPluginPath =
        "/System/Library/PrivateFrameworks/SystemUIPlugin.framework/SystemUIPlugin";
    static constexpr std::string_view siriFrameworkPath =
        "/System/Library/PrivateFrameworks/SiriFoundation.framework/SiriFoundation";
    static constexpr std::string_view timeMachineMenuURL = "file:///System/Library/CoreServices/Menu%20Extras/TimeMachine.menu/";

    AppleExtras(DynamicRuntime* runtime, LogSink log);

    // Shows or hides Siri's menu (`siri`) or Time Machine's; whether the change was carried out.
    // Logs "apple extras: <siri|timeMachine> → <shown|hidden> <ok|FAILED (call missing)>".
    bool setAppleStatusMenuVisible(bool visible, bool siri);
    // Siri's status-menu visibility; none when it cannot be read.
    std::optional<bool> isSiriStatusMenuVisible();

    // Sends a status-menu event to Siri's agent (opened without activation, with a reopen event
    // naming it); `completion` runs when the open succeeded. A failure is logged.
    static void openSiri(const std::string& statusMenuEvent, LogSink log, std::function<void()> completion = {});
    // The press-ended event; a click of the own Siri extra sends the press-began event with this
    // as its completion.
    static void siriStatusMenuPressEnded(LogSink log);
    // "Talk to Siri": opens the Siri application.
    static void openSiriApp(LogSink log);

    DynamicObjectPtr siriDefaultsController();
    // Time Machine's menu extra while it is loaded.
    std::optional<DynamicValue> timeMachineMenuExtra();

private:
    bool pluginLoaded();
    bool siriLoaded();
    std::optional<DynamicFunction> pluginFunction(std::string_view name);

    DynamicRuntime* runtime;
    LogSink log;
    std::optional<bool> plugin;
    std::optional<bool> siriLibrary;
};

} // namespace trelis
