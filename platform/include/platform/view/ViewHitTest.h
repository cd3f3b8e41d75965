#pragma once

// Where a click lands in a laid-out view tree: front to back (later children and overlays first),
// skipping views that ignore the mouse with everything inside them. Views with something drawn
// (texts, symbols, shapes, dividers) and controls take the mouse; stacks, spacers and frames let
// it through to what is behind them.

#include "base/Geometry.h"
#include "platform/view/ViewLayout.h"

#include <vector>

namespace trelis::ViewHitTest {

// The views from the root to the frontmost view at the point that takes the mouse; empty when
// the mouse goes through everything.
std::vector<const PlacedView*> path(const PlacedView& root, Point point);
// The innermost control on a path: the one a click there acts on.
const PlacedView* control(const std::vector<const PlacedView*>& path);
bool isControl(const PlacedView& view);

} // namespace trelis::ViewHitTest
