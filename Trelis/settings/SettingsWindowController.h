#pragma once

// The one settings window: an ordinary titled window hosting the settings shell, built the first
// time somebody asks for it and thrown away when the person closes it. Every way into the
// settings goes through `show`, which opens the window on a tab, brings it forward and activates
// the program. The controller keeps the hub told which tab shows, whether the window is open and
// on which display it stands, and hands the apply pass the window (in the hub's
// `settingsWindowHold`) so that it can float it above the bar while it drags icons. The hub owns the controller (its assembly makes it) and outlives it; the controller
// holds the hub weakly. Main thread only.

#include "Trelis/settings/SettingsTab.h"
#include "base/Geometry.h"
#include "platform/Task.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace trelis {

class AppState;
class SettingsPanes;
class ViewWindow;

class SettingsWindowController final : public std::enable_shared_from_this<SettingsWindowController> {
public:
    static constexpr Size contentSize{780, 730};
    static constexpr Size minimumSize{720, 520};
    static constexpr std::uint32_t styleMask = WindowStyle::titled | WindowStyle::closable |
                                               WindowStyle::miniaturizable | WindowStyle::resizable |
                                               WindowStyle::fullSizeContentView;

    static std::shared_ptr<SettingsWindowController> make(std::weak_ptr<AppState> hub);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    void show(SettingsTab tab);

    // The window while it exists.
    ViewWindow* window() const { return settingsWindow.get(); }
    // The row lit after a jump.
    const std::optional<std::string>& highlightedRow() const { return highlighted; }
    // Draws the window again on the next turn (a pane's own state changed).
    void scheduleRender();

private:
    explicit SettingsWindowController(std::weak_ptr<AppState> hub);

    void observeHub();
    void build(AppState& hub);
    void render();
    void noteScreen();
    void windowWillClose();
    void windowKeyChanged();
    void startJump(std::string row);
    Task<void> jump(std::string row);

    std::weak_ptr<AppState> appState;
    std::unique_ptr<ViewWindow> settingsWindow;
    std::unique_ptr<SettingsPanes> panes;
    bool renderPosted = false;
    std::optional<std::string> highlighted;
    bool headerPinned = false;
    double gapHeight = 28;
};

} // namespace trelis
