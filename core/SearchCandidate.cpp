/*
 * Builds search candidates and keeps their folded texts in step with the plain ones, since both
 * ways of making one end in the same folding step. Also turns kinds into their text form and back.
 */
#include "core/SearchCandidate.h"

namespace trelis {

namespace {

void fold(SearchCandidate& candidate) {
    candidate.foldedTitle = FoldedText(candidate.title);
    // A copy made for a new alias arrives with its old folded texts, so each optional one is
    // cleared first; otherwise a removed alias could still be matched.
    candidate.foldedSubtitle.reset();
    if (candidate.subtitle) {
        candidate.foldedSubtitle = FoldedText(*candidate.subtitle);
    }
    candidate.foldedKeywords.clear();
    candidate.foldedKeywords.reserve(candidate.keywords.size());
    // Folded keywords keep the order and number of the plain ones, because the ranker pairs the
    // two lists by index to report which keyword matched.
    for (const std::string& keyword : candidate.keywords) {
        candidate.foldedKeywords.emplace_back(keyword);
    }
    candidate.foldedAlias.reset();
    if (candidate.alias) {
        candidate.foldedAlias = FoldedText(*candidate.alias);
    }
}

} // namespace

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
    fold(out);
    return out;
}

// Passing nothing removes the alias. The candidate it is called on stays as it was.
SearchCandidate SearchCandidate::withAlias(std::optional<std::string> newAlias) const {
    SearchCandidate out = *this;
    out.alias = std::move(newAlias);
    fold(out);
    return out;
}

std::string_view toRaw(SearchCandidate::Kind kind) {
    switch (kind) {
    case SearchCandidate::Kind::item: return "item";
    case SearchCandidate::Kind::launcher: return "launcher";
    case SearchCandidate::Kind::setting: return "setting";
    case SearchCandidate::Kind::command: return "command";
    }
    // Reached only by a value outside the enumeration.
    return "item";
}

template <>
std::optional<SearchCandidate::Kind> fromRaw<SearchCandidate::Kind>(std::string_view raw) {
    // The spellings must stay the same as in `toRaw`, or a written kind can't be read back. The
    // comparison is exact, so "Item" gives nothing.
    if (raw == "item") return SearchCandidate::Kind::item;
    if (raw == "launcher") return SearchCandidate::Kind::launcher;
    if (raw == "setting") return SearchCandidate::Kind::setting;
    if (raw == "command") return SearchCandidate::Kind::command;
    return std::nullopt;
}

} // namespace trelis
