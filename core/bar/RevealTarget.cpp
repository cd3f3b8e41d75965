/*
 * Converts reveal targets to raw text and back, strictly through fromRaw and leniently through the
 * JSON reader built on it.
 */
#include "core/bar/RevealTarget.h"

#include "core/model/JSONCoding.h"

namespace trelis {

std::string_view toRaw(RevealTarget target) {
    switch (target) {
    case RevealTarget::menuBar: return "menuBar";
    case RevealTarget::panel: return "panel";
    case RevealTarget::row: return "row";
    }
    return {};
}

template <> std::optional<RevealTarget> fromRaw<RevealTarget>(std::string_view raw) {
    for (const auto target : allRevealTargets) {
        if (toRaw(target) == raw) {
            return target;
        }
    }
    return std::nullopt;
}

std::optional<RevealTarget> revealTargetFromJSON(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    // "row" gives row and "Row" gives menuBar, while a number has already returned nullopt above.
    return fromRaw<RevealTarget>(value.get_ref<const std::string&>()).value_or(RevealTarget::menuBar);
}

} // namespace trelis
