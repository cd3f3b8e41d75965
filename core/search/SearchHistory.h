#pragma once

// Which candidate the user chose for which query, oldest first, at most 300 picks. It feeds the
// ranking twice: a per-candidate boost that grows with use and halves every 14 days, and a
// preferred candidate for a query when the last two picks for that query agree.

#include "core/model/JSONTypes.h"
#include "core/model/TextEquality.h"
#include "core/search/SearchCandidate.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trelis {

struct SearchHistory {
    struct Pick {
        std::string id;     // the chosen candidate's id
        std::string query;  // in the form of FoldedText::normalized
        Instant at;
        bool operator==(const Pick&) const = default;
    };

    using Boosts = std::unordered_map<std::string, double, TextEquality::Hash, TextEquality::Equal>;

    static constexpr std::size_t capacity = 300;
    static constexpr double halfLife = 1209600;  // seconds: 14 days

    std::vector<Pick> picks;

    bool operator==(const SearchHistory&) const = default;

    // Appends a pick with the normalised query, dropping the oldest beyond capacity.
    void record(std::string_view id, std::string_view query, Instant at);
    // Removes every pick of that id; the rest keep their order.
    void forget(std::string_view id);
    void clear();

    bool contains(std::string_view id) const;
    // Sum over the id's picks of 2^(−age / halfLife); a pick dated in the future counts 1.
    double boost(std::string_view id, Instant now) const;
    // The same sums for every id in one pass; ids without picks have no entry.
    Boosts boosts(Instant now) const;
    // The id of the two newest picks for the normalised query when they agree.
    std::optional<std::string> preferredID(std::string_view query) const;

    // The picks laid over a list of candidates: grouped by id (canonically equal ids together),
    // and each candidate's group. Made once for a history and a list, it weighs every candidate at
    // any date with one power of two per pick and no hashing, as each keystroke of a search needs.
    struct Groups {
        std::vector<std::string> ids;           // by group: the id as first picked
        std::vector<std::uint32_t> ofPick;      // by pick
        std::vector<Instant> at;                // by pick
        std::vector<std::int32_t> ofCandidate;  // -1 for a candidate never picked
        std::unordered_map<std::string, std::uint32_t, TextEquality::Hash, TextEquality::Equal> ofID;

        std::size_t count() const { return ids.size(); }
        // The group of an id; -1 when no pick has it.
        std::int32_t of(std::string_view id) const;
        // Whether the history's picks still fall into these groups with these dates.
        bool fit(const SearchHistory& history) const;
        // Each group's sum of its picks' weights, added in pick order: bit for bit the sums of
        // `boosts`.
        std::vector<double> weights(Instant now) const;
    };
    Groups groups(std::span<const SearchCandidate> candidates) const;

    // {"picks": [{"id", "query", "at"}, …]}, oldest first.
    Json toJSON() const;
    // Every key of a pick required; a pick that lacks one is skipped. None without a "picks" list.
    static std::optional<SearchHistory> fromJSON(const Json& value);

    // The stored bytes under "app.vesk9.Trelis.search.v1". Bytes that do not decode give the
    // empty history.
    std::string encode() const;
    static SearchHistory decode(std::string_view bytes);
};

} // namespace trelis
