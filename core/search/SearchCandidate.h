#pragma once

// One thing the searches can find: a menu-bar icon, an application launcher, a settings row or a
// command. Its texts are folded once, when the candidate is made, so a keystroke folds only the
// query.

#include "core/search/FoldedText.h"
#include "core/model/JSONTypes.h"
#include "core/model/Section.h"

#include <array>
#include <cstdint>
#include <memory>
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

    // The lengths, presence bits and first bytes of a candidate's first folded texts (title, alias,
    // subtitle, keywords, in that order), fitting one cache line with a few more of the candidate's
    // figures: a ranking's first pass bounds every candidate reading this alone. The presence bits
    // have their halves folded together, so they refuse a little less than the texts' own and never
    // more.
    struct Summary {
        static constexpr std::size_t capacity = 7;
        std::array<std::uint32_t, capacity> presence{};
        std::array<std::uint8_t, capacity> count{};  // at most `countLimit`, which means "that or more"
        std::array<std::uint8_t, capacity> first{};  // the low byte of the text's first scalar
        std::uint8_t summarised = 0;
        bool hasAlias = false;
        bool hasSubtitle = false;
        bool more = true;  // texts past the summarised ones, to be read from the fields

        static constexpr std::uint8_t countLimit = 0xFF;

        static std::uint32_t narrow(std::uint64_t presence) {
            return static_cast<std::uint32_t>(presence) | static_cast<std::uint32_t>(presence >> 32);
        }

        // False when the text in `slot` (below `summarised`) certainly refuses a query of `length`
        // scalars whose narrowed presence bits are `wanted`.
        bool mayMatch(std::size_t slot, std::size_t length, std::uint32_t wanted) const {
            return (wanted & ~presence[slot]) == 0 && (count[slot] == countLimit || length <= count[slot]);
        }

        bool operator==(const Summary&) const = default;
    };

    std::string id;  // stable; for icons their ItemID text; the search history's key
    Kind kind = Kind::item;
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<std::string> keywords;
    std::optional<std::string> alias;              // a name the user gave it
    alignas(64) std::optional<Section> section;    // icons only
    double weight = 1;                             // the caller's factor on the score

    // The folded texts are made only with the summary, by `folding` and `withAlias`, so the two
    // cannot drift apart. Once made they never change, so copies share them: a copy, such as each
    // search result holds, costs only the plain texts.
    const FoldedText& foldedTitle() const { return made().title; }
    const std::optional<FoldedText>& foldedSubtitle() const { return made().subtitle; }
    const std::vector<FoldedText>& foldedKeywords() const { return made().keywords; }
    const std::optional<FoldedText>& foldedAlias() const { return made().alias; }
    const Summary& summary() const { return made().summary; }

    // Equal fields and equal folded texts, shared or not.
    bool operator==(const SearchCandidate& other) const;

    // Stores the texts and folds them.
    static SearchCandidate folding(std::string id, Kind kind, std::string title, std::optional<std::string> subtitle,
                                   std::vector<std::string> keywords, std::optional<std::string> alias,
                                   std::optional<Section> section, double weight);

    // A copy with another alias and every folded field folded afresh.
    SearchCandidate withAlias(std::optional<std::string> newAlias) const;

private:
    struct Folded {
        Summary summary;
        FoldedText title;
        std::optional<FoldedText> subtitle;
        std::vector<FoldedText> keywords;
        std::optional<FoldedText> alias;
        bool operator==(const Folded&) const = default;
    };
    std::shared_ptr<const Folded> folded;  // none before folding, which reads as folding nothing

    const Folded& made() const { return folded ? *folded : unfolded(); }
    static const Folded& unfolded();
    void fold();
};

// "item", "launcher", "setting", "command".
std::string_view toRaw(SearchCandidate::Kind kind);

template <>
std::optional<SearchCandidate::Kind> fromRaw<SearchCandidate::Kind>(std::string_view raw);

} // namespace trelis
