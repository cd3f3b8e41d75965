#pragma once

// The pictures of the command bar's rows, redrawn once each into a square bitmap of 18 × 18 pt at
// the sharpest screen's scale and kept in a small process-wide cache: the list is built again on
// every keystroke and the same pictures come back, so each is drawn at most once while it is kept,
// and the row never scales a large source while it draws. Main thread only.

#include "platform/DesktopServices.h"
#include "platform/Images.h"
#include "platform/PixelImage.h"

#include <memory>

namespace trelis::RowGlyph {

inline constexpr double bitmapSide = 18;  // points
inline constexpr std::size_t cacheLimit = 96;

// The bitmap of `source`, fitted and centred in the square with the rest transparent, at
// (sharpest backing scale × 18) pixels a side (36 without screens); the same object for the same
// source while it is cached. None (the source stands as it is) for a symbol, a source of no size,
// or one that cannot be drawn; those are not cached.
std::shared_ptr<const PixelImage> bitmapImage(const DesktopServices& desktop, const Image& source);

} // namespace trelis::RowGlyph
