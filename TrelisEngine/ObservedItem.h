#pragma once

// One status item as the engine saw it on the bar.

#include "base/Geometry.h"
#include "core/model/ItemID.h"

#include <cstdint>
#include <optional>
#include <string>

namespace trelis {

struct ObservedItem {
    ItemID id;
    // Global points (origin top left of the first display); none for an item that stands only
    // for an identifier (concealed, not seen by the walk).
    std::optional<Rect> frame;
    std::optional<std::string> appName;
    bool hostIsBundleless = false;
    std::int32_t pid = 0;
    bool operator==(const ObservedItem&) const = default;
};

} // namespace trelis
