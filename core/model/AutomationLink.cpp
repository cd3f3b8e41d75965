/*
 * Turns a link into a typed request, or into nothing when a part of it is malformed or the verb
 * lacks what it needs. splitLink cuts the raw text at its delimiters, checks each component and
 * only then decodes the percent escapes, so an encoded delimiter stays data. parse compares the
 * scheme, takes the verb from the host or the path, and builds the request from the query items.
 * ignoredText does its own, more lenient splitting, so it can also describe links that parse
 * refuses.
 */
#include "core/model/AutomationLink.h"

#include "core/model/PlainText.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace trelis {

namespace {

// --- The parts of a link, after RFC 3986; anything outside its grammar is refused. ----------

struct QueryItem {
    std::string name;
    // Absent for an item without "=", empty for one that ends in it. queryValue treats both as
    // missing, but the search verb keeps them apart.
    std::optional<std::string> value;
};

struct LinkParts {
    std::string scheme;
    std::optional<std::string> host;
    std::string path;
    std::vector<QueryItem> queryItems;
};

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

// Every byte is allowed by `allowed` or starts a complete "%HH".
template <class Allowed>
bool validComponent(std::string_view text, Allowed allowed) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (c == '%') {
            // The second digit must itself lie inside the text, so a trailing "%4" is refused.
            if (index + 2 >= text.size() || !isHex(text[index + 1]) || !isHex(text[index + 2])) {
                return false;
            }
            index += 2;
            continue;
        }
        if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

// The caller must have checked `c` with isHex; any other character gives a meaningless number.
int hexDigit(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

// Decodes "%HH" (already validated); the result must be UTF-8 text.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size()) {
            // "%41" gives 4 * 16 + 1 = 65, the letter "A".
            out.push_back(static_cast<char>(hexDigit(text[index + 1]) * 16 + hexDigit(text[index + 2])));
            index += 2;
        } else {
            out.push_back(text[index]);
        }
    }
    // Valid escapes can still decode to broken text, such as a lone "%FF", so this check has to
    // follow the decoding. trimmedAndCut depends on it.
    if (!PlainText::isUTF8(out)) {
        return std::nullopt;
    }
    return out;
}

bool validHost(std::string_view host) {
    // A bracketed address may hold colons, which a plain host may not, but no percent escapes.
    // Only its characters are checked, not its form as an address.
    if (host.starts_with('[')) {
        if (host.size() < 2 || !host.ends_with(']')) {
            return false;
        }
        const std::string_view literal = host.substr(1, host.size() - 2);
        return std::ranges::all_of(literal, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; });
    }
    return validComponent(host, [](char c) { return isUnreserved(c) || isSubDelim(c); });
}

// Takes the link apart from the outside in: scheme, fragment, query, authority, path. Any
// component that fails its check refuses the whole link.
std::optional<LinkParts> splitLink(std::string_view link) {
    LinkParts parts;

    const auto colon = link.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    const std::string_view scheme = link.substr(0, colon);
    if (!isAlpha(scheme.front()) || !std::ranges::all_of(scheme, [](char c) {
            return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
        })) {
        return std::nullopt;
    }
    parts.scheme = std::string(scheme);
    std::string_view rest = link.substr(colon + 1);

    const auto isQueryChar = [](char c) { return isPathChar(c) || c == '/' || c == '?'; };
    // The fragment is cut before the query is sought, because a "?" after "#" belongs to the
    // fragment. It is checked and then dropped.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        if (!validComponent(rest.substr(hash + 1), isQueryChar)) {
            return std::nullopt;
        }
        rest = rest.substr(0, hash);
    }
    std::optional<std::string_view> query;
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
        if (!validComponent(*query, isQueryChar)) {
            return std::nullopt;
        }
    }

    std::string_view path = rest;
    if (rest.starts_with("//")) {
        const std::string_view afterSlashes = rest.substr(2);
        const auto pathStart = afterSlashes.find('/');
        std::string_view authority = afterSlashes.substr(0, pathStart);
        // Without a slash the authority runs to the end, since substr accepts npos as a length,
        // and the path is empty.
        path = pathStart == std::string_view::npos ? std::string_view{} : afterSlashes.substr(pathStart);

        // The last "@" ends the user info. An earlier one would land inside it and fail the check,
        // as "@" is not among the allowed characters.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const auto userInfo = authority.substr(0, at);
            if (!validComponent(userInfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) {
                return std::nullopt;
            }
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority;
        const auto portColon = authority.rfind(':');
        // A colon inside the brackets is part of the address: "[::1]" has no port, while
        // "[::1]:80" splits at its last colon.
        if (portColon != std::string_view::npos && !(authority.starts_with('[') && authority.rfind(']') > portColon)) {
            const auto port = authority.substr(portColon + 1);
            // An empty port, as in "host:", passes, and the number is neither range-checked nor
            // kept.
            if (!std::ranges::all_of(port, isDigit)) {
                return std::nullopt;
            }
            host = authority.substr(0, portColon);
        }
        if (!validHost(host)) {
            return std::nullopt;
        }
        auto decodedHost = percentDecoded(host);
        if (!decodedHost) {
            return std::nullopt;
        }
        parts.host = std::move(*decodedHost);
    }
    if (!validComponent(path, [](char c) { return isPathChar(c) || c == '/'; })) {
        return std::nullopt;
    }
    auto decodedPath = percentDecoded(path);
    if (!decodedPath) {
        return std::nullopt;
    }
    parts.path = std::move(*decodedPath);

    if (query) {
        std::string_view remaining = *query;
        // Runs at least once, so an empty query still gives one item with an empty name. Splitting
        // works on the raw text, which lets "%26" stand for "&" inside a value.
        while (true) {
            const auto amp = remaining.find('&');
            const std::string_view item = remaining.substr(0, amp);
            QueryItem parsed;
            // Only the first "=" separates: "id=a=b" has the value "a=b".
            const auto equals = item.find('=');
            auto name = percentDecoded(item.substr(0, equals));
            if (!name) {
                return std::nullopt;
            }
            parsed.name = std::move(*name);
            if (equals != std::string_view::npos) {
                // Only percent escapes are decoded, so a "+" stays a plus and a space has to be
                // written "%20".
                auto value = percentDecoded(item.substr(equals + 1));
                if (!value) {
                    return std::nullopt;
                }
                parsed.value = std::move(*value);
            }
            parts.queryItems.push_back(std::move(parsed));
            if (amp == std::string_view::npos) {
                break;
            }
            remaining = remaining.substr(amp + 1);
        }
    }
    return parts;
}

