/*
 * Photographs the menu bar strip of one or more displays and returns each picture with the screen
 * frame it covers. captureBar starts on the main thread and first runs checks that can end the
 * call with an empty list. For each display it then works out the band, gathers the windows to
 * leave out and takes one frame. Later calls are steered by shared state: when a menu closed, when
 * the last picture was taken, whether live covers are up, and the last band note. installCaptures
 * swaps the capture services and resets that state, so it must run before a capture meant to use
 * the new ones.
 */
#include "Trelis/ghosts/ConcealGhostOverlay.h"

#include "Trelis/ghosts/BarArithmetic.h"
#include "Trelis/ghosts/OpenCaptures.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <chrono>

namespace trelis {

namespace {

using bararithmetic::intersects;
using bararithmetic::truncated;
using bararithmetic::whole;

// Counted from menuClosedAt. A capture that falls inside this time sleeps for the remainder, so a
// menu closed 200 ms ago costs a wait of 300 ms.
constexpr auto menuFade = std::chrono::milliseconds(500);

// The bar window of a display as shareable content lists it: titled "Menubar" and owned by no
// application with a bundle.
bool isBarWindow(const ShareableWindow& window, const Rect& bounds) {
    if (!window.title || *window.title != "Menubar") return false;
    // An owner with an empty bundle identifier still passes; a non-empty one rules the window out.
    if (window.owningApplication && !window.owningApplication->bundleIdentifier.empty()) return false;
    return intersects(window.frame, bounds);
}

// The height of the band to photograph on one screen, and the note when the bar window's own
// height overrides what the screen's insets say.
struct Band {
    double height = 0;
    std::optional<std::string> note;
};

// Takes a first height from the screen's insets, then lets the bar window's own height replace it.
// A height of 0 means the insets gave nothing, and captureBar then falls back to the lower edge of
// the zone.
Band bandOf(const Screen& screen, std::uint32_t display, const std::optional<std::vector<WindowInfo>>& windowList,
            const ConcealGhostOverlay::CaptureServices& capture, const std::shared_ptr<UserDefaults>& defaults) {
    const double bandShort = defaults ? static_cast<double>(defaults->integer("trelis.debug.bandShort").value_or(0)) : 0;
    const double safe = std::max(screen.safeAreaTop - bandShort, 0.0);
    const double gap = screen.frame.maxY() - screen.visibleFrame.maxY();
    double first = safe;
    // The visible frame's gap wins unless it exceeds the safe area by more than 2 points. With a
    // safe area of 32, a gap of 33 gives 33, but a gap of 38 gives 32. With no gap the safe area
    // stands alone.
    if (gap > 0) first = safe > 0 && gap > safe + 2 ? safe : gap;

    Band band{first, std::nullopt};
    // With first at 32, a bar window of 24 cuts the band to 24 in either case, while one of 37
    // raises it to 37 if there is a gap.
    if (first > 0 && capture.windowServerBarHeight) {
        if (auto barWindow = capture.windowServerBarHeight(screen, windowList); barWindow && *barWindow > 0) {
            // A hidden bar (no gap) is never raised to its window: only cut.
            if (first >= *barWindow || gap > 0) band.height = *barWindow;
        }
    }
    if (band.height != first)
        band.note = "ghost: display " + std::to_string(display) + " band " + whole(first) + "pt (safe area " + whole(safe) +
                    ", visible frame " + whole(gap) + ") " + (band.height < first ? "cut" : "raised") +
                    " to its bar window's " + whole(band.height) + "pt";
    return band;
}

std::string joined(const std::vector<ConcealGhostOverlay::OverBarEntry>& entries) {
    std::string text;
    for (const auto& entry : entries) text += (text.empty() ? "" : ", ") + entry.label;
    return text;
}

} // namespace

// The static inside the function is built on the first call, so it does not depend on the order in
// which other statics start up.
ConcealGhostOverlay::CaptureServices& ConcealGhostOverlay::captureServices() {
    static CaptureServices installed;
    return installed;
}

// Without the resets, capturedRecently could answer true for a picture taken through the previous
// services.
void ConcealGhostOverlay::installCaptures(CaptureServices installed) {
    captureServices() = std::move(installed);
    menuClosedAt.reset();
    lastCaptureAt.reset();
    liveCoversUp = false;
    lastBandNote.clear();
}

// Reads the stamp that captureBar leaves after at least one picture. It is false before the first
// one.
bool ConcealGhostOverlay::capturedRecently() {
    return lastCaptureAt && MonotonicClock::now() - *lastCaptureAt < toDuration(Seconds(2.5));
}

// The request is taken by value so that it lives in the coroutine's frame across the waits. The
// result can hold fewer pictures than there are displays, because a display that cannot be
// photographed is skipped, and it is empty after a cancellation.
Task<std::vector<ConcealGhostOverlay::BarSnapshot>> ConcealGhostOverlay::captureBar(CaptureRequest request) {
    RunLoop::assertMainThread();
    std::vector<BarSnapshot> snapshots;
    if (isCancelled() || !request.zone || request.zone->width() <= 8) co_return snapshots;
    // While live mode's covers are up only live mode may photograph the bar.
    if (liveCoversUp && !request.forLiveMode) co_return snapshots;
    const Rect zone = *request.zone;

    if (menuClosedAt) {
        const auto since = MonotonicClock::now() - *menuClosedAt;
        if (since < menuFade) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(menuFade - since);
            log("ghost: capture waits " + std::to_string(wait.count()) + "ms for the menu to fade");
            co_await sleepFor(wait);
        }
    }
    // Cancellation may have come during the sleep, so it is checked again before access is
    // requested or a display is touched.
    if (isCancelled()) co_return snapshots;

