#pragma once

// The three sections of the menu bar that every assignment names: the icons that stay in the bar,
// those behind the chevron, and those that show only on explicit request.

#include "core/model/JSONTypes.h"

#include <array>
#include <optional>
#include <set>
#include <string_view>

namespace trelis {

enum class Section {
    visible,
    hidden,
    alwaysHidden,
};

// All sections, in declared order.
inline constexpr std::array<Section, 3> allSections{Section::visible, Section::hidden, Section::alwaysHidden};

// "visible", "hidden", "alwaysHidden"; also the JSON form.
std::string_view toRaw(Section section);

// Exact raw text only.
template <>
std::optional<Section> fromRaw<Section>(std::string_view raw);

// True when the set holds `hidden` or `alwaysHidden`.
inline bool anyHidden(const std::set<Section>& sections) {
    return sections.contains(Section::hidden) || sections.contains(Section::alwaysHidden);
}

// Reads only an exact raw text.
std::optional<Section> sectionFromJSON(const Json& value);

} // namespace trelis
