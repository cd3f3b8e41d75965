// Pictures of the bar: one frame of a short-lived capture stream per display, with the windows
// that hang over the bar (and, on request, the program's own windows and the bar window itself)
// left out; and the one-window picture of the bar window the held-bar twins cut.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/ghosts/GhostGeometry.h"
#include "Trelis/ghosts/OpenCaptures.h"
#include "Trelis/statusitem/StatusMenu.h"
#include "platform/SerialExecutor.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace trelis {

using ghostgeometry::intersects;
using ghostgeometry::rounded;
using ghostgeometry::whole;

namespace {

constexpr auto firstFrameTimeout = std::chrono::milliseconds(600);

// Every stream delivers its frames on this one serial queue, made on first use and kept.
SerialExecutor& captureQueue() {
    static SerialExecutor queue("app.vesk9.Trelis.ghost.capture");
    return queue;
}

// Hands the first usable frame from the capture queue to the one waiting caller, or none when
// the time-out comes first.
class FirstFrameSink : public std::enable_shared_from_this<FirstFrameSink> {
public:
    Task<BarPicture> firstImage(std::chrono::milliseconds timeout) {
        auto self = shared_from_this();
        co_return co_await withContinuation<BarPicture>([self, timeout](Continuation<BarPicture> waiter) {
            std::unique_lock guard(self->lock);
            if (self->pending) {
                auto picture = self->pending;
                guard.unlock();
                waiter.resume(std::move(picture));
                return;
            }
            self->continuation = std::move(waiter);
            guard.unlock();
            spawnDetached(backgroundExecutor(), [self, timeout]() -> Task<void> {
                co_await sleepFor(timeout);
                self->deliver(nullptr);
            });
        });
    }

    // Any thread. The first value that reaches a waiting caller wins.
    void deliver(BarPicture picture) {
        std::unique_lock guard(lock);
        if (done) return;
        if (!continuation) {
            if (!pending) pending = std::move(picture);
            return;
        }
        auto waiter = std::move(*continuation);
        continuation.reset();
        done = true;
        guard.unlock();
        waiter.resume(std::move(picture));
    }

    // On the capture queue, for every sample.
    void output(const CaptureSample& sample) {
        if (sample.type != CaptureOutputType::screen || !sample.imageBuffer) return;
        if (sample.status.kind == CaptureFrameAttachment::Kind::integer && sample.status.value >= 2) return;
        deliver(image(*sample.imageBuffer));
    }

    // The frame's bytes copied once into memory the picture owns.
    static BarPicture image(const CapturePixelBuffer& buffer) {
        if (buffer.pixelFormat != PixelFormat::bgra32 || !buffer.bytes) return nullptr;
        if (buffer.width <= 0 || buffer.height <= 0) return nullptr;
        const std::size_t row = static_cast<std::size_t>(buffer.width) * Bitmap::bytesPerPixel;
        if (buffer.bytesPerRow < row || buffer.bytes->size() < buffer.bytesPerRow * static_cast<std::size_t>(buffer.height))
            return nullptr;
        Bitmap bitmap = Bitmap::clear(buffer.width, buffer.height);
        for (int y = 0; y < buffer.height; ++y)
            std::memcpy(&bitmap.bytes[static_cast<std::size_t>(y) * row],
                        &(*buffer.bytes)[static_cast<std::size_t>(y) * buffer.bytesPerRow], row);
        return std::make_shared<const Bitmap>(std::move(bitmap));
    }

private:
    std::mutex lock;
    std::optional<Continuation<BarPicture>> continuation;
    BarPicture pending;
    bool done = false;
};

bool debugSwitch(const char* key) {
    const auto& defaults = ConcealGhostOverlay::services().defaults;
    return defaults && defaults->boolValue(key).value_or(false);
}

std::int64_t debugNumber(const char* key) {
    const auto& defaults = ConcealGhostOverlay::services().defaults;
    return defaults ? defaults->integer(key).value_or(0) : 0;
}

bool isBarWindow(const ShareableWindow& window) {
    return window.title && *window.title == "Menubar" &&
           (!window.owningApplication || window.owningApplication->bundleIdentifier.empty());
}

} // namespace

