#pragma once

// One thing the searches can find: a menu-bar icon, an application launcher, a settings row or a
// command. Its texts are folded once, when the candidate is made, so a keystroke folds only the
// query.

#include "core/FoldedText.h"
#include "core/JSONCoding.h"
#include "core/Section.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

struct SearchCandidate {
    enum class Kind {
        item,
        launcher,
        setting,
        command,
    };

    std::string id;  // stable; for icons their ItemID text; the search history's key
    Kind kind = Kind::item;
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<std::string> keywords;
    std::optional<std::string> alias;  // a name the user gave it
    std::optional<Section> section;    // icons only
    double weight = 1;                 // the caller's factor on the score

    FoldedText foldedTitle;
    std::optional<FoldedText> foldedSubtitle;
    std::vector<FoldedText> foldedKeywords;
    std::optional<FoldedText> foldedAlias;

    bool operator==(const SearchCandidate&) const = default;

    // Stores the texts and folds them.
    static SearchCandidate folding(std::string id, Kind kind, std::string title, std::optional<std::string> subtitle,
                                   std::vector<std::string> keywords, std::optional<std::string> alias,
                                   std::optional<Section> section, double weight);

    // A copy with another alias and every folded field folded afresh.
    SearchCandidate withAlias(std::optional<std::string> newAlias) const;
};

// "item", "launcher", "setting", "command".
std::string_view toRaw(SearchCandidate::Kind kind);

template <>
std::optional<SearchCandidate::Kind> fromRaw<SearchCandidate::Kind>(std::string_view raw);

} // namespace trelis
