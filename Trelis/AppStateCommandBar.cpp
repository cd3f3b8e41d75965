// The hub's two command bars: the floating one the search hot key toggles, and the Search pane's
// embedded demonstration. Both are made on first use; the floating bar's window is built two
// seconds after start, so the first real opening finds it ready.

#include "Trelis/AppState.h"

#include "Trelis/commandbar/CommandBarController.h"

#include <chrono>

namespace trelis {

CommandBarController& AppState::commandBar() {
    if (!commandBarInstance) commandBarInstance = CommandBarController::make(weak_from_this(), false);
    return *commandBarInstance;
}

CommandBarController& AppState::searchDemo() {
    if (!searchDemoInstance) searchDemoInstance = CommandBarController::make(weak_from_this(), true);
    return *searchDemoInstance;
}

void AppState::installCommandBar() {
    commandBarIsOpen = [weak = weak_from_this()] {
        auto self = weak.lock();
        return self && self->commandBarInstance && self->commandBarInstance->isOpen();
    };
    // Automation's search links and the search action open the floating bar on their text.
    openCommandBar = [weak = weak_from_this()](const std::string& source, const std::optional<std::string>& query) {
        if (auto self = weak.lock()) self->commandBar().open(source, query);
    };
    commandBarWarmUp = RunLoop::main().addTimer(std::chrono::seconds(2), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->commandBar().makePanel();
    });
}

void AppState::searchHotkeyPressed() {
    auto& floating = commandBar();
    if (searchDemoInstance && searchDemoInstance->embeddedFieldIsKey() && !floating.isOpen()) {
        settingsFocusRow.set("searchDemo");
        searchDemoInstance->focusEmbedded(std::nullopt);
        return;
    }
    if (floating.isOpen()) floating.close("hotkey");
    else floating.open("hotkey", std::nullopt);
}

} // namespace trelis
