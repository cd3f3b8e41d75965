/*
 * Finds the leftmost start among the counted frames; with x at 100, a frame ending at 104 is
 * skipped.
 */
#include "core/bar/ShortRoom.h"

#include <algorithm>

namespace trelis {

double ShortRoom::leftmostMinX(const std::vector<Rect>& frames, double start, double x) {
    double leftmost = start;
    for (const Rect& frame : frames)
        if (frame.width() > 0 && frame.maxX() > x + 4) leftmost = std::min(leftmost, frame.minX());
    return leftmost;
}

} // namespace trelis
