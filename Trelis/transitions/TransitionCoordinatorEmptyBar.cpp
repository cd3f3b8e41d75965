// A fresh picture of one icon for the panel after the user pressed it there: its stretch of the
// bar photographed now and cut against a picture of the empty bar (a fresh bare capture while the
// anchor keeps sections out, otherwise the kept idle picture).

#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/MenuBarGeometry.h"
#include "platform/RunLoop.h"

namespace trelis {

Task<std::optional<ItemPictures::Picture>> TransitionCoordinator::emptyBarPicture(ItemID item, Rect frame) {
    RunLoop::assertMainThread();
    {
        auto hub = appState.lock();
        if (!hub || !hub->screenRecordingGranted.get()) co_return std::nullopt;
    }
    if (!MenuBarGeometry::isOnBar(frame, primaryScreenMaxX())) {
        logLine("pass: " + item.rawValue() + " not on the primary bar, no picture");
        co_return std::nullopt;
    }
    auto choosing = sharperDisplay();
    const auto sharper = co_await std::move(choosing);
    const auto pair = filmDisplays(sharper);

    ConcealGhostOverlay::CaptureRequest request;
    request.zone = Rect::make(frame.minX() - 8, frame.minY(), frame.width() + 16, frame.height());
    request.leaveOutOwnWindows = true;
    request.mainDisplayOnly = !pair;
    request.displays = pair;

    std::vector<BarSnapshot> empty;
    if (anchor.anchored) {
        auto bareRequest = request;
        bareRequest.bare = true;
        auto capture = ConcealGhostOverlay::captureBar(bareRequest);
        empty = co_await std::move(capture);
    } else {
        empty = pictureUsable(false);
    }
    if (empty.empty()) {
        logLine("pass: no fresh empty-bar picture for " + item.rawValue());
        co_return std::nullopt;
    }

    auto capture = ConcealGhostOverlay::captureBar(request);
    const auto strip = co_await std::move(capture);
    const std::vector<StripItem> items{{item, frame}};
    std::map<ItemID, ItemPictures::Picture> pictures;
    if (!sharper) {
        pictures = cutPictures(items, strip, empty, false, 0, std::nullopt);
    } else {
        // The walk refreshes the engine's frames on every display before they are read.
        auto walking = engine->freshSnapshot();
        co_await std::move(walking);
        auto agentReading = agentItemFrames(*sharper);
        const auto onDisplay = co_await std::move(agentReading);
        auto walkReading = engine->barCopies();
        const auto walked = co_await std::move(walkReading);
        pictures = cutPictures(items, strip, empty, false, *sharper,
                               stripFramesOnDisplay(items, *sharper, walked, onDisplay));
    }
    auto found = pictures.find(item);
    if (found == pictures.end()) co_return std::nullopt;
    co_return std::move(found->second);
}

} // namespace trelis
