#pragma once

// Displays in the system's order. Two coordinate spaces: display bounds are global (origin at the
// top left of the first display, y down); screen frames are bottom-left based (y up). The first
// display of the list is the origin of every bar coordinate; the main display may be another one.

#include "base/Geometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace trelis {

struct Display {
    std::uint32_t displayID = 0;
    Rect bounds;            // global
    double backingScale = 1;
    double barHeight = 24;  // thickness of the menu bar on this display
    // The bar's area right of a camera housing, bottom-left based; none on displays without one.
    std::optional<Rect> auxiliaryTopRightArea;
    bool operator==(const Display&) const = default;
};

class Displays {
public:
    virtual ~Displays() = default;

    virtual std::vector<Display> activeDisplays() const = 0;
    virtual std::uint32_t mainDisplayID() const = 0;
    virtual std::optional<Rect> bounds(std::uint32_t displayID) const = 0;

    // Bounds of the main display, or an empty rectangle when there is none.
    Rect mainDisplayBounds() const { return bounds(mainDisplayID()).value_or(Rect{}); }

    // The bottom-left based frame of a display, converted against the first display.
    std::optional<Rect> screenFrame(std::uint32_t displayID) const;
    // The one conversion between the two spaces: y' = first.maxY − y (a rectangle flips its maxY).
    static Rect flipped(const Rect& rect, double firstScreenMaxY) {
        return Rect::make(rect.minX(), firstScreenMaxY - rect.maxY(), rect.width(), rect.height());
    }
};

inline std::optional<Rect> Displays::screenFrame(std::uint32_t displayID) const {
    auto all = activeDisplays();
    auto own = bounds(displayID);
    if (all.empty() || !own) return std::nullopt;
    return flipped(*own, all.front().bounds.maxY());
}

} // namespace trelis
