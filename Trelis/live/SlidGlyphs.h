#pragma once

// The film of the icons slid beside a stray is made of their glyphs alone: the still of the real bar
// with the icons, the cut of that still against a still of the empty bar (alpha only where an icon
// drew), and one column triple per slid icon saying where its pixels come from and where they land.
// Integer arithmetic on 8-bit premultiplied pictures; nothing here keeps state.

#include "Trelis/live/GapPlan.h"
#include "platform/Bitmap.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace trelis::slidglyphs {

// One slid icon's pixel columns: where they start in the stills, where they start in the film, how
// many there are.
struct Columns {
    int source = 0;
    int destination = 0;
    int width = 0;
    bool operator==(const Columns&) const = default;
};

// The film's width in pixels once the blank is closed, at `scale` pixels a point.
int contentWidth(const GapPlan& plan, double scale);
// The column triples of the plan's slides, in slide order.
std::vector<Columns> columnsOf(const GapPlan& plan, double scale);

// Whether every triple's columns, clipped to the picture, hold a pixel whose alpha is above
// `threshold`; an empty list holds, a triple with no columns inside the picture does not.
bool glyphsHaveInk(const Bitmap& cut, const std::vector<Columns>& spans, std::uint8_t threshold);

// A clear picture one pixel wide; none for a height that is not positive.
std::optional<Bitmap> clearColumn(int height);

// The film: `width` pixels wide and as high as `column`, the column repeated across (a clear column
// gives a clear film) except where a slid glyph lands. Each pixel of a slide's source columns in
// `still` is laid over its destination with a weight of twice the strongest alpha of `cut` around
// it (3 × 3), at most 255, and not at all where the cut is clear there. Columns falling outside
// either picture are dropped. None when `width` is below 1, the heights of the three pictures
// differ, or the still and the cut differ in width.
std::optional<Bitmap> composeSlidGlyphs(const Bitmap& column, int width, const Bitmap& still, const Bitmap& cut,
                                        const std::vector<Columns>& slides);

} // namespace trelis::slidglyphs
