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

class SettingsWindowController final {
public:
    static constexpr Size contentSize{780, 730};
    static constexpr Size minimumSize{720, 520};
    static constexpr std::uint32_t styleMask = WindowStyle::titled | WindowStyle::closable |
                                               WindowStyle::miniaturizable | WindowStyle::resizable |
                                               WindowStyle::fullSizeContentView;

    static SettingsWindowController& shared();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // The hub the window serves from now on; a window of another hub goes, untold.
    void attach(const std::shared_ptr<AppState>& hub);
    // The hub is going: its window goes with it, untold.
    void detach(const AppState* hub);
    std::shared_ptr<AppState> hub() const { return appState.lock(); }

    void show(AppState& hub, SettingsTab tab);

    // The window while it exists.
    ViewWindow* window() const { return settingsWindow.get(); }
    // The row lit after a jump.
    const std::optional<std::string>& highlightedRow() const { return highlighted; }
    // Draws the window again on the next turn (a pane's own state changed).
    void scheduleRender();

private:
    SettingsWindowController() = default;

    void dropWindow();
    // Whether a callback made for `attachment` still serves the attached hub.
    bool current(int attachment) const { return attachment == attachments; }
    void build(AppState& hub);
    void render();
    void noteScreen();
    void windowWillClose();
    void deactivateUnlessAnotherWindowShows(AppState& hub);
    void windowKeyChanged();
    void startJump(std::string row);
    Task<void> jump(std::string row);

    std::weak_ptr<AppState> appState;
    const AppState* attached = nullptr;
    int attachments = 0;
    std::unique_ptr<ViewWindow> settingsWindow;
    std::unique_ptr<SettingsPanes> panes;
    bool renderPosted = false;
    std::optional<std::string> highlighted;
    // Whether the pane has scrolled the block above the header away, so the header is pinned.
    bool pinned(double offset) const { return offset >= gapHeight - 0.5; }

    bool headerPinned = false;
    // The heights measured in the last layout, and the scroll offset it showed.
    double gapHeight = 28;
    double headerHeight = 0;
    double shownOffset = 0;
};

} // namespace trelis