// --- One-frame streams ----------------------------------------------------------------------------

Task<BarPicture> ConcealGhostOverlay::captureFirstFrame(ContentFilter filter, CaptureConfiguration configuration) {
    auto& open = OpenCaptures::shared();
    auto* captures = services().captures;
    if (isCancelled() || open.closed || !captures) co_return nullptr;
    ++open.count;
    auto stream = captures->makeStream(std::move(filter), std::move(configuration));
    if (!stream) {
        --open.count;
        co_return nullptr;
    }
    auto sink = std::make_shared<FirstFrameSink>();
    auto added = stream->addScreenOutput([sink](const CaptureSample& sample) { sink->output(sample); }, captureQueue());
    if (!added) {
        log("ghost: stream capture failed to start — " + added.error().description);
        --open.count;
        co_return nullptr;
    }
    auto started = co_await stream->start();
    if (!started) {
        log("ghost: stream capture failed to start — " + started.error().description);
        --open.count;
        co_return nullptr;
    }
    auto picture = co_await sink->firstImage(firstFrameTimeout);
    // The caller has its picture at once; the stream stops on its own time.
    spawnDetached(RunLoop::main(), [stream]() -> Task<void> { co_await stopStream(stream); });
    co_return picture;
}

Task<void> ConcealGhostOverlay::stopStream(std::shared_ptr<CaptureStream> stream) {
    if (stream) co_await stream->stop();
    --OpenCaptures::shared().count;
}

// --- The bar capture -----------------------------------------------------------------------------------

bool ConcealGhostOverlay::capturedRecently() {
    return lastCaptureAt && WallClock::now() - *lastCaptureAt < std::chrono::milliseconds(2500);
}

