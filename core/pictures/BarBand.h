#pragma once

// Whether a window of the system window list is the menu bar itself, and how thick a screen's
// menu bar is from three measurements.

#include <optional>
#include <string_view>

namespace trelis::BarBand {

// `y` and `screenTop` in the window list's coordinates (top-left origin, y downwards), points.
bool isMenuBarWindow(std::optional<std::string_view> owner, int layer, int barLayer, double y, double screenTop,
                     double height);

// The bar thickness in points; 0 or less when nothing is known (the caller then falls back to 24).
// `frameGap`: the screen frame's top minus its visible frame's top.
double thickness(std::optional<double> windowServer, double safeTop, double frameGap);

} // namespace trelis::BarBand
