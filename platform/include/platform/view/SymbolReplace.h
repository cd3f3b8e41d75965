#pragma once

// A symbol that gives way to another when its name changes, as the system's replace effect
// plays it: the old one shrinks and fades out while the new one grows in from half its size and
// fades in. With `reduceMotion` the two only cross-fade where they stand.
//
//   Views::replacingSymbol(open ? "chevron.right" : "chevron.left", environment.reduceMotion)

#include "platform/view/View.h"

#include <string>

namespace trelis::Views {

View replacingSymbol(const std::string& name, bool reduceMotion = false);

} // namespace trelis::Views
