#include "Trelis/settings/SettingsWindowController.h"

#include "Trelis/AppState.h"
#include "Trelis/editor/MenuBarTab.h"
#include "Trelis/settings/AccentStore.h"
#include "Trelis/settings/SettingAnchor.h"
#include "Trelis/settings/SettingsPanes.h"
#include "Trelis/settings/SettingsShell.h"
#include "Trelis/updates/UpdateController.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"
#include "platform/view/ViewWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace trelis {

namespace {

using namespace std::chrono_literals;

constexpr const char* panelSeenKey = "trelis.seen.panelTab";
constexpr const char* searchSeenKey = "trelis.seen.searchTab";

} // namespace

SettingsWindowController& SettingsWindowController::shared() {
    RunLoop::assertMainThread();
    static SettingsWindowController controller;
    return controller;
}

void SettingsWindowController::attach(const std::shared_ptr<AppState>& hub) {
    RunLoop::assertMainThread();
    if (!hub || hub.get() == attached) return;
    dropWindow();
    appState = hub;
    attached = hub.get();
    const int attachment = ++attachments;
    // Observers of an earlier hub went with it; these stop serving once another hub is attached.
    const auto redraw = [this, attachment] {
        if (current(attachment)) scheduleRender();
    };
    hub->settings.observe(redraw);
    hub->settingsTab.observe(redraw);
    hub->accessibilityGranted.observe(redraw);
    hub->screenRecordingGranted.observe(redraw);
    hub->hotkeyConflict.observe(redraw);
    hub->alwaysHiddenHotkeyConflict.observe(redraw);
    hub->alwaysHiddenOnlyHotkeyConflict.observe(redraw);
    hub->searchHotkeyConflict.observe(redraw);
    hub->notificationCenterHotkeyConflict.observe(redraw);
    hub->settingsHotkeyConflict.observe(redraw);
    hub->applyReport.observe(redraw);
    // The Menu Bar pane draws the bar's icons, its drags and the apply pass as they change.
    const auto redrawMenuBar = [this, attachment, weak = std::weak_ptr<AppState>(hub)] {
        auto state = weak.lock();
        if (state && state->settingsTab.get() == SettingsTab::menuBar && current(attachment)) scheduleRender();
    };
    menuBarTabRevision(*hub).observe(redrawMenuBar);
    hub->snapshot.observe(redrawMenuBar);
    hub->applying.observe(redrawMenuBar);
    hub->applyCountTick.observe(redrawMenuBar);
    hub->liveActivityNames.observe(redrawMenuBar);
    hub->overflowNoticeCount.observe(redrawMenuBar);
    // The update strip and the About pane follow the update controller's status and notes.
    UpdateController::shared().onObservedChange = redraw;
    hub->settingsFocusRow.observe([this, attachment] {
        if (!current(attachment) || !settingsWindow) return;
        auto state = appState.lock();
        if (state && state->settingsFocusRow.get()) startJump(*state->settingsFocusRow.get());
    });
}

void SettingsWindowController::detach(const AppState* hub) {
    if (hub != attached) return;
    dropWindow();
    appState.reset();
    attached = nullptr;
    ++attachments;
}

void SettingsWindowController::dropWindow() {
    if (!settingsWindow) return;
    settingsWindow->onWillClose = nullptr;
    settingsWindow->onDidChangeScreen = nullptr;
    settingsWindow->onDidBecomeKey = nullptr;
    settingsWindow->onDidResignKey = nullptr;
    settingsWindow->close();
    settingsWindow.reset();
    panes.reset();
    highlighted.reset();
}

void SettingsWindowController::show(AppState& hub, SettingsTab tab) {
    RunLoop::assertMainThread();
    if (&hub != attached) {
        auto owned = hub.weak_from_this().lock();
        if (!owned) return;
        attach(owned);
    }
    hub.settingsTab.set(tab);
    const auto& desktop = hub.environment().desktop;
    // Without a window server to show it on there is no window, only the tab.
    if (!desktop.windowServer || !desktop.viewGraphics) return;
    if (!settingsWindow) build(hub);
    render();
    settingsWindow->orderFrontRegardless();
    settingsWindow->content().makeKey();
    if (auto* application = hub.environment().application) application->activate();
    noteScreen();
    hub.settingsWindowVisible.set(true);
}

