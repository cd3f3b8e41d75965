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

// The placed view whose identity ends in this explicit id, depth first.
const PlacedView* findPlaced(const PlacedView& view, const std::string& suffix) {
    if (view.identity.ends_with(suffix)) return &view;
    for (const auto& child : view.children)
        if (auto* found = findPlaced(child, suffix)) return found;
    return nullptr;
}

} // namespace

std::shared_ptr<SettingsWindowController> SettingsWindowController::make(std::weak_ptr<AppState> hub) {
    std::shared_ptr<SettingsWindowController> controller(new SettingsWindowController(std::move(hub)));
    controller->observeHub();
    return controller;
}

SettingsWindowController::SettingsWindowController(std::weak_ptr<AppState> hub) : appState(std::move(hub)) {
    RunLoop::assertMainThread();
}

SettingsWindowController::~SettingsWindowController() {
    // The hub goes first when the program ends: the window goes with its view tree, untold.
    if (settingsWindow) {
        settingsWindow->onWillClose = nullptr;
        settingsWindow->close();
    }
}

void SettingsWindowController::observeHub() {
    auto hub = appState.lock();
    if (!hub) return;
    const auto redraw = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->scheduleRender();
    };
    // The observers outlive nothing: each holds the controller weakly.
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
    hub->settingsFocusRow.observe([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->settingsWindow) return;
        auto state = self->appState.lock();
        if (state && state->settingsFocusRow.get()) self->startJump(*state->settingsFocusRow.get());
    });
}

void SettingsWindowController::show(SettingsTab tab) {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub) return;
    hub->settingsTab.set(tab);
    if (!settingsWindow) build(*hub);
    render();
    settingsWindow->orderFrontRegardless();
    settingsWindow->content().makeKey();
    if (auto* application = hub->environment().application) application->activate();
    noteScreen();
    hub->settingsWindowVisible.set(true);
}

void SettingsWindowController::build(AppState& hub) {
    const auto& env = hub.environment();
    panes = std::make_unique<SettingsPanes>(hub, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->scheduleRender();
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
    settingsWindow->center();
    settingsWindow->onDidChangeScreen = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->noteScreen();
    };
    settingsWindow->onWillClose = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->windowWillClose();
    };
    settingsWindow->onDidBecomeKey = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->windowKeyChanged();
    };
    settingsWindow->onDidResignKey = settingsWindow->onDidBecomeKey;
    hub.settingsWindowHold.window = settingsWindow->window();
    headerPinned = false;
    gapHeight = 28;
    highlighted.reset();
    // A request made while the window was closed waits for the new shell.
    if (hub.settingsFocusRow.get()) startJump(*hub.settingsFocusRow.get());
}

void SettingsWindowController::scheduleRender() {
    if (renderPosted || !settingsWindow) return;
    renderPosted = true;
    RunLoop::main().post([weak = weak_from_this()] {
        if (auto self = weak.lock())
            if (self->renderPosted) self->render();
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
    environment.accent = 0xFF000000 | accent.accent(environment.scheme);

    SettingsShell shell;
    shell.tab = tab;
    shell.accessibilityGranted = hub->accessibilityGranted.get();
    shell.panelTabSeen = defaults.boolValue(panelSeenKey).value_or(false);
    shell.searchTabSeen = defaults.boolValue(searchSeenKey).value_or(false);
    const auto& status = UpdateController::shared().status();
    if (status.kind == UpdateController::UpdateStatus::Kind::available) shell.updateVersion = status.version;
    shell.headerPinned = headerPinned;
    shell.pane = panes->pane(tab, highlighted, environment.scheme);
    if (tab == SettingsTab::menuBar) {
        shell.headerHint = overflowHint(*hub);
        shell.headerAction = applyBarButton(*hub);
    }
    shell.select = [weak = appState](SettingsTab chosen) {
        if (auto state = weak.lock()) state->settingsTab.set(chosen);
    };
    shell.onScroll = [weak = weak_from_this()](const ScrollGeometry& geometry) {
        auto self = weak.lock();
        if (!self) return;
        const bool pinned = geometry.contentOffset.y >= self->gapHeight - 0.5;
        if (pinned == self->headerPinned) return;
        self->headerPinned = pinned;
        self->scheduleRender();
    };
    settingsWindow->content().setEnvironment(environment);
    settingsWindow->setRoot(shell.body());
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
    const WindowNumber closing = settingsWindow ? settingsWindow->window() : 0;
    if (hub) {
        hub->settingsWindowVisible.set(false);
        hub->settingsWindowHold.window.reset();
        hub->settingsWindowHold.isKey = false;
    }
    // The window finishes closing itself; it and the panes go on the next turn.
    RunLoop::main().post([window = std::shared_ptr<ViewWindow>(std::move(settingsWindow)),
                          panes = std::shared_ptr<SettingsPanes>(std::move(panes))] {});
    highlighted.reset();
    if (!hub) return;
    const auto& env = hub->environment();
    if (!env.application || !env.desktop.windowServer || !env.desktop.windows) return;
    const std::int32_t own = env.desktop.workspace ? env.desktop.workspace->currentProcessID() : 0;
    // Another of the program's own windows (onboarding) keeps it active.
    if (auto listed = env.desktop.windows->onScreenWindows())
        for (const auto& info : *listed) {
            if (!info.number || *info.number == closing || info.ownerPID != own) continue;
            auto state = env.desktop.windowServer->window(*info.number);
            if (state && state->onScreen && (state->spec.styleMask & WindowStyle::titled)) return;
        }
    env.application->deactivate();
}

void SettingsWindowController::startJump(std::string row) {
    // Not kept: a later request makes an earlier jump stop after its wait.
    spawn(RunLoop::main(), [weak = weak_from_this(), row = std::move(row)]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        co_await self->jump(row);
    }).detach();
}

Task<void> SettingsWindowController::jump(std::string row) {
    auto weak = weak_from_this();
    co_await sleepFor(150ms);
    auto self = weak.lock();
    auto hub = appState.lock();
    if (!self || !hub) co_return;
    if (hub->settingsFocusRow.get() != row) co_return;
    hub->settingsFocusRow.set(std::nullopt);
    if (!settingsWindow) co_return;
    if (renderPosted) render();
    auto& host = settingsWindow->content();
    const std::string scroll = SettingsShell::scrollID(hub->settingsTab.get());
    const PlacedView* anchor = findPlaced(host.laidOut(), "#" + settingAnchorID(row));
    const PlacedView* viewport = findPlaced(host.laidOut(), "#" + scroll);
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
    settingsWindow->content().scrollTo(settingAnchorID(row), Alignment::center, Animation::easeInOut(0.35));
    co_await sleepFor(650ms);
    self = weak.lock();
    if (!self) co_return;
    if (highlighted == row) {
        highlighted.reset();
        scheduleRender();
    }
}

} // namespace trelis
