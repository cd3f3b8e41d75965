// The hub's side of the helper hosts and the separator manager: making them at start, and the
// handlers for items that a helper hosts (clicks, the user's drag off the bar, a newly hosted
// item) and for separators taken off the bar.

#include "Trelis/AppState.h"
#include "Trelis/bookkeeping/HelperHosts.h"
#include "Trelis/press/ItemImageCache.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/statusitem/StatusMenu.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/model/ItemID.h"
#include "core/model/SeparatorSpec.h"

#include <algorithm>

namespace trelis {

// --- Hub interfaces ---------------------------------------------------------------------------

bool AppState::HubLink::engineStarted() const { return app.engineStarted.get(); }

void AppState::HubLink::separatorSnapshotStep(const std::string& bundle, const std::string& title) {
    spawnDetached(RunLoop::main(), [self = app.shared_from_this(), bundle, title]() -> Task<void> {
        auto step = self->separatorSnapshotStep(bundle, title);
        co_await std::move(step);
    });
}

void AppState::HubLink::hostedItemClicked(const std::string& title, bool rightButton, double x, double y) {
    app.hostedItemClicked(title, rightButton, x, y);
}

void AppState::HubLink::separatorDraggedOff(const std::string& title) { app.separatorDraggedOff(title); }

const SettingsStore& AppState::HubLink::settings() const { return app.settings.get(); }

std::set<Section> AppState::HubLink::revealedSections() const { return app.revealedSections(); }

HelperHosts* AppState::HubLink::helperHosts() { return app.helperHosts.get(); }

void AppState::HubLink::removeSeparator(const std::string& id) { app.removeSeparator(id); }

void AppState::HubLink::popUpStatusMenuAtPointer() {
    std::optional<Point> pointer;
    if (app.env.desktop.events) pointer = app.env.desktop.events->currentPointerLocation();
    if (pointer) app.popUpStatusMenu(*pointer);
}

void AppState::HubLink::storeItemPicture(const std::string& autosaveName, const StatusImage& picture) {
    // The icon lists draw the glyph by its name, as the helper draws it on the bar.
    ItemImageCache::ownImages()[autosaveName] =
        Image{Image::Kind::drawn, picture.symbolName, Size{20, 20}, picture.isTemplate, {}};
}

// --- Start ------------------------------------------------------------------------------------

void AppState::makeHelperHostsAndSeparators() {
    const std::shared_ptr<AppState> self = shared_from_this();
    // Only made here; the helpers themselves are brought up by the separators' first sync and
    // waited for by the launch task.
    if (env.helpers) helperHosts = std::make_unique<HelperHosts>(std::shared_ptr<HelperHostsHub>(self, &hubLink), *env.helpers);
    if (env.statusBar) {
        separators = std::make_unique<SeparatorManager>(std::shared_ptr<SeparatorManagerHub>(self, &hubLink), *env.statusBar);
        separators->sync(settings->separators);
    }
}

// --- Hosted items -----------------------------------------------------------------------------

Task<void> AppState::separatorSnapshotStep(std::string bundle, std::string title) {
    RunLoop::assertMainThread();
    const ItemID id = ItemID::status(bundle, title);
    auto opened = engine->openAdoptionWindow(bundle, id);
    const bool taken = co_await std::move(opened);
    if (!taken) co_return;
    auto fresh = co_await engine->snapshot();
    processSnapshot(fresh);
}

void AppState::hostedItemClicked(const std::string& title, bool rightButton, double x, double y) {
    RunLoop::assertMainThread();
    const bool isSeparator = separators && separators->spec(title).has_value();
    if (!rightButton && !isSeparator) return;
    popUpStatusMenu({x, y});
}

void AppState::separatorDraggedOff(const std::string& title) {
    RunLoop::assertMainThread();
    if (!separators) return;
    auto spec = separators->spec(title);
    if (!spec) return;
    log("separator: " + std::string(trelis::title(spec->style)) + " dragged off the bar → remove");
    removeSeparator(spec->id);
}

void AppState::popUpStatusMenu(Point at) {
    RunLoop::assertMainThread();
    Application* app = env.application;
    if (!app) return;
    Menu menu = buildStatusMenu(*this);
    spawnDetached(RunLoop::main(), [app, menu = std::move(menu), at]() mutable -> Task<void> {
        auto shown = app->popUpMenu(std::move(menu), at);
        co_await std::move(shown);
        ConcealGhostOverlay::menuClosedAt = MonotonicClock::now();
    });
}

} // namespace trelis
