#pragma once

// Orders search candidates for what the user typed: the best fuzzy match over title, alias,
// keywords and subtitle, times the candidate's weight, a bonus for icons of the hidden sections
// and a bounded bonus from the search history. A candidate picked the last two times for the same
// query goes first. Also lists the hidden icons by use for an empty query, and completes a typed
// prefix of a title.

#include "core/model/JSONTypes.h"
#include "core/search/SearchCandidate.h"
#include "core/search/SearchCorpus.h"
#include "core/search/SearchHistory.h"
#include "core/search/SearchMatch.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelis::SearchRanker {

// At most `limit` matches, best first; equal scores keep the input order.
std::vector<SearchMatch> rank(std::string_view query, std::span<const SearchCandidate> candidates,
                              const SearchHistory& history, Instant now, int limit);

// The same ranking of a corpus's candidates, for keystroke after keystroke over the same list:
// it reads the corpus's compact tables and keeps the history laid over them in the corpus until
// the picks change.
std::vector<SearchMatch> rank(std::string_view query, SearchCorpus& corpus, const SearchHistory& history, Instant now,
                              int limit);

// The same ranking read down from bounds whatever the query's length, as `rank` ranks queries of
// three scalars or more; the shorter ones it scores from where their scalars stand. Kept so the
// two can be compared.
std::vector<SearchMatch> rankByBounds(std::string_view query, SearchCorpus& corpus, const SearchHistory& history,
                                      Instant now, int limit);

// The icons of the Hidden and Always Hidden sections, most used first, for an empty query.
std::vector<SearchMatch> rankForCommandBar(std::span<const SearchCandidate> candidates, const SearchHistory& history,
                                           Instant now, int limit);

// The rest of the candidate's title after a query that folds like its beginning; none when the
// query is empty, not shorter than the title or differs.
std::optional<std::string> completion(std::string_view query, const SearchCandidate& candidate);

} // namespace trelis::SearchRanker
