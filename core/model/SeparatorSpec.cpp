/*
 * Turns separator styles into glyph text and titles, and separator specs into JSON and back.
 * `fromRaw` searches through `toRaw`, so one switch defines both directions. `autosaveName` and
 * `toJSON` derive the id text in the same way, which keeps the status item's name in step with the
 * stored document.
 */
#include "core/model/SeparatorSpec.h"

#include "core/model/JSONCoding.h"

namespace trelis {

std::string_view toRaw(SeparatorStyle style) {
    switch (style) {
    case SeparatorStyle::pipe: return "|";
    case SeparatorStyle::dot: return "\u2022";
    case SeparatorStyle::chevronLeft: return "\u2039";
    case SeparatorStyle::chevronRight: return "\u203A";
    case SeparatorStyle::dash: return "\u2014";
    case SeparatorStyle::space: return " ";
    }
    return {};
}

template <> std::optional<SeparatorStyle> fromRaw<SeparatorStyle>(std::string_view raw) {
    // A style missing from `allSeparatorStyles` would be written but not read back, so a new one
    // belongs there as well as in both switches.
    for (const auto style : allSeparatorStyles) {
        if (toRaw(style) == raw) {
            return style;
        }
    }
    return std::nullopt;
}

std::string_view title(SeparatorStyle style) {
    switch (style) {
    case SeparatorStyle::pipe: return "Pipe";
    case SeparatorStyle::dot: return "Dot";
    case SeparatorStyle::chevronLeft: return "Chevron \u2039";
    case SeparatorStyle::chevronRight: return "Chevron \u203A";
    case SeparatorStyle::dash: return "Dash";
    case SeparatorStyle::space: return "Invisible spacer";
    }
    return {};
}

std::string SeparatorSpec::autosaveName() const {
    // An id with no canonical UUID form is used as it stands, here and in `toJSON`.
    return "Trelis.Separator." + JSONCoding::canonicalUUID(id).value_or(id);
}

// The ordered object keeps its members in the sequence they are added.
nlohmann::ordered_json SeparatorSpec::toJSON() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = JSONCoding::canonicalUUID(id).value_or(id);
    out["style"] = std::string(toRaw(style));
    out["opacity"] = opacity;
    out["width"] = width;
    return out;
}

std::optional<SeparatorSpec> SeparatorSpec::fromJSON(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const Json* id = JSONCoding::member(value, "id");
    const Json* style = JSONCoding::member(value, "style");
    if (id == nullptr || style == nullptr) {
        return std::nullopt;
    }
    // Starts from the member defaults, so a document with only an id and a style gives opacity
    // 0.55 and width 14.
    SeparatorSpec spec;
    auto uuid = JSONCoding::uuidFromJSON(*id);
    auto glyph = JSONCoding::rawFromJSON<SeparatorStyle>(*style);
    if (!uuid || !glyph) {
        return std::nullopt;
    }
    spec.id = std::move(*uuid);
    spec.style = *glyph;
    // Missing numbers take their defaults; a present one must be a number.
    if (const Json* opacity = JSONCoding::member(value, "opacity")) {
        const auto number = JSONCoding::readDouble(*opacity);
        if (!number) {
            return std::nullopt;
        }
        spec.opacity = *number;
    }
    if (const Json* width = JSONCoding::member(value, "width")) {
        const auto number = JSONCoding::readDouble(*width);
        if (!number) {
            return std::nullopt;
        }
        spec.width = *number;
    }
    return spec;
}

} // namespace trelis
