/*
 * Turns dot-separated symbol names such as "bell.badge.fill" into Cairo drawings made in a unit
 * square. A name is looked up whole among the special drawings first; failing that, its first
 * piece picks a base shape and the other pieces become marks such as a fill, a frame, a slash or a
 * badge. A single piece that is not understood refuses the whole name. Drawing scales the unit
 * square onto the requested one and clips to it. Many marks erase with the CLEAR operator, so a
 * symbol is composed in a group first, or drawn straight onto an alpha image whose pixels there
 * are clear.
 */
#include "sim/SimSymbols.h"

#include "sim/SimCompositor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelis::SimSymbols {

namespace {

// With y pointing down, Cairo's growing angles turn clockwise on screen: 0 is right, pi / 2 is
// down, pi is left and -pi / 2 (or 3 * pi / 2) is up. The arcs below are easiest to read with that
// in mind.
constexpr double pi = std::numbers::pi;
// Strokes in the unit square the drawings are made in: about 1.4 pt at 16 pt.
constexpr double stroke = 0.085;

// Each base shape draws in the unit square (0, 0)-(1, 1), y down, with the current source; `solid`
// when the name asks for the filled variant.
using Shape = std::function<void(cairo_t*, bool solid)>;

// Adds the segment to the current path without painting it, so several calls can share one
// cairo_stroke. The move_to starts a new sub-path, which keeps the segment from being joined to
// whatever was added before.
void line(cairo_t* cr, double x1, double y1, double x2, double y2) {
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
}

// Adds a chain of segments to the current path and leaves the painting to the caller. An empty
// list adds nothing.
void polyline(cairo_t* cr, std::initializer_list<std::pair<double, double>> points, bool closed = false) {
    bool first = true;
    for (auto [x, y] : points) {
        if (first) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
        first = false;
    }
    // Matters to strokes: closing draws the last side and gives the first corner a proper join. A
    // fill closes an open sub-path by itself.
    if (closed) cairo_close_path(cr);
}

void circle(cairo_t* cr, double cx, double cy, double r) {
    // cairo_arc draws a straight line from the current point to the arc's start if there is one.
    // Starting a new sub-path drops that point, so circles can be added one after another without
    // lines between them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * pi);
}

// Adds a rounded rectangle to the path and paints nothing. Position, size and radius are in the
// coordinates in force at the call, which for the drawings here is normally the unit square.
void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
    SimCompositor::roundedRectPath(cr, Rect::make(x, y, w, h), r);
}

// Paints the pending path as the filled or the outlined variant. Both Cairo calls use up the path,
// so what is added afterwards starts afresh and can be painted differently from the body.
void finish(cairo_t* cr, bool solid) {
    if (solid) cairo_fill(cr);
    else cairo_stroke(cr);
}

// Paints at once, unlike circle(). The fill takes the whole pending path and empties it, so a line
// added but not yet stroked when this is called has no area to fill and is gone for a later
// stroke.
void dot(cairo_t* cr, double cx, double cy, double r) {
    circle(cr, cx, cy, r);
    cairo_fill(cr);
}

