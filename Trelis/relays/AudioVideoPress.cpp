/*
 * Finds the camera and microphone indicator in the menu-bar agent's Accessibility tree, presses it
 * and follows the panel that opens. A press polls for the indicator, notes which panel windows are
 * already up, presses, and takes the first new window number as the panel. That number is stored
 * and a watch task polls until the window is gone, then records the closing time. The debounce
 * check reads and clears this state, so it is to be asked before a click is relayed. The
 * visibility check is separate: a shallower walk with a briefly cached answer.
 */
#include "Trelis/relays/AudioVideoPress.h"

#include "Trelis/DistantPast.h"
#include "core/model/TrelisBundle.h"
#include "platform/Displays.h"
#include "platform/Executor.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

#include <chrono>

namespace trelis {

using namespace std::chrono_literals;

namespace {

// Tested before each further walk, so a walk begun just inside the limit can end after it.
constexpr auto findWithin = 1000ms;
constexpr auto panelWithin = 600ms;
constexpr auto cadence = 30ms;

long long millisecondsSince(MonotonicInstant start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start).count();
}

// With several processes of the same bundle, the first in the workspace's list is taken.
std::optional<std::int32_t> firstRunning(Workspace* workspace, std::string_view bundle) {
    if (!workspace) return std::nullopt;
    for (const auto& app : workspace->runningApplications())
        if (app.bundleIdentifier == bundle) return app.processIdentifier;
    return std::nullopt;
}

} // namespace

const std::vector<std::string>& AudioVideoPress::audioVideoPatterns() {
    // The order decides: the search settles on the first pattern that has a candidate, so a pill
    // is preferred to the plain audiovideo item.
    static const std::vector<std::string> patterns{"av-module-pill-", "com.apple.menuextra.audiovideo"};
    return patterns;
}

bool AudioVideoPress::matches(std::string_view pattern, std::string_view identifier) {
    // For example, "av-module-pill-" matches "av-module-pill-1", while
    // "com.apple.menuextra.audiovideo" does not match the same text with a suffix.
    if (pattern.ends_with('-')) return identifier.starts_with(pattern);
    return identifier == pattern;
}

std::string AudioVideoPress::displayName(std::string_view pattern) {
    if (pattern == "av-module-pill-") return "AV Controls";
    std::string name(pattern);
    constexpr std::string_view prefix = "com.apple.menuextra.";
    // Erases the prefix wherever it occurs, so "com.apple.menuextra.audiovideo" is logged as
    // "audiovideo". A pattern without it is logged unchanged.
    for (auto at = name.find(prefix); at != std::string::npos; at = name.find(prefix)) name.erase(at, prefix.size());
    return name;
}

// The distant past as closing time keeps the debounce check from taking a fresh object for one
// whose panel has just closed.
AudioVideoPress::AudioVideoPress(Services services)
    : services(std::move(services)), audioVideoPanelClosedAt(distantPast()) {}

std::optional<AXElement> AudioVideoPress::agentElement() const {
    auto* ax = services.desktop.accessibility;
    auto pid = firstRunning(services.desktop.workspace, TrelisBundle::menuBarAgentID);
    if (!ax || !pid) return std::nullopt;
    return ax->applicationElement(*pid);
}

// Expects the caller to have checked the Accessibility service. An element lacking either
// attribute, or giving one of another type, has no frame.
std::optional<Rect> AudioVideoPress::frameOf(AXElement element) const {
    auto* ax = services.desktop.accessibility;
    auto position = ax->copyAttribute(element, "AXPosition");
    if (!position) return std::nullopt;
    auto size = ax->copyAttribute(element, "AXSize");
    if (!size) return std::nullopt;
    const auto* point = std::get_if<Point>(&*position);
    const auto* extent = std::get_if<Size>(&*size);
    if (!point || !extent) return std::nullopt;
    return Rect::make(point->x, point->y, extent->width, extent->height);
}

void AudioVideoPress::collect(AXElement element, int depth, const std::vector<std::string>& patterns,
                              std::vector<Candidate>& into) const {
    auto* ax = services.desktop.accessibility;
    // The identifier is tested before the depth, so elements reached at depth 0 can still match;
    // only their children are left out.
    if (auto identifier = ax->copyAttribute(element, "AXIdentifier"))
        if (const auto* text = std::get_if<std::string>(&*identifier))
            for (const auto& pattern : patterns)
                if (matches(pattern, *text)) {
                    // A match is never searched below, whether or not it has a frame.
                    if (auto frame = frameOf(element); frame && frame->width() > 0)
                        into.push_back({element, *frame, pattern});
                    return;
                }
    if (depth <= 0) return;
    auto children = ax->copyAttribute(element, "AXChildren");
    if (!children) return;
    if (const auto* list = std::get_if<std::vector<AXElement>>(&*children))
        for (const auto& child : *list) collect(child, depth - 1, patterns, into);
}

