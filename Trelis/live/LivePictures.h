#pragma once

// Picture and text operations the covers and the pill mirrors share: a layer cut from a stretch of a
// bar picture, the font of a mirror's text, a count of pixels that differ between two pictures, the
// wiping of rectangles out of a picture and the clipping of a picture to a capsule. They keep no
// state and return new values. Pixel rectangles have their origin at the picture's top left; a pixel
// (column c, row r) has its centre at (c + 0.5, r + 0.5).

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "base/Geometry.h"
#include "platform/Bitmap.h"
#include "platform/Layers.h"

#include <memory>
#include <vector>

namespace trelis {

// Which pixels a difference count looks at: those whose centre lies outside every rectangle (the
// rectangles hide what is expected to change), or those inside at least one (only the rectangles
// are watched for motion).
enum class DiffArea { outsideRects, insideRects };

// How a mirror's text is set.
struct PillFont {
    double size = 0;
    bool bold = false;              // semibold otherwise
    bool monospacedDigits = false;  // counting numbers keep their width
    double widthTrait = 0;          // below 0: condensed
    bool operator==(const PillFont&) const = default;
};

namespace LivePictures {

// The stretch x1…x2 (global screen x) of a bar picture as a layer of the picture's height; none when
// it starts at or left of the picture's first column, ends past its last, or is 8 pixels or less.
std::shared_ptr<Layer> cropLayer(const ConcealGhostOverlay::BarSnapshot& picture, double x1, double x2);

// Condensed: bold at a narrowed width; otherwise semibold with digits of one width.
PillFont pillFont(bool condensed, double size);
// The icons' layer for a cover window of frame `window` with a shown gap's strip riding beside it:
// only the icons right of the gap's run (ending at global x `runEnd`) show, so the slid icons of the
// strip stand in for the rest.
std::shared_ptr<Layer> iconsRider(const std::shared_ptr<Layer>& icons, std::shared_ptr<Layer> gapStrip, double runEnd,
                                  const Rect& window);

} // namespace LivePictures

// The smallest rect holding every rect; the zero rect for none.
Rect boundsOf(const std::vector<Rect>& rects);

// The number of pixels in `area` whose red, green or blue differs by more than 40 between the two
// pictures (both seen over black, as premultiplied colour); the largest integer for pictures of
// different sizes.
long long imagesDifferInRect(const Bitmap& a, const Bitmap& b, const std::vector<Rect>& rects, DiffArea area);

// The picture with each rectangle, widened by one pixel on every side, repainted column by column as
// a blend from the row two above the widened rectangle to the row two below it (row 0 and the last
// row where the picture ends first).
Bitmap imageWipingRects(const Bitmap& image, const std::vector<Rect>& rects);
inline Bitmap imageCrop(const Bitmap& image, const std::vector<Rect>& rects) { return imageWipingRects(image, rects); }

// The picture with everything outside the capsule in `rect` (corner radius half its shorter side)
// made clear; the picture itself for a rectangle of 4 pixels or less in either direction.
Bitmap imageClippedToRoundedRect(const Bitmap& image, const Rect& rect);

} // namespace trelis
