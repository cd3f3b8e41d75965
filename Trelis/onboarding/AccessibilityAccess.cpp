/*
 * Walks the user through granting the macOS Accessibility and Screen Recording permissions. An
 * accessibility request counts the press on the main thread, then hands a detached task the work
 * of prompting and opening the settings page. From the second press on, that task first clears the
 * existing grant with tccutil. Screen recording keeps no press count and picks its step from the
 * preflight result and two user defaults.
 */
#include "Trelis/onboarding/AccessibilityAccess.h"
#include "Trelis/onboarding/AccessibilityMonitor.h"

#include "Trelis/AppState.h"
#include "core/model/TrelisBundle.h"
#include "platform/Accessibility.h"
#include "platform/ChildProcess.h"
#include "platform/MainBundle.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/URLOpener.h"
#include "platform/UserDefaults.h"
#include "platform/Captures.h"

#include <chrono>
#include <memory>

namespace trelis::AccessibilityAccess {

namespace {

using namespace std::chrono_literals;

bool trusted(const AppState& hub) {
    auto* accessibility = hub.environment().desktop.accessibility;
    return accessibility && accessibility->isProcessTrusted();
}

// Takes the weak pointer by value so it lives in the coroutine frame, and locks it separately for
// each step so the hub is not kept alive across the sleep. If the hub has gone, the remaining
// steps do nothing.
Task<void> resetThenPrompt(std::weak_ptr<AppState> weak, bool again) {
    if (again) {
        if (auto hub = weak.lock()) resetAccessibilityGrant(*hub);
        co_await sleepFor(500ms);
    }
    if (auto hub = weak.lock()) promptAccessibility(*hub, again);
}

} // namespace

int requestCount(AppState& hub) { return hub.accessibility().requests; }

bool isRunningTranslocated(const std::optional<std::filesystem::path>& bundle) {
    return bundle && bundle->string().find("/AppTranslocation/") != std::string::npos;
}

void requestAccessibilityAccess(AppState& hub) {
    RunLoop::assertMainThread();
    if (trusted(hub)) return;
    // The count rises before the comparison: the first press gives 1 and only prompts, the second
    // gives 2 and resets first.
    const bool again = ++hub.accessibility().requests > 1;
    if (auto bundle = MainBundle::path(); isRunningTranslocated(bundle))
        hub.log("ax: running translocated from " + bundle->string() + " — grant will not stick");
    spawnDetached(RunLoop::main(), [weak = hub.weak_from_this(), again] { return resetThenPrompt(weak, again); });
}

void promptAccessibility(AppState& hub, bool reset) {
    if (auto* accessibility = hub.environment().desktop.accessibility) (void)accessibility->isProcessTrustedPrompting();
    hub.log("ax: prompt requested (press " + std::to_string(hub.accessibility().requests) +
            ", reset=" + (reset ? "true" : "false") + ")");
    URLOpener::open(accessibilitySettingsURL);
}

void resetAccessibilityGrant(AppState& hub) {
    // The identifier the program runs under (its bundle's, handed to the core at start).
    const std::string bundle(TrelisBundle::ownID());
    // Without an identifier, tccutil would reset the Accessibility grants of every app.
    if (bundle.empty()) return;
    auto child = ChildProcess::launch({.executable = "/usr/bin/tccutil", .arguments = {"reset", "Accessibility", bundle}});
    if (!child) {
        hub.log("ax: tccutil reset failed — " + child.error());
        return;
    }
    // A non-zero status is only logged, so the prompt still follows.
    hub.log("ax: tccutil reset status=" + std::to_string((*child)->waitForExit()));
}

// Returns true only when it makes the system request; false covers both access already granted and
// the settings page being opened.
bool openScreenRecordingSettings(AppState& hub) {
    RunLoop::assertMainThread();
    const auto& env = hub.environment();
    auto* captures = env.desktop.captures;
    const bool without = env.defaults->boolValue("trelis.debug.withoutScreenRecording").value_or(false);
    if (captures && captures->preflightScreenCaptureAccess() && !without) return false;
    if (!env.defaults->boolValue("trelis.screenRecordingPrompted").value_or(false)) {
        hub.requestScreenRecordingAccess();
        return true;
    }
    URLOpener::open(screenRecordingSettingsURL);
    return false;
}

} // namespace trelis::AccessibilityAccess
