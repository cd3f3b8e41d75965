#pragma once

// One pill's still cut from a snapshot of the bar region that holds a display's pills, and the
// checks that tell whether the pills held still while it was taken. Pill frames are global points,
// top-left based, as Accessibility reports them; pictures are in pixels at the display's scale.

#include "Trelis/live/PillMirrorReading.h"
#include "platform/Bitmap.h"

#include <optional>
#include <string>
#include <vector>

namespace trelis::PillStill {

// The rect a snapshot takes: the union of the pills' visual frames, out to whole points.
Rect captureRect(const std::vector<Rect>& visuals);

// A frame in points placed in the pixels of a picture taken of `origin` at `scale`.
Rect toPixels(const Rect& frame, Point origin, double scale);

// The rects where a moving pill shows: its texts and pictures, in the capture's pixels, grown by 3 px.
std::vector<Rect> motionRects(const PillTree& tree, const Rect& capture, double scale);

// Fewer changed pixels than this in the motion rects: the pills stood still between two captures.
inline constexpr long long stillBelow = 25;

// Why a pill's snapshot cannot be used because the pill changed while it was taken: its looks
// changed, it moved more than 1.5 pt, or its texts or logos slid; none when it held still.
std::optional<std::string> movedDuringCapture(const PillTree& before, const PillTree& after);

// The pill's still: its visual frame cut from the capture, its texts painted over with the pill's
// own background, clipped to its capsule; none when the crop is empty.
std::optional<Bitmap> cut(const Bitmap& capture, const Rect& captureRect, double scale, const PillTree& tree);

} // namespace trelis::PillStill
