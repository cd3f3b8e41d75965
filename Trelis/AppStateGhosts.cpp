// The hub's side of the ghost overlay: the platform facilities and the class-level hooks it is
// given at start, and the least of what the overlay asks of subsystems not built yet (the
// Screen Recording prompt, the bar window's height, Notification Center's process).

#include "Trelis/AppState.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/ghosts/OpenCaptures.h"
#include "Trelis/statusitem/StatusItemFader.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "core/pictures/BarBand.h"
#include "platform/ProcessTable.h"

#include <cmath>

namespace trelis {

namespace {

constexpr const char* promptedKey = "trelis.screenRecordingPrompted";

} // namespace

void AppState::installGhostOverlay() {
    const auto& desktop = env.desktop;
    GhostServices services;
    services.displays = desktop.displays;
    services.windows = desktop.windows;
    services.windowServer = desktop.windowServer;
    services.captures = desktop.captures;
    services.accessibility = desktop.accessibility;
    services.workspace = desktop.workspace;
    services.defaultCenter = desktop.defaultCenter;
    services.backdrop = desktop.backdrop;
    services.defaults = env.defaults;
    services.ownPID = desktop.workspace ? desktop.workspace->currentProcessID() : ProcessTable::currentProcessID();
    services.log = env.log;
    services.notificationCenterPID = [workspace = desktop.workspace]() -> std::optional<std::int32_t> {
        if (!workspace) return std::nullopt;
        for (const auto& app : workspace->runningApplications())
            if (app.bundleIdentifier == "com.apple.notificationcenterui") return app.processIdentifier;
        return std::nullopt;
    };
    services.requestScreenRecordingAccess = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->requestScreenRecordingAccess();
    };
    services.windowServerBarHeight = [](const Screen& screen, const std::optional<std::vector<WindowInfo>>& list)
        -> std::optional<double> { return barWindowHeight(screen, list); };
    ConcealGhostOverlay::install(std::move(services));

    ConcealGhostOverlay::onHeldBarClick = [weak = weak_from_this()](std::optional<std::uint32_t> display,
                                                                   std::int64_t count) {
        if (auto self = weak.lock()) self->heldClick(display, static_cast<int>(count));
    };
    ConcealGhostOverlay::onHeldBarRightClick = [weak = weak_from_this()](Point at) {
        if (auto self = weak.lock()) self->heldRightClick(at);
    };
    ConcealGhostOverlay::itemFrames = [weak = weak_from_this()] {
        auto self = weak.lock();
        return self ? self->heldPassThroughFrames() : std::vector<Rect>{};
    };
    ConcealGhostOverlay::refreshBar = [weak = weak_from_this()]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        co_await self->refreshAfterHeldCover();
    };
    closeCapturesAndWait = [](double seconds) { return OpenCaptures::shared().closeAndWait(seconds); };
    StatusItemFader::ghostStripOpen = [] { return ConcealGhostOverlay::openStripCount > 0; };
    pressNeighbours.ghostsIgnoreMouse = [](bool ignores) { ConcealGhostOverlay::setIgnoresMouse(ignores); };
}

void AppState::requestScreenRecordingAccess() {
    auto* captures = env.desktop.captures;
    const bool debugWithout = env.defaults && env.defaults->boolValue("trelis.debug.withoutScreenRecording").value_or(false);
    if (captures && captures->preflightScreenCaptureAccess() && !debugWithout) return;
    if (env.defaults && env.defaults->boolValue(promptedKey).value_or(false)) return;
    if (env.defaults) env.defaults->set(promptedKey, DefaultsValue{true});
    if (captures) captures->requestScreenCaptureAccess();
    log("screen: recording access prompted (grant needs a relaunch)");
}

std::optional<double> AppState::barWindowHeight(const Screen& screen, const std::optional<std::vector<WindowInfo>>& list) {
    if (!screen.screenNumber || !list) return std::nullopt;
    // The screen's top in the window list's coordinates: the first screen's top less this one's.
    for (const auto& entry : *list) {
        if (!entry.bounds || !entry.layer) continue;
        std::optional<std::string_view> owner;
        if (entry.ownerName) owner = *entry.ownerName;
        const Rect& bounds = *entry.bounds;
        if (bounds.midX() < screen.frame.minX() || bounds.midX() >= screen.frame.maxX()) continue;
        if (BarBand::isMenuBarWindow(owner, *entry.layer, WindowLevel::mainMenu, bounds.minY(), bounds.minY(),
                                     bounds.height()))
            return bounds.height();
    }
    return std::nullopt;
}

} // namespace trelis
