/*
 * Decides bar membership from a frame's top edge and horizontal centre, so a frame may stick out
 * sideways and still count.
 */
#include "core/bar/MenuBarGeometry.h"

namespace trelis::MenuBarGeometry {

namespace {

bool inBand(double y) { return bandMinY < y && y < bandMaxY; }

} // namespace

bool isAtBarHeight(const Rect& frame) { return inBand(frame.minY()); }

bool isOnBar(const Rect& frame, double screenWidth) {
    return inBand(frame.minY()) && 0 < frame.midX() && frame.midX() < screenWidth;
}

bool isOnBar(const Rect& frame, const Rect& display) {
    // Measured from the display's own top: minY -1075 on a display starting at -1080 gives 5,
    // inside the band.
    return inBand(frame.minY() - display.minY()) && display.minX() <= frame.midX() && frame.midX() < display.maxX();
}

std::optional<Rect> firstOnBar(std::span<const Rect> frames, const Rect& display) {
    for (const Rect& frame : frames) {
        if (isOnBar(frame, display)) {
            return frame;
        }
    }
    return std::nullopt;
}

} // namespace trelis::MenuBarGeometry
