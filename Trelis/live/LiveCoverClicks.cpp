// Clicks on a cover: the catcher above each cover hands its mouse-downs here, and they go to an icon
// shown slid beside a stray, to a pill's mirror, or to the program's handlers for the empty bar.
// Every left click is followed by order checks, as a click is when other windows come forward.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirrorText.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "TrelisEngine/SyntheticInput.h"
#include "platform/EventSystem.h"
#include "platform/RunLoop.h"

#include <algorithm>

namespace trelis {

namespace {

using livetext::whole;

} // namespace

void LiveMirror::scheduleClickOrderChecks() {
    for (const int ms : {0, 20, 60, 120})
        RunLoop::main().postAt(MonotonicClock::now() + std::chrono::milliseconds(ms),
                               [weak = weak_from_this(), ms] { checkCoverOrderAfterClick(weak, ms); });
}

void LiveMirror::routeClick(DisplayID display, const WindowMouseEvent& event, Point at) {
    auto found = std::ranges::find(sides, display, &Side::id);
    if (found == sides.end()) return;
    auto& side = *found;
    const bool right = event.type == EventType::rightMouseDown;
    const std::string where = whole(at.x) + "," + whole(at.y) + " on display " + std::to_string(display);
    const std::string clickAt = std::string(right ? "livemirror: right click at " : "livemirror: click at ") + where;
    // The program's own synthetic clicks (an apply pass's drags) are never the user's: they open
    // nothing and press nothing.
    if (event.sourceUserData == SyntheticInput::tag) {
        log(clickAt + " — the program's own synthetic click, not the user's: passed over");
        return;
    }

    if (auto slid = side.slidIcon(at.x)) {
        if (!right) scheduleClickOrderChecks();
        log(clickAt + " — on " + slid->rawValue() + ", slid beside a stray: opened");
        if (auto self = hub())
            self->pressItem(*slid, right ? ItemPress::Button::secondary : ItemPress::Button::primary, display);
        return;
    }

    std::vector<const PillMirror*> candidates;
    for (const auto& mirror : side.mirrors)
        if (!mirror.dropped && mirror.global) candidates.push_back(&mirror);
    auto holds = [&](const PillMirror* mirror) {
        const Rect& f = *mirror->global;
        return !mirror->containerHidden() && Rect::make(f.minX() - 2, f.minY() - 4, f.width() + 4, f.height() + 8).contains(at);
    };
    const auto hit = std::ranges::find_if(candidates, holds);

    if (right) {
        log(clickAt + " — " + (hit != candidates.end() ? "on a mirror, nothing to do" : "empty bar"));
        if (hit == candidates.end() && ConcealGhostOverlay::onHeldBarRightClick) ConcealGhostOverlay::onHeldBarRightClick(at);
        return;
    }
    scheduleClickOrderChecks();
    if (candidates.empty()) {
        log(clickAt + " — no mirror yet, swallowed");
        return;
    }
    if (hit != candidates.end()) {
        if ((*hit)->provisional) {
            log("livemirror: click on \"" + (*hit)->key + "\" — its pill is not back yet, swallowed");
            return;
        }
        spawnDetached(RunLoop::main(), [weak = weak_from_this(), display, key = (*hit)->key, name = (*hit)->name]() -> Task<void> {
            if (auto live = weak.lock()) co_await live->clickMirror(name, display, key);
        });
        return;
    }
    double minX = candidates.front()->global->minX(), maxX = candidates.front()->global->maxX();
    for (const auto* mirror : candidates) {
        minX = std::min(minX, mirror->global->minX());
        maxX = std::max(maxX, mirror->global->maxX());
    }
    log(clickAt + " — outside the mirrors (" + whole(minX) + ".." + whole(maxX) + "), an empty-bar click");
    if (ConcealGhostOverlay::onHeldBarClick) ConcealGhostOverlay::onHeldBarClick(display, event.clickCount);
}

} // namespace trelis
