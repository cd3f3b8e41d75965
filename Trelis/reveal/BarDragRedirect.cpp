/*
 * Redirects a drag by changing the location of the events that pass through a session tap. The
 * main side arms it with a zone and an anchor; handle then records the true pointer and
 * substitutes the anchor inside the zone. The release disarms it and leaves a drop, which stays
 * readable until it is taken or the next arm clears it.
 */
#include "Trelis/reveal/BarDragRedirect.h"

#include "Trelis/reveal/SessionTap.h"
#include "platform/Displays.h"
#include "platform/EventMonitors.h"

namespace trelis {

BarDragRedirect::~BarDragRedirect() {
    *alive = false;
    if (tap) tap->invalidate();
}

void BarDragRedirect::attach(EventSystem* eventSystem, const Displays* list) {
    events = eventSystem;
    displays = list;
}

// Yields 0 without a display list or with an empty one; otherwise the bottom edge of the first
// display, which the flips between y-up and y-down measure from.
double BarDragRedirect::primaryHeight() const {
    if (!displays) return 0;
    auto all = displays->activeDisplays();
    return all.empty() ? 0 : all.front().bounds.maxY();
}

bool BarDragRedirect::arm(Rect area, Point start) {
    if (!tap) {
        auto created =
            makeSessionTap(events, eventMaskBit(EventType::leftMouseUp) | eventMaskBit(EventType::leftMouseDragged), false,
                           alive, [this](const InputEvent& event) { return handle(event); });
        if (!created) return false;
        tap = std::move(created);
        // The tap is made once and reused, and stays off between drags.
        tap->setEnabled(false);
    }
    double h = primaryHeight();
    {
        // The whole state is replaced under one lock before the tap goes on, so its first event
        // can't meet the previous drag's zone or drop.
        std::lock_guard guard(lock);
        zone = Displays::flipped(area, h);
        anchor = Displays::flipped(start, h);
        height = h;
        drop.reset();
        pointer.reset();
        armed = true;
    }
    tap->setEnabled(true);
    return true;
}

void BarDragRedirect::updateZone(Rect area) {
    double h = primaryHeight();
    std::lock_guard guard(lock);
    zone = Displays::flipped(area, h);
}

void BarDragRedirect::disarm() {
    {
        std::lock_guard guard(lock);
        armed = false;
    }
    if (tap) tap->setEnabled(false);
}

std::optional<BarDragRedirect::Drop> BarDragRedirect::takeDrop() {
    std::lock_guard guard(lock);
    auto taken = drop;
    drop.reset();
    return taken;
}

std::optional<Point> BarDragRedirect::lastPointer() {
    std::lock_guard guard(lock);
    return pointer;
}

double BarDragRedirect::flipHeight() {
    std::lock_guard guard(lock);
    return height;
}

std::optional<InputEvent> BarDragRedirect::handle(const InputEvent& event) {
    if (event.type == EventType::tapDisabledByTimeout || event.type == EventType::tapDisabledByUserInput) {
        bool stillArmed;
        {
            std::lock_guard guard(lock);
            stillArmed = armed;
        }
        // The system may switch a tap off by itself; without this the rest of the drag would go
        // through unrewritten.
        if (stillArmed && tap) tap->setEnabled(true);
        return event;
    }
    std::optional<Point> target;
    {
        std::lock_guard guard(lock);
        if (armed) {
            pointer = event.location;
            bool inside = zone.contains(event.location);
            if (event.type == EventType::leftMouseUp) {
                armed = false;
                // The drop keeps the real location even when the event passed on carries the
                // anchor.
                drop = Drop{event.location, inside};
            }
            if (inside) target = anchor;
        }
    }
    if (event.type == EventType::leftMouseUp && tap) {
        tap->setEnabled(false);
        // An arm on the main side may have slipped in after the lock was released, and the
        // switch-off above would then silence the new drag, so the flag is read again.
        bool rearm;
        {
            std::lock_guard guard(lock);
            rearm = armed;
        }
        if (rearm) tap->setEnabled(true);
    }
    InputEvent passed = event;
    if (target) passed.location = *target;
    return passed;
}

} // namespace trelis
