#pragma once

// Whether a display conceals at all: `alwaysShowAll` shows every icon there, Always Hidden ones
// too; `collapse` conceals the Hidden and Always Hidden sections.

#include "core/model/JSONTypes.h"

#include <optional>
#include <string_view>

namespace trelis {

enum class DisplayBehavior { alwaysShowAll, collapse };

std::string_view toRaw(DisplayBehavior behavior);
template <> std::optional<DisplayBehavior> fromRaw<DisplayBehavior>(std::string_view raw);

} // namespace trelis
