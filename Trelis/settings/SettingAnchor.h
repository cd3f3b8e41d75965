#pragma once

// The mark a pane gives one settings row so that a jump can find it: the row gets an explicit id
// the window can scroll to, and a rounded accent wash behind it that lights while the jump
// highlights that row and fades out after. Neither the wash nor the mark takes a click.

#include "platform/view/View.h"

#include <optional>
#include <string>

namespace trelis {

struct PlacedView;

// The explicit id under which the row with this identifier stands in the window.
std::string settingAnchorID(const std::string& row);

// The view of a laid-out window that stands under this explicit id, depth first; none when
// nothing does.
const PlacedView* placedWithID(const PlacedView& root, const std::string& id);

View settingAnchor(View row, const std::string& id, const std::optional<std::string>& highlighted);

} // namespace trelis