// None when the point lies on no display and also when the bounds of several contain it, because
// the display is then ambiguous.
std::optional<std::uint32_t> AudioVideoPress::displayContaining(Point point) const {
    auto* displays = services.desktop.displays;
    if (!displays) return std::nullopt;
    std::optional<std::uint32_t> found;
    int count = 0;
    for (const auto& display : displays->activeDisplays())
        if (display.bounds.contains(point)) {
            found = display.displayID;
            ++count;
        }
    return count == 1 ? found : std::nullopt;
}

std::optional<AudioVideoPress::Found> AudioVideoPress::findAudioVideoPill(AXElement app,
                                                                          std::optional<std::uint32_t> display,
                                                                          const std::vector<std::string>& patterns) const {
    auto* ax = services.desktop.accessibility;
    std::vector<Candidate> candidates;
    if (auto extras = ax->copyAttribute(app, "AXExtrasMenuBar"))
        if (const auto* bar = std::get_if<AXElement>(&*extras)) collect(*bar, 6, patterns, candidates);
    // The larger walk over the whole application runs only when the extras bar gave no candidate
    // at all.
    if (candidates.empty()) collect(app, 8, patterns, candidates);
    for (const auto& pattern : patterns) {
        std::vector<const Candidate*> ofPattern;
        for (const auto& candidate : candidates)
            if (candidate.pattern == pattern) ofPattern.push_back(&candidate);
        if (ofPattern.empty()) continue;
        // Both sides may be none: with no clear display for the click, a candidate whose centre
        // has no clear display matches as well.
        for (const auto* candidate : ofPattern)
            if (displayContaining(Point{candidate->frame.midX(), candidate->frame.midY()}) == display) return Found{candidate->element, pattern};
        // No candidate of this pattern is on the wanted display, so the first one found is used.
        // Later patterns are not tried.
        return Found{ofPattern.front()->element, pattern};
    }
    return std::nullopt;
}

std::set<std::uint32_t> AudioVideoPress::panelWindows() const {
    std::set<std::int32_t> pids;
    if (auto* workspace = services.desktop.workspace)
        for (const auto& app : workspace->runningApplications())
            if (app.bundleIdentifier == "com.apple.controlcenter" ||
                app.bundleIdentifier == TrelisBundle::menuBarAgentID)
                pids.insert(app.processIdentifier);
    std::set<std::uint32_t> numbers;
    if (pids.empty() || !services.desktop.windows) return numbers;
    auto list = services.desktop.windows->onScreenWindows();
    if (!list) return numbers;
    // Layer 0, where ordinary windows sit, is left out, so only raised windows of the two
    // processes count as possible panels.
    for (const auto& entry : *list)
        if (entry.ownerPID && pids.contains(*entry.ownerPID) && entry.layer && *entry.layer > 0 && entry.number)
            numbers.insert(*entry.number);
    return numbers;
}

Task<bool> AudioVideoPress::pressAudioVideoPill(std::vector<std::string> patterns, Point point) {
    RunLoop::assertMainThread();
    // Holds the object for the whole coroutine, since members are used again after each
    // suspension.
    auto keep = shared_from_this();
    const auto display = displayContaining(point);
    auto window = co_await runAudioVideoPress(display, std::move(patterns));
    if (!window) co_return false;
    audioVideoOpenPanel = *window;
    startPanelWatch(*window);
    co_return true;
}