// --- Values ---------------------------------------------------------------------------------

using PlainText::asciiLowercased;

// Trims both ends and keeps at most `maxValueLength` scalars. Input is valid UTF-8.
std::string trimmedAndCut(std::string_view text) {
    // Trimming comes first so that surrounding whitespace does not use up the limit. The cut
    // itself may still leave a space at the end.
    const std::string_view kept = PlainText::trimmed(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(kept.data());
    const auto end = static_cast<std::int32_t>(kept.size());
    std::int32_t cut = 0;
    std::size_t scalars = 0;
    while (cut < end && scalars < AutomationLink::maxValueLength) {
        // Advances by a whole scalar, so the cut cannot fall inside a multi-byte character.
        U8_FWD_1(bytes, cut, end);
        ++scalars;
    }
    return std::string(kept.substr(0, static_cast<std::size_t>(cut)));
}

// The first item whose name in lower case is `key`; absent when it has no value or trims empty.
std::optional<std::string> queryValue(const std::vector<QueryItem>& items, std::string_view key) {
    // Only the first match counts: in "to=&to=hidden" the empty first item makes the key missing.
    const auto found = std::ranges::find_if(items, [&](const QueryItem& item) { return asciiLowercased(item.name) == key; });
    if (found == items.end() || !found->value) {
        return std::nullopt;
    }
    std::string value = trimmedAndCut(*found->value);
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

std::string_view trimmedSlashes(std::string_view text) {
    while (text.starts_with('/')) {
        text.remove_prefix(1);
    }
    while (text.ends_with('/')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

// Looks at the scheme and its colon alone, so parse may still refuse a link that passes here. The
// size test comes first because it makes the index valid.
bool AutomationLink::hasScheme(std::string_view text) {
    return text.size() > scheme.size() && text[scheme.size()] == ':' && asciiLowercased(text.substr(0, scheme.size())) == scheme;
}

std::optional<AutomationLink> AutomationLink::parse(std::string_view link) {
    // The limit counts bytes of the raw link, before any decoding.
    if (link.size() > maxLinkLength) {
        return std::nullopt;
    }
    const auto parts = splitLink(link);
    if (!parts || asciiLowercased(parts->scheme) != scheme) {
        return std::nullopt;
    }
    // "ambrel:///show" has an empty host: the verb then stands in the path.
    const std::string_view verbSource = parts->host && !parts->host->empty() ? *parts->host : parts->path;
    const std::string verb = asciiLowercased(trimmedSlashes(verbSource));
    const auto& items = parts->queryItems;

    std::optional<Place> place;
    // `after` wins when both are given; `before` is then not even read.
    if (auto after = queryValue(items, "after")) {
        place = Place{Place::Kind::after, std::move(*after)};
    } else if (auto before = queryValue(items, "before")) {
        place = Place{Place::Kind::before, std::move(*before)};
    }
    const auto toWord = queryValue(items, "to");
    const std::optional<Section> to = toWord ? sectionWord(*toWord) : std::nullopt;
    // Tells a word that names no section from a missing one, so a misspelt `to` refuses a move or
    // a new separator even when a place is given.
    const bool unknownSection = toWord && !to;

    if (verb == "search") {
        // Here the name must be a lower-case "q", unlike the keys read through queryValue. An item
        // "q=" gives empty text, while "q" alone gives none.
        const auto q = std::ranges::find_if(items, [](const QueryItem& item) { return item.name == "q"; });
        std::optional<std::string> text;
        if (q != items.end() && q->value) {
            text = trimmedAndCut(*q->value);
        }
        return AutomationLink{Search{std::move(text)}};
    }
    if (verb == "show") {
        return AutomationLink{Show{}};
    }
    if (verb == "show-all") {
        return AutomationLink{ShowAll{}};
    }
    if (verb == "hide") {
        return AutomationLink{Hide{}};
    }
    if (verb == "toggle") {
        return AutomationLink{Toggle{}};
    }
    if (verb == "move") {
        auto icon = queryValue(items, "icon");
        // A move needs an icon and at least one destination. When both a section and a place are
        // given, both are passed on.
        if (!icon || (!to && !place) || unknownSection) {
            return std::nullopt;
        }
        return AutomationLink{Move{std::move(*icon), to, std::move(place)}};
    }
    if (verb == "add-separator") {
        if ((!to && !place) || unknownSection) {
            return std::nullopt;
        }
        return AutomationLink{AddSeparator{to, std::move(place)}};
    }
    if (verb == "remove-separator") {
        auto id = queryValue(items, "id");
        // Either one is enough; a `to` word plays no part here, not even an unknown one.
        if (!id && !place) {
            return std::nullopt;
        }
        return AutomationLink{RemoveSeparator{std::move(id), std::move(place)}};
    }
    return std::nullopt;
}

std::optional<Section> AutomationLink::sectionWord(std::string_view word) {
    std::string folded = asciiLowercased(word);
    // Dropping hyphens and spaces makes "always-hidden", "Always Hidden" and "alwaysHidden" the
    // same word.
    std::erase_if(folded, [](char c) { return c == '-' || c == ' '; });
    if (folded == "visible") {
        return Section::visible;
    }
    if (folded == "hidden") {
        return Section::hidden;
    }
    if (folded == "alwayshidden") {
        return Section::alwaysHidden;
    }
    return std::nullopt;
}

namespace {

// The first `count` scalars of already repaired UTF-8, each control character replaced by "?".
std::string cutForLog(std::string_view text, std::size_t count) {
    const std::string repaired = PlainText::repairedUTF8(text);
    std::string out;
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(repaired.size());
    for (std::size_t taken = 0; offset < length && taken < count; ++taken) {
        const std::int32_t start = offset;
        UChar32 scalar = 0;
        U8_NEXT(repaired.data(), offset, length, scalar);
        // Besides the control ranges this replaces the Unicode line and paragraph separators,
        // which keeps the result on one line. Each replaced scalar still counts toward the limit.
        if (scalar < 0x20 || (scalar >= 0x7F && scalar < 0xA0) || scalar == 0x2028 || scalar == 0x2029) out += '?';
        else out.append(repaired, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
    }
    return out;
}

bool isSchemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeChar(char c) { return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

} // namespace

std::string AutomationLink::ignoredText(std::string_view link) {
    std::optional<std::string_view> scheme;
    std::string_view rest = link;
    if (auto colon = link.find(':'); colon != std::string_view::npos && colon > 0 && isSchemeStart(link[0]) &&
                                     std::all_of(link.begin(), link.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeChar)) {
        scheme = link.substr(0, colon);
        rest = link.substr(colon + 1);
    }
    // When the character is absent, find gives npos and the minimum keeps the whole text.
    rest = rest.substr(0, std::min(rest.find('#'), rest.size()));
    rest = rest.substr(0, std::min(rest.find('?'), rest.size()));
    std::string_view place = rest;
    if (rest.starts_with("//")) {
        std::string_view authority = rest.substr(2);
        const auto pathStart = std::min(authority.find('/'), authority.size());
        std::string_view host = authority.substr(0, pathStart);
        if (auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
        // A bracketed address is left whole, together with a port after it, because its own colons
        // would otherwise cut it short.
        if (!host.starts_with('[')) host = host.substr(0, std::min(host.find(':'), host.size()));
        place = host.empty() ? authority.substr(pathStart) : host;
    }
    return (scheme ? cutForLog(*scheme, 20) : std::string("?")) + ":" + cutForLog(place, 40);
}

// The words match those that parse accepts. std::visit needs an overload for each alternative, so
// a new kind of request does not compile until it has one here.
std::string_view AutomationLink::verb() const {
    struct Verbs {
        std::string_view operator()(const Search&) const { return "search"; }
        std::string_view operator()(const Move&) const { return "move"; }
        std::string_view operator()(const AddSeparator&) const { return "add-separator"; }
        std::string_view operator()(const RemoveSeparator&) const { return "remove-separator"; }
        std::string_view operator()(const Show&) const { return "show"; }
        std::string_view operator()(const ShowAll&) const { return "show-all"; }
        std::string_view operator()(const Hide&) const { return "hide"; }
        std::string_view operator()(const Toggle&) const { return "toggle"; }
    };
    return std::visit(Verbs{}, request);
}

} // namespace trelis
