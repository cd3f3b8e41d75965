#pragma once

// What a person would see on the simulated desktop, drawn with cairo and pango: per display the
// wallpaper, the menu bar's translucent background (light or dark) with the camera housing, then
// every on-screen window from the back of the stack to the front with its alpha (what lies behind
// a window's backdrops blurred first). The menu bar
// window carries the front application's menus on the left and the status items on the right: a
// title as text, the clock as the time of day, everything else as one of the desktop's own simple
// drawings, with an owner's accent dot in its button's top-right corner. Concealed items are off
// the bar and so absent.
//
// Text uses one font file (DejaVu Sans, installed by the set-up script) through a font
// configuration of its own, without hinting, so the same desktop gives the same pixels on every
// machine. Coordinates: display-local points, origin at the display's top left, y down.

#include "base/Geometry.h"
#include "platform/Bitmap.h"
#include "platform/WindowServer.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace trelis {

class SimDesktop;

namespace SimCompositor {

struct Request {
    std::uint32_t displayID = 0;
    Rect area;            // display-local points; empty: the whole display
    double scale = 0;     // pixels per point; 0: the display's backing scale
    int width = 0;        // the picture's size in pixels; 0: the area times the scale
    int height = 0;
    std::set<WindowNumber> excluded;
};

// The display's picture; none when there is no such display or the size is unusable.
std::optional<Bitmap> compose(const SimDesktop& desktop, const Request& request);

// The same picture, made and handed to `take` a band of at most `rows` whole rows at a time,
// top first, so that only one band is held at once (a band holds more rows where a window's
// blurred backdrop reads more around it); `take` gets the band, the index of its first row and the
// whole picture's height. False when there is no such display, the size is unusable, `take`
// answers false, or a band cannot be drawn alone; what `take` was given then is no whole picture.
bool composeInBands(const SimDesktop& desktop, const Request& request, int rows,
                    const std::function<bool(const Bitmap& band, int firstRow, int height)>& take);

// One window alone: only its own pixels, with its alpha, clear elsewhere. `area` is window-local
// points (empty: the whole window); `width` and `height` as above, at the scale of the display
// under the window's middle.
std::optional<Bitmap> composeWindow(const SimDesktop& desktop, WindowNumber window, Rect area = {}, int width = 0,
                                    int height = 0);

// A symbol drawn as the desktop's drawing for that name inside the square (x, y, side, side),
// with `cr`'s current source: a system symbol (`SimSymbols`) or one of the desktop's own
// drawings (`drawingNames`); nothing for another name.
void drawSymbol(cairo_t* cr, const std::string& symbol, double x, double y, double side);
// The same onto a picture of alpha alone with an opaque source (`SimSymbols::drawCoverage`).
void drawSymbolCoverage(cairo_t* cr, const std::string& symbol, double x, double y, double side);

// A rounded rectangle as the current path (the radius kept within half of either side).
void roundedRectPath(cairo_t* cr, Rect frame, double radius);

// A soft shadow around and a little below a shape, outside it only.
void drawShadow(cairo_t* cr, Rect shape, double radius);

// What `cr`'s image target already shows inside the rounded `frame`, blurred by `radius` points:
// the material's look behind a translucent surface.
void blurBehind(cairo_t* cr, Rect frame, double cornerRadius, double radius);

// The whole pixels of `cr`'s image target that `area` (in `cr`'s user space) covers, within the
// target; none when it covers none or the target is no image.
struct PixelArea {
    int x0 = 0, y0 = 0, width = 0, height = 0;
};
std::optional<PixelArea> pixelArea(cairo_t* cr, Rect area);

// Blurs the values (one channel of a picture, `width` × `height`, row by row) or a picture
// (premultiplied ARGB, all four channels) by near enough a gaussian of deviation `sigma` pixels.
// Outside the picture counts as clear, or, with `clampEdges`, as the nearest edge's pixels.
void blurValues(float* values, int width, int height, double sigma, bool clampEdges);
void blurPicture(cairo_surface_t* picture, double sigma, bool clampEdges);

// The drawings the desktop knows by name, for tests and the demo.
const std::set<std::string>& drawingNames();

} // namespace SimCompositor

} // namespace trelis