Task<std::vector<ConcealGhostOverlay::BarSnapshot>> ConcealGhostOverlay::captureBar(CaptureRequest request) {
    std::vector<BarSnapshot> snapshots;
    if (isCancelled() || !request.zone || !(request.zone->width() > 8)) co_return snapshots;
    if (liveCoversUp && !request.forLiveMode) co_return snapshots;

    if (StatusMenu::menuClosedAt) {
        const auto since = WallClock::now() - *StatusMenu::menuClosedAt;
        if (since < std::chrono::milliseconds(500)) {
            const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::milliseconds(500) - since);
            log("ghost: capture waits " + std::to_string(waitMs.count()) + "ms for the menu to fade");
            co_await sleepFor(waitMs);
        }
    }
    if (isCancelled()) co_return std::vector<BarSnapshot>{};

    const auto& svc = services();
    if (!svc.captures || !svc.captures->preflightScreenCaptureAccess() ||
        debugSwitch("trelis.debug.withoutScreenRecording")) {
        if (svc.requestScreenRecordingAccess) svc.requestScreenRecordingAccess();
        co_return std::vector<BarSnapshot>{};
    }

    auto screens = svc.displays ? svc.displays->screens() : std::vector<Screen>{};
    if (screens.empty()) co_return snapshots;
    const Screen primary = screens.front();
    const auto windowList = svc.windows ? svc.windows->onScreenWindows() : std::nullopt;
    const Rect zone = *request.zone;
    const bool ownOut = request.leaveOutOwnWindows || request.bare;
    const bool allOwnOut = ownOut && !request.leaveOut;
    std::optional<ShareableContent> content;
    auto fetchContent = [&]() -> Task<void> {
        if (content) co_return;
        auto fetched = co_await svc.captures->shareableContent(ShareableContentOptions{false, true});
        if (fetched) content = std::move(*fetched);
    };

    std::vector<Screen> visiting = request.mainDisplayOnly ? std::vector<Screen>{primary} : screens;
    for (const auto& screen : visiting) {
        if (isCancelled()) break;
        if (!screen.screenNumber) continue;
        const std::uint32_t display = *screen.screenNumber;
        if (request.displays && !request.displays->contains(display)) continue;
        auto scd = co_await scDisplay(display);
        if (!scd) continue;
        const Rect bounds = svc.displays->bounds(display).value_or(scd->frame);

        // How tall the bar really is here: a camera housing, a hidden bar and the window
        // server's own bar window all have their say.
        double safe = screen.safeAreaTop - static_cast<double>(debugNumber("trelis.debug.bandShort"));
        if (safe <= 0) safe = 0;
        const double gap = screen.frame.maxY() - screen.visibleFrame.maxY();
        double first = gap > 0 ? ((safe > 0 && gap > safe + 2) ? safe : gap) : safe;
        double band = first;
        if (first > 0 && svc.windowServerBarHeight) {
            auto measured = svc.windowServerBarHeight(screen, windowList);
            if (measured && *measured > 0 && (first >= *measured || gap > 0)) band = *measured;
        }
        if (band != first) {
            const std::string note = "ghost: display " + std::to_string(display) + " band " + whole(first) +
                                     "pt (safe area " + whole(safe) + ", visible frame " + whole(gap) + ") " +
                                     (band < first ? "cut" : "raised") + " to its bar window's " + whole(band) + "pt";
            if (note != lastBandNote) {
                lastBandNote = note;
                log(note);
            }
        }
        if (band <= 0) band = zone.maxY();

        // The zone was measured on the primary display's bar; status items keep their distance
        // from the right edge on every display.
        const double shift = screen.frame.maxX() - primary.frame.maxX();
        double left = std::max(bounds.minX(), zone.minX() + shift - 6);
        if (screen.auxiliaryTopRightArea && left < screen.auxiliaryTopRightArea->minX() + 2)
            left = screen.auxiliaryTopRightArea->minX() + 2;
        const double width = std::min(bounds.maxX() - left, zone.maxX() + shift + 6 - left);
        if (width <= 8 || band <= 0) continue;
        const Rect bandRect = Rect::make(left, bounds.minY(), width, band);

        auto over = windowsInBand(windowList, bandRect, band);
        std::vector<WindowNumber> leftOut;
        if (ownOut && request.leaveOut)
            for (const auto& window : *request.leaveOut) leftOut.push_back(window.windowID);

        if (!over.empty() || allOwnOut || request.bare) {
            co_await fetchContent();
            if (request.bare) {
                std::vector<WindowNumber> bars;
                if (content)
                    for (const auto& window : content->windows)
                        if (isBarWindow(window) && intersects(window.frame, bounds)) bars.push_back(window.windowID);
                if (bars.empty()) {
                    log("ghost: no bar window on display " + std::to_string(display) + " — no bare picture");
                    continue;
                }
                leftOut.insert(leftOut.end(), bars.begin(), bars.end());
            }
            if (content) {
                std::set<std::uint32_t> overNumbers;
                for (const auto& entry : over) overNumbers.insert(entry.number);
                for (const auto& window : content->windows) {
                    const bool listed = overNumbers.contains(window.windowID);
                    const bool own = allOwnOut && window.owningApplication && window.owningApplication->pid == svc.ownPID;
                    if (listed || own) leftOut.push_back(window.windowID);
                }
            }
            if (!over.empty()) {
                std::string descriptions;
                std::set<std::uint32_t> numbers;
                for (const auto& entry : over) {
                    descriptions += (descriptions.empty() ? "" : ", ") + entry.label;
                    numbers.insert(entry.number);
                }
                log("ghost: capture leaves out " + descriptions + " (" + std::to_string(leftOut.size()) + " window(s))");
                noteBandLeftOut(numbers, display, windowList, band);
            }
        }

        if (request.forLiveMode) {
            co_await fetchContent();
            std::size_t ordinary = 0;
            if (content) {
                for (const auto& window : windowsToLeaveOut(content->windows))
                    if (intersects(window.frame, bounds)) {
                        leftOut.push_back(window.windowID);
                        ++ordinary;
                    }
            }
            if (ordinary > 0)
                log("livemirror: picture leaves out " + std::to_string(ordinary) + " ordinary window(s) and every shadow");
        }

        CaptureConfiguration configuration;
        configuration.sourceRect = Rect::make(left - bounds.minX(), 0, width, band);
        configuration.width = static_cast<int>(width * screen.backingScale);
        configuration.height = static_cast<int>(band * screen.backingScale);
        configuration.showsCursor = false;
        configuration.ignoresShadows = request.forLiveMode;
        configuration.opaque = true;
        configuration.pixelFormat = PixelFormat::bgra32;
        auto picture = co_await captureFirstFrame(ContentFilter::ofDisplay(display, leftOut), configuration);
        if (picture)
            snapshots.push_back({picture, Rect::make(left, screen.frame.maxY() - band, width, band), WallClock::now()});
        else
            log("ghost: strip capture failed on display " + std::to_string(display) + " — it runs uncovered");
    }

    if (!snapshots.empty()) lastCaptureAt = WallClock::now();
    if (isCancelled()) co_return std::vector<BarSnapshot>{};
    co_return snapshots;
}

