// The screen watch that keeps the capture's display objects in step with the displays, the edits
// that change a bar picture before it goes on a cover, and the signature of the items' layout.

#include "Trelis/ghosts/BarArithmetic.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trelis {

using bararithmetic::frameKey;
using bararithmetic::pixelsPerPoint;
using bararithmetic::rounded;
using bararithmetic::truncated;

namespace {

// The clean-column search looks this far left of an edge, in points.
constexpr double smearSearchPoints = 24;

// Looks the main display up only to fill the cache; a failure waits for the next lookup.
Task<void> lookUpMainDisplay() {
    const auto* displays = ConcealGhostOverlay::services.desktop.displays;
    if (!displays) co_return;
    co_await ConcealGhostOverlay::scDisplay(displays->mainDisplayID());
}

// Runs as a task of its own on the main loop. The cache is emptied before the lookup, so the
// display object fetched next cannot be one kept from before the change.
void screensChanged() {
    spawnDetached(RunLoop::main(), []() -> Task<void> {
        ConcealGhostOverlay::displayCache.clear();
        co_await lookUpMainDisplay();
    });
}

// Wraps a changed copy of the pixels as a new snapshot. The frame and the capture time carry over,
// so an edited picture counts as old as the capture it came from, and holders of the earlier
// picture see no change.
ConcealGhostOverlay::BarSnapshot edited(const ConcealGhostOverlay::BarSnapshot& snapshot, Bitmap picture) {
    return {std::make_shared<const Bitmap>(std::move(picture)), snapshot.windowFrame, snapshot.takenAt};
}

// Derived from the picture itself and not from a screen, so it fits whatever scale the capture
// used. The image must not be null; callers check that first.
double scaleOf(const ConcealGhostOverlay::BarSnapshot& snapshot) {
    return pixelsPerPoint(snapshot.image->width, snapshot.windowFrame.width());
}

// Scales every byte of one column by `keep` / 255, rounding to the nearest.
void fadeColumn(Bitmap& bitmap, int column, int keep) {
    for (int row = 0; row < bitmap.height; ++row) {
        std::uint8_t* pixel = bitmap.bytes.data() + static_cast<std::size_t>(row) * bitmap.bytesPerRow() +
                              static_cast<std::size_t>(column) * Bitmap::bytesPerPixel;
        // Adding 127 before the division gives the rounding: 200 with a keep of 128 becomes 25727
        // / 255 = 100. A keep of 255 leaves the byte as it is and 0 clears it. Alpha fades along
        // with the colours.
        for (int i = 0; i < 4; ++i) pixel[i] = static_cast<std::uint8_t>((pixel[i] * keep + 127) / 255);
    }
}

} // namespace

// Safe to repeat: the observer is added once, and without a notification centre the token stays
// empty, so a later call tries again. The lookup runs on each call.
void ConcealGhostOverlay::startWatchingScreens() {
    if (!screenObserver)
        if (auto* centre = services.desktop.defaultCenter)
            screenObserver = centre->addObserver(screenParametersChanged, [] { screensChanged(); });
    spawnDetached(RunLoop::main(), []() -> Task<void> { co_await lookUpMainDisplay(); });
}

void ConcealGhostOverlay::stopWatchingScreens() {
    if (screenObserver)
        if (auto* centre = services.desktop.defaultCenter) centre->removeObserver(*screenObserver);
    // Dropped even when the centre is gone, so that the next start registers anew.
    screenObserver.reset();
}

// Empties full-height columns in each snapshot. Spans are in the same points as the window frame,
// and the result keeps the order and number of the snapshots; one whose pixels cannot be copied
// passes through unchanged.
std::vector<ConcealGhostOverlay::BarSnapshot> ConcealGhostOverlay::clearingColumns(
    const std::vector<BarSnapshot>& snapshots, const std::vector<ClearSpan>& spans) {
    if (spans.empty()) return snapshots;
    std::vector<BarSnapshot> result;
    result.reserve(snapshots.size());
    for (const auto& snapshot : snapshots) {
        auto bitmap = snapshot.image ? barBitmap(*snapshot.image, snapshot.image->width, snapshot.image->height)
                                     : std::nullopt;
        if (!bitmap) {
            result.push_back(snapshot);
            continue;
        }
        const double s = scaleOf(snapshot);
        for (const auto& span : spans) {
            // With 2 pixels per point and a frame starting at 100, the span 110 to 120 clears
            // columns 20 to 39. Spans that share an edge round it to the same column, so no strip
            // is left between them.
            const auto first = std::max<std::int64_t>(rounded(s * (span.lower - snapshot.windowFrame.minX())), 0);
            const auto end = std::min<std::int64_t>(rounded(s * (span.upper - snapshot.windowFrame.minX())), bitmap->width);
            // Skips spans that are reversed, under a pixel's rounding or outside the picture. A
            // negative difference would turn into a huge byte count below.
            if (end <= first) continue;
            for (int row = 0; row < bitmap->height; ++row)
                std::memset(bitmap->bytes.data() + static_cast<std::size_t>(row) * bitmap->bytesPerRow() +
                                static_cast<std::size_t>(first) * Bitmap::bytesPerPixel,
                            0, static_cast<std::size_t>(end - first) * Bitmap::bytesPerPixel);
        }
        result.push_back(edited(snapshot, std::move(*bitmap)));
    }
    return result;
}

