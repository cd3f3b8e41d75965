/*
 * Ties the candidate list to the bounds and history groups worked out from it: building or
 * replacing remakes the bounds whole, and groups are made only when asked for.
 */
#include "core/search/SearchCorpus.h"

#include <algorithm>

namespace trelis {

// `list` is declared before `laidOut`, so it is already filled when the bounds read it.
SearchCorpus::SearchCorpus(std::vector<SearchCandidate> candidates)
    : list(std::move(candidates)), laidOut(SearchBounds::of(list)) {
    laidOut.layOutLetters(list);
    laidOut.layOutPairs();
}

bool SearchCorpus::replace(SearchCandidate candidate) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const SearchCandidate& c) { return c.id == candidate.id; });
    if (found == list.end()) {
        return false;
    }
    *found = std::move(candidate);
    // Rare (an alias edited): the tables are made afresh rather than shifted.
    laidOut = SearchBounds::of(list);
    laidOut.layOutLetters(list);
    laidOut.layOutPairs();
    // `fit` compares picks alone and would not notice a changed list.
    grouped.reset();
    return true;
}

const SearchHistory::Groups& SearchCorpus::groups(const SearchHistory& history) {
    if (!grouped || !grouped->fit(history)) {
        grouped = history.groups(list);
    }
    return *grouped;
}

} // namespace trelis
