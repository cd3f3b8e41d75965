/*
 * Converts sections to raw text and back; reading compares against `toRaw`, so one switch defines
 * both directions.
 */
#include "core/model/Section.h"

#include "core/model/JSONCoding.h"

namespace trelis {

std::string_view toRaw(Section section) {
    switch (section) {
    case Section::visible:
        return "visible";
    case Section::hidden:
        return "hidden";
    case Section::alwaysHidden:
        return "alwaysHidden";
    }
    // Reached only by a value outside the enum, which then gets the text of `visible`.
    return "visible";
}

template <>
std::optional<Section> fromRaw<Section>(std::string_view raw) {
    for (const Section section : allSections) {
        if (toRaw(section) == raw) {
            return section;
        }
    }
    return std::nullopt;
}

std::optional<Section> sectionFromJSON(const Json& value) { return JSONCoding::rawFromJSON<Section>(value); }

} // namespace trelis