    auto* captures = services.desktop.captures;
    auto* displays = services.desktop.displays;
    const auto& capture = captureServices();
    const bool withoutRecording =
        services.defaults && services.defaults->boolValue("trelis.debug.withoutScreenRecording").value_or(false);
    if (!captures || !captures->preflightScreenCaptureAccess() || withoutRecording) {
        if (capture.requestScreenRecordingAccess) capture.requestScreenRecordingAccess();
        co_return snapshots;
    }

    const auto screens = displays ? displays->screens() : std::vector<Screen>{};
    if (screens.empty()) co_return snapshots;
    const Screen primary = screens.front();
    // Read once, after the menu wait, so that every display in this call is judged against the
    // same window list.
    const auto windowList = services.desktop.windows ? services.desktop.windows->onScreenWindows() : std::nullopt;
    const auto visit = request.mainDisplayOnly ? std::vector<Screen>{primary} : screens;
    const bool ownWindowsOut = request.leaveOutOwnWindows || request.bare;
    // Without a leaveOut list, every window of this process is dropped by its pid; with one, the
    // listed windows are dropped instead.
    const bool allOwnOut = ownWindowsOut && !request.leaveOut;

    // Fetched on first need, then kept for the rest of the call; a failed fetch is tried again.
    std::optional<ShareableContent> content;
    // This lambda is itself a coroutine holding references into the surrounding frame, so it has
    // to be awaited on the spot, as both uses do.
    auto fetchContent = [&]() -> Task<void> {
        if (content) co_return;
        auto fetched = co_await captures->shareableContent({.excludesDesktopWindows = false, .onScreenWindowsOnly = true});
        if (fetched) content = std::move(*fetched);
    };

