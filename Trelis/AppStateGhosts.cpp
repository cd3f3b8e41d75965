// The hub's side of the ghost overlay: the class-level hooks it installs at start, and the views
// of the ghosts that the status-item fade and the item press are given.

#include "Trelis/AppState.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/statusitem/StatusItemFader.h"

namespace trelis {

namespace {

// Holds the hub only while its refresh runs.
Task<void> refreshThrough(std::weak_ptr<AppState> weak) {
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->refreshAfterHeldCover();
}

bool overlaps(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

} // namespace

void AppState::installGhostHooks() {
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
    ConcealGhostOverlay::refreshBar = [weak = weak_from_this()] { return refreshThrough(weak); };
    StatusItemFader::ghostStripOpen = [] { return ConcealGhostOverlay::openStripCount > 0; };
    StatusItemFader::liveCoverOver = [](const Rect& screenRect) {
        for (const auto& ghost : ConcealGhostOverlay::liveOverlays())
            if (ghost->isLiveCover && !ghost->finished && ghost->isVisible() && overlaps(ghost->frame(), screenRect))
                return true;
        return false;
    };
    pressNeighbours.ghostsIgnoreMouse = [](bool ignores) { ConcealGhostOverlay::setIgnoresMouse(ignores); };
}

} // namespace trelis