// A five-pointed star around (cx, cy).
void starPath(cairo_t* cr, double cx, double cy, double outer, double inner, int points = 5) {
    for (int k = 0; k < points * 2; ++k) {
        // Vertices alternate between the outer and the inner radius, starting with an outer one
        // straight up. With five points there are ten vertices 36 degrees apart: k = 0 is the top
        // tip at -90 degrees, k = 1 an inner corner at -54 degrees.
        const double r = k % 2 ? inner : outer, a = -pi / 2 + k * pi / points;
        if (k == 0) cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

// A four-pointed sparkle around (cx, cy).
void sparklePath(cairo_t* cr, double cx, double cy, double r) {
    // Four curves run from tip to tip. Both control points of a curve lie at the same spot close
    // to the centre, which bends the side inwards. For centre 0.5 and r 0.44, the first curve goes
    // from (0.5, 0.06) to (0.94, 0.5) and is pulled towards (0.566, 0.434).
    cairo_move_to(cr, cx, cy - r);
    cairo_curve_to(cr, cx + r * 0.15, cy - r * 0.15, cx + r * 0.15, cy - r * 0.15, cx + r, cy);
    cairo_curve_to(cr, cx + r * 0.15, cy + r * 0.15, cx + r * 0.15, cy + r * 0.15, cx, cy + r);
    cairo_curve_to(cr, cx - r * 0.15, cy + r * 0.15, cx - r * 0.15, cy + r * 0.15, cx - r, cy);
    cairo_curve_to(cr, cx - r * 0.15, cy - r * 0.15, cx - r * 0.15, cy - r * 0.15, cx, cy - r);
    cairo_close_path(cr);
}

// An arrow from (x1, y1) to (x2, y2) with its head at the end.
void arrow(cairo_t* cr, double x1, double y1, double x2, double y2, double head = 0.22) {
    // The shaft and the two arms of the head go into one path, and the stroke at the end paints
    // them together along with anything the caller left pending.
    line(cr, x1, y1, x2, y2);
    // The arms run back from the tip at 45 degrees to either side of the shaft, `head` long
    // whatever the shaft's length. For an arrow from (0.5, 0.66) up to (0.5, 0.06) with head 0.2,
    // they end near (0.64, 0.2) and (0.36, 0.2).
    const double a = std::atan2(y2 - y1, x2 - x1);
    line(cr, x2, y2, x2 - head * std::cos(a - pi / 4), y2 - head * std::sin(a - pi / 4));
    line(cr, x2, y2, x2 - head * std::cos(a + pi / 4), y2 - head * std::sin(a + pi / 4));
    cairo_stroke(cr);
}

// A circular arrow around (cx, cy); clockwise or not.
void circularArrow(cairo_t* cr, double cx, double cy, double r, bool clockwise) {
    // The two cases mirror each other about the vertical axis: the arc starts at -63 or at -117
    // degrees, a little to the right or left of the top, and sweeps 288 degrees, which leaves a
    // gap of 72 degrees at the top.
    const double from = clockwise ? -pi * 0.35 : -pi * 0.65, to = clockwise ? from + pi * 1.6 : from - pi * 1.6;
    cairo_new_sub_path(cr);
    // cairo_arc runs towards growing angles and adds whole turns to an end that is smaller than
    // the start. Used for the second case it would take -405 as -45 degrees and draw just the
    // 72-degree gap, hence cairo_arc_negative.
    if (clockwise) cairo_arc(cr, cx, cy, r, from, to);
    else cairo_arc_negative(cr, cx, cy, r, from, to);
    cairo_stroke(cr);
    // The head at the arc's start, pointing along it.
    const double hx = cx + r * std::cos(from), hy = cy + r * std::sin(from);
    const double tangent = from + (clockwise ? -pi / 2 : pi / 2);
    // The head's arms scale with the circle, unlike those of arrow(): radius 0.34 gives arms 0.187
    // long, radius 0.42 gives 0.231.
    const double head = r * 0.55;
    polyline(cr, {{hx - head * std::cos(tangent - 0.5), hy - head * std::sin(tangent - 0.5)},
                  {hx, hy},
                  {hx - head * std::cos(tangent + 0.5), hy - head * std::sin(tangent + 0.5)}});
    cairo_stroke(cr);
}

// `half` is half the opening between the arms' ends and `reach` the depth from those ends to the
// tip. It strokes at once with the line width in force, so a caller that wants a heavier chevron
// sets the width beforehand.
void chevron(cairo_t* cr, double cx, double cy, double half, double reach, double angle) {
    // Points right at angle 0: the tip at (cx + reach/2), the arms back from it.
    const double c = std::cos(angle), s = std::sin(angle);
    // Turns the offset (u, v) by the angle and moves it to the centre. For pi / 2 the tip's offset
    // (reach / 2, 0) becomes (0, reach / 2), below the centre since y points down, so the chevron
    // points down.
    const auto at = [&](double u, double v) { return std::pair{cx + u * c - v * s, cy + u * s + v * c}; };
    const auto a = at(-reach / 2, -half), b = at(reach / 2, 0), d = at(-reach / 2, half);
    polyline(cr, {a, b, d});
    cairo_stroke(cr);
}

// "forward" counts as right and "backward" as left. A word not listed falls through to up, so
// callers pass words that isDirection has accepted, or "right" as their own default.
double angleOf(std::string_view direction) {
    if (direction == "right" || direction == "forward") return 0;
    if (direction == "down") return pi / 2;
    if (direction == "left" || direction == "backward") return pi;
    return -pi / 2;  // up
}

// Must list the same words as angleOf. A word added here alone would be taken as a direction and
// then drawn pointing up without any error.
bool isDirection(std::string_view piece) {
    return piece == "left" || piece == "right" || piece == "up" || piece == "down" || piece == "forward" ||
           piece == "backward";
}

// The base drawings, keyed by the first piece of a name. The table is built on the first call and
// kept. The transparent comparator lets find() take a string_view without making a string. The
// drawings rely on the caller for the source, line width, caps and joins, and those that switch
// the operator to CLEAR set it back to OVER themselves.
const std::map<std::string, Shape, std::less<>>& shapes() {
    static const std::map<std::string, Shape, std::less<>> table{
        {"airdrop", [](cairo_t* cr, bool) {
             for (double r : {0.14, 0.28, 0.42}) {
                 // Without this the end of one arc would be joined to the start of the next by a
                 // straight line.
                 cairo_new_sub_path(cr);
                 // The sweep goes from 207 to 333 degrees through 270, which is up, so the arcs
                 // stand above their centre. That centre is also the apex of the triangle drawn
                 // next.
                 cairo_arc(cr, 0.5, 0.62, r, pi * 1.15, pi * 1.85);
             }
             // The arcs must be stroked before the triangle is added, since the triangle's fill
             // would otherwise take them too and fill their chords.
             cairo_stroke(cr);
             polyline(cr, {{0.5, 0.62}, {0.38, 0.95}, {0.62, 0.95}}, true);
             cairo_fill(cr);
         }},
        {"airplane", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.5, 0.05}, {0.58, 0.4}, {0.95, 0.6}, {0.58, 0.55}, {0.56, 0.82}, {0.68, 0.95}, {0.32, 0.95},
                           {0.44, 0.82}, {0.42, 0.55}, {0.05, 0.6}, {0.42, 0.4}},
                      true);
             finish(cr, solid);
         }},
        {"alarm", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.55, 0.36);
             finish(cr, solid);
             line(cr, 0.5, 0.55, 0.5, 0.35);
             line(cr, 0.5, 0.55, 0.65, 0.62);
             line(cr, 0.1, 0.2, 0.25, 0.08);
             line(cr, 0.9, 0.2, 0.75, 0.08);
             cairo_stroke(cr);
         }},
        {"ant", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.22, 0.1);
             circle(cr, 0.5, 0.45, 0.12);
             circle(cr, 0.5, 0.74, 0.18);
             finish(cr, solid);
             for (double y : {0.4, 0.5}) {
                 line(cr, 0.38, y, 0.12, y - 0.12);
                 line(cr, 0.62, y, 0.88, y - 0.12);
             }
             cairo_stroke(cr);
         }},
        {"antenna", [](cairo_t* cr, bool) {
             dot(cr, 0.5, 0.42, 0.08);
             line(cr, 0.5, 0.42, 0.5, 0.95);
             cairo_stroke(cr);
         }},
        {"app", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.1, 0.1, 0.8, 0.8, 0.22);
             finish(cr, solid);
         }},
        {"apple", [](cairo_t* cr, bool) {
             // The circles overlap between x 0.36 and 0.64. Both run the same way round, so under
             // Cairo's default winding rule the overlap is filled with the rest and not punched
             // out.
             circle(cr, 0.38, 0.58, 0.26);
             circle(cr, 0.62, 0.58, 0.26);
             cairo_fill(cr);
             cairo_save(cr);
             cairo_translate(cr, 0.58, 0.16);
             cairo_rotate(cr, -0.6);
             cairo_scale(cr, 1, 0.5);
             circle(cr, 0, 0, 0.12);
             // Restoring brings back the matrix but keeps the path, whose points were fixed under
             // the squeezed matrix when they were added. The fill that follows therefore still
             // paints a tilted ellipse.
             cairo_restore(cr);
             cairo_fill(cr);
         }},
        {"archivebox", [](cairo_t* cr, bool solid) {
             cairo_rectangle(cr, 0.08, 0.15, 0.84, 0.22);
             cairo_rectangle(cr, 0.14, 0.37, 0.72, 0.5);
             finish(cr, solid);
             line(cr, 0.38, 0.55, 0.62, 0.55);
             cairo_stroke(cr);
         }},
        {"atom", [](cairo_t* cr, bool) {
             // Three copies of one ellipse, turned by 0, 60 and 120 degrees about the centre. Its
             // half axes are 0.42 and 0.42 * 0.35 = 0.147.
             for (double a : {0.0, pi / 3, 2 * pi / 3}) {
                 cairo_save(cr);
                 cairo_translate(cr, 0.5, 0.5);
                 cairo_rotate(cr, a);
                 cairo_scale(cr, 1, 0.35);
                 circle(cr, 0, 0, 0.42);
                 // Restored before the stroke on purpose: the path keeps its elliptical form, but
                 // the pen takes its shape from the matrix in force when it strokes. Stroked under
                 // the squeeze, the line would be about a third as thick along the flat sides.
                 cairo_restore(cr);
                 cairo_stroke(cr);
             }
             dot(cr, 0.5, 0.5, 0.08);
         }},
        {"bag", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.15, 0.35, 0.7, 0.58, 0.08);
             finish(cr, solid);
             cairo_new_sub_path(cr);
             // From pi to 2 * pi the arc passes through the top, so this is the upper half of a
             // circle, with its ends at y 0.35 on the upper edge of the body.
             cairo_arc(cr, 0.5, 0.35, 0.17, pi, 2 * pi);
             cairo_stroke(cr);
         }},
        {"balloon", [](cairo_t* cr, bool solid) {
             cairo_save(cr);
             cairo_translate(cr, 0.5, 0.38);
             cairo_scale(cr, 0.85, 1);
             circle(cr, 0, 0, 0.32);
             cairo_restore(cr);
             finish(cr, solid);
             cairo_move_to(cr, 0.5, 0.7);
             cairo_curve_to(cr, 0.4, 0.8, 0.6, 0.88, 0.5, 0.98);
             cairo_stroke(cr);
         }},
        {"basket", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.08, 0.45}, {0.92, 0.45}, {0.8, 0.9}, {0.2, 0.9}}, true);
             finish(cr, solid);
             line(cr, 0.3, 0.45, 0.45, 0.15);
             line(cr, 0.7, 0.45, 0.55, 0.15);
             cairo_stroke(cr);
         }},
        {"battery", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.04, 0.3, 0.82, 0.4, 0.1);
             cairo_stroke(cr);
             cairo_rectangle(cr, 0.9, 0.42, 0.06, 0.16);
             cairo_fill(cr);
             // The case is outlined in both variants and `solid` changes just the level inside it:
             // 0.66 wide reaches x 0.78, near the case's right side at 0.86, while 0.5 stops at x
             // 0.62.
             cairo_rectangle(cr, 0.12, 0.38, solid ? 0.66 : 0.5, 0.24);
             cairo_fill(cr);
         }},
        {"bell", [](cairo_t* cr, bool solid) {
             cairo_move_to(cr, 0.12, 0.75);
             cairo_curve_to(cr, 0.25, 0.6, 0.2, 0.2, 0.5, 0.12);
             cairo_curve_to(cr, 0.8, 0.2, 0.75, 0.6, 0.88, 0.75);
             cairo_close_path(cr);
             finish(cr, solid);
             dot(cr, 0.5, 0.88, 0.08);
         }},
        {"bicycle", [](cairo_t* cr, bool) {
             circle(cr, 0.22, 0.68, 0.18);
             circle(cr, 0.78, 0.68, 0.18);
             polyline(cr, {{0.22, 0.68}, {0.42, 0.35}, {0.7, 0.35}, {0.78, 0.68}});
             line(cr, 0.42, 0.35, 0.5, 0.68);
             cairo_stroke(cr);
         }},
        {"bird", [](cairo_t* cr, bool solid) {
             cairo_move_to(cr, 0.08, 0.45);
             cairo_curve_to(cr, 0.3, 0.2, 0.6, 0.25, 0.72, 0.4);
             cairo_line_to(cr, 0.95, 0.35);
             cairo_line_to(cr, 0.78, 0.52);
             cairo_curve_to(cr, 0.7, 0.8, 0.3, 0.85, 0.08, 0.45);
             finish(cr, solid);
         }},
        {"bluetooth", [](cairo_t* cr, bool) {
             // One unbroken line: from the upper left down to the right, to the foot of the stem,
             // up the stem to the top, out to the right and back down to the left.
             polyline(cr, {{0.25, 0.3}, {0.72, 0.7}, {0.5, 0.9}, {0.5, 0.1}, {0.72, 0.3}, {0.25, 0.7}});
             cairo_stroke(cr);
         }},
        {"bolt", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.58, 0.04}, {0.18, 0.56}, {0.48, 0.56}, {0.4, 0.96}, {0.82, 0.42}, {0.52, 0.42}}, true);
             finish(cr, solid);
         }},
        {"book", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.5, 0.25}, {0.1, 0.15}, {0.1, 0.8}, {0.5, 0.9}, {0.9, 0.8}, {0.9, 0.15}}, true);
             finish(cr, solid);
             line(cr, 0.5, 0.25, 0.5, 0.9);
             cairo_stroke(cr);
         }},
        {"bookmark", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.22, 0.06}, {0.78, 0.06}, {0.78, 0.94}, {0.5, 0.7}, {0.22, 0.94}}, true);
             finish(cr, solid);
         }},
        {"brain", [](cairo_t* cr, bool solid) {
             circle(cr, 0.36, 0.4, 0.24);
             circle(cr, 0.62, 0.38, 0.26);
             circle(cr, 0.5, 0.62, 0.24);
             finish(cr, solid);
             line(cr, 0.5, 0.2, 0.5, 0.85);
             cairo_stroke(cr);
         }},
        {"building", [](cairo_t* cr, bool solid) {
             cairo_rectangle(cr, 0.2, 0.08, 0.6, 0.86);
             finish(cr, solid);
             for (double y : {0.25, 0.45, 0.65}) {
                 line(cr, 0.35, y, 0.42, y);
                 line(cr, 0.58, y, 0.65, y);
             }
             cairo_stroke(cr);
         }},
        {"bus", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.15, 0.08, 0.7, 0.72, 0.12);
             finish(cr, solid);
             line(cr, 0.15, 0.5, 0.85, 0.5);
             cairo_stroke(cr);
             dot(cr, 0.3, 0.9, 0.07);
             dot(cr, 0.7, 0.9, 0.07);
         }},
        {"calendar", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.08, 0.14, 0.84, 0.78, 0.12);
             cairo_stroke(cr);
             cairo_rectangle(cr, 0.08, 0.14, 0.84, 0.2);
             cairo_fill(cr);
             // Remainder and integer division turn k into column and row, three to a row: k = 4
             // gives column 1 and row 1, the dot at (0.5, 0.7). The frame and its filled header
             // look the same in both variants, so `solid` shows as larger dots.
             for (int k = 0; k < 6; ++k) dot(cr, 0.28 + (k % 3) * 0.22, 0.5 + (k / 3) * 0.2, solid ? 0.06 : 0.045);
         }},
        {"camera", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.06, 0.28, 0.88, 0.6, 0.1);
             cairo_rectangle(cr, 0.35, 0.16, 0.3, 0.12);
             finish(cr, solid);
             // On a filled body a lens of the same colour would not show, so its ring is erased
             // instead. This pattern of CLEAR for `solid` and then OVER recurs below. It cuts into
             // whatever the target holds there, which is why symbols are drawn in a group or onto
             // clear pixels.
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             circle(cr, 0.5, 0.58, 0.17);
             cairo_stroke(cr);
             // Set back in both variants, because marks may be painted after the shape with the
             // same context and would erase if CLEAR were still in force.
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"capsule", [](cairo_t* cr, bool solid) {
             // The radius is half the height, 0.22 of 0.44, so the ends come out as semicircles.
             rounded(cr, 0.06, 0.28, 0.88, 0.44, 0.22);
             finish(cr, solid);
         }},
        {"car", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.06, 0.72}, {0.06, 0.5}, {0.24, 0.45}, {0.34, 0.25}, {0.7, 0.25}, {0.8, 0.45}, {0.94, 0.5},
                           {0.94, 0.72}},
                      true);
             finish(cr, solid);
             dot(cr, 0.26, 0.78, 0.1);
             dot(cr, 0.74, 0.78, 0.1);
         }},
        {"carrot", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.2, 0.9}, {0.75, 0.4}, {0.55, 0.22}}, true);
             finish(cr, solid);
             line(cr, 0.68, 0.3, 0.9, 0.1);
             line(cr, 0.7, 0.3, 0.92, 0.28);
             cairo_stroke(cr);
         }},
        {"cart", [](cairo_t* cr, bool solid) {
             // `solid` is passed as `closed`: the outlined cart stays open, since closing it would
             // add a slanting line from the basket's corner at (0.24, 0.28) back to the handle at
             // (0.04, 0.12).
             polyline(cr, {{0.04, 0.12}, {0.2, 0.12}, {0.3, 0.66}, {0.85, 0.66}, {0.94, 0.28}, {0.24, 0.28}},
                      solid);
             finish(cr, solid);
             dot(cr, 0.36, 0.86, 0.08);
             dot(cr, 0.8, 0.86, 0.08);
         }},
        {"character", [](cairo_t* cr, bool) {
             polyline(cr, {{0.15, 0.9}, {0.5, 0.1}, {0.85, 0.9}});
             line(cr, 0.3, 0.6, 0.7, 0.6);
             cairo_stroke(cr);
         }},
        {"chart", [](cairo_t* cr, bool solid) {
             cairo_rectangle(cr, 0.1, 0.55, 0.2, 0.38);
             cairo_rectangle(cr, 0.4, 0.3, 0.2, 0.63);
             cairo_rectangle(cr, 0.7, 0.1, 0.2, 0.83);
             finish(cr, solid);
         }},
        {"checkmark", [](cairo_t* cr, bool) {
             polyline(cr, {{0.14, 0.52}, {0.4, 0.78}, {0.88, 0.22}});
             cairo_stroke(cr);
         }},
        {"circle", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.5, 0.4);
             finish(cr, solid);
         }},
        {"circlebadge", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.5, 0.22);
             finish(cr, solid);
         }},
        {"clock", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.5, 0.42);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             polyline(cr, {{0.5, 0.22}, {0.5, 0.5}, {0.7, 0.62}});
             cairo_stroke(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"cloud", [](cairo_t* cr, bool solid) {
             cairo_move_to(cr, 0.22, 0.78);
             // Here the arcs are meant to join, so no new sub-path is started. The left arc ends
             // at (0.24, 0.42), the top one runs from (0.26, 0.42) to (0.74, 0.42), the right one
             // starts at (0.76, 0.42), and the small gaps and the flat base become straight lines
             // of one outline.
             cairo_arc(cr, 0.24, 0.6, 0.18, pi / 2, 3 * pi / 2);
             cairo_arc(cr, 0.5, 0.42, 0.24, pi, 2 * pi);
             cairo_arc(cr, 0.76, 0.6, 0.18, -pi / 2, pi / 2);
             cairo_close_path(cr);
             finish(cr, solid);
         }},
        {"command", [](cairo_t* cr, bool) {
             for (auto [cx, cy] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) circle(cr, cx, cy, 0.13);
             cairo_rectangle(cr, 0.32, 0.32, 0.36, 0.36);
             cairo_stroke(cr);
         }},
        {"compass", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.5, 0.42);
             // The case is stroked in both variants and `solid` fills just the needle, which would
             // disappear on a filled disc of the same colour.
             cairo_stroke(cr);
             polyline(cr, {{0.68, 0.32}, {0.56, 0.56}, {0.32, 0.68}, {0.44, 0.44}}, true);
             finish(cr, solid);
         }},
        {"cone", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.5, 0.06}, {0.85, 0.8}, {0.15, 0.8}}, true);
             finish(cr, solid);
             line(cr, 0.08, 0.92, 0.92, 0.92);
             cairo_stroke(cr);
         }},
        {"cpu", [](cairo_t* cr, bool solid) {
             cairo_rectangle(cr, 0.22, 0.22, 0.56, 0.56);
             finish(cr, solid);
             for (double at : {0.36, 0.5, 0.64}) {
                 line(cr, at, 0.06, at, 0.22);
                 line(cr, at, 0.78, at, 0.94);
                 line(cr, 0.06, at, 0.22, at);
                 line(cr, 0.78, at, 0.94, at);
             }
             cairo_stroke(cr);
         }},
        {"creditcard", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.04, 0.2, 0.92, 0.6, 0.08);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             line(cr, 0.04, 0.4, 0.96, 0.4);
             cairo_stroke(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"crop", [](cairo_t* cr, bool) {
             polyline(cr, {{0.25, 0.05}, {0.25, 0.75}, {0.95, 0.75}});
             polyline(cr, {{0.05, 0.25}, {0.75, 0.25}, {0.75, 0.95}});
             cairo_stroke(cr);
         }},
        {"cube", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.5, 0.06}, {0.9, 0.28}, {0.9, 0.72}, {0.5, 0.94}, {0.1, 0.72}, {0.1, 0.28}}, true);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             polyline(cr, {{0.1, 0.28}, {0.5, 0.5}, {0.9, 0.28}});
             line(cr, 0.5, 0.5, 0.5, 0.94);
             cairo_stroke(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"cup", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.12, 0.3}, {0.72, 0.3}, {0.66, 0.9}, {0.18, 0.9}}, true);
             finish(cr, solid);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 0.74, 0.5, 0.14, -pi / 2, pi / 2);
             cairo_stroke(cr);
         }},
        {"cursorarrow", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.25, 0.08}, {0.25, 0.8}, {0.42, 0.64}, {0.55, 0.92}, {0.66, 0.86}, {0.53, 0.6},
                           {0.76, 0.58}},
                      true);
             finish(cr, solid);
         }},
        {"cylinder", [](cairo_t* cr, bool solid) {
             cairo_save(cr);
             cairo_translate(cr, 0.5, 0.2);
             cairo_scale(cr, 1, 0.35);
             circle(cr, 0, 0, 0.38);
             // Restored while the path is pending, so the lid is stroked with an even pen although
             // it was laid out under a squeezed matrix. The base below does the same.
             cairo_restore(cr);
             finish(cr, solid);
             line(cr, 0.12, 0.2, 0.12, 0.8);
             line(cr, 0.88, 0.2, 0.88, 0.8);
             cairo_new_sub_path(cr);
             cairo_save(cr);
             cairo_translate(cr, 0.5, 0.8);
             cairo_scale(cr, 1, 0.35);
             // From 0 to pi is the lower half with y down: the front edge of the base, ending at
             // the two sides' lower ends at x 0.12 and 0.88.
             cairo_arc(cr, 0, 0, 0.38, 0, pi);
             cairo_restore(cr);
             cairo_stroke(cr);
         }},
        {"desktop", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.06, 0.12, 0.88, 0.58, 0.06);
             finish(cr, solid);
             line(cr, 0.5, 0.7, 0.5, 0.86);
             line(cr, 0.3, 0.88, 0.7, 0.88);
             cairo_stroke(cr);
         }},
        {"diamond", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.5, 0.06}, {0.94, 0.5}, {0.5, 0.94}, {0.06, 0.5}}, true);
             finish(cr, solid);
         }},
        {"display", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.04, 0.14, 0.92, 0.56, 0.06);
             finish(cr, solid);
             line(cr, 0.3, 0.86, 0.7, 0.86);
             cairo_stroke(cr);
         }},
        {"divide", [](cairo_t* cr, bool) {
             line(cr, 0.12, 0.5, 0.88, 0.5);
             cairo_stroke(cr);
             dot(cr, 0.5, 0.22, 0.08);
             dot(cr, 0.5, 0.78, 0.08);
         }},
        {"doc", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.18, 0.06}, {0.6, 0.06}, {0.82, 0.28}, {0.82, 0.94}, {0.18, 0.94}}, true);
             finish(cr, solid);
             polyline(cr, {{0.6, 0.06}, {0.6, 0.28}, {0.82, 0.28}});
             cairo_stroke(cr);
         }},
        {"dollarsign", [](cairo_t* cr, bool) {
             cairo_move_to(cr, 0.75, 0.25);
             cairo_curve_to(cr, 0.6, 0.1, 0.22, 0.15, 0.28, 0.38);
             cairo_curve_to(cr, 0.34, 0.55, 0.7, 0.45, 0.74, 0.64);
             cairo_curve_to(cr, 0.78, 0.85, 0.4, 0.9, 0.25, 0.75);
             line(cr, 0.5, 0.04, 0.5, 0.96);
             cairo_stroke(cr);
         }},
        {"dot", [](cairo_t* cr, bool) { dot(cr, 0.5, 0.5, 0.12); }},
        {"drop", [](cairo_t* cr, bool solid) {
             cairo_move_to(cr, 0.5, 0.06);
             cairo_curve_to(cr, 0.6, 0.3, 0.82, 0.46, 0.82, 0.64);
             // The curve ends at (0.82, 0.64), exactly where this arc starts at angle 0, and the
             // arc ends at (0.18, 0.64), where the next curve takes over. Moving the centre or the
             // radius alone would put a straight step into the outline.
             cairo_arc(cr, 0.5, 0.64, 0.32, 0, pi);
             cairo_curve_to(cr, 0.18, 0.46, 0.4, 0.3, 0.5, 0.06);
             finish(cr, solid);
         }},
        {"ellipsis", [](cairo_t* cr, bool) {
             for (double x : {0.2, 0.5, 0.8}) dot(cr, x, 0.5, 0.085);
         }},
        {"envelope", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.06, 0.2, 0.88, 0.6, 0.06);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             polyline(cr, {{0.08, 0.24}, {0.5, 0.55}, {0.92, 0.24}});
             cairo_stroke(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"eurosign", [](cairo_t* cr, bool) {
             cairo_new_sub_path(cr);
             // From 54 to 306 degrees the arc runs through the bottom, the left and the top,
             // leaving the opening on the right. The two bars cross its left side.
             cairo_arc(cr, 0.58, 0.5, 0.34, pi * 0.3, pi * 1.7);
             line(cr, 0.12, 0.42, 0.6, 0.42);
             line(cr, 0.12, 0.58, 0.6, 0.58);
             cairo_stroke(cr);
         }},
        {"exclamationmark", [](cairo_t* cr, bool) {
             line(cr, 0.5, 0.1, 0.5, 0.64);
             cairo_stroke(cr);
             dot(cr, 0.5, 0.86, 0.07);
         }},
        {"externaldrive", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.06, 0.28, 0.88, 0.44, 0.1);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             dot(cr, 0.78, 0.5, 0.06);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"eye", [](cairo_t* cr, bool solid) {
             cairo_move_to(cr, 0.04, 0.5);
             cairo_curve_to(cr, 0.3, 0.1, 0.7, 0.1, 0.96, 0.5);
             cairo_curve_to(cr, 0.7, 0.9, 0.3, 0.9, 0.04, 0.5);
             cairo_close_path(cr);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             // In the outlined eye this inks the pupil. In the filled one the same disc is erased,
             // to make room for the smaller pupil drawn after it.
             dot(cr, 0.5, 0.5, 0.14);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
             // Must follow the return to OVER. A pupil of radius 0.08 inside the cleared disc of
             // radius 0.14 leaves a clear ring 0.06 wide that separates it from the filled eye.
             if (solid) dot(cr, 0.5, 0.5, 0.08);
         }},
        {"eyedropper", [](cairo_t* cr, bool solid) {
             cairo_save(cr);
             // From here on coordinates count from the centre of the square, and the tool is laid
             // out upright along the y axis before being turned by 45 degrees. A turn does not
             // distort the pen, so painting inside the save is fine here.
             cairo_translate(cr, 0.5, 0.5);
             cairo_rotate(cr, pi / 4);
             rounded(cr, -0.08, -0.5, 0.16, 0.3, 0.06);
             cairo_fill(cr);
             polyline(cr, {{-0.06, -0.2}, {0.06, -0.2}, {0.04, 0.35}, {0, 0.46}, {-0.04, 0.35}}, true);
             finish(cr, solid);
             cairo_restore(cr);
         }},
        {"eyes", [](cairo_t* cr, bool solid) {
             for (double cx : {0.3, 0.7}) {
                 cairo_save(cr);
                 cairo_translate(cr, cx, 0.5);
                 cairo_scale(cr, 0.7, 1);
                 circle(cr, 0, 0, 0.3);
                 cairo_restore(cr);
                 finish(cr, solid);
                 dot(cr, cx + 0.05, 0.56, 0.07);
             }
         }},
        {"ferry", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.04, 0.55}, {0.96, 0.55}, {0.82, 0.8}, {0.18, 0.8}}, true);
             cairo_rectangle(cr, 0.3, 0.3, 0.4, 0.25);
             finish(cr, solid);
             line(cr, 0.04, 0.92, 0.96, 0.92);
             cairo_stroke(cr);
         }},
        {"fish", [](cairo_t* cr, bool solid) {
             cairo_save(cr);
             cairo_translate(cr, 0.42, 0.5);
             cairo_scale(cr, 1, 0.6);
             circle(cr, 0, 0, 0.34);
             cairo_restore(cr);
             polyline(cr, {{0.72, 0.5}, {0.96, 0.3}, {0.96, 0.7}}, true);
             finish(cr, solid);
         }},
        {"flag", [](cairo_t* cr, bool solid) {
             line(cr, 0.18, 0.06, 0.18, 0.96);
             cairo_stroke(cr);
             cairo_move_to(cr, 0.18, 0.1);
             cairo_curve_to(cr, 0.4, 0.0, 0.6, 0.2, 0.86, 0.1);
             cairo_line_to(cr, 0.86, 0.52);
             cairo_curve_to(cr, 0.6, 0.62, 0.4, 0.42, 0.18, 0.52);
             cairo_close_path(cr);
             finish(cr, solid);
         }},
        {"flame", [](cairo_t* cr, bool solid) {
             cairo_move_to(cr, 0.5, 0.04);
             cairo_curve_to(cr, 0.95, 0.4, 0.9, 0.95, 0.5, 0.95);
             cairo_curve_to(cr, 0.1, 0.95, 0.1, 0.55, 0.32, 0.38);
             cairo_curve_to(cr, 0.34, 0.52, 0.42, 0.58, 0.45, 0.56);
             cairo_curve_to(cr, 0.4, 0.35, 0.45, 0.2, 0.5, 0.04);
             finish(cr, solid);
         }},
        {"flashlight", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.25, 0.06}, {0.75, 0.06}, {0.62, 0.38}, {0.62, 0.94}, {0.38, 0.94}, {0.38, 0.38}}, true);
             finish(cr, solid);
         }},
        {"flip", [](cairo_t* cr, bool solid) {
             // The left triangle follows `solid` and the right one is outlined in both variants,
             // so the filled symbol still shows a shape and its mirror image.
             polyline(cr, {{0.42, 0.1}, {0.42, 0.9}, {0.08, 0.9}}, true);
             finish(cr, solid);
             polyline(cr, {{0.58, 0.1}, {0.58, 0.9}, {0.92, 0.9}}, true);
             cairo_stroke(cr);
         }},
        {"folder", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.06, 0.2}, {0.36, 0.2}, {0.44, 0.3}, {0.94, 0.3}, {0.94, 0.84}, {0.06, 0.84}}, true);
             finish(cr, solid);
         }},
        {"fork", [](cairo_t* cr, bool) {
             line(cr, 0.5, 0.45, 0.5, 0.95);
             for (double x : {0.32, 0.44, 0.56, 0.68}) line(cr, x, 0.06, x, 0.35);
             cairo_stroke(cr);
             cairo_new_sub_path(cr);
             // Running backwards from pi to 0 the arc passes through pi / 2, the bottom. It hangs
             // below the tines as a cup from x 0.32 to 0.68, the outer tines' positions, ending at
             // y 0.35 where they stop.
             cairo_arc_negative(cr, 0.5, 0.35, 0.18, pi, 0);
             cairo_stroke(cr);
         }},
        {"function", [](cairo_t* cr, bool) {
             cairo_move_to(cr, 0.75, 0.12);
             cairo_curve_to(cr, 0.55, 0.02, 0.5, 0.2, 0.48, 0.5);
             cairo_curve_to(cr, 0.46, 0.8, 0.4, 0.98, 0.2, 0.88);
             line(cr, 0.28, 0.38, 0.7, 0.38);
             cairo_stroke(cr);
         }},
        {"gearshape", [](cairo_t* cr, bool solid) {
             // The eight teeth collect in one path: saving and restoring affects the matrix for
             // each tooth but not the path built so far, so a single fill after the loop paints
             // them.
             for (int tooth = 0; tooth < 8; ++tooth) {
                 const double a = tooth * pi / 4;
                 cairo_save(cr);
                 cairo_translate(cr, 0.5, 0.5);
                 cairo_rotate(cr, a);
                 // A tooth spans 0.31 to 0.47 from the centre and the disc filled next has radius
                 // 0.32, so they overlap by 0.01 and no gap shows between them.
                 cairo_rectangle(cr, -0.08, -0.47, 0.16, 0.16);
                 cairo_restore(cr);
             }
             cairo_fill(cr);
             circle(cr, 0.5, 0.5, 0.32);
             cairo_fill(cr);
             // The gear's body is filled in both variants, so the hole is erased in both. It has
             // radius 0.11 when solid; otherwise it has radius 0.18 and the ring of radius 0.1 is
             // stroked inside it, which needs OVER back first.
             cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             circle(cr, 0.5, 0.5, solid ? 0.11 : 0.18);
             cairo_fill(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
             if (!solid) {
                 circle(cr, 0.5, 0.5, 0.1);
                 cairo_stroke(cr);
             }
         }},
        {"gift", [](cairo_t* cr, bool solid) {
             cairo_rectangle(cr, 0.12, 0.4, 0.76, 0.52);
             cairo_rectangle(cr, 0.06, 0.26, 0.88, 0.14);
             finish(cr, solid);
             line(cr, 0.5, 0.26, 0.5, 0.92);
             cairo_stroke(cr);
             circle(cr, 0.38, 0.18, 0.08);
             circle(cr, 0.62, 0.18, 0.08);
             cairo_stroke(cr);
         }},
        {"globe", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.5, 0.42);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             line(cr, 0.08, 0.5, 0.92, 0.5);
             // The meridian is the globe's own circle narrowed to 0.45 of its width. It joins the
             // equator in one path and is stroked after the restore, so both lines have the same
             // even thickness.
             cairo_save(cr);
             cairo_translate(cr, 0.5, 0.5);
             cairo_scale(cr, 0.45, 1);
             circle(cr, 0, 0, 0.42);
             cairo_restore(cr);
             cairo_stroke(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"graduation", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.5, 0.15}, {0.96, 0.38}, {0.5, 0.6}, {0.04, 0.38}}, true);
             finish(cr, solid);
             polyline(cr, {{0.22, 0.5}, {0.22, 0.75}, {0.5, 0.88}, {0.78, 0.75}, {0.78, 0.5}});
             cairo_stroke(cr);
         }},
        {"grid", [](cairo_t* cr, bool solid) {
             cairo_rectangle(cr, 0.1, 0.1, 0.8, 0.8);
             finish(cr, solid);
             for (double at : {0.37, 0.63}) {
                 line(cr, at, 0.1, at, 0.9);
                 line(cr, 0.1, at, 0.9, at);
             }
             cairo_stroke(cr);
         }},
        {"guitar", [](cairo_t* cr, bool solid) {
             circle(cr, 0.34, 0.7, 0.22);
             circle(cr, 0.5, 0.5, 0.14);
             finish(cr, solid);
             line(cr, 0.5, 0.5, 0.9, 0.1);
             cairo_stroke(cr);
         }},
        {"hammer", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.12, 0.18}, {0.66, 0.18}, {0.88, 0.3}, {0.66, 0.4}, {0.12, 0.4}}, true);
             finish(cr, solid);
             cairo_rectangle(cr, 0.36, 0.4, 0.14, 0.54);
             finish(cr, solid);
         }},
        {"hand", [](cairo_t* cr, bool solid) {
             // Four fingers whose tops drop with their distance from the middle: x 0.42 and 0.58
             // start at y 0.136, x 0.26 and 0.74 at 0.168. They reach below y 0.45, where the palm
             // starts, so the filled hand is one piece.
             for (double x : {0.26, 0.42, 0.58, 0.74}) rounded(cr, x - 0.06, 0.12 + std::abs(x - 0.5) * 0.2, 0.12, 0.5, 0.06);
             rounded(cr, 0.2, 0.45, 0.6, 0.48, 0.2);
             finish(cr, solid);
         }},
        {"hare", [](cairo_t* cr, bool solid) {
             cairo_save(cr);
             cairo_translate(cr, 0.5, 0.68);
             cairo_scale(cr, 1, 0.65);
             circle(cr, 0, 0, 0.36);
             cairo_restore(cr);
             finish(cr, solid);
             rounded(cr, 0.62, 0.06, 0.1, 0.36, 0.05);
             rounded(cr, 0.76, 0.1, 0.1, 0.34, 0.05);
             finish(cr, solid);
         }},
        {"headphones", [](cairo_t* cr, bool solid) {
             cairo_new_sub_path(cr);
             cairo_arc(cr, 0.5, 0.55, 0.38, pi, 2 * pi);
             cairo_stroke(cr);
             rounded(cr, 0.1, 0.55, 0.18, 0.36, 0.06);
             rounded(cr, 0.72, 0.55, 0.18, 0.36, 0.06);
             finish(cr, solid);
         }},
        {"heart", [](cairo_t* cr, bool solid) {
             cairo_move_to(cr, 0.5, 0.9);
             cairo_curve_to(cr, 0.1, 0.62, 0.02, 0.4, 0.08, 0.28);
             cairo_curve_to(cr, 0.16, 0.08, 0.42, 0.08, 0.5, 0.3);
             cairo_curve_to(cr, 0.58, 0.08, 0.84, 0.08, 0.92, 0.28);
             cairo_curve_to(cr, 0.98, 0.4, 0.9, 0.62, 0.5, 0.9);
             cairo_close_path(cr);
             finish(cr, solid);
         }},
        {"hexagon", [](cairo_t* cr, bool solid) {
             for (int k = 0; k < 6; ++k) {
                 // Starts straight up and steps 60 degrees, so the hexagon stands on a corner: the
                 // first vertex is (0.5, 0.06), the fourth (0.5, 0.94).
                 const double a = -pi / 2 + k * pi / 3;
                 if (k == 0) cairo_move_to(cr, 0.5 + 0.44 * std::cos(a), 0.5 + 0.44 * std::sin(a));
                 else cairo_line_to(cr, 0.5 + 0.44 * std::cos(a), 0.5 + 0.44 * std::sin(a));
             }
             cairo_close_path(cr);
             finish(cr, solid);
         }},
        {"hourglass", [](cairo_t* cr, bool solid) {
             // The outline crosses itself at the centre, which makes two triangles out of four
             // points. They run opposite ways round, but the default winding rule fills any area
             // with a count other than zero, so both are filled.
             polyline(cr, {{0.2, 0.06}, {0.8, 0.06}, {0.2, 0.94}, {0.8, 0.94}}, true);
             finish(cr, solid);
         }},
        {"house", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.5, 0.08}, {0.94, 0.48}, {0.82, 0.48}, {0.82, 0.92}, {0.18, 0.92}, {0.18, 0.48}, {0.06, 0.48}},
                      true);
             finish(cr, solid);
         }},
        {"info", [](cairo_t* cr, bool) {
             dot(cr, 0.5, 0.18, 0.08);
             polyline(cr, {{0.38, 0.4}, {0.5, 0.4}, {0.5, 0.86}});
             line(cr, 0.36, 0.86, 0.64, 0.86);
             cairo_stroke(cr);
         }},
        {"key", [](cairo_t* cr, bool solid) {
             circle(cr, 0.3, 0.5, 0.2);
             finish(cr, solid);
             line(cr, 0.5, 0.5, 0.94, 0.5);
             line(cr, 0.8, 0.5, 0.8, 0.7);
             line(cr, 0.66, 0.5, 0.66, 0.66);
             cairo_stroke(cr);
         }},
        {"keyboard", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.04, 0.22, 0.92, 0.56, 0.08);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             // Ten round keys in two rows; with `solid` they and the bar below them are erased
             // from the filled case. The dots paint at once, so the bar added afterwards is the
             // path left for the stroke.
             for (int k = 0; k < 5; ++k) {
                 dot(cr, 0.18 + k * 0.16, 0.38, 0.04);
                 dot(cr, 0.18 + k * 0.16, 0.5, 0.04);
             }
             line(cr, 0.3, 0.64, 0.7, 0.64);
             cairo_stroke(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"knife", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.2, 0.95}, {0.35, 0.55}, {0.8, 0.06}, {0.55, 0.6}, {0.42, 0.6}}, true);
             finish(cr, solid);
         }},
        {"ladybug", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.58, 0.34);
             finish(cr, solid);
             dot(cr, 0.5, 0.2, 0.12);
             line(cr, 0.5, 0.3, 0.5, 0.92);
             cairo_stroke(cr);
         }},
        {"laptop", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.16, 0.2, 0.68, 0.48, 0.05);
             finish(cr, solid);
             line(cr, 0.04, 0.8, 0.96, 0.8);
             cairo_stroke(cr);
         }},
        {"lasso", [](cairo_t* cr, bool) {
             cairo_save(cr);
             cairo_translate(cr, 0.55, 0.38);
             cairo_scale(cr, 1, 0.6);
             circle(cr, 0, 0, 0.38);
             cairo_restore(cr);
             cairo_move_to(cr, 0.3, 0.58);
             cairo_curve_to(cr, 0.2, 0.75, 0.4, 0.85, 0.25, 0.96);
             cairo_stroke(cr);
         }},
        {"layers", [](cairo_t* cr, bool solid) {
             // The lower sheet is drawn first and stays an outline. Just the upper one, at y 0.38,
             // takes the fill, and its lower half then covers the part of the lower sheet's
             // outline that it overlaps.
             for (double y : {0.62, 0.38}) {
                 polyline(cr, {{0.5, y - 0.22}, {0.94, y}, {0.5, y + 0.22}, {0.06, y}}, true);
                 finish(cr, solid && y < 0.5);
             }
         }},
        {"leaf", [](cairo_t* cr, bool solid) {
             cairo_move_to(cr, 0.12, 0.88);
             cairo_curve_to(cr, 0.05, 0.3, 0.5, 0.1, 0.92, 0.08);
             cairo_curve_to(cr, 0.9, 0.5, 0.7, 0.9, 0.12, 0.88);
             cairo_close_path(cr);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             line(cr, 0.12, 0.88, 0.62, 0.38);
             cairo_stroke(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"lightbulb", [](cairo_t* cr, bool solid) {
             cairo_new_sub_path(cr);
             // From 135 degrees over the top round to 405, which is 45: the glass is open at the
             // bottom. The two lines and the close run on from the arc's end and form the neck.
             cairo_arc(cr, 0.5, 0.38, 0.3, pi * 0.75, pi * 2.25);
             cairo_line_to(cr, 0.62, 0.76);
             cairo_line_to(cr, 0.38, 0.76);
             cairo_close_path(cr);
             finish(cr, solid);
             line(cr, 0.38, 0.9, 0.62, 0.9);
             cairo_stroke(cr);
         }},
        {"line", [](cairo_t* cr, bool) {
             for (double y : {0.25, 0.5, 0.75}) line(cr, 0.1, y, 0.9, y);
             cairo_stroke(cr);
         }},
        {"link", [](cairo_t* cr, bool) {
             // The two loops are shifted from the centre along the rising diagonal, about 0.4
             // apart. Being 0.48 long, they overlap in the middle by roughly 0.08.
             for (double shift : {-0.14, 0.14}) {
                 cairo_save(cr);
                 cairo_translate(cr, 0.5 + shift, 0.5 - shift);
                 cairo_rotate(cr, -pi / 4);
                 rounded(cr, -0.24, -0.12, 0.48, 0.24, 0.12);
                 cairo_restore(cr);
                 cairo_stroke(cr);
             }
         }},
        {"list", [](cairo_t* cr, bool) {
             for (double y : {0.22, 0.5, 0.78}) {
                 dot(cr, 0.14, y, 0.06);
                 line(cr, 0.3, y, 0.92, y);
             }
             cairo_stroke(cr);
         }},
        {"location", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.92, 0.08}, {0.5, 0.92}, {0.42, 0.58}, {0.08, 0.5}}, true);
             finish(cr, solid);
         }},
        {"lock", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.16, 0.44, 0.68, 0.5, 0.08);
             finish(cr, solid);
             cairo_new_sub_path(cr);
             // The upper half circle ends at (0.28, 0.36) and (0.72, 0.36). The two short lines
             // carry it down to the body's top at y 0.44.
             cairo_arc(cr, 0.5, 0.36, 0.22, pi, 2 * pi);
             line(cr, 0.28, 0.36, 0.28, 0.44);
             line(cr, 0.72, 0.36, 0.72, 0.44);
             cairo_stroke(cr);
         }},
        {"magazine", [](cairo_t* cr, bool solid) {
             cairo_rectangle(cr, 0.18, 0.06, 0.64, 0.88);
             finish(cr, solid);
             line(cr, 0.3, 0.24, 0.7, 0.24);
             cairo_stroke(cr);
         }},
        {"magnifyingglass", [](cairo_t* cr, bool) {
             circle(cr, 0.42, 0.42, 0.28);
             line(cr, 0.62, 0.62, 0.9, 0.9);
             cairo_stroke(cr);
         }},
        {"map", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.06, 0.2}, {0.36, 0.1}, {0.64, 0.2}, {0.94, 0.1}, {0.94, 0.8}, {0.64, 0.9}, {0.36, 0.8},
                           {0.06, 0.9}},
                      true);
             finish(cr, solid);
             line(cr, 0.36, 0.1, 0.36, 0.8);
             line(cr, 0.64, 0.2, 0.64, 0.9);
             cairo_stroke(cr);
         }},
        {"medal", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.64, 0.26);
             finish(cr, solid);
             polyline(cr, {{0.3, 0.06}, {0.44, 0.4}});
             polyline(cr, {{0.7, 0.06}, {0.56, 0.4}});
             cairo_stroke(cr);
         }},
        {"menubar", [](cairo_t* cr, bool solid) {
             cairo_rectangle(cr, 0.06, 0.1, 0.88, 0.2);
             cairo_fill(cr);
             if (solid) cairo_rectangle(cr, 0.06, 0.3, 0.88, 0.6);
             finish(cr, solid);
         }},
        {"message", [](cairo_t* cr, bool solid) {
             cairo_save(cr);
             cairo_translate(cr, 0.5, 0.46);
             cairo_scale(cr, 1, 0.78);
             circle(cr, 0, 0, 0.42);
             cairo_restore(cr);
             finish(cr, solid);
             polyline(cr, {{0.22, 0.66}, {0.12, 0.92}, {0.4, 0.76}}, true);
             // The tail is filled even when the bubble is an outline, as is done for the passed
             // `true`.
             finish(cr, true);
         }},
        {"mic", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.36, 0.06, 0.28, 0.52, 0.14);
             finish(cr, solid);
             cairo_new_sub_path(cr);
             // The arc runs backwards through the bottom, a cradle under the capsule. Its lowest
             // point is 0.44 + 0.28 = 0.72, where the stem begins.
             cairo_arc_negative(cr, 0.5, 0.44, 0.28, pi, 0);
             line(cr, 0.5, 0.72, 0.5, 0.94);
             cairo_stroke(cr);
         }},
        {"minus", [](cairo_t* cr, bool) {
             line(cr, 0.12, 0.5, 0.88, 0.5);
             cairo_stroke(cr);
         }},
        {"moon", [](cairo_t* cr, bool solid) {
             cairo_new_sub_path(cr);
             // The outer edge, from 60 through 180 to 300 degrees. The next arc comes back through
             // 180 degrees on a circle shifted to the right, so halfway down the crescent lies
             // between x 0.1 and 0.4. The ends do not meet exactly: a short line and the closing
             // one bridge them.
             cairo_arc(cr, 0.5, 0.5, 0.4, pi / 3, 5 * pi / 3);
             cairo_arc_negative(cr, 0.72, 0.5, 0.32, 4 * pi / 3, 2 * pi / 3);
             cairo_close_path(cr);
             finish(cr, solid);
         }},
        {"mountain", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.04, 0.88}, {0.36, 0.3}, {0.54, 0.6}, {0.68, 0.42}, {0.96, 0.88}}, true);
             finish(cr, solid);
         }},
        {"multiply", [](cairo_t* cr, bool) {
             line(cr, 0.2, 0.2, 0.8, 0.8);
             line(cr, 0.8, 0.2, 0.2, 0.8);
             cairo_stroke(cr);
         }},
        {"music", [](cairo_t* cr, bool) {
             dot(cr, 0.3, 0.78, 0.15);
             line(cr, 0.44, 0.78, 0.44, 0.1);
             cairo_stroke(cr);
             cairo_move_to(cr, 0.44, 0.1);
             cairo_curve_to(cr, 0.6, 0.2, 0.8, 0.25, 0.72, 0.5);
             cairo_stroke(cr);
         }},
        {"network", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.18, 0.12);
             circle(cr, 0.18, 0.8, 0.12);
             circle(cr, 0.82, 0.8, 0.12);
             finish(cr, solid);
             polyline(cr, {{0.5, 0.3}, {0.5, 0.55}});
             polyline(cr, {{0.18, 0.68}, {0.18, 0.55}, {0.82, 0.55}, {0.82, 0.68}});
             cairo_stroke(cr);
         }},
        {"newspaper", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.08, 0.12, 0.84, 0.76, 0.06);
             finish(cr, solid);
             for (double y : {0.32, 0.5, 0.68}) line(cr, 0.2, y, 0.8, y);
             cairo_stroke(cr);
         }},
        {"note", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.66}, {0.66, 0.9}, {0.1, 0.9}}, true);
             finish(cr, solid);
             for (double y : {0.32, 0.5}) line(cr, 0.26, y, 0.74, y);
             cairo_stroke(cr);
         }},
        {"number", [](cairo_t* cr, bool) {
             line(cr, 0.38, 0.1, 0.3, 0.9);
             line(cr, 0.7, 0.1, 0.62, 0.9);
             line(cr, 0.12, 0.34, 0.9, 0.34);
             line(cr, 0.1, 0.66, 0.88, 0.66);
             cairo_stroke(cr);
         }},
        {"option", [](cairo_t* cr, bool) {
             polyline(cr, {{0.06, 0.25}, {0.34, 0.25}, {0.66, 0.75}, {0.94, 0.75}});
             line(cr, 0.6, 0.25, 0.94, 0.25);
             cairo_stroke(cr);
         }},
        {"paintbrush", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.92, 0.08}, {0.48, 0.56}, {0.56, 0.64}}, true);
             finish(cr, solid);
             cairo_move_to(cr, 0.46, 0.58);
             cairo_curve_to(cr, 0.3, 0.5, 0.2, 0.7, 0.1, 0.92);
             cairo_curve_to(cr, 0.35, 0.9, 0.55, 0.8, 0.54, 0.66);
             cairo_close_path(cr);
             cairo_fill(cr);
         }},
        {"paintpalette", [](cairo_t* cr, bool solid) {
             cairo_move_to(cr, 0.5, 0.08);
             cairo_curve_to(cr, 0.95, 0.08, 1.0, 0.6, 0.75, 0.62);
             cairo_curve_to(cr, 0.58, 0.64, 0.66, 0.92, 0.46, 0.92);
             cairo_curve_to(cr, 0.1, 0.92, 0.04, 0.08, 0.5, 0.08);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             // Three wells of paint: erased from the filled palette, inked inside the outlined
             // one. dot() paints under whichever operator is in force.
             for (auto [x, y] : {std::pair{0.3, 0.4}, {0.46, 0.24}, {0.68, 0.3}}) dot(cr, x, y, 0.07);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"paperclip", [](cairo_t* cr, bool) {
             cairo_move_to(cr, 0.62, 0.3);
             cairo_line_to(cr, 0.62, 0.72);
             // The wire is one continuous path, so the arcs start no new sub-path. This one goes
             // from (0.62, 0.72) through the bottom to (0.38, 0.72); the next goes from (0.38,
             // 0.2) over the top to (0.72, 0.2).
             cairo_arc(cr, 0.5, 0.72, 0.12, 0, pi);
             cairo_line_to(cr, 0.38, 0.2);
             cairo_arc(cr, 0.55, 0.2, 0.17, pi, 2 * pi);
             cairo_line_to(cr, 0.72, 0.78);
             cairo_stroke(cr);
         }},
        {"paperplane", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.06, 0.46}, {0.94, 0.08}, {0.62, 0.94}, {0.46, 0.56}}, true);
             finish(cr, solid);
             // The fold would not show on a filled plane, as it has the same colour, so it belongs
             // to the outlined variant.
             if (!solid) {
                 line(cr, 0.46, 0.56, 0.94, 0.08);
                 cairo_stroke(cr);
             }
         }},
        {"party", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.08, 0.92}, {0.32, 0.3}, {0.7, 0.68}}, true);
             finish(cr, solid);
             for (auto [x, y] : {std::pair{0.6, 0.14}, {0.86, 0.36}, {0.78, 0.12}}) dot(cr, x, y, 0.05);
         }},
        {"pause", [](cairo_t* cr, bool) {
             cairo_rectangle(cr, 0.24, 0.14, 0.16, 0.72);
             cairo_rectangle(cr, 0.6, 0.14, 0.16, 0.72);
             cairo_fill(cr);
         }},
        {"pawprint", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.68, 0.22);
             finish(cr, solid);
             for (auto [x, y] : {std::pair{0.18, 0.4}, {0.38, 0.2}, {0.62, 0.2}, {0.82, 0.4}}) dot(cr, x, y, 0.09);
         }},
        {"pencil", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.1, 0.9}, {0.16, 0.68}, {0.74, 0.1}, {0.9, 0.26}, {0.32, 0.84}}, true);
             finish(cr, solid);
         }},
        {"pencilruler", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.1, 0.9}, {0.16, 0.68}, {0.62, 0.22}, {0.78, 0.38}, {0.32, 0.84}}, true);
             finish(cr, solid);
             cairo_save(cr);
             cairo_translate(cr, 0.5, 0.5);
             cairo_rotate(cr, pi / 4);
             cairo_rectangle(cr, -0.1, -0.46, 0.2, 0.92);
             cairo_restore(cr);
             cairo_stroke(cr);
         }},
        {"percent", [](cairo_t* cr, bool) {
             line(cr, 0.82, 0.12, 0.18, 0.88);
             circle(cr, 0.26, 0.26, 0.12);
             circle(cr, 0.74, 0.74, 0.12);
             cairo_stroke(cr);
         }},
        {"person", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.3, 0.18);
             finish(cr, solid);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 0.5, 0.92, 0.36, pi, 2 * pi);
             // Draws the straight base under the half circle. The fill would do without it, but
             // the outlined person would be open at the bottom.
             cairo_close_path(cr);
             finish(cr, solid);
         }},
        {"phone", [](cairo_t* cr, bool solid) {
             cairo_move_to(cr, 0.18, 0.08);
             cairo_line_to(cr, 0.36, 0.08);
             cairo_line_to(cr, 0.42, 0.3);
             cairo_line_to(cr, 0.32, 0.4);
             cairo_curve_to(cr, 0.4, 0.55, 0.48, 0.62, 0.6, 0.68);
             cairo_line_to(cr, 0.7, 0.58);
             cairo_line_to(cr, 0.92, 0.64);
             cairo_line_to(cr, 0.92, 0.82);
             cairo_curve_to(cr, 0.5, 0.95, 0.05, 0.5, 0.18, 0.08);
             cairo_close_path(cr);
             finish(cr, solid);
         }},
        {"piano", [](cairo_t* cr, bool solid) {
             cairo_rectangle(cr, 0.06, 0.2, 0.88, 0.6);
             finish(cr, solid);
             for (double x : {0.28, 0.5, 0.72}) line(cr, x, 0.2, x, 0.8);
             cairo_stroke(cr);
         }},
        {"pin", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.26, 0.2);
             finish(cr, solid);
             line(cr, 0.5, 0.46, 0.5, 0.96);
             cairo_stroke(cr);
         }},
        {"platter", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.2, 0.04, 0.6, 0.92, 0.12);
             // The outer case is stroked in both variants and `solid` applies to the bar near its
             // top. The special "platter.filled.top.iphone" uses this drawing with `solid` set.
             cairo_stroke(cr);
             rounded(cr, 0.26, 0.12, 0.48, 0.18, 0.08);
             finish(cr, solid);
         }},
        {"play", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.22, 0.1}, {0.86, 0.5}, {0.22, 0.9}}, true);
             finish(cr, solid);
         }},
        {"playpause", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.06, 0.18}, {0.52, 0.5}, {0.06, 0.82}}, true);
             finish(cr, solid);
             cairo_rectangle(cr, 0.62, 0.2, 0.1, 0.6);
             cairo_rectangle(cr, 0.82, 0.2, 0.1, 0.6);
             cairo_fill(cr);
         }},
        {"plug", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.24, 0.3, 0.52, 0.36, 0.1);
             finish(cr, solid);
             line(cr, 0.38, 0.06, 0.38, 0.3);
             line(cr, 0.62, 0.06, 0.62, 0.3);
             line(cr, 0.5, 0.66, 0.5, 0.96);
             cairo_stroke(cr);
         }},
        {"plus", [](cairo_t* cr, bool) {
             line(cr, 0.5, 0.12, 0.5, 0.88);
             line(cr, 0.12, 0.5, 0.88, 0.5);
             cairo_stroke(cr);
         }},
        {"power", [](cairo_t* cr, bool) {
             cairo_new_sub_path(cr);
             // A full turn less 0.6 radians at either end, which leaves about 69 degrees open
             // around the top for the vertical bar.
             cairo_arc(cr, 0.5, 0.54, 0.36, -pi / 2 + 0.6, 3 * pi / 2 - 0.6);
             line(cr, 0.5, 0.06, 0.5, 0.48);
             cairo_stroke(cr);
         }},
        {"printer", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.06, 0.34, 0.88, 0.38, 0.06);
             finish(cr, solid);
             cairo_rectangle(cr, 0.26, 0.08, 0.48, 0.26);
             cairo_rectangle(cr, 0.26, 0.6, 0.48, 0.32);
             cairo_stroke(cr);
         }},
        {"progress", [](cairo_t* cr, bool) {
             // A spinner: eight spokes, fainter behind the leading one.
             for (int k = 0; k < 8; ++k) {
                 // Spokes are 45 degrees apart, starting at the right and going clockwise.
                 const double a = k * pi / 4;
                 cairo_save(cr);
                 // The spoke is stroked into a group so that its alpha can be lowered whatever the
                 // source is. Popping the group makes it the source, so the save around it is
                 // needed to give the next spoke the caller's source back.
                 cairo_push_group(cr);
                 line(cr, 0.5 + 0.22 * std::cos(a), 0.5 + 0.22 * std::sin(a), 0.5 + 0.42 * std::cos(a),
                      0.5 + 0.42 * std::sin(a));
                 cairo_stroke(cr);
                 cairo_pop_group_to_source(cr);
                 // The factor is a double before the division, so nothing is rounded away: k = 0
                 // gives 0.3, k = 7 gives 1.
                 cairo_paint_with_alpha(cr, 0.3 + 0.7 * k / 7);
                 cairo_restore(cr);
             }
         }},
        {"pyramid", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.5, 0.06}, {0.94, 0.8}, {0.5, 0.94}, {0.06, 0.8}}, true);
             finish(cr, solid);
             line(cr, 0.5, 0.06, 0.5, 0.94);
             cairo_stroke(cr);
         }},
        {"questionmark", [](cairo_t* cr, bool) {
             cairo_new_sub_path(cr);
             // From the left over the top to 432 degrees, which is 72: the hook ends near (0.56,
             // 0.49), and the line that follows leads from there into the stem.
             cairo_arc(cr, 0.5, 0.3, 0.2, pi, pi * 2.4);
             cairo_line_to(cr, 0.5, 0.64);
             cairo_stroke(cr);
             dot(cr, 0.5, 0.86, 0.07);
         }},
        {"radio", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.06, 0.3, 0.88, 0.6, 0.08);
             finish(cr, solid);
             line(cr, 0.2, 0.3, 0.7, 0.08);
             cairo_stroke(cr);
             circle(cr, 0.66, 0.6, 0.14);
             cairo_stroke(cr);
         }},
        {"rainbow", [](cairo_t* cr, bool) {
             for (double r : {0.42, 0.3, 0.18}) {
                 cairo_new_sub_path(cr);
                 cairo_arc(cr, 0.5, 0.78, r, pi, 2 * pi);
             }
             cairo_stroke(cr);
         }},
        {"rectangle", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.06, 0.2, 0.88, 0.6, 0.08);
             finish(cr, solid);
         }},
        {"rotate", [](cairo_t* cr, bool) { circularArrow(cr, 0.5, 0.5, 0.34, true); }},
        {"ruler", [](cairo_t* cr, bool solid) {
             cairo_rectangle(cr, 0.06, 0.3, 0.88, 0.4);
             finish(cr, solid);
             for (double x : {0.24, 0.42, 0.6, 0.78}) line(cr, x, 0.3, x, 0.46);
             cairo_stroke(cr);
         }},
        {"scissors", [](cairo_t* cr, bool) {
             circle(cr, 0.24, 0.76, 0.14);
             circle(cr, 0.76, 0.76, 0.14);
             line(cr, 0.34, 0.66, 0.8, 0.08);
             line(cr, 0.66, 0.66, 0.2, 0.08);
             cairo_stroke(cr);
         }},
        {"seal", [](cairo_t* cr, bool solid) {
             for (int k = 0; k < 24; ++k) {
                 // Twenty-four vertices, 15 degrees apart and alternating between radius 0.46 and
                 // 0.38, give twelve shallow teeth. The radii stay close together, so the edge
                 // reads as scalloped and not as a star.
                 const double r = k % 2 ? 0.38 : 0.46, a = k * pi / 12;
                 if (k == 0) cairo_move_to(cr, 0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
                 else cairo_line_to(cr, 0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
             }
             cairo_close_path(cr);
             finish(cr, solid);
         }},
        {"shield", [](cairo_t* cr, bool solid) {
             cairo_move_to(cr, 0.5, 0.05);
             cairo_line_to(cr, 0.88, 0.2);
             cairo_curve_to(cr, 0.88, 0.6, 0.7, 0.85, 0.5, 0.96);
             cairo_curve_to(cr, 0.3, 0.85, 0.12, 0.6, 0.12, 0.2);
             cairo_close_path(cr);
             finish(cr, solid);
         }},
        {"shippingbox", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.5, 0.06}, {0.92, 0.26}, {0.92, 0.74}, {0.5, 0.94}, {0.08, 0.74}, {0.08, 0.26}}, true);
             finish(cr, solid);
             polyline(cr, {{0.08, 0.26}, {0.5, 0.46}, {0.92, 0.26}});
             line(cr, 0.5, 0.46, 0.5, 0.94);
             line(cr, 0.29, 0.16, 0.71, 0.36);
             cairo_stroke(cr);
         }},
        {"siri", [](cairo_t* cr, bool) {
             circle(cr, 0.5, 0.5, 0.42);
             cairo_stroke(cr);
             cairo_move_to(cr, 0.16, 0.5);
             cairo_curve_to(cr, 0.3, 0.2, 0.4, 0.8, 0.5, 0.5);
             cairo_curve_to(cr, 0.6, 0.2, 0.7, 0.8, 0.84, 0.5);
             cairo_stroke(cr);
         }},
        {"slider", [](cairo_t* cr, bool) {
             for (auto [y, x] : {std::pair{0.22, 0.3}, {0.5, 0.7}, {0.78, 0.45}}) {
                 line(cr, 0.06, y, 0.94, y);
                 // Stroked before the knob is drawn, because dot() fills and empties the whole
                 // pending path and would take the track with it.
                 cairo_stroke(cr);
                 dot(cr, x, y, 0.1);
             }
         }},
        {"snowflake", [](cairo_t* cr, bool) {
             // Three diameters 60 degrees apart make six arms.
             for (int k = 0; k < 3; ++k) {
                 const double a = k * pi / 3;
                 line(cr, 0.5 - 0.44 * std::cos(a), 0.5 - 0.44 * std::sin(a), 0.5 + 0.44 * std::cos(a),
                      0.5 + 0.44 * std::sin(a));
             }
             cairo_stroke(cr);
         }},
        {"sparkle", [](cairo_t* cr, bool) {
             sparklePath(cr, 0.5, 0.5, 0.44);
             cairo_fill(cr);
         }},
        {"sparkles", [](cairo_t* cr, bool) {
             sparklePath(cr, 0.4, 0.58, 0.34);
             sparklePath(cr, 0.78, 0.22, 0.18);
             sparklePath(cr, 0.82, 0.8, 0.12);
             cairo_fill(cr);
         }},
        {"speaker", [](cairo_t* cr, bool) {
             polyline(cr, {{0.06, 0.38}, {0.24, 0.38}, {0.46, 0.16}, {0.46, 0.84}, {0.24, 0.62}, {0.06, 0.62}}, true);
             cairo_fill(cr);
         }},
        {"sphere", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.5, 0.42);
             finish(cr, solid);
             cairo_save(cr);
             cairo_translate(cr, 0.5, 0.5);
             cairo_scale(cr, 1, 0.3);
             circle(cr, 0, 0, 0.42);
             cairo_restore(cr);
             cairo_stroke(cr);
         }},
        {"square", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.1, 0.1, 0.8, 0.8, 0.12);
             finish(cr, solid);
         }},
        {"star", [](cairo_t* cr, bool solid) {
             // The centre is at 0.54 because a five-pointed star reaches further up than down: its
             // top tip is at y 0.08 and its lower tips at about 0.91, which puts it near the
             // middle of the square.
             starPath(cr, 0.5, 0.54, 0.46, 0.2);
             finish(cr, solid);
         }},
        {"stopwatch", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.58, 0.36);
             finish(cr, solid);
             line(cr, 0.4, 0.08, 0.6, 0.08);
             line(cr, 0.5, 0.08, 0.5, 0.22);
             cairo_stroke(cr);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             line(cr, 0.5, 0.58, 0.62, 0.42);
             cairo_stroke(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"sum", [](cairo_t* cr, bool) {
             polyline(cr, {{0.8, 0.12}, {0.2, 0.12}, {0.52, 0.5}, {0.2, 0.88}, {0.8, 0.88}});
             cairo_stroke(cr);
         }},
        {"sun", [](cairo_t* cr, bool solid) {
             circle(cr, 0.5, 0.5, 0.2);
             finish(cr, solid);
             for (int ray = 0; ray < 8; ++ray) {
                 const double a = ray * pi / 4;
                 // Rays run from 0.3 to 0.46 out from the centre, while the disc ends at 0.2, so a
                 // gap remains even with half a stroke added at both sides.
                 line(cr, 0.5 + std::cos(a) * 0.3, 0.5 + std::sin(a) * 0.3, 0.5 + std::cos(a) * 0.46, 0.5 + std::sin(a) * 0.46);
             }
             cairo_stroke(cr);
         }},
        {"switch", [](cairo_t* cr, bool solid) {
             // Two switches in opposite positions: the upper one is an outline with its knob at
             // the left in both variants, the lower one has its knob at the right and follows
             // `solid`, with the knob erased when it is filled.
             rounded(cr, 0.1, 0.12, 0.8, 0.3, 0.15);
             cairo_stroke(cr);
             dot(cr, 0.25, 0.27, 0.1);
             rounded(cr, 0.1, 0.58, 0.8, 0.3, 0.15);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             dot(cr, 0.75, 0.73, 0.1);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"table", [](cairo_t* cr, bool solid) {
             cairo_rectangle(cr, 0.06, 0.14, 0.88, 0.72);
             finish(cr, solid);
             line(cr, 0.06, 0.38, 0.94, 0.38);
             line(cr, 0.06, 0.62, 0.94, 0.62);
             line(cr, 0.36, 0.14, 0.36, 0.86);
             cairo_stroke(cr);
         }},
        {"tag", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.06, 0.12}, {0.5, 0.12}, {0.94, 0.56}, {0.56, 0.94}, {0.06, 0.46}}, true);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             dot(cr, 0.28, 0.32, 0.07);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"terminal", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.04, 0.12, 0.92, 0.76, 0.1);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             polyline(cr, {{0.2, 0.34}, {0.36, 0.48}, {0.2, 0.62}});
             line(cr, 0.44, 0.66, 0.7, 0.66);
             cairo_stroke(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"textformat", [](cairo_t* cr, bool) {
             polyline(cr, {{0.04, 0.86}, {0.3, 0.14}, {0.56, 0.86}});
             line(cr, 0.14, 0.6, 0.46, 0.6);
             cairo_stroke(cr);
             circle(cr, 0.78, 0.7, 0.16);
             line(cr, 0.94, 0.5, 0.94, 0.86);
             cairo_stroke(cr);
         }},
        {"thermometer", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.4, 0.06, 0.2, 0.62, 0.1);
             finish(cr, solid);
             dot(cr, 0.5, 0.78, 0.16);
         }},
        {"timer", [](cairo_t* cr, bool) {
             circle(cr, 0.5, 0.54, 0.4);
             cairo_stroke(cr);
             line(cr, 0.5, 0.54, 0.72, 0.3);
             cairo_stroke(cr);
             dot(cr, 0.5, 0.54, 0.07);
             line(cr, 0.5, 0.04, 0.5, 0.14);
             cairo_stroke(cr);
         }},
        {"tornado", [](cairo_t* cr, bool) {
             // Pairs of height and half width, narrowing downwards. The term (y - 0.5) * 0.1
             // shifts the lines sideways, from -0.038 at the top to 0.04 at the bottom, which
             // makes the funnel lean.
             for (auto [y, half] : {std::pair{0.12, 0.42}, {0.32, 0.32}, {0.52, 0.22}, {0.72, 0.14}, {0.9, 0.06}})
                 line(cr, 0.5 - half + (y - 0.5) * 0.1, y, 0.5 + half + (y - 0.5) * 0.1, y);
             cairo_stroke(cr);
         }},
        {"tortoise", [](cairo_t* cr, bool solid) {
             cairo_new_sub_path(cr);
             cairo_arc(cr, 0.46, 0.66, 0.34, pi, 2 * pi);
             cairo_close_path(cr);
             finish(cr, solid);
             circle(cr, 0.86, 0.58, 0.1);
             cairo_stroke(cr);
             line(cr, 0.22, 0.66, 0.22, 0.84);
             line(cr, 0.7, 0.66, 0.7, 0.84);
             cairo_stroke(cr);
         }},
        {"tram", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.2, 0.2, 0.6, 0.62, 0.1);
             finish(cr, solid);
             line(cr, 0.5, 0.2, 0.5, 0.06);
             line(cr, 0.3, 0.06, 0.7, 0.06);
             line(cr, 0.3, 0.82, 0.2, 0.96);
             line(cr, 0.7, 0.82, 0.8, 0.96);
             cairo_stroke(cr);
         }},
        {"tray", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.06, 0.55}, {0.2, 0.18}, {0.8, 0.18}, {0.94, 0.55}, {0.94, 0.86}, {0.06, 0.86}}, true);
             finish(cr, solid);
             if (solid) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
             polyline(cr, {{0.06, 0.55}, {0.34, 0.55}, {0.4, 0.66}, {0.6, 0.66}, {0.66, 0.55}, {0.94, 0.55}});
             cairo_stroke(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         }},
        {"tree", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.5, 0.04}, {0.86, 0.7}, {0.14, 0.7}}, true);
             finish(cr, solid);
             line(cr, 0.5, 0.7, 0.5, 0.96);
             cairo_stroke(cr);
         }},
        {"triangle", [](cairo_t* cr, bool solid) {
             polyline(cr, {{0.5, 0.08}, {0.94, 0.88}, {0.06, 0.88}}, true);
             finish(cr, solid);
         }},
        {"trophy", [](cairo_t* cr, bool solid) {
             cairo_move_to(cr, 0.24, 0.08);
             cairo_line_to(cr, 0.76, 0.08);
             cairo_curve_to(cr, 0.76, 0.5, 0.6, 0.6, 0.5, 0.6);
             cairo_curve_to(cr, 0.4, 0.6, 0.24, 0.5, 0.24, 0.08);
             finish(cr, solid);
             line(cr, 0.5, 0.6, 0.5, 0.84);
             line(cr, 0.3, 0.9, 0.7, 0.9);
             cairo_stroke(cr);
         }},
        {"tv", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.06, 0.2, 0.88, 0.58, 0.08);
             finish(cr, solid);
             line(cr, 0.34, 0.9, 0.66, 0.9);
             cairo_stroke(cr);
         }},
        {"umbrella", [](cairo_t* cr, bool solid) {
             cairo_new_sub_path(cr);
             cairo_arc(cr, 0.5, 0.5, 0.44, pi, 2 * pi);
             cairo_close_path(cr);
             finish(cr, solid);
             cairo_move_to(cr, 0.5, 0.5);
             cairo_line_to(cr, 0.5, 0.84);
             cairo_arc_negative(cr, 0.4, 0.84, 0.1, 0, pi);
             cairo_stroke(cr);
         }},
        {"video", [](cairo_t* cr, bool solid) {
             rounded(cr, 0.04, 0.24, 0.62, 0.52, 0.1);
             finish(cr, solid);
             polyline(cr, {{0.7, 0.44}, {0.96, 0.28}, {0.96, 0.72}, {0.7, 0.56}}, true);
             finish(cr, solid);
         }},
        {"wand", [](cairo_t* cr, bool) {
             line(cr, 0.1, 0.9, 0.6, 0.4);
             cairo_stroke(cr);
             sparklePath(cr, 0.72, 0.26, 0.2);
             cairo_fill(cr);
         }},
        {"waveform", [](cairo_t* cr, bool) {
             int k = 0;
             // The values are whole bar heights, centred on y 0.5. `k` moves on by one per bar, so
             // they stand 0.16 apart from x 0.1 to 0.9.
             for (double h : {0.16, 0.4, 0.7, 0.3, 0.56, 0.2}) {
                 const double x = 0.1 + k++ * 0.16;
                 line(cr, x, 0.5 - h / 2, x, 0.5 + h / 2);
             }
             cairo_stroke(cr);
         }},
        {"wifi", [](cairo_t* cr, bool) {
             for (double r : {0.3, 0.55, 0.8}) {
                 cairo_new_sub_path(cr);
                 // The sweep from -135 to -45 degrees is centred on straight up, so the arcs fan
                 // out above their common centre near the lower edge.
                 cairo_arc(cr, 0.5, 0.85, r, -3 * pi / 4, -pi / 4);
             }
             cairo_stroke(cr);
             dot(cr, 0.5, 0.81, 0.08);
         }},
        {"wind", [](cairo_t* cr, bool) {
             cairo_move_to(cr, 0.06, 0.36);
             cairo_line_to(cr, 0.7, 0.36);
             // Starts at (0.7, 0.36), the end of the line, and runs backwards through the right to
             // (0.7, 0.12), so the upper gust curls up. The lower one uses cairo_arc from (0.8,
             // 0.6) and curls down.
             cairo_arc_negative(cr, 0.7, 0.24, 0.12, pi / 2, -pi / 2);
             cairo_move_to(cr, 0.06, 0.6);
             cairo_line_to(cr, 0.8, 0.6);
             cairo_arc(cr, 0.8, 0.72, 0.12, -pi / 2, pi / 2);
             cairo_stroke(cr);
         }},
        {"wrench", [](cairo_t* cr, bool solid) {
             cairo_save(cr);
             cairo_translate(cr, 0.5, 0.5);
             cairo_rotate(cr, pi / 4);
             // The tool is laid out upright around the centre and turned by 45 degrees: this is
             // the handle, and the arc above it is the jaw, with a gap of 1.4 radians facing away
             // from the handle.
             rounded(cr, -0.08, -0.1, 0.16, 0.56, 0.08);
             finish(cr, solid);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 0, -0.26, 0.18, -pi / 2 + 0.7, 3 * pi / 2 - 0.7);
             cairo_stroke(cr);
             cairo_restore(cr);
         }},
        {"xmark", [](cairo_t* cr, bool) {
             line(cr, 0.18, 0.18, 0.82, 0.82);
             line(cr, 0.82, 0.18, 0.18, 0.82);
             cairo_stroke(cr);
         }},
    };
    return table;
}