// Like clearingColumns for a single snapshot, but edges that fall inside a pixel fade that column
// in proportion instead of being rounded to a whole one.
ConcealGhostOverlay::BarSnapshot ConcealGhostOverlay::clearingRects(const BarSnapshot& snapshot,
                                                                    const std::vector<ClearSpan>& spans) {
    if (spans.empty() || !snapshot.image) return snapshot;
    auto bitmap = barBitmap(*snapshot.image, snapshot.image->width, snapshot.image->height);
    if (!bitmap) return snapshot;
    const double s = scaleOf(snapshot);
    for (const auto& span : spans) {
        const double left = s * (span.lower - snapshot.windowFrame.minX());
        const double right = left + s * (span.upper - span.lower);
        if (!(right > left)) continue;
        // Rounds outwards so that partly covered columns are included. At 2 pixels per point and a
        // frame starting at 0, the span 10.1 to 12.1 runs from 20.2 to 24.2, which gives columns
        // 20 to 24.
        const int first = static_cast<int>(std::max<std::int64_t>(truncated(std::floor(left)), 0));
        const int end = static_cast<int>(std::min<std::int64_t>(truncated(std::ceil(right)), bitmap->width));
        // A pixel the rectangle covers in part keeps the part it does not cover.
        for (int column = first; column < end; ++column) {
            // In that example column 20 is covered by 0.8 and keeps 51 of 255, columns 21 to 23
            // keep nothing, and column 24 is covered by 0.2 and keeps 204.
            const double covered = std::min(column + 1.0, right) - std::max(static_cast<double>(column), left);
            fadeColumn(*bitmap, column, static_cast<int>(rounded((1 - std::clamp(covered, 0.0, 1.0)) * 255)));
        }
    }
    return edited(snapshot, std::move(*bitmap));
}

ConcealGhostOverlay::BarSnapshot ConcealGhostOverlay::smearRight(const BarSnapshot& snapshot, double x) {
    if (!snapshot.image) return snapshot;
    const Bitmap& picture = *snapshot.image;
    const double s = scaleOf(snapshot);
    const auto edge = truncated(std::floor(s * (x - snapshot.windowFrame.minX())));
    // Needs bar to the left to copy from and at least one column to the right to fill. The test
    // comes before the narrowing to int, so a far-off x cannot wrap into range.
    if (edge < 2 || edge >= picture.width) return snapshot;
    const int g = static_cast<int>(edge);
    const int source = cleanBarColumn(picture, g - 1, static_cast<int>(truncated(s * smearSearchPoints)));
    if (source != g - 1)
        log("ghost: smear column " + std::to_string(g - 1 - source) +
            "px further left — the one at the edge held ink, not bar");
    auto bitmap = barBitmap(picture, picture.width, picture.height);
    if (!bitmap) return snapshot;
    // The source column repeated exactly, so the icons right of the edge give way to plain bar.
    for (int row = 0; row < bitmap->height; ++row) {
        std::uint8_t* line = bitmap->bytes.data() + static_cast<std::size_t>(row) * bitmap->bytesPerRow();
        const std::uint8_t* from = line + static_cast<std::size_t>(source) * Bitmap::bytesPerPixel;
        // Each row repeats its own source pixel, so shading from top to bottom survives.
        for (int column = g; column < bitmap->width; ++column)
            std::memcpy(line + static_cast<std::size_t>(column) * Bitmap::bytesPerPixel, from, Bitmap::bytesPerPixel);
    }
    return edited(snapshot, std::move(*bitmap));
}

// Sorted, so the order in which the items are reported does not matter, while duplicates still
// count. No callable and no items both give an empty signature.
std::vector<std::int64_t> ConcealGhostOverlay::itemLayoutSignature(const std::function<std::vector<Rect>()>& frames) {
    std::vector<std::int64_t> signature;
    if (!frames) return signature;
    for (const auto& frame : frames()) signature.push_back(frameKey(frame));
    std::sort(signature.begin(), signature.end());
    return signature;
}

} // namespace trelis
