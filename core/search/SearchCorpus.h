#pragma once

// The candidates that one search ranks keystroke after keystroke (the command bar's for one
// opening), kept with what ranking reads of them first laid out compactly, and with the search
// history laid over them once per change of its picks. The candidates change only through it, so
// the two never drift apart.

#include "core/search/SearchBounds.h"
#include "core/search/SearchCandidate.h"
#include "core/search/SearchHistory.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace trelis {

class SearchCorpus {
public:
    SearchCorpus() = default;
    explicit SearchCorpus(std::vector<SearchCandidate> candidates);

    const std::vector<SearchCandidate>& candidates() const { return list; }
    std::size_t size() const { return list.size(); }
    const SearchBounds& bounds() const { return laidOut; }

    // Puts the candidate in the place of the first one with its id; false, and nothing changed,
    // when none has it.
    bool replace(SearchCandidate candidate);

    // The history's picks laid over the candidates, made afresh when the picks changed since the
    // last call.
    const SearchHistory::Groups& groups(const SearchHistory& history);

private:
    std::vector<SearchCandidate> list;
    SearchBounds laidOut;
    std::optional<SearchHistory::Groups> grouped;
};

} // namespace trelis