// Whole names whose pieces do not compose the way the others do.
const std::map<std::string, Shape, std::less<>>& specials() {
    // These are found by the complete name, before it is split, and come with no marks. Their
    // drawings are therefore called with `solid` false, and a filled variant needs an entry of its
    // own, as "wrench.and.screwdriver.fill" has. With further pieces added, a name no longer
    // matches here and is split like others.
    static const std::map<std::string, Shape, std::less<>> table{
        {"chevron.up.chevron.down", [](cairo_t* cr, bool) {
             chevron(cr, 0.5, 0.3, 0.26, 0.2, -pi / 2);
             chevron(cr, 0.5, 0.7, 0.26, 0.2, pi / 2);
         }},
        {"lock.shield", [](cairo_t* cr, bool) {
             // Drawings reused from the base table are fetched with at(), which throws when the
             // key is missing. Renaming or removing a base shape therefore means checking the
             // entries here too.
             shapes().at("shield")(cr, false);
             rounded(cr, 0.36, 0.48, 0.28, 0.22, 0.04);
             cairo_fill(cr);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 0.5, 0.46, 0.09, pi, 2 * pi);
             cairo_stroke(cr);
         }},
        {"rectangle.on.rectangle", [](cairo_t* cr, bool) {
             rounded(cr, 0.26, 0.14, 0.68, 0.48, 0.08);
             cairo_stroke(cr);
             rounded(cr, 0.06, 0.38, 0.68, 0.48, 0.08);
             cairo_stroke(cr);
         }},
        {"square.and.arrow.up", [](cairo_t* cr, bool) {
             polyline(cr, {{0.34, 0.4}, {0.16, 0.4}, {0.16, 0.94}, {0.84, 0.94}, {0.84, 0.4}, {0.66, 0.4}});
             cairo_stroke(cr);
             arrow(cr, 0.5, 0.66, 0.5, 0.06, 0.2);
         }},
        {"wrench.and.screwdriver", [](cairo_t* cr, bool) {
             shapes().at("wrench")(cr, false);
             line(cr, 0.12, 0.12, 0.84, 0.84);
             cairo_stroke(cr);
         }},
        {"wrench.and.screwdriver.fill", [](cairo_t* cr, bool) {
             shapes().at("wrench")(cr, true);
             // The wider pen is not set back. No marks follow a special drawing, and drawClipped
             // restores the caller's state when it is done.
             cairo_set_line_width(cr, stroke * 1.6);
             line(cr, 0.12, 0.12, 0.84, 0.84);
             cairo_stroke(cr);
         }},
        {"brain.head.profile", [](cairo_t* cr, bool) {
             cairo_move_to(cr, 0.3, 0.94);
             cairo_line_to(cr, 0.3, 0.76);
             cairo_curve_to(cr, 0.04, 0.6, 0.1, 0.06, 0.52, 0.06);
             cairo_curve_to(cr, 0.82, 0.06, 0.92, 0.3, 0.84, 0.46);
             cairo_line_to(cr, 0.92, 0.6);
             cairo_line_to(cr, 0.82, 0.64);
             cairo_line_to(cr, 0.8, 0.8);
             cairo_line_to(cr, 0.62, 0.8);
             cairo_line_to(cr, 0.62, 0.94);
             cairo_stroke(cr);
             circle(cr, 0.48, 0.36, 0.16);
             cairo_stroke(cr);
         }},
        {"cursorarrow.click", [](cairo_t* cr, bool) {
             cairo_save(cr);
             cairo_translate(cr, 0.2, 0.2);
             // The base drawing paints itself under this scale, so its pen shrinks to 0.8 as well.
             // The ticks come after the restore and have the full width.
             cairo_scale(cr, 0.8, 0.8);
             shapes().at("cursorarrow")(cr, false);
             cairo_restore(cr);
             line(cr, 0.2, 0.02, 0.2, 0.14);
             line(cr, 0.02, 0.2, 0.14, 0.2);
             line(cr, 0.06, 0.06, 0.13, 0.13);
             cairo_stroke(cr);
         }},
        {"cursorarrow.motionlines", [](cairo_t* cr, bool) {
             cairo_save(cr);
             cairo_translate(cr, 0.24, 0.04);
             cairo_scale(cr, 0.8, 0.9);
             shapes().at("cursorarrow")(cr, false);
             cairo_restore(cr);
             line(cr, 0.04, 0.5, 0.24, 0.5);
             line(cr, 0.1, 0.66, 0.3, 0.66);
             line(cr, 0.04, 0.82, 0.24, 0.82);
             cairo_stroke(cr);
         }},
        {"network.badge.shield.half.filled", [](cairo_t* cr, bool) {
             // The network is shrunk to the upper left 0.8 of the square. The filled shield covers
             // x 0.54 to 1 and y 0.5 to 1 and is painted second, so it lies on top where the two
             // overlap.
             cairo_save(cr);
             cairo_scale(cr, 0.8, 0.8);
             shapes().at("network")(cr, false);
             cairo_restore(cr);
             cairo_save(cr);
             cairo_translate(cr, 0.54, 0.5);
             cairo_scale(cr, 0.46, 0.5);
             shapes().at("shield")(cr, true);
             cairo_restore(cr);
         }},
        {"menubar.rectangle", [](cairo_t* cr, bool) {
             rounded(cr, 0.04, 0.14, 0.92, 0.72, 0.08);
             cairo_stroke(cr);
             cairo_rectangle(cr, 0.04, 0.14, 0.92, 0.2);
             cairo_fill(cr);
         }},
        {"platter.filled.top.iphone", [](cairo_t* cr, bool) { shapes().at("platter")(cr, true); }},
        {"square.grid.2x2", [](cairo_t* cr, bool) {
             // Cells start at 0.1 and 0.56 and are 0.34 wide, which leaves a gap of 0.12 between
             // them and a margin of 0.1 around them.
             for (int column = 0; column < 2; ++column)
                 for (int row = 0; row < 2; ++row)
                     rounded(cr, 0.1 + 0.46 * column, 0.1 + 0.46 * row, 0.34, 0.34, 0.06);
             cairo_stroke(cr);
         }},
        {"square.2.layers.3d.top.filled", [](cairo_t* cr, bool) {
             polyline(cr, {{0.5, 0.1}, {0.94, 0.32}, {0.5, 0.54}, {0.06, 0.32}}, true);
             cairo_fill(cr);
             polyline(cr, {{0.06, 0.52}, {0.5, 0.74}, {0.94, 0.52}});
             polyline(cr, {{0.06, 0.7}, {0.5, 0.92}, {0.94, 0.7}});
             cairo_stroke(cr);
         }},
        {"music.note", [](cairo_t* cr, bool solid) { shapes().at("music")(cr, solid); }},
        {"line.3.horizontal", [](cairo_t* cr, bool solid) { shapes().at("line")(cr, solid); }},
        {"slider.horizontal.3", [](cairo_t* cr, bool solid) { shapes().at("slider")(cr, solid); }},
        {"switch.2", [](cairo_t* cr, bool solid) { shapes().at("switch")(cr, solid); }},
        {"circle.lefthalf.filled", [](cairo_t* cr, bool) {
             circle(cr, 0.5, 0.5, 0.4);
             cairo_stroke(cr);
             cairo_new_sub_path(cr);
             // From pi / 2 through pi to 3 * pi / 2 is the left half, and closing it draws the
             // vertical edge. Its radius is that of the outline, so the two coincide.
             cairo_arc(cr, 0.5, 0.5, 0.4, pi / 2, 3 * pi / 2);
             cairo_close_path(cr);
             cairo_fill(cr);
         }},
        {"rectangle.lefthalf.inset.filled", [](cairo_t* cr, bool) {
             rounded(cr, 0.04, 0.16, 0.92, 0.68, 0.1);
             cairo_stroke(cr);
             rounded(cr, 0.14, 0.26, 0.34, 0.48, 0.05);
             cairo_fill(cr);
         }},
        {"rectangle.righthalf.inset.filled", [](cairo_t* cr, bool) {
             rounded(cr, 0.04, 0.16, 0.92, 0.68, 0.1);
             cairo_stroke(cr);
             rounded(cr, 0.52, 0.26, 0.34, 0.48, 0.05);
             cairo_fill(cr);
         }},
        {"rectangle.compress.vertical", [](cairo_t* cr, bool) {
             line(cr, 0.06, 0.5, 0.94, 0.5);
             cairo_stroke(cr);
             arrow(cr, 0.5, 0.02, 0.5, 0.36, 0.16);
             arrow(cr, 0.5, 0.98, 0.5, 0.64, 0.16);
         }},
        {"speaker.wave.2", [](cairo_t* cr, bool) {
             shapes().at("speaker")(cr, true);
             for (double r : {0.2, 0.36}) {
                 cairo_new_sub_path(cr);
                 cairo_arc(cr, 0.5, 0.5, r, -pi / 4, pi / 4);
             }
             cairo_stroke(cr);
         }},
    };
    return table;
}