void SettingsWindowController::build(AppState& hub) {
    const auto& env = hub.environment();
    const int attachment = attachments;
    panes = std::make_unique<SettingsPanes>(hub, [this, attachment] {
        if (current(attachment)) scheduleRender();
    });
    ViewWindowOptions options;
    options.title = "Ambrel Settings";
    options.styleMask = styleMask;
    options.collectionBehavior = WindowCollection::moveToActiveSpace;
    options.minimumSize = minimumSize;
    options.contentSize = contentSize;
    settingsWindow = std::make_unique<ViewWindow>(env.desktop, options, View());
    settingsWindow->content().setApplication(env.application);
    panes->attach(&settingsWindow->content());
    // The showcase and the About icon read the system's reduce motion from the window's environment,
    // the panes the system's appearance.
    settingsWindow->content().onEnvironmentChange = [this] { scheduleRender(); };
    settingsWindow->content().followSystemAppearance();
    settingsWindow->center();
    settingsWindow->onDidChangeScreen = [this] { noteScreen(); };
    settingsWindow->onWillClose = [this] { windowWillClose(); };
    settingsWindow->onDidBecomeKey = [this] { windowKeyChanged(); };
    settingsWindow->onDidResignKey = settingsWindow->onDidBecomeKey;
    hub.settingsWindowHold.window = settingsWindow->window();
    headerPinned = false;
    gapHeight = 28;
    headerHeight = 0;
    shownOffset = 0;
    highlighted.reset();
    // A request made while the window was closed waits for the new shell.
    if (hub.settingsFocusRow.get()) startJump(*hub.settingsFocusRow.get());
}

void SettingsWindowController::scheduleRender() {
    if (renderPosted || !settingsWindow) return;
    renderPosted = true;
    RunLoop::main().post([this, attachment = attachments] {
        if (current(attachment) && renderPosted) render();
    });
}

void SettingsWindowController::render() {
    renderPosted = false;
    auto hub = appState.lock();
    if (!hub || !settingsWindow) return;
    const SettingsTab tab = hub->settingsTab.get();
    auto& defaults = *hub->environment().defaults;
    // The New badge of a tab goes for good the first time the tab shows.
    if (tab == SettingsTab::panel && !defaults.boolValue(panelSeenKey).value_or(false)) defaults.set(panelSeenKey, true);
    if (tab == SettingsTab::search && !defaults.boolValue(searchSeenKey).value_or(false)) defaults.set(searchSeenKey, true);

    auto& accent = AccentStore::shared();
    ViewEnvironment environment = settingsWindow->options().environment;
    environment.scheme = settingsWindow->content().currentEnvironment().scheme;
    environment.accent = 0xFF000000 | accent.accent(environment.scheme);

    SettingsShell shell;
    shell.tab = tab;
    shell.accessibilityGranted = hub->accessibilityGranted.get();
    shell.panelTabSeen = defaults.boolValue(panelSeenKey).value_or(false);
    shell.searchTabSeen = defaults.boolValue(searchSeenKey).value_or(false);
    const auto& status = UpdateController::shared().status();
    if (status.kind == UpdateController::UpdateStatus::Kind::available) shell.updateVersion = status.version;
    shell.pane = panes->pane(tab, highlighted, environment.scheme);
    if (tab == SettingsTab::menuBar) {
        shell.headerHint = overflowHint(*hub);
        shell.headerAction = applyBarButton(*hub);
    }
    shell.select = [weak = appState](SettingsTab chosen) {
        if (auto state = weak.lock()) state->settingsTab.set(chosen);
    };
    shell.onScroll = [this](const ScrollGeometry& geometry) {
        // The header moves with the content until it pins, then stays where it is.
        const double offset = geometry.contentOffset.y;
        if (std::min(offset, gapHeight) == std::min(shownOffset, gapHeight) && pinned(offset) == headerPinned) return;
        scheduleRender();
    };
    auto& host = settingsWindow->content();
    // The window keeps the system's reduce motion whatever it is given; the same environment
    // again would only lay out the shell it shows once more.
    ViewEnvironment given = environment;
    given.reduceMotion = host.currentEnvironment().reduceMotion;
    if (given != host.currentEnvironment()) host.setEnvironment(environment);
    // A scroll view of another tab is new and stands at the top.
    const auto geometry = host.scrollGeometry(SettingsShell::scrollID(tab));
    shownOffset = geometry ? geometry->contentOffset.y : 0;
    // The heights of the block above the header and of the header come from the layout: a change
    // of either lays the shell out once more with the heights it measured.
    for (int pass = 0; pass < 3; ++pass) {
        headerPinned = pinned(shownOffset);
        shell.headerPinned = headerPinned;
        shell.gapHeight = gapHeight;
        shell.headerHeight = headerHeight;
        shell.scrollOffset = shownOffset;
        settingsWindow->setRoot(shell.body());
        const PlacedView* top = placedWithID(host.laidOut(), SettingsShell::topBlockID);
        const PlacedView* header = placedWithID(host.laidOut(), SettingsShell::headerID);
        if (!top || !header) break;
        if (top->frame.height() == gapHeight && header->frame.height() == headerHeight) break;
        gapHeight = top->frame.height();
        headerHeight = header->frame.height();
    }
}

