// What a still of the real bar leaves out while live mode runs: the bar lies under the program's
// own cover windows, so a still that listed them not would film the cover's picture instead of the
// bar. The capture can leave out only the windows its shareable content lists, and a cover ordered
// in a moment ago may not be listed yet, so the content is read again for a short while.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "platform/Captures.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <set>

namespace trelis {

using namespace std::chrono_literals;

namespace {

// Twelve reads at most, 0.06 s apart: about three quarters of a second in all.
constexpr int exclusionReads = 12;
constexpr auto exclusionPause = 60ms;
// The strip a still of a display without a picture is measured against.
constexpr double defaultStripHeight = 39;

bool overlaps(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

} // namespace

std::vector<WindowNumber> LiveMirror::exclusionsFrom(const ShareableContent& content, const StillExclusionRules& rules) {
    std::set<WindowNumber> foreign;
    for (const auto& window : ConcealGhostOverlay::windowsToLeaveOut(content.windows)) foreign.insert(window.windowID);
    std::vector<WindowNumber> out;
    for (const auto& window : content.windows) {
        const auto& owner = window.owningApplication;
        bool leaveOut = (owner && owner->pid == rules.ownPID) || rules.surfaces.contains(window.windowID) ||
                        foreign.contains(window.windowID);
        // Only when pills are hosted by a stand-in: what stands over the strip at the menu level,
        // except the stand-in itself, and the system's bar window.
        if (!leaveOut && rules.pillHost && overlaps(window.frame, rules.rect))
            leaveOut = window.title == "Menubar" ||
                       (window.layer >= WindowLevel::mainMenu && owner && !owner->bundleIdentifier.empty() &&
                        owner->bundleIdentifier != *rules.pillHost);
        if (leaveOut) out.push_back(window.windowID);
    }
    return out;
}

Task<std::optional<std::vector<WindowNumber>>> LiveMirror::stillExclusions(DisplayID display, Rect rect) {
    auto keep = shared_from_this();
    auto self = hub();
    if (!self || !self->environment().desktop.captures) co_return std::nullopt;
    auto* captures = self->environment().desktop.captures;
    StillExclusionRules rules;
    rules.rect = rect;
    rules.ownPID = self->environment().desktop.workspace ? self->environment().desktop.workspace->currentProcessID() : 0;
    if (self->environment().defaults)
        if (auto host = self->environment().defaults->string("trelis.debug.pillHost"); host && !host->empty())
            rules.pillHost = *host;
    self.reset();

    // The covers to wait for and the surfaces over the strip, taken once: the sides as they are now.
    std::set<WindowNumber> covers;
    double strip = defaultStripHeight;
    for (const auto& s : sides) {
        if (s.cover && !s.cover->overlays.empty() && s.cover->overlays.front()->window)
            covers.insert(s.cover->overlays.front()->window.id());
        if (s.id == display && s.picture) strip = s.picture->windowFrame.height();
    }
    for (const auto& entry : ConcealGhostOverlay::windowsInBand(std::nullopt, rect, strip))
        rules.surfaces.insert(entry.number);

    for (int retries = 0;; ++retries) {
        auto content = co_await captures->shareableContent({.excludesDesktopWindows = false, .onScreenWindowsOnly = true});
        auto list = content ? exclusionsFrom(*content, rules) : std::vector<WindowNumber>{};
        const bool complete = std::ranges::all_of(covers, [&](WindowNumber cover) {
            return std::ranges::find(list, cover) != list.end();
        });
        if (complete) {
            if (retries > 0) log("livemirror: cover windows listed after " + std::to_string(retries) + " retry(ies)");
            co_return list;
        }
        (void)co_await sleepFor(exclusionPause);
        // A cover still unlisted: a still with this list would show the cover where the bar should be.
        if (retries + 1 == exclusionReads) co_return std::nullopt;
    }
}

} // namespace trelis
