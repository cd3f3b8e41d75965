// The strip film: pictures of the revealed strip 80 ms apart until two in a row agree, so that a
// picture taken while the icons still slide or redraw is never cut; then the icons that moved
// while filmed, or sit behind the front application's menus, are left out and the rest are cut.
// A sharper display whose bar shows the same icons is filmed at the same time, for sharper copies.

#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/PressAim.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace trelis {

namespace {

// The pause before each further frame; the time a capture takes comes on top.
constexpr auto frameGap = std::chrono::milliseconds(80);
// The film gives up at the fourth comparison that disagrees, because the count is tested before it
// is raised. That makes at most five frames with four pauses, 320 ms of sleep in all, and the
// fifth frame is then used although the strip was not still.
constexpr int maxDifferentComparisons = 3;
// Below this share of differing pixels two frames agree: the strip is still.
constexpr double stillBelow = 0.005;
// A channel that differs by more than this makes the pixel differ.
constexpr int channelTolerance = 16;

// Both bitmaps must hold the same number of bytes, as b is read up to the size of a;
// frameDifference checks form, width and height first. The bytes are promoted to int before
// subtracting, so 10 - 250 is -240 and counts as 240 apart rather than wrapping round.
std::int64_t differingPixels(const Bitmap& a, const Bitmap& b) {
    std::int64_t count = 0;
    const std::uint8_t* p = a.bytes.data();
    const std::uint8_t* q = b.bytes.data();
    const std::size_t size = a.bytes.size();
    for (std::size_t i = 0; i < size; i += 4) {
        const bool differs = std::abs(p[i] - q[i]) > channelTolerance || std::abs(p[i + 1] - q[i + 1]) > channelTolerance ||
                             std::abs(p[i + 2] - q[i + 2]) > channelTolerance ||
                             std::abs(p[i + 3] - q[i + 3]) > channelTolerance;
        count += differs ? 1 : 0;
    }
    return count;
}

// The byte count must match the stated rows exactly, since differingPixels walks the raw bytes
// without looking at width or height.
bool wellFormed(const std::shared_ptr<const Bitmap>& image) {
    return image && !image->isEmpty() &&
           image->bytes.size() == image->bytesPerRow() * static_cast<std::size_t>(image->height);
}

// Each item as "<key> <minX>…<maxX>".
std::vector<std::string> itemTexts(const std::vector<TransitionCoordinator::StripItem>& items) {
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const auto& [key, frame] : items) texts.push_back(key.rawValue() + " " + TransitionCoordinator::spanText(frame, "…"));
    return texts;
}

std::vector<std::string> keyTexts(const std::vector<TransitionCoordinator::StripItem>& items) {
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const auto& item : items) texts.push_back(item.first.rawValue());
    return texts;
}

} // namespace

// Looks for a display other than the primary that is worth filming as well. It must have a
// strictly larger backing scale (a 2x display beside a 2x primary gives none), a screen number,
// and at least one icon that the engine's walk places within its bounds. Every other outcome is
// nullopt, which means the primary alone.
Task<std::optional<TransitionCoordinator::DisplayID>> TransitionCoordinator::sharperDisplay() {
    RunLoop::assertMainThread();
    const auto screens = screensNow();
    if (screens.size() < 2) co_return std::nullopt;
    const Screen& primary = screens.front();
    // The search starts at the second screen, as the first is the primary; among equal scales the
    // earliest one stays chosen.
    auto sharpest = screens.begin() + 1;
    for (auto screen = sharpest + 1; screen != screens.end(); ++screen)
        if (screen->backingScale > sharpest->backingScale) sharpest = screen;
    if (!(sharpest->backingScale > primary.backingScale) || !sharpest->screenNumber) co_return std::nullopt;
    const DisplayID display = *sharpest->screenNumber;
    const double sharperScale = sharpest->backingScale;
    const double primaryScale = primary.backingScale;

    auto hub = appState.lock();
    const auto* displays = hub ? hub->environment().desktop.displays : nullptr;
    const auto bounds = displays ? displays->bounds(display) : std::nullopt;
    // The app state is released before the coroutine suspends, so the wait for the walk does not
    // keep it alive. The bounds were copied out above for that reason.
    hub.reset();
    auto reading = engine->barCopies();
    const auto recorded = co_await std::move(reading);
    if (bounds && PressAim::hasFrame(recorded, *bounds)) {
        // Forgetting the last skip line lets the same skip be logged again if the display later
        // loses its icons.
        sharperSkipSaid.reset();
        co_return display;
    }
    const std::string line = "pass: display " + std::to_string(display) + " (" + doubleText(sharperScale) +
                             "x) is sharper than the primary (" + doubleText(primaryScale) +
                             "x), but the walk lists no icon on its bar: all from the primary";
    // The line is logged only when it differs from the last one, so repeated passes with the same
    // displays do not fill the log.
    if (line != sharperSkipSaid) logLine(line);
    sharperSkipSaid = line;
    co_return std::nullopt;
}

