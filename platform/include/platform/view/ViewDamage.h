#pragma once

// What of a window's picture an update changes: the two lists of drawing commands compared, so
// that only the changed part is painted again. A drawing that is the same in both lists, in the
// same clips and in the same order relative to the other unchanged drawings, leaves its pixels as
// they were; everything else (drawings gone, new, changed or moved in front of or behind others)
// damages where its ink may fall, before and after. A group drawn with an opacity counts as one
// drawing, since its parts are blended together before they reach the picture. Clips that only
// changed their frames (a surface that grew or shrank) and a rectangle's fill that did damage
// only along the edges that moved, and a material's backdrop that shows nothing damages nothing.

#include "base/Geometry.h"
#include "platform/view/ViewGraphics.h"

#include <optional>
#include <vector>

namespace trelis::ViewDamage {

// Where a drawing may put ink, in points: its frame grown by what antialiasing, strokes and
// glyphs that reach past their line may add. Empty for commands that draw nothing themselves.
Rect inkBounds(const Drawing& drawing);
// The regions (points) where a picture of `after` may differ from one of `before`; overlapping
// regions merged.
std::vector<Rect> changed(const std::vector<Drawing>& before, const std::vector<Drawing>& after);
// What a canvas that changed its size from `before` to `after` (points, from the top left)
// changes in a picture of the same drawings: blurs and shadows that spread what is drawn up to
// either canvas's edge, and backdrops whose reach crosses one, blur what the canvas cut off.
std::vector<Rect> acrossEdges(const std::vector<Drawing>& drawings, Size before, Size after);
// Where the materials' backdrops among the drawings before and after a change must be painted
// again since something within their reach of them changed (in `changed`, points): their blur
// shows it. A backdrop with nothing drawn before it within its reach shows nothing to change.
std::vector<Rect> behindBackdrops(const std::vector<Drawing>& before, const std::vector<Drawing>& after,
                                  std::vector<Rect> changed);
// The smallest rectangle holding both; an empty one adds nothing.
Rect unionOf(Rect a, Rect b);
// The union of the rectangles' areas as rectangles, overlapping ones merged into their bounds.
std::vector<Rect> merged(std::vector<Rect> rects);
// The whole pixels a region of points covers at `scale`, one more around for antialiasing,
// inside a picture of `width` × `height` pixels; x, y, width, height.
Rect pixelsOf(Rect points, double scale, int width, int height);

// A scroll view whose content moved by `by` points inside its `viewport` between two pictures.
struct Scroll {
    Rect viewport;
    Point by;
};
// What moving a picture's pixels with its scrolled content keeps: the copies to make, the
// drawings the picture then shows, and where the moved pixels cannot stand for them (the strip
// the content uncovered, and whatever is drawn across the viewport that did not move with it).
struct Moved {
    // Pixels to copy inside the picture: the destination rectangle, and how far the pixels move
    // to get there (the source is `pixels` less `dx`, `dy`).
    struct Copy {
        Rect pixels;
        int dx = 0, dy = 0;
    };
    std::vector<Copy> copies;
    std::vector<Drawing> before;  // the old drawings, those inside the scrolled viewports moved
    std::vector<Rect> damage;     // points
};
// None when no scroll can be taken over by copying pixels: it moved by no whole pixel at
// `scale`, its viewport is clipped by something around it in a way the copy would carry along,
// or its viewport overlaps another's. Painting `damage` after the copies gives the pixels
// `paint(before)` would, wherever `changed(moved.before, after)` leaves them alone.
std::optional<Moved> moved(const std::vector<Drawing>& before, const std::vector<Scroll>& scrolls, double scale,
                           int width, int height);

} // namespace trelis::ViewDamage
