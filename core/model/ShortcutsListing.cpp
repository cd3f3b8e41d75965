/*
 * Works in two stateless steps: raw tool output is repaired and cut into lines, and a single line
 * is taken apart into a name and an identifier, with none for a line of any other shape.
 */
#include "core/model/ShortcutsListing.h"

#include "core/model/PlainText.h"

#include <cctype>

namespace trelis {

namespace {

bool isUUID(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<ShortcutsLibrary::Entry> ShortcutsLibrary::parseEntry(std::string_view line) {
    if (line.empty() || line.back() != ')') return std::nullopt;
    // The last opening parenthesis counts, so a name may hold its own: "Mail (work) (UUID)" keeps
    // "Mail (work)" as the name.
    const auto open = line.rfind('(');
    if (open == std::string_view::npos) return std::nullopt;
    const auto id = line.substr(open + 1, line.size() - open - 2);
    if (!isUUID(id)) return std::nullopt;
    return Entry{std::string(trimmed(line.substr(0, open))), std::string(id)};
}

std::vector<std::string> ShortcutsLibrary::lines(std::string_view raw) {
    const std::string repaired = PlainText::repairedUTF8(raw);
    const std::string_view output = repaired;
    std::vector<std::string> result;
    std::size_t at = 0;
    // After a final line feed, at equals the size; the remaining piece is then empty and the
    // search finds nothing, which ends the loop.
    while (at <= output.size()) {
        auto end = output.find('\n', at);
        auto piece = output.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!piece.empty()) result.emplace_back(piece);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return result;
}

} // namespace trelis
