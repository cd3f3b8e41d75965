/*
 * Maps the middle-click choice to raw text and to sections, and stores the trigger settings as
 * JSON. Writing and reading share the same five key names, so a key renamed on one side alone
 * would make saved values fall back to defaults. The middle-click choice travels as its raw text.
 */
#include "core/bar/RevealTriggers.h"

#include "core/model/JSONCoding.h"

namespace trelis {

std::string_view toRaw(MiddleClickReveal reveal) {
    switch (reveal) {
    case MiddleClickReveal::nothing: return "nothing";
    case MiddleClickReveal::both: return "both";
    case MiddleClickReveal::alwaysHiddenOnly: return "alwaysHiddenOnly";
    }
    return {};
}

template <> std::optional<MiddleClickReveal> fromRaw<MiddleClickReveal>(std::string_view raw) {
    for (const auto reveal : allMiddleClickReveals) {
        if (toRaw(reveal) == raw) {
            return reveal;
        }
    }
    return std::nullopt;
}

// The two empty outcomes differ for a caller: nullopt means there is nothing to reveal, so test
// the optional before using the set.
std::optional<std::set<Section>> sections(MiddleClickReveal reveal) {
    switch (reveal) {
    case MiddleClickReveal::nothing: return std::nullopt;
    case MiddleClickReveal::both: return std::set<Section>{Section::hidden, Section::alwaysHidden};
    case MiddleClickReveal::alwaysHiddenOnly: return std::set<Section>{Section::alwaysHidden};
    }
    return std::nullopt;
}

nlohmann::ordered_json RevealTriggers::toJSON() const {
    // An ordered object keeps the keys in the order they are assigned here.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["hoverEnabled"] = hoverEnabled;
    out["hoverDelay"] = hoverDelay;
    out["clickEnabled"] = clickEnabled;
    out["doubleClickForAlwaysHidden"] = doubleClickForAlwaysHidden;
    out["middleClick"] = std::string(toRaw(middleClick));
    return out;
}

std::optional<RevealTriggers> RevealTriggers::fromJSON(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    // The fallbacks come from the member initialisers in the header, so a changed default there
    // applies here too. An object holding just "middleClick": "both" gives both, with hoverDelay
    // at 0.1.
    const RevealTriggers defaults;
    RevealTriggers triggers;
    triggers.hoverEnabled = JSONCoding::readOr(value, "hoverEnabled", JSONCoding::readBool, defaults.hoverEnabled);
    triggers.hoverDelay = JSONCoding::readOr(value, "hoverDelay", JSONCoding::readDouble, defaults.hoverDelay);
    triggers.clickEnabled = JSONCoding::readOr(value, "clickEnabled", JSONCoding::readBool, defaults.clickEnabled);
    triggers.doubleClickForAlwaysHidden =
        JSONCoding::readOr(value, "doubleClickForAlwaysHidden", JSONCoding::readBool, defaults.doubleClickForAlwaysHidden);
    // rawFromJSON is given the enum type, so the accepted texts are those of fromRaw above.
    triggers.middleClick =
        JSONCoding::readOr(value, "middleClick", JSONCoding::rawFromJSON<MiddleClickReveal>, defaults.middleClick);
    return triggers;
}

} // namespace trelis