// Gives one share of differing pixels, 0 to 1, for each pair of pictures at the same index; extra
// pictures in the longer list are ignored, so callers compare the counts themselves. On a picture
// of 1000 by 24 pixels, 119 differing pixels give just under 0.005 and count as still, while 120
// give 0.005 and do not.
std::vector<double> TransitionCoordinator::frameDifference(const std::vector<BarSnapshot>& a,
                                                           const std::vector<BarSnapshot>& b) {
    std::vector<double> differences;
    const std::size_t count = std::min(a.size(), b.size());
    differences.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& p = a[i].image;
        const auto& q = b[i].image;
        if (!wellFormed(p) || !wellFormed(q) || p->width != q->width || p->height != q->height) {
            // Pictures that cannot be compared count as wholly different, so a missing image or a
            // changed size can never pass for a still strip.
            differences.push_back(1.0);
            continue;
        }
        const auto pixels = static_cast<std::int64_t>(p->width) * p->height;
        differences.push_back(static_cast<double>(differingPixels(*p, *q)) /
                              static_cast<double>(pixels < 2 ? 1 : pixels));
    }
    return differences;
}

std::string TransitionCoordinator::spanText(const Rect& frame, const std::string& separator) {
    RunLoop::assertMainThread();
    // The casts drop the fraction, so a frame from 100.9 to 124.2 reads 100 to 124.
    return std::to_string(static_cast<long long>(frame.minX())) + separator +
           std::to_string(static_cast<long long>(frame.maxX()));
}

std::string TransitionCoordinator::snapshotSpanText(const BarSnapshot& snapshot, const std::string& separator) {
    return spanText(snapshot.windowFrame, separator);
}

