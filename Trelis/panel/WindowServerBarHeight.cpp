/*
 * Finds the height of one display's menu bar by searching the on-screen window list for a window
 * that fits that display's top edge, and keeps the answer in a process-wide cache keyed by display
 * number. A call first matches the screen to an active display, then lets `watchScreenChanges`
 * empty an outdated cache, and only then looks for a remembered answer or measures again. The
 * cache has no lock, so both the entry point and the screen-change observer assert the main
 * thread.
 */
#include "Trelis/panel/WindowServerBarHeight.h"

#include "Trelis/press/CenterRegistration.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <chrono>
#include <cmath>
#include <map>
#include <string>

namespace trelis {

namespace {

struct Entry {
    BarHeight result;
    // The display's bounds when it was measured; an entry whose bounds no longer match is not
    // returned.
    Rect bounds;
    // Read only for a fallback, to tell when it is old enough to measure again.
    MonotonicInstant at;
};

// One cache for the process, emptied whenever the screen configuration changes.
struct HeightCache {
    std::map<std::uint32_t, Entry> entries;
    CenterRegistration registration;
    const Displays* displays = nullptr;
};

HeightCache& cache() {
    static HeightCache shared;
    return shared;
}

void watchScreenChanges(const DesktopServices& desktop) {
    auto& state = cache();
    // Without a default centre the registration stays lapsed, so every call passes this line and
    // empties the cache: with nothing to announce a change, no height is carried over.
    if (!state.registration.lapsed() && state.displays == desktop.displays) return;
    state.entries.clear();
    state.displays = desktop.displays;
    if (!desktop.defaultCenter) return;
    state.registration.add(*desktop.defaultCenter, screenParametersChanged, [] {
        RunLoop::assertMainThread();
        cache().entries.clear();
    });
}

BarHeight measure(const std::vector<WindowInfo>& windows, const Rect& bounds) {
    for (const auto& window : windows) {
        if (window.layer != WindowLevel::mainMenu || window.ownerName != "Window Server" || !window.bounds) continue;
        const Rect& frame = *window.bounds;
        // Takes heights from 20 up to but not including 100: a 24 pt or 37 pt window passes, one
        // of 100 pt does not.
        if (frame.height() < 20 || frame.height() >= 100) continue;
        if (std::abs(frame.minY() - bounds.minY()) >= 1) continue;
        // The left edge may lie 1 pt outside the display but must come before its right edge. For
        // a display from x 1440 to 3360, a window at 1439.5 passes and one at 3360 belongs to the
        // next display.
        if (frame.minX() < bounds.minX() - 1 || frame.minX() >= bounds.maxX()) continue;
        return {frame.height(), false};
    }
    return {0, true};
}

} // namespace

BarHeight windowServerBarHeight(const DesktopServices& desktop, const Screen& screen, bool refresh,
                                const std::optional<std::vector<WindowInfo>>& windowList, const LogSink& log) {
    RunLoop::assertMainThread();
    // This return and the one for a display that is not active give the default fallback without
    // storing or logging it.
    if (!screen.screenNumber || !desktop.displays) return {};
    const std::uint32_t display = *screen.screenNumber;
    std::optional<Rect> bounds;
    for (const auto& each : desktop.displays->activeDisplays())
        if (each.displayID == display) bounds = each.bounds;
    if (!bounds) return {};
    watchScreenChanges(desktop);
    const auto now = MonotonicClock::now();

    auto& entries = cache().entries;
    const auto found = entries.find(display);
    // Points into the map, so it has to be looked up after `watchScreenChanges`, which may clear
    // the entries.
    const Entry* before = found == entries.end() ? nullptr : &found->second;
    // A measurement has no age limit here, but a fallback lasts under a second: one stored at 10.0
    // s is still returned at 10.9 s and measured again at 11.0 s.
    if (before && !refresh && before->bounds == *bounds &&
        !(before->result.fellBack && now - before->at >= std::chrono::seconds(1)))
        return before->result;

    std::optional<std::vector<WindowInfo>> read;
    if (!windowList && desktop.windows) read = desktop.windows->onScreenWindows();
    const auto& windows = windowList ? windowList : read;
    const BarHeight result = windows ? measure(*windows, *bounds) : BarHeight{};

    // A miss while refreshing does not spoil a good measurement.
    if (refresh && result.fellBack && before && !before->result.fellBack && before->bounds == *bounds) return result;

    // Decided before the entry is overwritten, since `before` points at that same entry. Repeated
    // misses log once; a height going from 24 to 37 logs again.
    const bool logs = !before || result.fellBack != before->result.fellBack ||
                      (!result.fellBack && result.height != before->result.height);
    entries[display] = Entry{result, *bounds, now};
    if (logs && log)
        log("glass: display " + std::to_string(display) + " bar " +
            (result.fellBack ? std::string("window not found, 24pt")
                             : std::to_string(static_cast<long long>(result.height)) + "pt from its window"));
    return result;
}

} // namespace trelis
