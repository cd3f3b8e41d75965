#pragma once

// One ranked search result: the candidate, its final score, the field that matched best, the
// alias or keyword text that matched, and the matched characters of the title for highlighting.

#include "core/search/FuzzyMatch.h"
#include "core/model/JSONTypes.h"
#include "core/search/SearchCandidate.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

struct SearchMatch {
    enum class Field {
        title,
        subtitle,
        keyword,
        alias,
    };

    SearchCandidate candidate;
    double score = 0;
    Field field = Field::title;
    std::optional<std::string> matchedText;   // the alias or keyword that matched
    std::vector<CharacterRange> titleRanges;  // empty unless the title matched

    bool operator==(const SearchMatch&) const = default;
};

// "title", "subtitle", "keyword", "alias".
inline std::string_view toRaw(SearchMatch::Field field) {
    switch (field) {
    case SearchMatch::Field::title: return "title";
    case SearchMatch::Field::subtitle: return "subtitle";
    case SearchMatch::Field::keyword: return "keyword";
    case SearchMatch::Field::alias: return "alias";
    }
    return "title";
}

template <>
inline std::optional<SearchMatch::Field> fromRaw<SearchMatch::Field>(std::string_view raw) {
    if (raw == "title") return SearchMatch::Field::title;
    if (raw == "subtitle") return SearchMatch::Field::subtitle;
    if (raw == "keyword") return SearchMatch::Field::keyword;
    if (raw == "alias") return SearchMatch::Field::alias;
    return std::nullopt;
}

} // namespace trelis
