// Giving the front back after an apply pass: its synthetic drags can leave a dragged application
// frontmost in place of the one the user was working in.

#include "Trelis/AppState.h"

#include "platform/Sleep.h"
#include "platform/Workspace.h"

#include <chrono>

namespace trelis {

namespace {

using std::chrono::milliseconds;

std::string handedBackLine(const RunningApplication& app, bool front) {
    auto name = app.localizedName ? *app.localizedName : "pid " + std::to_string(app.processIdentifier);
    return "group: focus handed back to " + name + " — " + (front ? "front" : "not front");
}

} // namespace

Task<void> AppState::handFocusBack(RunningApplication app, std::set<std::int32_t> draggedPIDs) {
    RunLoop::assertMainThread();
    if (!env.desktop.workspace) co_return;
    const Workspace& workspace = *env.desktop.workspace;
    const std::int32_t pid = app.processIdentifier;

    // Every sleep here runs to its end or is cut short by cancellation; either way the check after
    // it decides, so the results are not looked at.
    auto settle = sleepFor(milliseconds(250));
    co_await settle;
    if (isFrontmostApplication(app) || !workspace.runningApplication(pid)) co_return;

    auto front = workspace.frontmostApplication();
    if (!front || !draggedPIDs.contains(front->processIdentifier)) {
        auto name = front && front->localizedName ? *front->localizedName : std::string("nothing");
        log("group: focus left with " + name + " — not an app the pass dragged");
        co_return;
    }

    env.desktop.workspace->activate(pid);
    auto activated = sleepFor(milliseconds(150));
    co_await activated;
    if (isFrontmostApplication(app)) {
        log(handedBackLine(app, true));
        co_return;
    }

    // Activation may be declined; the Accessibility write is the stronger request. A failed write
    // is not an error of its own: the line below says where the front ended up.
    if (auto* accessibility = env.desktop.accessibility) {
        const AXValue front(std::in_place_type<bool>, true);
        accessibility->setAttribute(accessibility->applicationElement(pid), "AXFrontmost", front);
    }
    auto raised = sleepFor(milliseconds(150));
    co_await raised;
    log(handedBackLine(app, isFrontmostApplication(app)));
}

} // namespace trelis
