/*
 * Converts a display's behaviour to and from its stored text; both functions must spell the texts
 * alike, and any other text, even in different letter case, reads as none.
 */
#include "core/model/DisplayBehavior.h"

namespace trelis {

std::string_view toRaw(DisplayBehavior behavior) {
    switch (behavior) {
    case DisplayBehavior::alwaysShowAll: return "alwaysShowAll";
    case DisplayBehavior::collapse: return "collapse";
    }
    return {};
}

template <> std::optional<DisplayBehavior> fromRaw<DisplayBehavior>(std::string_view raw) {
    if (raw == "alwaysShowAll") {
        return DisplayBehavior::alwaysShowAll;
    }
    if (raw == "collapse") {
        return DisplayBehavior::collapse;
    }
    return std::nullopt;
}

} // namespace trelis
