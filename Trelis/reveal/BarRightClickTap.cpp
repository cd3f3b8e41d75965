/*
 * Matches right presses in a session tap against a claim that the main side keeps replacing. A
 * match uses up the claim, swallows the press and posts the callback to the main loop. The press
 * leaves a mark behind so that its release is swallowed too.
 */
#include "Trelis/reveal/BarRightClickTap.h"

#include "Trelis/reveal/SessionTap.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <cmath>

namespace trelis {

BarRightClickTap::BarRightClickTap(EventSystem* eventSystem, std::function<void()> claimed)
    : events(eventSystem), onClaimed(std::move(claimed)) {}

BarRightClickTap::~BarRightClickTap() {
    *alive = false;
    if (tap) tap->invalidate();
}

bool BarRightClickTap::install() {
    auto created = makeSessionTap(events, eventMaskBit(EventType::rightMouseDown) | eventMaskBit(EventType::rightMouseUp),
                                  false, alive, [this](const InputEvent& event) { return handle(event); });
    if (!created) return false;
    tap = std::move(created);
    tap->setEnabled(true);
    return true;
}

void BarRightClickTap::setClaim(std::optional<std::pair<Point, double>> taken) {
    std::lock_guard guard(lock);
    claim = taken;
}

std::optional<std::pair<Point, double>> BarRightClickTap::currentClaim() {
    std::lock_guard guard(lock);
    return claim;
}

std::optional<InputEvent> BarRightClickTap::handle(const InputEvent& event) {
    switch (event.type) {
    case EventType::tapDisabledByTimeout:
    case EventType::tapDisabledByUserInput:
        // Without switching it back on, claims would go unanswered once the system had disabled
        // the tap.
        if (tap) tap->setEnabled(true);
        return event;
    case EventType::rightMouseDown: {
        double now = UptimeClock::seconds();
        {
            std::lock_guard guard(lock);
            // With a claim at (500, 10) taken at 100.0, a press at (504, 7) at 101.5 matches; one
            // at x 505, or at 102.0, does not.
            bool near = claim && now - claim->second < 2.0 && std::abs(event.location.x - claim->first.x) <= 4 &&
                        std::abs(event.location.y - claim->first.y) <= 4;
            if (!near) return event;
            claim.reset();
            swallowedDown = true;
        }
        RunLoop::main().post([this, alive = alive] {
            if (*alive && onClaimed) onClaimed();
        });
        return std::nullopt;
    }
    case EventType::rightMouseUp: {
        std::lock_guard guard(lock);
        // The mark, not the claim, decides here, so clearing or renewing the claim in between
        // can't split a press from its release.
        bool swallow = swallowedDown;
        swallowedDown = false;
        if (swallow) return std::nullopt;
        return event;
    }
    default: return event;
    }
}

} // namespace trelis