Task<std::optional<std::uint32_t>> AudioVideoPress::runAudioVideoPress(std::optional<std::uint32_t> display,
                                                                       std::vector<std::string> patterns) {
    auto* ax = services.desktop.accessibility;
    const auto app = agentElement();
    if (!ax || !app) co_return std::nullopt;
    // Each walk and the press run off the main thread; the waits between them on it.
    auto search = [&]() -> Task<std::optional<Found>> {
        co_await on(backgroundExecutor());
        auto found = findAudioVideoPill(*app, display, patterns);
        co_await on(RunLoop::main());
        co_return found;
    };
    const auto start = MonotonicClock::now();
    auto found = co_await search();
    int walks = 1;
    // The duration of the first walk by itself; the log sets it beside the total to tell a slow
    // walk from a late indicator.
    const auto first = millisecondsSince(start);
    while (!found && MonotonicClock::now() - start < findWithin) {
        co_await pauseFor(cadence);
        found = co_await search();
        ++walks;
    }
    if (!found) {
        std::string names;
        for (const auto& pattern : patterns) names += (names.empty() ? "" : "/") + displayName(pattern);
        services.log("audiovideo: no " + names + " in the bar after " + std::to_string(millisecondsSince(start)) +
                     "ms (" + std::to_string(walks) + " walks, first " + std::to_string(first) + "ms)");
        co_return std::nullopt;
    }
    services.log("audiovideo: " + displayName(found->pattern) + " back at " + std::to_string(millisecondsSince(start)) +
                 "ms (" + std::to_string(walks) + " walks, first " + std::to_string(first) + "ms)");

    // Taken once, before the first press, so windows already up are not mistaken for the panel,
    // while a panel that answers the first press late still counts as new during the second
    // attempt.
    const auto earlier = panelWindows();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Searched again for each attempt, because the element found earlier may have left the bar
        // during the wait.
        auto now = co_await search();
        if (!now) {
            services.log("audiovideo: press " + std::to_string(attempt) + " — the pill left the bar first");
            co_return std::nullopt;
        }
        co_await on(backgroundExecutor());
        // The result is used only in the log line below. Even a refused press gets the full wait,
        // as the panel appearing is what counts as success.
        const AXError result = ax->performAction(now->element, "AXPress");
        co_await on(RunLoop::main());
        const auto pressed = MonotonicClock::now();
        while (true) {
            co_await pauseFor(cadence);
            for (auto number : panelWindows())
                if (!earlier.contains(number)) {
                    services.log("audiovideo: press " + std::to_string(attempt) + " → panel in " +
                                 std::to_string(millisecondsSince(pressed)) + "ms");
                    co_return number;
                }
            // Tested after the look at the windows, so each press gets at least one look; with 30
            // ms pauses and a 600 ms limit there are about twenty at most.
            if (MonotonicClock::now() - pressed >= panelWithin) break;
        }
        services.log("audiovideo: press " + std::to_string(attempt) + " " +
                     (result == AXErrorCode::success ? std::string("sent")
                                                     : "refused (AXError " + std::to_string(result) + ")") +
                     ", no panel");
    }
    co_return std::nullopt;
}

void AudioVideoPress::startPanelWatch(std::uint32_t window) {
    // Ends the watch of an earlier panel before the handle is replaced.
    audioVideoPanelWatch.cancel();
    // The watch holds the object weakly and locks it afresh in each round, so a long-open panel
    // does not keep the object alive.
    audioVideoPanelWatch = spawn(RunLoop::main(), [weak = weak_from_this(), window]() -> Task<void> {
        while (true) {
            co_await sleepFor(200ms);
            // Checked after the sleep and before any state is touched, so a cancelled watch cannot
            // record a closing time.
            if (isCancelled()) co_return;
            auto self = weak.lock();
            if (!self) co_return;
            if (!self->panelWindows().contains(window)) {
                // Only the panel this watch was started for is cleared; a newer number stored
                // meanwhile stays.
                if (self->audioVideoOpenPanel == window) {
                    self->audioVideoOpenPanel.reset();
                    self->audioVideoPanelClosedAt = WallClock::now();
                }
                co_return;
            }
        }
    });
}

bool AudioVideoPress::audioVideoPressDebounce() {
    RunLoop::assertMainThread();
    // With no panel open, one closed 300 ms ago gives true and one closed 700 ms ago gives false.
    // An open panel gives true however long it has been up.
    if (!audioVideoOpenPanel && WallClock::now() - audioVideoPanelClosedAt >= 500ms) return false;
    // Clearing all three makes the answer count once: the next click is relayed unless a new panel
    // has been recorded.
    audioVideoOpenPanel.reset();
    audioVideoPanelClosedAt = distantPast();
    audioVideoPanelWatch.cancel();
    return true;
}

bool AudioVideoPress::controlCenterShowsAudioVideo() {
    RunLoop::assertMainThread();
    if (lastWalkAt && MonotonicClock::now() - *lastWalkAt < 500ms) return checkAnswer;
    // The time and a false answer are stored before the walk, so the early returns below are
    // reused for half a second too.
    lastWalkAt = MonotonicClock::now();
    checkAnswer = false;
    auto* ax = services.desktop.accessibility;
    const auto app = agentElement();
    if (!ax || !app) return false;
    auto extras = ax->copyAttribute(*app, "AXExtrasMenuBar");
    if (!extras) return false;
    const auto* bar = std::get_if<AXElement>(&*extras);
    if (!bar) return false;
    std::vector<Candidate> found;
    // Runs on the main thread, hence the depth of 4 and no fallback to the whole application. An
    // indicator without a frame of positive width counts as absent.
    collect(*bar, 4, audioVideoPatterns(), found);
    checkAnswer = !found.empty();
    return checkAnswer;
}

} // namespace trelis
