#include "Trelis/ghosts/ConcealGhostOverlay.h"

#include "Trelis/ghosts/OpenCaptures.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <chrono>
#include <cmath>

namespace trelis {

ConcealGhostOverlay::CaptureServices& ConcealGhostOverlay::captureServices() {
    static CaptureServices services;
    return services;
}

void ConcealGhostOverlay::installCaptures(CaptureServices services) {
    captureServices() = std::move(services);
    menuClosedAt.reset();
    lastCaptureAt.reset();
    liveCoversUp = false;
    lastBandNote.clear();
}

bool ConcealGhostOverlay::capturedRecently() {
    return lastCaptureAt && WallClock::now() - *lastCaptureAt < toDuration(Seconds(2.5));
}

} // namespace trelis
