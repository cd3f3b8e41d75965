// What live mode watches while it runs, beside the controller's observers: the wallpaper store's
// index, and the menus of an application that comes to the front. A new wallpaper is written to
// the store whole, so the watch follows the path, not the old file, and a burst of events retakes
// the covers once (only the first backdrop check after a change reports it). Menus that reach under
// a cover would be hidden by it, so the cover then starts right of them.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirrorText.h"
#include "platform/WallpaperStore.h"
#include "platform/Executor.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/Workspace.h"

namespace trelis {

using namespace std::chrono_literals;
using livetext::whole;

void LiveMirror::watchWallpaper() {
    wallpaperWatch.reset();
    if (wallpaperIndex.empty()) wallpaperIndex = wallpaperStoreIndexPath();
    wallpaperWatch = FileWatch::open(wallpaperIndex, RunLoop::main(),
                                     [weak = weak_from_this()](FileWatch::Events events) {
                                         if (auto live = weak.lock()) live->wallpaperStoreChanged(events);
                                     });
}

void LiveMirror::wallpaperStoreChanged(FileWatch::Events events) {
    // The watch may be replaced here, so the work runs after the delivery has returned.
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), events]() -> Task<void> {
        auto live = weak.lock();
        if (!live) co_return;
        if (events.deletedOrRenamed) live->watchWallpaper();
        if (live->isActive && live->backdropChanged()) co_await live->retakeCovers("the wallpaper changed");
    });
}

Task<void> LiveMirror::readMenusRight(DisplayID display) {
    auto self = hub();
    if (!self) co_return;
    const auto* workspace = self->environment().desktop.workspace;
    self.reset();
    const auto owner = workspace ? workspace->menuBarOwningApplication() : std::nullopt;
    std::optional<double> right;
    if (owner)
        if (auto bounds = displayBounds(display))
            if (auto reader = pillReader()) {
                auto& back = *Executor::current();
                co_await on(backgroundExecutor());
                right = reader->menusRight(owner->processIdentifier, *bounds);
                co_await on(back);
            }
    if (auto* found = side(display)) found->menusRight = right.value_or(0);
}

Task<void> LiveMirror::menusCheck() {
    // A cancelled sleep goes on the same way: the guards below decide.
    (void)co_await sleepFor(200ms);
    auto keep = shared_from_this();
    auto running = [this] { return isActive && !entering && !exiting && !handingOver; };
    if (!running() || sides.empty()) co_return;
    std::vector<DisplayID> displays;
    for (const auto& s : sides) displays.push_back(s.id);
    for (const auto id : displays) {
        co_await readMenusRight(id);
        auto* found = side(id);
        if (!found || !running()) continue;
        const double menus = found->menusRight;
        if (!(menus > 0 && found->coverMinX < menus + 4 && found->coverMaxX > menus + 44)) continue;
        log("livemirror: display " + std::to_string(id) + " menus reach " + whole(menus) + ", under the cover from " +
            whole(found->coverMinX) + " — it starts right of them");
        buildCover(*found, "the frontmost app's menus", false, menus + 4, found->coverMaxX);
    }
}

} // namespace trelis
