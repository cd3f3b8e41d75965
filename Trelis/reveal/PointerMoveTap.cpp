/*
 * Listens to mouse moves through a session tap, sorts each in classify and posts a main-loop wake
 * for those that matter. start must succeed before events arrive, and setDisplays supplies what
 * classify compares against.
 */
#include "Trelis/reveal/PointerMoveTap.h"

#include "Trelis/reveal/SessionTap.h"
#include "platform/Displays.h"
#include "platform/RunLoop.h"

namespace trelis {

PointerMoveTap::PointerMoveTap(EventSystem* eventSystem, std::function<void()> interest)
    : events(eventSystem), onInterest(std::move(interest)) {}

// Turning `alive` false stops the tap's callback from entering this object, and wakes already
// posted find it false and do nothing.
PointerMoveTap::~PointerMoveTap() {
    *alive = false;
    stop();
}

bool PointerMoveTap::start() {
    auto created = makeSessionTap(events, eventMaskBit(EventType::mouseMoved), true, alive,
                                  [this](const InputEvent& event) { return handle(event); });
    if (!created) return false;
    tap = std::move(created);
    tap->setEnabled(true);
    return true;
}

void PointerMoveTap::stop() {
    if (!tap) return;
    tap->setEnabled(false);
    tap->invalidate();
    tap.reset();
}

void PointerMoveTap::setDisplays(std::vector<Display> list) {
    std::lock_guard guard(lock);
    displays = std::move(list);
    lastDisplay.reset();
}

std::optional<InputEvent> PointerMoveTap::handle(const InputEvent& event) {
    if (event.type == EventType::tapDisabledByTimeout || event.type == EventType::tapDisabledByUserInput) {
        // A disabled tap delivers no more moves, so it is switched on again here.
        if (tap) tap->setEnabled(true);
        return event;
    }
    if (classify(event.location))
        RunLoop::main().post([this, alive = alive] {
            if (*alive && onInterest) onInterest();
        });
    return event;
}

bool PointerMoveTap::classify(Point location) {
    std::lock_guard guard(lock);
    for (std::size_t index = 0; index < displays.size(); ++index) {
        const auto& display = displays[index];
        if (!display.bounds.contains(location)) continue;
        bool inBand = location.y < display.bandMaxY;
        // With bandMaxY 24, moves at y 30, 20, 30, 40 on one display wake for 20 and the second
        // 30, which has just left the band.
        bool interesting = !lastDisplay || *lastDisplay != index || inBand || lastInBand;
        lastDisplay = index;
        lastInBand = inBand;
        return interesting;
    }
    // Leaving all displays counts once; further moves outside them do not.
    bool interesting = lastDisplay.has_value() || lastInBand;
    lastDisplay.reset();
    lastInBand = false;
    return interesting;
}

} // namespace trelis
