/*
 * Builds search candidates and derives from their strings the folded texts and the compact summary
 * that matching reads. Both ways of making one here, from parts or by copying with another alias,
 * set the plain fields first and then call fold(), which derives everything from them. Changing a
 * text field later leaves the folded data stale until fold() runs again. The kinds also convert to
 * and from their raw names.
 */
#include "core/search/SearchCandidate.h"

#include <algorithm>

namespace trelis {

void SearchCandidate::fold() {
    Folded made;
    made.title = FoldedText(title);
    if (subtitle) {
        made.subtitle = FoldedText(*subtitle);
    }
    made.keywords.reserve(keywords.size());
    for (const std::string& keyword : keywords) {
        made.keywords.emplace_back(keyword);
    }
    if (alias) {
        made.alias = FoldedText(*alias);
    }

    Summary& summary = made.summary;
    summary.hasAlias = made.alias.has_value();
    summary.hasSubtitle = made.subtitle.has_value();
    summary.more = false;
    // Texts past the capacity get no slot and only set `more`, so the order of the calls below
    // decides which are summarised: title, alias, subtitle, then keywords.
    auto add = [&](const FoldedText& text) {
        if (summary.summarised == Summary::capacity) {
            summary.more = true;
            return;
        }
        summary.presence[summary.summarised] = Summary::narrow(text.presence);
        summary.count[summary.summarised] =
            static_cast<std::uint8_t>(std::min<std::size_t>(text.count(), Summary::countLimit));
        // Only the low byte is kept, so equal bytes don't prove equal scalars: 0x161 stores 0x61,
        // the same as `a`. An empty text stores 0.
        summary.first[summary.summarised] = text.isEmpty() ? 0 : static_cast<std::uint8_t>(text.scalars[0] & 0xFFu);
        ++summary.summarised;
    };
    add(made.title);
    if (made.alias) add(*made.alias);
    if (made.subtitle) add(*made.subtitle);
    for (const FoldedText& keyword : made.keywords) add(keyword);
    // Replaces the pointer rather than editing the shared tables, so copies holding the old ones
    // are unaffected.
    folded = std::make_shared<const Folded>(std::move(made));
}

const SearchCandidate::Folded& SearchCandidate::unfolded() {
    static const Folded none;
    return none;
}

bool SearchCandidate::operator==(const SearchCandidate& other) const {
    return id == other.id && kind == other.kind && title == other.title && subtitle == other.subtitle &&
           keywords == other.keywords && alias == other.alias && section == other.section && weight == other.weight &&
           (folded == other.folded || made() == other.made());
}

SearchCandidate SearchCandidate::folding(std::string id, Kind kind, std::string title, std::optional<std::string> subtitle,
                                         std::vector<std::string> keywords, std::optional<std::string> alias,
                                         std::optional<Section> section, double weight) {
    SearchCandidate out;
    out.id = std::move(id);
    out.kind = kind;
    out.title = std::move(title);
    out.subtitle = std::move(subtitle);
    out.keywords = std::move(keywords);
    out.alias = std::move(alias);
    out.section = section;
    out.weight = weight;
    out.fold();
    return out;
}

SearchCandidate SearchCandidate::withAlias(std::optional<std::string> newAlias) const {
    SearchCandidate out = *this;
    out.alias = std::move(newAlias);
    // The copy still holds tables made with the old alias until this rebuilds them.
    out.fold();
    return out;
}

std::string_view toRaw(SearchCandidate::Kind kind) {
    switch (kind) {
    case SearchCandidate::Kind::item: return "item";
    case SearchCandidate::Kind::launcher: return "launcher";
    case SearchCandidate::Kind::setting: return "setting";
    case SearchCandidate::Kind::command: return "command";
    }
    // Reached only by a value outside the enumerators.
    return "item";
}

template <>
std::optional<SearchCandidate::Kind> fromRaw<SearchCandidate::Kind>(std::string_view raw) {
    if (raw == "item") return SearchCandidate::Kind::item;
    if (raw == "launcher") return SearchCandidate::Kind::launcher;
    if (raw == "setting") return SearchCandidate::Kind::setting;
    if (raw == "command") return SearchCandidate::Kind::command;
    // Matching is exact and case-sensitive, so `Item` gives nullopt rather than a default kind.
    return std::nullopt;
}

} // namespace trelis
