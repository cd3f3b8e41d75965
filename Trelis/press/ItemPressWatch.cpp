// The press's watch of what its click opened: the band under the item where a menu is expected,
// reads of the window list sorted into counted, owner and turned-down windows, the wait for an
// answer, the watch until it is gone, and the two wind-down steps. Window reads run off the main
// thread; everything else on it.

#include "Trelis/press/ItemPress.h"

#include "Trelis/AppState.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "platform/Executor.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/Workspace.h"

#include <algorithm>

namespace trelis {
namespace {

// Judges what a click opened by comparing reads of the window list with a baseline read handed in
// by the caller. `menuBand` supplies the strip to look under, `readWindows` fetches the list in
// the background and `classify` sorts it. `waitForMenu` polls until something new appears, and its
// outcome tells `watchMenuGone` which set to compare, or to follow the front application instead.
// Both loops ask the run for its deadline on each round, so a yield shortens a wait already under
// way.
constexpr double ownerTallerThan = 40;
// The status layer also holds the menu-bar items themselves, so windows there need this extra
// height to count as something opened.
constexpr double statusCountedTallerThan = 60;
// Slack under the band for windows on layer 0: a band from 0 with height 24 accepts top edges from
// 0 to 84.
constexpr double belowBand = 60;
constexpr auto answerLimit = std::chrono::seconds(3);
constexpr auto frontWatchLimit = std::chrono::seconds(3);
constexpr auto menuWatchLimit = std::chrono::seconds(60);
constexpr auto answerPoll = std::chrono::milliseconds(30);
constexpr auto watchPoll = std::chrono::milliseconds(100);

// Drops the fraction instead of rounding, so 40.9 is logged as 40.
std::string whole(double value) { return std::to_string(static_cast<long long>(value)); }

// Looks one way only: windows that have closed since `before` make no difference, and one new
// number is enough.
bool hasNew(const std::set<std::int64_t>& now, const std::set<std::int64_t>& before) {
    return std::ranges::any_of(now, [&](std::int64_t number) { return !before.contains(number); });
}

} // namespace

// Uses the display that contains the item's centre. On a display other than the main one the band
// runs from that display's top to the item's lower edge; on the main display, or when no display
// contains the centre, it comes from the first screen's frames.
ItemPress::MenuBand ItemPress::menuBand(const Rect& under) const {
    MenuBand band;
    band.x = under.midX();
    const Point probe{under.midX(), under.midY()};
    const auto* services = desktop();
    if (!services || !services->displays) return band;
    const auto& displays = *services->displays;
    const auto screens = displays.screens();
    for (const auto& screen : screens) {
        if (!screen.screenNumber) continue;
        auto bounds = displays.bounds(*screen.screenNumber);
        if (!bounds || !bounds->contains(probe)) continue;
        if (*screen.screenNumber != displays.mainDisplayID()) {
            band.top = bounds->minY();
            const double below = under.maxY() - band.top;
            // At least 24: with the display's top at 100, an item ending at 137 gives 37, while
            // one ending at 120 would give 20 and is raised to 24.
            band.height = below <= 24 ? 24 : below;
            return band;
        }
        break;
    }
    if (screens.empty()) return band;
    band.top = 0;
    // Screen frames measure y upwards, so the gap between the two upper edges is the bar's height:
    // 900 and 875 give 25.
    band.height = screens.front().frame.maxY() - screens.front().visibleFrame.maxY();
    return band;
}

// Sorts each window independently of the others; one can land in both `ownerWindows` and
// `counted`. Entries lacking an owner, layer, number or bounds are skipped, and an `ownerPID`
// below 1 leaves `ownerWindows` empty.
ItemPress::WindowRead ItemPress::classify(const std::vector<WindowInfo>& windows, std::int32_t ownPID,
                                          std::int32_t ownerPID, double bandTop, double bandHeight) {
    WindowRead read;
    for (const auto& window : windows) {
        if (!window.ownerPID || !window.layer || !window.number || !window.bounds) continue;
        const std::int64_t number = *window.number;
        const int layer = *window.layer;
        const Rect& bounds = *window.bounds;
        if (ownerPID >= 1 && *window.ownerPID == ownerPID && bounds.height() > ownerTallerThan)
            read.ownerWindows.insert(number);
        // Comes after the owner check, so when the item belongs to this process its tall windows
        // still reach `ownerWindows`, though never `counted` or `turnedDown`.
        if (*window.ownerPID == ownPID || layer >= WindowLevel::cursor) continue;
        // Raised layers count at any height or position, apart from the status layer with its
        // height rule. Layer 0 holds ordinary windows, so there both size and position must fit:
        // with a band of 0 and 24, a 300 pt window at y 30 counts and the same window at y 200
        // does not.
        const bool counted =
            (layer >= 1 && layer != WindowLevel::status) ||
            (layer == WindowLevel::status && bounds.height() > statusCountedTallerThan) ||
            (layer == 0 && bounds.height() > ownerTallerThan && bounds.minY() >= bandTop &&
             bounds.minY() <= bandTop + bandHeight + belowBand);
        if (counted) {
            read.counted.insert(number);
        } else if (bounds.height() > 8 && (layer <= 0 || layer == WindowLevel::status)) {
            read.turnedDown[number] = TurnedDown{layer,
                                                 bounds.minX(),
                                                 bounds.minY(),
                                                 bounds.width(),
                                                 bounds.height(),
                                                 window.ownerName.value_or("pid " + std::to_string(*window.ownerPID))};
        }
    }
    return read;
}

// A missing service or an unreadable list gives an empty read, which callers cannot tell from a
// screen with no windows.
Task<ItemPress::WindowRead> ItemPress::readWindows(std::int32_t ownerPID, double bandTop, double bandHeight) const {
    const auto* services = desktop();
    if (!services || !services->windows) co_return WindowRead{};
    const WindowList* list = services->windows;
    const std::int32_t ownPID = services->workspace ? services->workspace->currentProcessID() : 0;
    // Services and the process id are fetched before this switch, because only the list read and
    // the sorting belong off the main thread.
    co_await on(backgroundExecutor());
    auto windows = list->onScreenWindows();
    if (!windows) co_return WindowRead{};
    co_return classify(*windows, ownPID, ownerPID, bandTop, bandHeight);
}

std::string ItemPress::TurnedDown::summary(double bandTop, double bandHeight, double clickX) const {
    // Horizontal distance from the click to the window, 0 when the click is within its width: a
    // window from 100 to 150 with a click at 180 gives 30.
    const double gap = std::max({x - clickX, clickX - (x + width), 0.0});
    std::vector<std::string> reasons;
    // The reasons mirror the layer 0 limits in `classify`, so a change to those limits must be
    // made here too, including the 40 written into the text.
    if (layer != 0) reasons.push_back("layer " + std::to_string(layer));
    if (height <= ownerTallerThan) reasons.push_back("height " + whole(height) + "≤40");
    if (y < bandTop) reasons.push_back("y " + whole(y) + "<" + whole(bandTop));
    if (y > bandTop + bandHeight + belowBand) reasons.push_back("y " + whole(y) + ">" + whole(bandTop + bandHeight + belowBand));
    std::string joined;
    for (const auto& reason : reasons) joined += (joined.empty() ? "" : " + ") + reason;
    return owner + " " + whole(width) + "×" + whole(height) + " at " + whole(x) + "," + whole(y) + " click-gap " +
           whole(gap) + "pt — " + joined;
}

std::vector<std::string> ItemPress::summaries(const std::map<std::int64_t, TurnedDown>& windows, double bandTop,
                                              double bandHeight, double clickX) {
    std::vector<std::string> lines;
    for (const auto& [number, window] : windows) lines.push_back(window.summary(bandTop, bandHeight, clickX));
    return lines;
}

std::string ItemPress::outcomePhrase(MenuOutcome outcome) {
    switch (outcome) {
    case MenuOutcome::window: return "showed a window";
    case MenuOutcome::ownWindow: return "showed its own window";
    case MenuOutcome::appInFront: return "showed its app in front";
    // Leaves the switch for the shared return below, which also covers a value outside the enum.
    case MenuOutcome::nothing: break;
    }
    return "showed nothing";
}

// Answers with the first sign found, in a fixed order: a counted window, then a window of the
// owner, then the owner in front. When one read shows several, the earlier kind wins and decides
// how the closing is watched.
Task<ItemPress::MenuOutcome> ItemPress::waitForMenu(WindowRead baseline, std::int32_t ownerPID, bool frontCounts,
                                                    std::shared_ptr<Run> run, MenuBand band) {
    const auto deadline = MonotonicClock::now() + toDuration(answerLimit);
    std::map<std::int64_t, TurnedDown> collected;
    while (MonotonicClock::now() < run->deadline(deadline)) {
        (void)co_await sleepFor(answerPoll);
        auto read = co_await readWindows(ownerPID, band.top, band.height);
        if (hasNew(read.counted, baseline.counted)) co_return MenuOutcome::window;
        if (hasNew(read.ownerWindows, baseline.ownerWindows)) co_return MenuOutcome::ownWindow;
        // There is no baseline for the front application, so an owner already in front would
        // answer on the first round; `frontCounts` false leaves this test out.
        if (frontCounts && ownerPID > 0)
            if (const auto* services = desktop(); services && services->workspace)
                if (auto front = services->workspace->frontmostApplication(); front && front->processIdentifier == ownerPID)
                    co_return MenuOutcome::appInFront;
        // Gathers only windows that the baseline did not hold, keeping the latest geometry of
        // each, to explain in the log why nothing counted.
        for (auto& [number, window] : read.turnedDown)
            if (!baseline.turnedDown.contains(number) && !baseline.counted.contains(number))
                collected.insert_or_assign(number, window);
    }
    if (!collected.empty()) {
        auto lines = summaries(collected, band.top, band.height, band.x);
        std::ranges::sort(lines);
        std::string joined;
        for (const auto& line : lines) joined += (joined.empty() ? "" : "; ") + line;
        log("press: nothing counted, " + std::to_string(collected.size()) + " window(s) turned down — " + joined);
    }
    co_return MenuOutcome::nothing;
}

// Returns true once nothing new remains and false when the deadline comes first. The deadline is
// tested before each look, so a run already past it gives up without reading again.
Task<bool> ItemPress::watchMenuGone(std::string key, MenuOutcome outcome, std::int32_t ownerPID,
                                    std::set<std::int64_t> baselineCounted, std::set<std::int64_t> baselineOwnerWindows,
                                    double bandTop, double bandHeight, std::shared_ptr<Run> run,
                                    std::function<int()> elapsed) {
    // An application can stay in front long after its click, so that outcome is followed for 3 s,
    // against 60 s for windows.
    const auto deadline =
        MonotonicClock::now() + toDuration(outcome == MenuOutcome::appInFront ? frontWatchLimit : menuWatchLimit);
    while (true) {
        if (MonotonicClock::now() >= run->deadline(deadline)) {
            log("press: " + key + " given up at " + std::to_string(elapsed()) + "ms" +
                (run->hasYielded() ? " (yielded)" : " (cap)"));
            co_return false;
        }
        bool stillOpen = false;
        if (outcome == MenuOutcome::appInFront) {
            // With no workspace, owner or front application to compare, `stillOpen` stays false
            // and the watch ends as gone.
            if (const auto* services = desktop(); services && services->workspace && ownerPID > 0)
                if (auto front = services->workspace->frontmostApplication())
                    stillOpen = front->processIdentifier == ownerPID;
        } else {
            auto read = co_await readWindows(ownerPID, bandTop, bandHeight);
            // Must use the same set that produced the outcome; any outcome other than `window` is
            // judged by the owner's windows.
            stillOpen = outcome == MenuOutcome::window ? hasNew(read.counted, baselineCounted)
                                                       : hasNew(read.ownerWindows, baselineOwnerWindows);
        }
        if (!stillOpen) {
            log("press: " + key + " gone at " + std::to_string(elapsed()) + "ms");
            co_return true;
        }
        (void)co_await sleepFor(watchPoll);
    }
}

// Does nothing unless the press lifted the bar. The `pressUnheld` mark is cleared at once, while
// the rehold itself runs as a detached task on the main loop, so the caller does not wait for it.
void ItemPress::reholdAfterPress(bool lifted) {
    if (!lifted) return;
    auto hub = appState.lock();
    if (!hub) return;
    hub->transitions().heldBars.pressUnheld.reset();
    // Captures the hub weakly, so a queued task does not keep it alive; once started, the task
    // holds it until the rehold ends.
    spawnDetached(RunLoop::main(), [weak = appState]() -> Task<void> {
        auto hub = weak.lock();
        if (!hub) co_return;
        auto coordinator = hub->transitions().shared_from_this();
        auto reholding = coordinator->reholdAfterPress(hub);
        co_await std::move(reholding);
    });
}

} // namespace trelis