    for (const auto& screen : visit) {
        if (isCancelled()) break;
        if (!screen.screenNumber) continue;
        const std::uint32_t display = *screen.screenNumber;
        if (request.displays && !request.displays->contains(display)) continue;
        auto shareable = co_await scDisplay(display);
        if (!shareable) continue;
        const auto bounds = displays->bounds(display);
        if (!bounds) continue;

        auto band = bandOf(screen, display, windowList, capture, services.defaults);
        if (band.note && *band.note != lastBandNote) {
            log(*band.note);
            lastBandNote = *band.note;
        }
        double bandHeight = band.height > 0 ? band.height : zone.maxY();

        // Status items keep their distance from the right edge on every display.
        const double shift = screen.frame.maxX() - primary.frame.maxX();
        double left = std::max(bounds->minX(), zone.minX() + shift - 6);
        if (screen.auxiliaryTopRightArea) left = std::max(left, screen.auxiliaryTopRightArea->minX() + 2);
        const double width = std::min(bounds->maxX() - left, zone.maxX() + shift + 6 - left);
        if (width <= 8 || bandHeight <= 0) continue;
        // Display bounds run downwards, so the band begins at their minY. Screen frames run
        // upwards, which is why the snapshot below is placed at maxY less the band height.
        const Rect bandRect = Rect::make(left, bounds->minY(), width, bandHeight);

        const auto overBand = windowsInBand(windowList, bandRect, bandHeight);
        std::vector<WindowNumber> leftOut;
        if (ownWindowsOut && request.leaveOut)
            for (const auto& window : *request.leaveOut) leftOut.push_back(window.windowID);
        if (!overBand.empty() || allOwnOut || request.bare) {
            co_await fetchContent();
            const auto& windows = content ? content->windows : std::vector<ShareableWindow>{};
            std::vector<WindowNumber> barWindows;
            if (request.bare) {
                for (const auto& window : windows)
                    if (isBarWindow(window, *bounds)) barWindows.push_back(window.windowID);
                // A picture that still shows the bar window would not be bare, so the display is
                // skipped. The same happens when the content could not be fetched.
                if (barWindows.empty()) {
                    log("ghost: no bar window on display " + std::to_string(display) + " — no bare picture");
                    continue;
                }
            }
            // Window list numbers are matched against the shareable content, so a window missing
            // from the content is not added here.
            std::set<std::uint32_t> numbers;
            for (const auto& entry : overBand) numbers.insert(entry.number);
            std::vector<WindowNumber> own;
            for (const auto& window : windows) {
                const bool over = numbers.contains(window.windowID);
                const bool mine = allOwnOut && window.owningApplication && window.owningApplication->pid == services.ownPID;
                if (over || mine) own.push_back(window.windowID);
            }
            leftOut.insert(leftOut.end(), barWindows.begin(), barWindows.end());
            leftOut.insert(leftOut.end(), own.begin(), own.end());
            if (!overBand.empty()) {
                log("ghost: capture leaves out " + joined(overBand) + " (" + std::to_string(leftOut.size()) + " window(s))");
                noteBandLeftOut(numbers, display, windowList, bandHeight);
            }
        }

        if (request.forLiveMode) {
            co_await fetchContent();
            std::size_t ordinary = 0;
            if (content)
                for (const auto& window : windowsToLeaveOut(content->windows))
                    if (intersects(window.frame, *bounds)) {
                        leftOut.push_back(window.windowID);
                        ++ordinary;
                    }
            if (ordinary > 0)
                log("livemirror: picture leaves out " + std::to_string(ordinary) + " ordinary window(s) and every shadow");
        }

        CaptureConfiguration configuration;
        configuration.ignoresShadows = request.forLiveMode;
        // The source rectangle is relative to the display: a left edge of 3114 on a display
        // starting at 1440 becomes 1674. The pixel size below is scaled, so 242 points at scale 2
        // give 484 pixels.
        configuration.sourceRect = Rect::make(left - bounds->minX(), 0, width, bandHeight);
        configuration.width = static_cast<int>(truncated(width * screen.backingScale));
        configuration.height = static_cast<int>(truncated(bandHeight * screen.backingScale));
        configuration.showsCursor = false;
        configuration.pixelFormat = PixelFormat::bgra32;
        configuration.opaque = true;
        // Moving leftOut away is fine because the list is built afresh for each display.
        auto picture = co_await captureFirstFrame(ContentFilter::ofDisplay(display, std::move(leftOut)), configuration);
        if (!picture) {
            log("ghost: strip capture failed on display " + std::to_string(display) + " — it runs uncovered");
            continue;
        }
        snapshots.push_back({std::move(picture), Rect::make(left, screen.frame.maxY() - bandHeight, width, bandHeight),
                             WallClock::now()});
    }

    // Stamped before the cancellation check, so capturedRecently also counts a call whose pictures
    // are then thrown away.
    if (!snapshots.empty()) lastCaptureAt = MonotonicClock::now();
    if (isCancelled()) co_return std::vector<BarSnapshot>{};
    co_return snapshots;
}

} // namespace trelis
