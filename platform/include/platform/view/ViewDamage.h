#pragma once

// What of a window's picture an update changes: the two lists of drawing commands compared, so
// that only the changed part is painted again. A drawing that is the same in both lists, in the
// same clips and in the same order relative to the other unchanged drawings, leaves its pixels as
// they were; everything else (drawings gone, new, changed or moved in front of or behind others)
// damages where its ink may fall, before and after. A group drawn with an opacity counts as one
// drawing, since its parts are blended together before they reach the picture.

#include "base/Geometry.h"
#include "platform/view/ViewGraphics.h"

#include <vector>

namespace trelis::ViewDamage {

// Where a drawing may put ink, in points: its frame grown by what antialiasing, strokes and
// glyphs that reach past their line may add. Empty for commands that draw nothing themselves.
Rect inkBounds(const Drawing& drawing);
// The regions (points) where a picture of `after` may differ from one of `before`; overlapping
// regions merged.
std::vector<Rect> changed(const std::vector<Drawing>& before, const std::vector<Drawing>& after);
// The union of the rectangles' areas as rectangles, overlapping ones merged into their bounds.
std::vector<Rect> merged(std::vector<Rect> rects);
// The whole pixels a region of points covers at `scale`, one more around for antialiasing,
// inside a picture of `width` × `height` pixels; x, y, width, height.
Rect pixelsOf(Rect points, double scale, int width, int height);

} // namespace trelis::ViewDamage