Task<TransitionCoordinator::Film> TransitionCoordinator::filmStrip(std::vector<StripItem> items,
                                                                   std::vector<BarSnapshot> emptyBar, bool dump,
                                                                   bool liveCoversUp, std::optional<DisplayID> display,
                                                                   std::function<long long()> elapsed) {
    RunLoop::assertMainThread();
    Film film;
    // With nothing to film no capture is made, and the empty bar handed in answers hadEmptyBar.
    if (items.empty()) {
        film.hadEmptyBar = !emptyBar.empty();
        co_return film;
    }

    double stripMinX = items.front().second.minX(), stripMaxX = items.front().second.maxX();
    for (const auto& [key, frame] : items) {
        stripMinX = std::min(stripMinX, frame.minX());
        stripMaxX = std::max(stripMaxX, frame.maxX());
    }
    const Rect& first = items.front().second;
    // Eight points are added on each side. Items spanning 1200 to 1250 give a zone that starts at
    // 1192 and is 66 wide, ending at 1258. Top and height come from the first item, so all items
    // are taken to lie in one bar.
    const Rect stripRect = Rect::make(stripMinX - 8, first.minY(), stripMaxX - stripMinX + 16, first.height());
    const auto displays = filmDisplays(display);
    // This walk has to come before the first frame: it is compared with one taken after the film
    // to find icons that moved on the sharper display meanwhile.
    std::map<ItemID, std::vector<Rect>> earlierWalk;
    if (display) {
        auto reading = engine->barCopies();
        earlierWalk = co_await std::move(reading);
    }

    ConcealGhostOverlay::CaptureRequest request;
    request.zone = stripRect;
    request.leaveOutOwnWindows = true;
    request.mainDisplayOnly = !displays;
    request.displays = displays;
    std::vector<BarSnapshot> reference;
    if (liveCoversUp) {
        // Live mode's covers leave the pass no empty bar of its own: the bar window alone is one.
        auto bareRequest = request;
        // The bare flag goes on a copy, so the film's own frames are still taken with the ordinary
        // request.
        bareRequest.bare = true;
        auto bare = ConcealGhostOverlay::captureBar(bareRequest);
        reference = co_await std::move(bare);
    } else {
        auto content = ConcealGhostOverlay::shareableContent();
        request.leaveOut = co_await std::move(content);
        reference = emptyBar;
    }

    const auto screens = screensNow();
    // Only pictures whose middle lies on the primary screen decide whether the strip is still; a
    // change on the other display does not prolong the film. Without a screen list all pictures
    // count.
    auto onPrimary = [&](const std::vector<BarSnapshot>& pictures) {
        if (screens.empty()) return pictures;
        std::vector<BarSnapshot> kept;
        const Rect& primary = screens.front().frame;
        for (const auto& picture : pictures)
            if (picture.windowFrame.midX() >= primary.minX() && picture.windowFrame.midX() <= primary.maxX())
                kept.push_back(picture);
        return kept;
    };

    auto firstFrame = ConcealGhostOverlay::captureBar(request);
    std::vector<BarSnapshot> previous = co_await std::move(firstFrame);
    int frames = 1;
    int different = 0;
    double difference = 1.0;
    while (true) {
        // A cancelled sleep ends at once; the film still takes its next frame.
        co_await sleepFor(frameGap);
        auto nextFrame = ConcealGhostOverlay::captureBar(request);
        std::vector<BarSnapshot> next = co_await std::move(nextFrame);
        ++frames;
        if (dump) dumpPassPicture(next, "_strip" + std::to_string(frames));
        // A display appearing or vanishing between two frames changes the count, and pairs by
        // index would then no longer show the same bar.
        const bool sameCount = next.size() == previous.size();
        if (sameCount) {
            const auto differences = frameDifference(onPrimary(previous), onPrimary(next));
            // The worst pair decides. An empty list, when no picture lies on the primary, counts
            // as wholly different, so the film runs to its limit instead of ending as still.
            difference = differences.empty() ? 1.0 : *std::ranges::max_element(differences);
        } else {
            difference = 1.0;
        }
        // The newer frame is kept before either exit is tested, so the last frame taken is the one
        // that gets cut.
        previous = std::move(next);
        if (sameCount && difference < stillBelow) break;
        if (different == maxDifferentComparisons) break;
        ++different;
    }

    std::vector<std::string> spans;
    for (const auto& picture : previous) spans.push_back(snapshotSpanText(picture, "…"));
    char apart[32];
    std::snprintf(apart, sizeof apart, "%.2f", difference * 100);
    logLine("pass: strip captured at " + std::to_string(elapsed ? elapsed() : 0) + "ms (" +
            std::to_string(previous.size()) + " display(s), " + std::to_string(frames) + " frame(s), last " + apart +
            "% apart) x " + listText(spans) + " items " + listText(itemTexts(items)));

    // Items that moved while filmed: the fresh walk no longer finds them where the strip was.
    auto walking = engine->freshSnapshot();
    const EngineSnapshot fresh = co_await std::move(walking);
    std::vector<StripItem> staying, moved;
    for (const auto& item : items) {
        // An item stays only if the fresh walk lists it under the same roster key with both edges
        // within one point. One that has vanished or has no frame therefore counts as moved.
        const bool still = std::ranges::any_of(fresh.items, [&](const ObservedItem& seen) {
            return seen.frame && seen.id.rosterKey() == item.first &&
                   std::abs(seen.frame->minX() - item.second.minX()) <= 1 &&
                   std::abs(seen.frame->maxX() - item.second.maxX()) <= 1;
        });
        (still ? staying : moved).push_back(item);
    }
    if (!moved.empty())
        logLine("pass: " + std::to_string(moved.size()) + " moved while filmed, not cut " + listText(keyTexts(moved)));

    auto menusReading = frontAppMenusMaxX();
    const auto menusEdge = co_await std::move(menusReading);
    // One point of overlap is tolerated. With the menus ending at 900, an icon starting at 899 is
    // cut and one starting at 898 is left out. Without a known edge, none counts as behind.
    std::vector<StripItem> toCut, behind;
    for (const auto& item : staying)
        (menusEdge && item.second.minX() + 1 < *menusEdge ? behind : toCut).push_back(item);
    if (!behind.empty())
        logLine("pass: " + std::to_string(behind.size()) + " behind the front app's menus (to " +
                std::to_string(static_cast<long long>(*menusEdge)) + "), not cut " + listText(keyTexts(behind)));

    if (!display) {
        film.pictures = cutPictures(toCut, previous, reference, dump, 0, std::nullopt);
    } else {
        auto agentReading = agentItemFrames(*display);
        const auto onDisplay = co_await std::move(agentReading);
        auto laterReading = engine->barCopies();
        const auto laterWalk = co_await std::move(laterReading);
        const auto earlier = stripFramesOnDisplay(toCut, *display, earlierWalk, onDisplay);
        const auto later = stripFramesOnDisplay(toCut, *display, laterWalk, onDisplay);
        // An icon gets a frame on the sharper display only if the walks before and after the film
        // agree on both edges within one point. One missing from either walk, or one that moved,
        // gets no entry in the map passed on.
        std::map<ItemID, Rect> displayFrames;
        for (const auto& [key, frame] : later)
            if (auto before = earlier.find(key); before != earlier.end() &&
                                                 std::abs(before->second.minX() - frame.minX()) <= 1 &&
                                                 std::abs(before->second.maxX() - frame.maxX()) <= 1)
                displayFrames[key] = frame;
        film.pictures = cutPictures(toCut, previous, reference, dump, *display, displayFrames);
    }
    // Both groups are reported as not cut, so the caller can tell them from icons that were tried
    // but gave no picture.
    for (const auto& item : moved) film.notCut.insert(item.first);
    for (const auto& item : behind) film.notCut.insert(item.first);
    // This speaks of the reference really used: in live mode the bare capture made here, not the
    // empty bar handed in.
    film.hadEmptyBar = !reference.empty();
    co_return film;
}

} // namespace trelis
