#pragma once

// The glyphs of the extras that other lists show too: the system UI server's extras, Siri, AirDrop
// and the Time Machine symbol. The extras themselves draw and animate these; the item lists only
// need the still images.

#include "core/model/ExtraItemSpec.h"
#include "platform/DesktopServices.h"
#include "platform/Images.h"
#include "platform/PixelImage.h"
#include "platform/StatusBar.h"
#include "platform/view/View.h"

#include <array>
#include <optional>
#include <string>

namespace trelis {
class ViewGraphics;
}

namespace trelis::ExtraGlyphs {

// For a title that lists system UI server extras separated by ", " (any case): Siri over Time
// Machine when it names both, the Time Machine glyph when it names "TimeMachine" alone, else the
// Siri glyph.
Image systemExtrasGlyph(const std::string& title, const DesktopServices& desktop);
// The Siri bundle's "SiriMenuIcon" when it loads, else the "siri" symbol described "Siri"; a template.
Image siriGlyph(const DesktopServices& desktop);
// The Time Machine symbol described "Time Machine"; a template.
Image timeMachineGlyph(const DesktopServices& desktop);
// Siri over Time Machine as a drawn image of 20 × 20 pt, pictured by `siriAndTimeMachinePicture`.
Image siriAndTimeMachineGlyph();
// The AirDrop glyph, 17 × 17 pt, a template.
Image airDropGlyph();
// How the program draws one of its own glyphs that no extra hands over as a picture (Siri without
// the system's picture or symbol) as one filled outline stretched over the image's frame; none for
// any other name.
std::optional<Path> drawnGlyph(const std::string& name);
// "clock.arrow.trianglehead.counterclockwise.rotate.90" when the system has it, else
// "clock.arrow.circlepath".
std::string timeMachineSymbol(const DesktopServices& desktop);

// The backing-up glyph: Time Machine's own menu extra picture ("resource:<bundle>#<name>") when that
// bundle has it, else a symbol, the newer name when the system has it.
std::string timeMachineBackingUpSymbol(const DesktopServices& desktop);
// The failed symbol, the newer name when the system has it.
std::string timeMachineFailedSymbol(const DesktopServices& desktop);
// "airdrop" when the system has it, else "dot.radiowaves.left.and.right".
std::string airDropSymbol(const DesktopServices& desktop);
// The default symbol of each kind (a shortcut's or launcher's own symbol when it has one).
std::string symbolName(const ExtraItemSpec& spec, const DesktopServices& desktop);

// The three bars of the media glyph, in points: rest heights 8, 12 and 9 (or swinging between
// their low and high heights with a period of 1.2 s when animated), scaled toward 4 pt by the
// level; then rounded to whole pixels at twice the point size.
std::array<int, 3> mediaBarPixels(bool animated, double time, double level);
// The media bars as a drawn template image of 13 × 14 pt named by its pixel heights.
Image mediaBars(bool animated, double time, double level);
Image mediaBarsAtRest();

// ---- The same glyphs as the pictures a status item's button shows: drawn into bitmaps at two
// pixels a point, black on clear, templates, named as the images above name them. Without a
// drawing engine a picture has its name only. ----

// The media bars; the pictures are kept by their pixel heights, and the keeping starts over when it
// holds more than 64 before a new one is added.
StatusImage mediaBarsPicture(ViewGraphics* graphics, bool animated, double time, double level);
// The AirDrop glyph, 17 × 17 pt: three rings round a point with a wedge left out at the bottom,
// and a drop pointing down into it. Drawn once.
StatusImage airDropPicture(ViewGraphics* graphics);
// Siri over Time Machine, 20 × 20 pt: the Time Machine glyph in the upper left, the Siri glyph in
// the lower right, a 1.1 pt gap cleared between them. Drawn once.
StatusImage siriAndTimeMachinePicture(const DesktopServices& desktop);

// The picture an extra hands over for a drawn image above (AirDrop, the media bars at any heights,
// Siri over Time Machine), so the lists show what the bar shows; none for any other name.
std::optional<StatusImage> drawnPicture(const std::string& name, const DesktopServices& desktop);
// That picture fitted into a square of `side` pixels and centred, black on clear; none when there
// is no picture or no drawing engine.
std::optional<PixelImage> drawnPicturePixels(const std::string& name, const DesktopServices& desktop, int side);
// A picture handed to the bar, fitted the same way; none without its bytes or a drawing engine.
std::optional<PixelImage> picturePixels(const StatusImage& picture, ViewGraphics* graphics, int side);

// The point of a circle `degrees` clockwise from three o'clock (y down), for the glyphs' arcs.
Point onCircle(Point centre, double radius, double degrees);

} // namespace trelis::ExtraGlyphs
