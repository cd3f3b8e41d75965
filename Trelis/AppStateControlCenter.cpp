// fn-C while icons are hidden: the system refuses to open Control Center while the concealing
// assertion holds, so the hub presses the agent's Control Center item on the user's behalf. With
// no assertion the system's own handling stands; with Control Center open the system closes it.

#include "Trelis/AppState.h"

#include "TrelisEngine/AgentBarEngine.h"
#include "core/model/TrelisBundle.h"
#include "platform/Displays.h"

namespace trelis {

bool isControlCenterPanelWindow(const WindowInfo& entry, const Workspace* workspace) {
    if (!entry.ownerPID || !workspace) return false;
    const auto owner = workspace->runningApplication(*entry.ownerPID);
    if (!owner || owner->bundleIdentifier != "com.apple.controlcenter") return false;
    return entry.bounds && entry.bounds->height() > 100;
}

Task<void> AppState::openControlCenterWithHotkey() {
    RunLoop::assertMainThread();
    if (!co_await engine->holdsAssertion()) co_return;
    std::vector<WindowInfo> windows;
    if (env.desktop.windows)
        if (auto list = env.desktop.windows->onScreenWindows()) windows = std::move(*list);
    for (const auto& entry : windows)
        if (isControlCenterPanelWindow(entry, env.desktop.workspace)) {
            log("hotkey: fn C → Control Center is open, macOS closes it");
            co_return;
        }
    std::optional<std::uint32_t> display;
    if (env.desktop.events && env.desktop.displays)
        if (auto pointer = env.desktop.events->currentPointerLocation()) {
            std::vector<std::uint32_t> under;
            for (const auto& candidate : env.desktop.displays->activeDisplays())
                if (candidate.bounds.contains(*pointer)) under.push_back(candidate.displayID);
            if (under.size() == 1) display = under.front();
        }
    log("hotkey: fn C → Control Center, refused while icons are hidden");
    pressItem(ItemID::status(TrelisBundle::menuBarAgentID, "com.apple.menuextra.controlcenter"), ItemPress::Button::primary,
              display);
}

} // namespace trelis