void SettingsWindowController::noteScreen() {
    auto hub = appState.lock();
    if (!hub) return;
    std::optional<std::uint32_t> display = settingsWindow ? settingsWindow->screen() : std::nullopt;
    if (hub->settingsDisplay.get() != display) hub->settingsDisplay.set(display);
}

void SettingsWindowController::windowKeyChanged() {
    auto hub = appState.lock();
    if (hub && settingsWindow) hub->settingsWindowHold.isKey = settingsWindow->isKey();
}

void SettingsWindowController::windowWillClose() {
    auto hub = appState.lock();
    if (hub) {
        hub->settingsWindowVisible.set(false);
        hub->settingsWindowHold.window.reset();
        hub->settingsWindowHold.isKey = false;
        deactivateUnlessAnotherWindowShows(*hub);
    }
    // The window finishes closing itself and goes on the next turn; the panes, which reach the
    // hub, go now.
    RunLoop::main().post([window = std::shared_ptr<ViewWindow>(std::move(settingsWindow))] {});
    panes.reset();
    highlighted.reset();
}

void SettingsWindowController::deactivateUnlessAnotherWindowShows(AppState& hub) {
    const auto& env = hub.environment();
    if (!env.application || !settingsWindow) return;
    const WindowNumber closing = settingsWindow->window();
    const std::int32_t own = env.desktop.workspace ? env.desktop.workspace->currentProcessID() : 0;
    if (env.desktop.windows)
        if (auto listed = env.desktop.windows->onScreenWindows())
            for (const auto& window : *listed) {
                // The program's own windows below the bar (the onboarding, a dialog); its status
                // items, panel and menus are not windows a person closes.
                if (window.ownerPID != own || window.number == closing) continue;
                if (window.layer.value_or(WindowLevel::normal) < WindowLevel::mainMenu) return;
            }
    env.application->deactivate();
}

void SettingsWindowController::startJump(std::string row) {
    // Not kept: a later request makes an earlier jump stop after its wait.
    spawn(RunLoop::main(), [this, row = std::move(row)]() -> Task<void> { co_await jump(row); }).detach();
}

Task<void> SettingsWindowController::jump(std::string row) {
    const int attachment = attachments;
    co_await sleepFor(150ms);
    auto hub = appState.lock();
    if (!current(attachment) || !hub) co_return;
    if (hub->settingsFocusRow.get() != row) co_return;
    hub->settingsFocusRow.set(std::nullopt);
    if (!settingsWindow) co_return;
    if (renderPosted) render();
    auto& host = settingsWindow->content();
    const std::string scroll = SettingsShell::scrollID(hub->settingsTab.get());
    const PlacedView* anchor = placedWithID(host.laidOut(), settingAnchorID(row));
    const PlacedView* viewport = placedWithID(host.laidOut(), scroll);
    auto geometry = host.scrollGeometry(scroll);
    if (!anchor || !viewport || !geometry) {
        hub->log("settings: jump to " + row + " — no such row on screen");
        co_return;
    }
    // The row's middle in the content, put in the middle of the viewport as far as the content
    // lets it scroll.
    const double inContent = anchor->frame.midY() - viewport->frame.minY() + geometry->contentOffset.y;
    const double limit = std::max(0.0, geometry->contentSize.height - geometry->viewportSize.height);
    const double target = std::clamp(inContent - geometry->viewportSize.height / 2, 0.0, limit);
    hub->log("settings: jump to " + row + ", y " + std::to_string(static_cast<long long>(geometry->contentOffset.y)) +
             " → " + std::to_string(static_cast<long long>(target)));
    highlighted = row;
    render();
    host.scrollTo(settingAnchorID(row), Alignment::center, Animation::easeInOut(0.35));
    co_await sleepFor(650ms);
    if (!current(attachment)) co_return;
    if (highlighted == row) {
        highlighted.reset();
        scheduleRender();
    }
}

} // namespace trelis
