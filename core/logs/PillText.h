#pragma once

// How a pill's text is shortened to fit its mirror.

#include <functional>
#include <string>

namespace trelis::PillText {

// The text to draw in a mirror `width` points wide; `measure` gives a text's drawn width in points.
std::string fit(const std::string& text, double width, const std::function<double(const std::string&)>& measure);

} // namespace trelis::PillText