std::vector<ShareableWindow> ConcealGhostOverlay::windowsToLeaveOut(const std::vector<ShareableWindow>& windows) {
    std::vector<ShareableWindow> ordinary;
    const auto ownPID = services().ownPID;
    for (const auto& window : windows)
        if (window.layer >= 0 && window.layer <= 19 &&
            (!window.owningApplication || window.owningApplication->pid != ownPID))
            ordinary.push_back(window);
    return ordinary;
}

// --- The display cache and the picture of the bar window ----------------------------------------------

std::map<std::uint32_t, ShareableDisplay>& ConcealGhostOverlay::displayCache() {
    static std::map<std::uint32_t, ShareableDisplay> cache;
    return cache;
}

Task<std::optional<ShareableDisplay>> ConcealGhostOverlay::scDisplay(std::uint32_t display) {
    auto& cache = displayCache();
    if (auto found = cache.find(display); found != cache.end()) co_return found->second;
    auto* captures = services().captures;
    if (!captures) co_return std::nullopt;
    auto content = co_await captures->shareableContent(ShareableContentOptions{false, true});
    if (!content) co_return std::nullopt;
    auto& fresh = displayCache();
    for (const auto& entry : content->displays) fresh[entry.displayID] = entry;
    if (auto found = fresh.find(display); found != fresh.end()) co_return found->second;
    co_return std::nullopt;
}

Task<BarPicture> ConcealGhostOverlay::captureWindowAsync(Rect rect, double scale) {
    auto* captures = services().captures;
    if (!captures) co_return nullptr;
    auto content = co_await captures->shareableContent(ShareableContentOptions{false, true});
    if (!content) co_return nullptr;
    double top = 0;
    if (services().displays) {
        auto screens = services().displays->screens();
        if (!screens.empty()) top = screens.front().frame.maxY();
    }
    const Rect turned = Rect::make(rect.minX(), top - rect.maxY(), rect.width(), rect.height());
    const ShareableWindow* bar = nullptr;
    for (const auto& window : content->windows)
        if (isBarWindow(window) && intersects(window.frame, turned)) {
            bar = &window;
            break;
        }
    if (!bar) co_return nullptr;
    CaptureConfiguration configuration;
    configuration.sourceRect = Rect::make(turned.minX() - bar->frame.minX(), turned.minY() - bar->frame.minY(),
                                          turned.width(), turned.height());
    configuration.width = static_cast<int>(rounded(scale * rect.width()));
    configuration.height = static_cast<int>(rounded(scale * rect.height()));
    configuration.showsCursor = false;
    configuration.pixelFormat = PixelFormat::bgra32;
    configuration.opaque = false;
    auto picture = co_await captureFirstFrame(ContentFilter::ofWindow(bar->windowID), configuration);
    if (picture) lastCaptureAt = WallClock::now();
    co_return picture;
}

} // namespace trelis
