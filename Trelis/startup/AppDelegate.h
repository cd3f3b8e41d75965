#pragma once

// The application delegate: the only place where the system's launch, link, reopen and quit
// requests enter the program. It fixes the order of what happens before the hub exists (renaming
// an old bundle, copying the predecessor's settings), once launching has finished (single-instance
// guard, login item, the hub's start step, a settings tab a relaunch asked for) and how quitting is
// answered (later, after the hub has stopped; at once while relaunching). It keeps the only strong
// reference to the hub for the life of the process. Main thread only.

#include "Trelis/AppState.h"
#include "platform/Application.h"
#include "platform/Task.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

class AppDelegate final : public ApplicationDelegate {
public:
    // The steps of other parts the delegate runs, in its order; `standard()` is the real ones,
    // tests replace single members.
    struct Steps {
        std::function<bool()> relocateIfNeeded;
        std::function<void()> migrateFromPredecessor;
        std::function<Task<bool>()> instanceGuard;
        std::function<void()> reregisterLoginItemIfNeeded;
        std::function<void(const std::string& url)> handleLink;  // the automation back end
        std::function<void(std::string_view line)> logBlocking;
        std::function<void()> exitNow;  // status 0, at once
        static Steps standard();
    };

    AppDelegate(Application& application, AppEnvironment environment, Steps steps);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    const std::shared_ptr<AppState>& appState() const { return hub; }
    bool relaunching() const { return isRelaunching; }

    void applicationDidFinishLaunching() override;
    void applicationOpenURLs(const std::vector<std::string>& urls) override;
    TerminateReply applicationShouldTerminate() override;
    void applicationWillTerminate() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;

    // Who asked to quit, from the event the system is handling.
    std::string quitReason() const;

private:
    Application& application;
    Steps steps;
    bool isRelaunching = false;
    std::shared_ptr<AppState> hub;
    TaskHandle<void> launching;
};

} // namespace trelis
