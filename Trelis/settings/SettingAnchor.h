#pragma once

// The mark a pane gives one settings row so that a jump can find it: the row gets an explicit id
// the window can scroll to, and a rounded accent wash behind it that lights while the jump
// highlights that row and fades out after. Neither the wash nor the mark takes a click.

#include "platform/view/View.h"

#include <optional>
#include <string>

namespace trelis {

// The explicit id under which the row with this identifier stands in the window.
std::string settingAnchorID(const std::string& row);

View settingAnchor(View row, const std::string& id, const std::optional<std::string>& highlighted);

} // namespace trelis