// As a later piece, these words put a frame around the base shape. As the first piece the same
// word picks a base shape, since marksOf sees just the pieces after it. A word added here also
// needs its own branch in drawResolved, where the last case is taken to be the shield.
constexpr std::string_view enclosures[] = {"circle", "square", "app", "rectangle", "seal", "triangle", "shield"};
// Pieces that name the shape more closely without changing this desktop's drawing of it.
constexpr std::string_view quietPieces[] = {"and", "max", "logo", "raised", "text", "bar", "crop", "indicator",
                                            "horizontal", "landscape", "stars", "half", "arrow"};

bool isEnclosure(std::string_view piece) {
    return std::find(std::begin(enclosures), std::end(enclosures), piece) != std::end(enclosures);
}
bool isQuiet(std::string_view piece) {
    // Accepts a level such as "100percent". More than seven characters are required so that at
    // least one digit stands before the word; a bare "percent" is not accepted as a later piece.
    if (piece.ends_with("percent") && piece.size() > 7 &&
        std::all_of(piece.begin(), piece.end() - 7, [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    return std::find(std::begin(quietPieces), std::end(quietPieces), piece) != std::end(quietPieces);
}
// Words that ask for a circular arrow. Of these "counterclockwise" alone changes the arrow; the
// others just say that there is one.
bool isTurn(std::string_view piece) {
    return piece == "clockwise" || piece == "counterclockwise" || piece == "circlepath" || piece == "rotate" ||
           piece == "trianglehead" || piece == "90";
}

// Splits at the dots and keeps empty pieces: "a..b" gives "a", "" and "b", and an empty name gives
// one empty piece, so the result has at least one entry. The pieces are views into `name` and must
// not outlive it.
std::vector<std::string_view> piecesOf(std::string_view name) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The comparison includes the end so that a name ending in a dot still yields its last, empty
    // piece, which then gets the name refused.
    while (start <= name.size()) {
        const auto dot = name.find('.', start);
        const auto end = dot == std::string_view::npos ? name.size() : dot;
        pieces.push_back(name.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return pieces;
}

// A base shape and the pieces left for the marks around it.
struct Resolved {
    Shape shape;
    // Views into the name given to resolve(), so a Resolved, and the Marks made from it, may be
    // used just as long as that name lives.
    std::vector<std::string_view> rest;
};

// Arrows: "arrow.left", "arrow.up.forward", "arrow.left.and.right", "arrow.left.arrow.right",
// "arrow.clockwise", "arrow.triangle.2.circlepath".
std::optional<Resolved> arrowShape(const std::vector<std::string_view>& pieces) {
    // Sorts the words after "arrow" into directions, flags and leftovers, then picks the drawing
    // from the flags. It does not refuse anything itself: unknown words go into `rest`, where
    // marksOf refuses them.
    std::vector<std::string_view> directions, rest;
    bool both = false, pair = false, turn = false, clockwise = true, twice = false;
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        const auto piece = pieces[k];
        if (isDirection(piece)) directions.push_back(piece);
        else if (piece == "and") both = true;
        else if (piece == "arrow") pair = true;
        else if (isTurn(piece) || piece == "triangle") {
            // In an arrow's name "triangle" counts as a turn and not as a frame. The "2" is tested
            // after it and means two arcs just when a turn word came earlier: in
            // "arrow.triangle.2.circlepath" it does. Otherwise it goes to `rest` and asks for two
            // copies.
            turn = true;
            if (piece == "counterclockwise") clockwise = false;
        } else if (piece == "2" && turn) twice = true;
        else rest.push_back(piece);
    }
    // A turn wins over directions: once one is named, the directions found are not used. The
    // values are captured by copy since the drawing runs after this function has returned.
    if (turn) {
        return Resolved{[clockwise, twice](cairo_t* cr, bool) {
                            if (!twice) return circularArrow(cr, 0.5, 0.5, 0.34, clockwise);
                            for (double from : {0.0, pi}) {
                                cairo_new_sub_path(cr);
                                // Two arcs of the same circle on opposite sides, each about 134
                                // degrees long: one from 0.5 to pi - 0.3, the other half a turn
                                // on. That leaves 0.8 radians between them at either end.
                                cairo_arc(cr, 0.5, 0.5, 0.36, from + 0.5, from + pi - 0.3);
                                cairo_stroke(cr);
                                const double a = from + pi - 0.3;
                                const double hx = 0.5 + 0.36 * std::cos(a), hy = 0.5 + 0.36 * std::sin(a);
                                polyline(cr, {{hx - 0.14, hy - 0.02 * (from ? -1 : 1)}, {hx, hy}, {hx + 0.02, hy - 0.16 * (from ? -1 : 1)}});
                                cairo_stroke(cr);
                            }
                        },
                        rest};
    }
    // An arrow that names no way points forward.
    if (directions.empty()) directions.push_back("right");
    const auto has = [&](std::string_view d) { return std::find(directions.begin(), directions.end(), d) != directions.end(); };
    // Tested ahead of the other cases, and in either order of the words, because the two
    // directions together mean one diagonal arrow.
    if (has("up") && has("forward"))
        return Resolved{[](cairo_t* cr, bool) { arrow(cr, 0.18, 0.82, 0.82, 0.18); }, rest};
    if (pair && directions.size() == 2)
        return Resolved{[first = angleOf(directions[0]), second = angleOf(directions[1])](cairo_t* cr, bool) {
                            // One arrow above the other, in the order of the name: for
                            // "arrow.left.arrow.right" the upper row runs from x 0.88 to 0.12 and
                            // the lower one from 0.12 to 0.88.
                            for (auto [angle, y] : {std::pair{first, 0.3}, {second, 0.7}})
                                arrow(cr, 0.5 - 0.38 * std::cos(angle), y, 0.5 + 0.38 * std::cos(angle), y, 0.18);
                        },
                        rest};
    // From here on the first direction decides and later ones are not looked at.
    const double angle = angleOf(directions.front());
    if (both && directions.size() == 2)
        return Resolved{[angle](cairo_t* cr, bool) {
                            // The second arrow is the first one mirrored through the centre, so
                            // the second word's own angle is not needed: for "left.and.right" the
                            // tips are at x 0.1 and 0.9.
                            const double c = std::cos(angle) * 0.4, s = std::sin(angle) * 0.4;
                            arrow(cr, 0.5, 0.5, 0.5 + c, 0.5 + s, 0.2);
                            arrow(cr, 0.5, 0.5, 0.5 - c, 0.5 - s, 0.2);
                        },
                        rest};
    return Resolved{[angle](cairo_t* cr, bool) {
                        // The arrow is centred and 0.76 long. For "left" it runs from (0.88, 0.5)
                        // to (0.12, 0.5).
                        const double c = std::cos(angle) * 0.38, s = std::sin(angle) * 0.38;
                        arrow(cr, 0.5 - c, 0.5 - s, 0.5 + c, 0.5 + s, 0.3);
                    },
                    rest};
}

// Chevrons point the way their name says: "chevron.left", "chevron.compact.right", "chevron.down".
std::optional<Resolved> chevronShape(const std::vector<std::string_view>& pieces) {
    std::optional<double> angle;
    bool compact = false;
    std::vector<std::string_view> rest;
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        // The first direction turns the chevron. A second one goes to `rest`, where marksOf reads
        // it as the small arrow in the lower right corner. The optional is needed because 0 is a
        // real angle, that of "right".
        if (isDirection(pieces[k]) && !angle) angle = angleOf(pieces[k]);
        else if (pieces[k] == "compact") compact = true;
        else rest.push_back(pieces[k]);
    }
    if (!angle) angle = 0;  // one that names no way points forward
    return Resolved{[a = *angle, compact](cairo_t* cr, bool) {
                        // A heavier pen than other shapes have. It is not set back here; the
                        // restore in within() or drawClipped does that, depending on who runs the
                        // drawing.
                        cairo_set_line_width(cr, stroke * 1.3);
                        // The compact one is tall and narrow, as the bar's toggle draws it.
                        if (compact) chevron(cr, 0.5, 0.5, 0.4, 0.28, a);
                        else chevron(cr, 0.5, 0.5, 0.36, 0.36, a);
                    },
                    rest};
}

std::optional<Resolved> resolve(std::string_view name) {
    // The whole name goes first, because many specials begin with a piece that is also a base
    // shape and would otherwise be split and drawn, or refused, by the general rules. The empty
    // list means no marks.
    if (auto special = specials().find(name); special != specials().end()) return Resolved{special->second, {}};
    auto pieces = piecesOf(name);
    // An empty name, or one that starts with a dot, has an empty first piece and is refused here.
    if (pieces.empty() || pieces.front().empty()) return std::nullopt;
    // Arrows and chevrons have no entry in the table of base shapes, since the words after them
    // decide how they are drawn.
    if (pieces.front() == "arrow") return arrowShape(pieces);
    if (pieces.front() == "chevron") return chevronShape(pieces);
    auto found = shapes().find(pieces.front());
    // An unknown base refuses the name. An unknown later piece passes here and is refused by
    // marksOf, so both steps are needed to know that a name can be drawn.
    if (found == shapes().end()) return std::nullopt;
    return Resolved{found->second, {pieces.begin() + 1, pieces.end()}};
}

// What the pieces after the base ask for.
struct Marks {
    // These flags are independent and can be combined. `solid` fills the frame instead of the
    // shape when there is an enclosure.
    bool solid = false, slash = false, dashed = false, stack = false, inset = false, upright = false, waves = false;
    // These hold the word that was found, because the drawing differs by word: which frame, which
    // corner mark, which way the arrow points, which state.
    std::optional<std::string_view> enclosure, corner, direction, turn, state;
    // Either 1, 2 or 3, as marksOf sets it from a single digit.
    int copies = 1;
};

// Reads the later pieces from left to right and returns nothing as soon as one is not understood.
// For "person.2.badge.plus" the result is two copies and the corner mark "plus".
std::optional<Marks> marksOf(const std::vector<std::string_view>& rest) {
    Marks marks;
    // When words repeat, the rules differ: the first enclosure stays, while the last corner,
    // direction, state and digit win, which is how "badge.plus" ends up as a plus.
    // "counterclockwise" replaces an earlier turn word and no later one replaces it.
    for (auto piece : rest) {
        if (piece == "fill" || piece == "filled") marks.solid = true;
        else if (isEnclosure(piece)) marks.enclosure = marks.enclosure.value_or(piece);
        else if (piece == "slash" || piece == "off") marks.slash = true;
        else if (piece == "dashed") marks.dashed = true;
        else if (piece == "badge" || piece == "plus" || piece == "minus") marks.corner = piece;
        else if (piece == "2" || piece == "3") marks.copies = piece[0] - '0';
        else if (isDirection(piece)) marks.direction = piece;
        else if (isTurn(piece)) marks.turn = piece == "counterclockwise" ? piece : marks.turn.value_or(piece);
        else if (piece == "stack") marks.stack = true;
        else if (piece == "radiowaves") marks.waves = true;
        else if (piece == "inset") marks.inset = true;
        else if (piece == "vertical" || piece == "portrait") marks.upright = true;
        else if (piece == "on" || piece == "open" || piece == "closed") marks.state = piece;
        else if (!isQuiet(piece)) return std::nullopt;
    }
    return marks;
}

// Runs `body` with the unit square mapped to (x, y, w, h) of the current one.
template <typename F> void within(cairo_t* cr, double x, double y, double w, double h, F body) {
    // The restore also undoes pen, dash and operator changes made by `body`. Strokes painted
    // inside shrink with the square: at 0.52 the usual 0.085 line comes out 0.044 wide.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, w, h);
    body();
    cairo_restore(cr);
}

// Makes room for a small mark by erasing what the symbol has there so far. The saved state brings
// back the previous operator, so the mark can be painted straight afterwards.
void clearDisc(cairo_t* cr, double cx, double cy, double r) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    circle(cr, cx, cy, r);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Draws in layers whose order matters: the shape with its frame, then turn, waves, stack and
// inset, then the slash, and last the small marks in three corners. Those erase a disc under
// themselves first, so a mark drawn before them is cut by them and the slash does not run across
// them.
void drawResolved(cairo_t* cr, const Resolved& resolved, const Marks& marks) {
    if (marks.dashed) {
        // The round caps reach half a stroke into each gap: the gaps are that much longer, or at
        // small sizes they close and the outline reads as a solid one.
        const double dashes[] = {0.08, 0.09 + stroke};
        // With its round caps a dash of 0.08 shows as 0.165, and the gap of 0.175 shrinks to 0.09.
        // The pattern applies to strokes of the shape and of its frame, and is switched off before
        // the marks are drawn.
        cairo_set_dash(cr, dashes, 2, 0);
    }
    // Draws the shape once, as copies, or turned upright. Copies are tested first and return, so a
    // name that asks for both gets copies that are not turned.
    const auto base = [&](bool solid) {
        if (marks.copies > 1) {
            // Counts down so that the back copy is painted first. Copies step from the upper right
            // to the lower left: for two, the back one sits at (0.18, 0.04) and the front one at
            // (0.04, 0.18).
            for (int k = marks.copies - 1; k >= 0; --k)
                within(cr, 0.04 + k * 0.14, 0.04 + (marks.copies - 1 - k) * 0.14, 0.72, 0.72, [&] {
                    // The back copy, k = copies - 1, has nothing behind it and clears nothing.
                    if (k < marks.copies - 1) {
                        // The copy in front hides what lies behind it.
                        cairo_save(cr);
                        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
                        cairo_rectangle(cr, 0.04, 0.04, 0.92, 0.92);
                        cairo_fill(cr);
                        cairo_restore(cr);
                    }
                    resolved.shape(cr, solid);
                });
            return;
        }
        if (marks.upright) {
            cairo_save(cr);
            // Moves the centre to the origin, turns by 90 degrees and moves it back, so the shape
            // turns in place: a rectangle 0.88 wide and 0.6 high becomes 0.6 wide and 0.88 high.
            cairo_translate(cr, 0.5, 0.5);
            cairo_rotate(cr, pi / 2);
            cairo_translate(cr, -0.5, -0.5);
            resolved.shape(cr, solid);
            cairo_restore(cr);
            return;
        }
        resolved.shape(cr, solid);
    };
    // The shape, shrunk into what holds it.
    const bool marked = marks.stack || marks.turn || marks.waves;
    // How much of the square is left for the shape: 0.74 above the lines of a stack, half inside a
    // circular arrow or between waves. Where both are named the stack decides.
    const double room = marks.stack ? 0.74 : marks.turn || marks.waves ? 0.5 : 1;
    // Centres the shrunk shape, but moves a stacked one up to y 0.02, so that it ends at 0.76 and
    // leaves the space below for the two lines at 0.86 and 0.96.
    const auto placed = [&](bool solid, double size) {
        within(cr, (1 - size) / 2, marks.stack ? 0.02 : (1 - size) / 2, size, size, [&] { base(solid); });
    };
    if (marks.enclosure) {
        // For most frames this adds a path that the caller fills or strokes. The seal and the
        // shield come from the base table and paint themselves as outlines, so the code below
        // treats those two separately.
        const auto frame = [&] {
            if (*marks.enclosure == "circle") circle(cr, 0.5, 0.5, 0.44);
            else if (*marks.enclosure == "square") rounded(cr, 0.06, 0.06, 0.88, 0.88, 0.16);
            else if (*marks.enclosure == "app") rounded(cr, 0.06, 0.06, 0.88, 0.88, 0.24);
            else if (*marks.enclosure == "rectangle") rounded(cr, 0.02, 0.16, 0.96, 0.68, 0.12);
            else if (*marks.enclosure == "seal") within(cr, 0, 0, 1, 1, [&] { shapes().at("seal")(cr, false); });
            else if (*marks.enclosure == "triangle") polyline(cr, {{0.5, 0.04}, {0.98, 0.92}, {0.02, 0.92}}, true);
            else within(cr, 0, 0, 1, 1, [&] { shapes().at("shield")(cr, false); });
        };
        // A triangle is narrow at the top, so its content is smaller and sits lower: from y 0.4 to
        // 0.86, above the base line at 0.92. Other frames hold it centred, from 0.24 to 0.76.
        const double size = *marks.enclosure == "triangle" ? 0.46 : 0.52;
        const double top = *marks.enclosure == "triangle" ? 0.4 : (1 - size) / 2;
        if (marks.solid) {
            // A filled frame with the shape cut out of it.
            if (*marks.enclosure == "seal" || *marks.enclosure == "shield") {
                cairo_new_path(cr);
                // at() takes the table's key type, so the view has to be made into a string here,
                // unlike with find().
                within(cr, 0, 0, 1, 1, [&] { shapes().at(std::string(*marks.enclosure))(cr, true); });
            } else {
                frame();
                cairo_fill(cr);
            }
            cairo_save(cr);
            // The shape is drawn in its outlined form, and its strokes and fills erase where they
            // would have inked. The restore puts OVER back for the marks that follow.
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            within(cr, (1 - size) / 2, top, size, size, [&] { base(false); });
            cairo_restore(cr);
        } else {
            if (*marks.enclosure != "seal" && *marks.enclosure != "shield") {
                frame();
                cairo_stroke(cr);
            } else {
                frame();
            }
            // With an outlined frame the content is inked, and again in its outlined form.
            within(cr, (1 - size) / 2, top, size, size, [&] { base(false); });
        }
    } else if (marked) {
        placed(marks.solid, room);
    } else {
        // Nothing is saved around this call, so a line width changed by the shape, as a chevron
        // does, stays in force for the marks below.
        base(marks.solid);
    }
    // Dashes belong to the shape and its frame; the marks are drawn with whole lines.
    cairo_set_dash(cr, nullptr, 0, 0);
    if (marks.turn) circularArrow(cr, 0.5, 0.5, 0.42, *marks.turn != "counterclockwise");
    if (marks.waves) {
        // Radio waves out to both sides.
        for (double r : {0.3, 0.44}) {
            cairo_new_sub_path(cr);
            // The right-hand arc from -45 to 45 degrees; its mirror image on the left runs from
            // 135 to 225. Radii 0.3 and 0.44 clear the shape, which has been shrunk to reach 0.25
            // from the centre.
            cairo_arc(cr, 0.5, 0.5, r, -pi / 4, pi / 4);
            cairo_new_sub_path(cr);
            cairo_arc(cr, 0.5, 0.5, r, 3 * pi / 4, 5 * pi / 4);
        }
        cairo_stroke(cr);
    }
    if (marks.stack) {
        line(cr, 0.2, 0.86, 0.8, 0.86);
        line(cr, 0.3, 0.96, 0.7, 0.96);
        cairo_stroke(cr);
    }
    if (marks.inset) {
        // The frame runs along the edge of the unit square, so half its line, 0.0425, lies
        // outside. At side 16 that is 0.68 units, which the one-unit margin of the clip still lets
        // through.
        rounded(cr, 0.0, 0.0, 1.0, 1.0, 0.18);
        cairo_stroke(cr);
    }
    if (marks.slash) {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        // First a line three times as wide is erased, then the slash itself is drawn along its
        // middle, which leaves a clear strip one stroke wide on both sides and keeps the slash
        // legible on a filled shape.
        cairo_set_line_width(cr, stroke * 3);
        line(cr, 0.1, 0.06, 0.9, 0.94);
        cairo_stroke(cr);
        cairo_restore(cr);
        line(cr, 0.1, 0.06, 0.9, 0.94);
        cairo_stroke(cr);
    }
    if (marks.corner) {
        // The cleared disc is larger than the mark: around a badge of radius 0.14 it leaves a
        // clear ring 0.08 wide.
        clearDisc(cr, 0.8, 0.2, 0.22);
        if (*marks.corner == "badge") dot(cr, 0.8, 0.2, 0.14);
        else {
            line(cr, 0.66, 0.2, 0.94, 0.2);
            // Plus and minus share the horizontal bar; the plus adds the vertical one across its
            // middle.
            if (*marks.corner == "plus") line(cr, 0.8, 0.06, 0.8, 0.34);
            cairo_stroke(cr);
        }
    }
    if (marks.direction) {
        // The lower right corner holds a small arrow centred on (0.8, 0.8): 0.24 long, with arms
        // of 0.1, inside a cleared disc of radius 0.2.
        clearDisc(cr, 0.8, 0.8, 0.2);
        const double a = angleOf(*marks.direction);
        arrow(cr, 0.8 - 0.12 * std::cos(a), 0.8 - 0.12 * std::sin(a), 0.8 + 0.12 * std::cos(a), 0.8 + 0.12 * std::sin(a),
              0.1);
    }
    if (marks.state) {
        // The upper left corner shows the state: a filled dot for "on", a bar for "closed" and a
        // ring for "open", the one word left for the last branch.
        clearDisc(cr, 0.16, 0.16, 0.16);
        if (*marks.state == "on") dot(cr, 0.16, 0.16, 0.08);
        else if (*marks.state == "closed") {
            line(cr, 0.06, 0.16, 0.26, 0.16);
            cairo_stroke(cr);
        } else {
            circle(cr, 0.16, 0.16, 0.08);
            cairo_stroke(cr);
        }
    }
    (void)marked;
}

} // namespace

// Runs the same two steps as drawClipped without drawing: the base must be known and the later
// pieces understood. A condition added to one of them has to be added to the other, or names would
// be reported as drawable and come out blank.
bool draws(std::string_view name) {
    auto resolved = resolve(name);
    return resolved && marksOf(resolved->rest);
}

namespace {

// Draws the symbol inside the square, clipped to it and its one-point margin: apart (in colour
// and alpha, or in alpha alone) and then laid on through the clip again, or, with no `apart`,
// straight onto `cr`'s pixels.
void drawClipped(cairo_t* cr, std::string_view name, double x, double y, double side,
                 std::optional<cairo_content_t> apart) {
    auto resolved = resolve(name);
    // An unknown name or a side that is zero or negative draws nothing and reports nothing. Both
    // this and the check of the marks come before the save, so leaving early needs no restore.
    if (!resolved || side <= 0) return;
    auto marks = marksOf(resolved->rest);
    if (!marks) return;
    cairo_save(cr);
    // Cairo's save does not cover the path. Whatever path the caller had pending is dropped here,
    // or it would become part of the clip.
    cairo_new_path(cr);
    // Set in the caller's units, before the scaling, so the margin is one unit at any size. It
    // gives room to line caps and strokes that pass the edge of the square.
    cairo_rectangle(cr, x - 1, y - 1, side + 2, side + 2);
    cairo_clip(cr);
    // The group starts out transparent and takes the drawing from here on, so the CLEAR operator
    // erases the symbol's own ink and leaves the target alone.
    if (apart) cairo_push_group_with_content(cr, *apart);
    cairo_translate(cr, x, y);
    // From here on the unit square covers the requested one. The pen is in the same measure: 0.085
    // at side 16 is a line of 1.36 units.
    cairo_scale(cr, side, side);
    cairo_set_line_width(cr, stroke);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The caller's dash and operator could be anything, and the drawings count on whole lines and
    // on OVER. The restore at the end gives the caller's settings back.
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    drawResolved(cr, *resolved, *marks);
    if (apart) {
        // Popping also brings back the state from the push, so the matrix is the caller's again
        // and the paint uses the caller's operator. The clip is still set, which is the second
        // time it acts on the symbol.
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
    }
    cairo_restore(cr);
}

// Whether any pixel of the alpha picture that the clip around the square (x, y, side) covers in
// part holds ink: only those come out differently when the clip is laid once or twice.
bool inkWhereTheClipCutsPixels(cairo_t* cr, cairo_surface_t* target, double x, double y, double side) {
    // The corners are turned into device pixels. Just two corners are used, and left and top are
    // taken as the smaller values, so the caller must make sure that the matrix neither turns nor
    // mirrors.
    double left = x - 1, top = y - 1, right = x + side + 1, bottom = y + side + 1;
    cairo_user_to_device(cr, &left, &top);
    cairo_user_to_device(cr, &right, &bottom);
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    const int stride = cairo_image_surface_get_stride(target);
    // Read as one byte per pixel, which holds for an A8 image alone. The caller checks the format
    // and flushes the surface first, so that the bytes show what has been drawn.
    const unsigned char* data = cairo_image_surface_get_data(target);
    const auto inked = [&](int column, int row) {
        // The clip may reach past the image; pixels out there count as having no ink and are not
        // read. Rows are `stride` bytes apart, which can be more than the width.
        return column >= 0 && row >= 0 && column < width && row < height && data[row * stride + column] != 0;
    };
    // Every column and row an edge of the clip falls in (a whole-pixel edge covers nothing there
    // in part, and its pixels beyond the clip are clear).
    const int x0 = static_cast<int>(std::floor(left)), x1 = static_cast<int>(std::floor(right));
    const int y0 = static_cast<int>(std::floor(top)), y1 = static_cast<int>(std::floor(bottom));
    // Walks the border of the clip and not its inside: first the left and right columns for every
    // row, then the top and bottom rows.
    for (int row = y0; row <= y1; ++row)
        if (inked(x0, row) || inked(x1, row)) return true;
    for (int column = x0; column <= x1; ++column)
        if (inked(column, y0) || inked(column, y1)) return true;
    return false;
}

} // namespace

// Works on a target that already has content, at the cost of a group for each symbol. drawCoverage
// below avoids the group where it can.
void draw(cairo_t* cr, std::string_view name, double x, double y, double side) {
    // Drawn apart and then laid on: the marks cut their room out of the shape, not out of what
    // lies under the symbol.
    drawClipped(cr, name, x, y, side, CAIRO_CONTENT_COLOR_ALPHA);
}

// For targets where just the alpha counts. On a plain alpha image it first tries the cheap way and
// keeps the result if the group would have given the same; otherwise it wipes the place and draws
// through a group. The pixels under the symbol must be clear beforehand, as both the erasing marks
// and the wipe would destroy what is there.
void drawCoverage(cairo_t* cr, std::string_view name, double x, double y, double side) {
    // The context keeps owning this surface, so it must not be destroyed here.
    cairo_surface_t* target = cairo_get_target(cr);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    // The cheap way reads the pixels back as single bytes and takes the clip for an upright
    // rectangle, so it needs an A8 image and a matrix without turning, skewing or mirroring. In
    // other cases the group is used right away.
    const bool plainAlpha = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
                            cairo_image_surface_get_format(target) == CAIRO_FORMAT_A8 && matrix.xy == 0 && matrix.yx == 0 &&
                            matrix.xx > 0 && matrix.yy > 0;
    if (plainAlpha) {
        // Onto clear pixels the marks cut only the shape, and laying the picture drawn apart on
        // through the clip a second time changes only the pixels the clip covers in part: where
        // those hold no ink, the symbol drawn straight on is that picture.
        cairo_surface_flush(target);
        drawClipped(cr, name, x, y, side, std::nullopt);
        // Cairo may still hold back drawing; the flush finishes it, so that the bytes read next
        // include the symbol.
        cairo_surface_flush(target);
        if (!inkWhereTheClipCutsPixels(cr, target, x, y, side)) return;
        // Ink reaches where the clip cuts pixels: the whole pixels around the clip are cleared
        // again and the symbol is drawn the long way.
        double left = x - 1, top = y - 1, right = x + side + 1, bottom = y + side + 1;
        cairo_user_to_device(cr, &left, &top);
        cairo_user_to_device(cr, &right, &bottom);
        // The identity matrix makes the rectangle count in device pixels, and the save keeps the
        // caller's matrix and operator for the second drawing.
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        // Rounded outwards to whole pixels, so that none is cleared in part: a clip from 9.5 to
        // 27.5 is wiped from 9 to 28. A partly cleared pixel would keep some ink of the first
        // attempt and come out too dark.
        cairo_rectangle(cr, std::floor(std::min(left, right)), std::floor(std::min(top, bottom)),
                        std::ceil(std::max(left, right)) - std::floor(std::min(left, right)),
                        std::ceil(std::max(top, bottom)) - std::floor(std::min(top, bottom)));
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    // Its colour is `cr`'s opaque source, nothing to keep apart but the alpha.
    drawClipped(cr, name, x, y, side, CAIRO_CONTENT_ALPHA);
}

std::vector<std::string> baseNames() {
    // These two are built by functions of their own and have no entry in the table, so they are
    // added by hand.
    std::vector<std::string> names{"arrow", "chevron"};
    for (const auto& [name, shape] : shapes()) names.push_back(name);
    // The table is already in order, but the two names added in front are not in their places. The
    // whole names among the specials are not part of this list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace trelis::SimSymbols
