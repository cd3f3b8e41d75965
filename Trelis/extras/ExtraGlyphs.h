#pragma once

// The glyphs of the extras that other lists show too: the system UI server's extras, Siri, AirDrop
// and the Time Machine symbol. The extras themselves draw and animate these; the item lists only
// need the still images.

#include "platform/DesktopServices.h"
#include "platform/Images.h"

#include <string>

namespace trelis::ExtraGlyphs {

// For a title that lists system UI server extras separated by ", ": one glyph when it names
// "TimeMachine" but not "Siri", another when it names both, a third otherwise (any case).
Image systemExtrasGlyph(const std::string& title);
// The Siri bundle's "SiriMenuIcon" when it loads, else the "siri" symbol described "Siri"; a template.
Image siriGlyph(const DesktopServices& desktop);
// The AirDrop glyph, 17 × 17 pt, a template.
Image airDropGlyph();
// "clock.arrow.trianglehead.counterclockwise.rotate.90" when the system has it, else
// "clock.arrow.circlepath".
std::string timeMachineSymbol(const DesktopServices& desktop);

} // namespace trelis::ExtraGlyphs
