/*
 * Carries one process from construction to quit. The constructor runs the early steps, builds the
 * hub and only then installs the terminate and activate handlers; the launch callback goes on in a
 * coroutine that can suspend at the instance guard before it starts the hub. `isRelaunching`, set
 * once in the constructor, makes the launch and link callbacks return early and lets a quit
 * through at once. Steps may be left empty except `logBlocking`, and `exitNow` whenever the guard
 * can refuse, since those two are called without a null check.
 */
#include "Trelis/startup/AppDelegate.h"

#include "Trelis/automation/Automation.h"
#include "Trelis/automation/AutomationIntents.h"
#include "Trelis/startup/BundleRelocation.h"
#include "Trelis/startup/InstanceGuard.h"
#include "Trelis/startup/MigrateFromPredecessor.h"
#include "TrelisEngine/TrelisLog.h"
#include "core/model/PlainText.h"
#include "platform/ApplicationRequests.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <cstdlib>

namespace trelis {

namespace {

// A four-character code as the system renders it ('quit'), or its decimal value when it is not
// four printable characters.
std::string typeCodeText(std::uint32_t code) {
    // Goes from the high byte down: 0x71756974 gives 'quit' in quotes, while 1 fails at its first
    // byte, which is 0, and comes out as the plain number 1.
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        auto c = static_cast<unsigned char>((code >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) return std::to_string(code);
        text += static_cast<char>(c);
    }
    return "'" + text + "'";
}

} // namespace

AppDelegate::Steps AppDelegate::Steps::standard() {
    Steps steps;
    steps.relocateIfNeeded = [] { return BundleRelocation::relocateIfNeeded(); };
    steps.migrateFromPredecessor = [] { trelis::migrateFromPredecessor(); };
    steps.instanceGuard = [] { return InstanceGuard::check(); };
    steps.reregisterLoginItemIfNeeded = [] { BundleRelocation::reregisterLoginItemIfNeeded(); };
    // The automation back end carries out links of the "ambrel" scheme.
    steps.handleLink = [](const std::string& url) { Automation::handle(url); };
    steps.logBlocking = [](std::string_view line) { TrelisLog::logBlocking(line); };
    // The guard has written its own line; nothing else may run.
    steps.exitNow = [] { std::_Exit(0); };
    return steps;
}

AppDelegate::AppDelegate(Application& application, AppEnvironment environment, Steps givenSteps)
    : application(application), steps(std::move(givenSteps)) {
    RunLoop::assertMainThread();
    // An empty step counts as not relaunching. The hub is built even when this is true, because a
    // quit request still logs through it.
    isRelaunching = steps.relocateIfNeeded && steps.relocateIfNeeded();
    if (steps.migrateFromPredecessor) steps.migrateFromPredecessor();
    // Has to precede the move into the hub. An application the caller already put in the
    // environment is kept.
    if (!environment.application) environment.application = &application;
    hub = std::make_shared<AppState>(std::move(environment));
    // Shortcuts actions and links reach the hub through the automation back end's weak
    // reference; the actions are offered to the system from here on.
    Automation::appState = hub;
    AutomationIntents::registerAll(AppIntents::Runtime::shared());
    ApplicationRequests::setTerminateHandler([&application] { application.terminate(); });
    ApplicationRequests::setActivateHandler([&application] { application.activate(); });
}

AppDelegate::~AppDelegate() {
    // The handlers capture the application by reference, so they are cleared before that reference
    // can go stale.
    ApplicationRequests::setTerminateHandler(nullptr);
    ApplicationRequests::setActivateHandler(nullptr);
}

void AppDelegate::applicationDidFinishLaunching() {
    RunLoop::assertMainThread();
    if (isRelaunching) return;
    // The body uses `this` after a possible suspension, so the delegate has to outlive the task.
    launching = spawn(RunLoop::main(), [this]() -> Task<void> {
        if (steps.instanceGuard && !co_await steps.instanceGuard()) {
            // The standard step ends the process here. The `co_return` matters for a replacement
            // that returns: the hub must not start after a refusal.
            steps.exitNow();
            co_return;
        }
        if (steps.reregisterLoginItemIfNeeded) steps.reregisterLoginItemIfNeeded();
        hub->start();

        auto& defaults = *hub->environment().defaults;
        constexpr std::string_view key = "trelis.reopenSettingsAfterRelaunch";
        // Removed before it is examined, so the request holds for one launch. A value that is not
        // a string, or names no tab, still opens the window, on the general tab.
        auto asked = defaults.object(key);
        defaults.remove(key);
        if (!asked) co_return;
        auto tab = SettingsTab::general;
        if (const auto* name = asked->get<std::string>())
            if (auto named = fromRaw<SettingsTab>(*name)) tab = *named;
        hub->settingsFocusRow.set(std::nullopt);
        hub->showSettingsWindow(tab);
    });
}

void AppDelegate::applicationOpenURLs(const std::vector<std::string>& urls) {
    RunLoop::assertMainThread();
    if (isRelaunching) return;
    for (const auto& url : urls)
        if (steps.handleLink) steps.handleLink(url);
}

// Gives text such as "by unknown (pid 412), reason 'quit'". The name is the sender's bundle
// identifier, else its executable path, else "unknown"; a reason code of 0 is left out.
std::string AppDelegate::quitReason() const {
    auto event = application.currentAppleEvent();
    if (!event) return "from inside (no Apple Event)";
    std::vector<std::string> parts;
    if (event->senderPID) {
        std::string name = "unknown";
        const auto* workspace = hub->environment().desktop.workspace;
        if (workspace) {
            // Cutting at 4096 bytes can split a multi-byte character, so the repair runs on the
            // text after the cut.
            if (auto path = workspace->processPath(*event->senderPID); path && !path->empty())
                name = PlainText::repairedUTF8(std::string_view(*path).substr(0, 4096));
            if (auto app = workspace->runningApplication(*event->senderPID); app && app->bundleIdentifier)
                name = *app->bundleIdentifier;
        }
        parts.push_back("by " + name + " (pid " + std::to_string(*event->senderPID) + ")");
    } else {
        parts.push_back("by an Apple Event with no sender pid");
    }
    if (event->reasonCode != 0) parts.push_back("reason " + typeCodeText(event->reasonCode));
    std::string reason;
    for (const auto& part : parts) reason += (reason.empty() ? "" : ", ") + part;
    return reason;
}

TerminateReply AppDelegate::applicationShouldTerminate() {
    RunLoop::assertMainThread();
    hub->log("stop: asked to quit " + quitReason());
    // The launch callback returned before starting the hub in this case, so there is no stop to
    // wait for.
    if (isRelaunching) return TerminateReply::now;
    hub->stop();
    return TerminateReply::later;
}

void AppDelegate::applicationWillTerminate() {
    RunLoop::assertMainThread();
    steps.logBlocking("stop: quitting");
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
    RunLoop::assertMainThread();
    // The hub's own flag decides, not the argument the system passes: a visible settings window
    // keeps its tab, a closed one opens on general.
    bool visible = hub->settingsWindowVisible.get();
    hub->log(std::string("reopen: settings visible=") + (visible ? "true" : "false") +
             " tab=" + std::string(caseName(hub->settingsTab.get())));
    auto tab = visible ? hub->settingsTab.get() : SettingsTab::general;
    hub->settingsFocusRow.set(std::nullopt);
    hub->showSettingsWindow(tab);
    return true;
}

} // namespace trelis
