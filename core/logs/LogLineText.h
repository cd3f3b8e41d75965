#pragma once

// Small text steps shared by the parsers of unified-log lines. Log messages are outside input:
// every helper takes any bytes, and bytes that are no UTF-8 are never white space or numbers.

#include <cstddef>
#include <optional>
#include <string_view>

namespace trelis::LogLineText {

inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The text after the first occurrence of marker; none when it is missing.
inline std::optional<std::string_view> after(std::string_view text, std::string_view marker) {
    const auto at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    return text.substr(at + marker.size());
}

// The text before the first occurrence of stop, or all of it when stop is missing.
inline std::string_view before(std::string_view text, std::string_view stop) {
    return text.substr(0, text.find(stop));
}

// Calls `visit` with each piece of text that follows an occurrence of marker, up to the next
// occurrence or the end: the records of a message that lists several.
template <class Visit>
void forEachPieceAfter(std::string_view text, std::string_view marker, Visit visit) {
    auto at = text.find(marker);
    while (at != std::string_view::npos) {
        const auto start = at + marker.size();
        at = text.find(marker, start);
        visit(text.substr(start, (at == std::string_view::npos ? text.size() : at) - start));
    }
}

// The first `count` characters (extended grapheme clusters); none when text has fewer.
std::optional<std::string_view> firstCharacters(std::string_view text, std::size_t count);
// The first `count` characters, or all of text when it is shorter.
std::string_view prefixCharacters(std::string_view text, std::size_t count);

// Unicode white space, line breaks included.
bool isAllWhiteSpace(std::string_view text);
// The text up to the first white-space character or any of the ASCII stops.
std::string_view upToWhiteSpaceOr(std::string_view text, std::string_view stops);

} // namespace trelis::LogLineText
