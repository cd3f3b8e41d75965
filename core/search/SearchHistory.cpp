/*
 * Keeps the picks in one vector, oldest first, and works everything else out from it on demand.
 * Recording appends and trims the front, so position stands for age in both the trimming and
 * `preferredID`, while the weights go by each pick's own date. `groups` splits the weighing in
 * two: ids are hashed once up front, and `weights` then needs only array reads for each new date.
 * Loading from JSON keeps the stored order and applies the same capacity as recording.
 */
#include "core/search/SearchHistory.h"

#include "core/model/JSONCoding.h"
#include "core/search/FoldedText.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

// Picks nest three levels deep; nothing legitimate goes further.
constexpr std::size_t maxDepth = 8;

// A pick made just now weighs 1, one 14 days old 2^-1 = 0.5, one 28 days old 0.25.
double weightOf(Instant at, Instant now) {
    const double age = (now - at).count();
    // Without this a date ahead of `now` would weigh more than 1: 14 days ahead would give 2^1 =
    // 2.
    if (age < 0) {
        return 1;
    }
    return std::exp2(-age / SearchHistory::halfLife);
}

std::optional<SearchHistory::Pick> pickFromJSON(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const Json* id = JSONCoding::member(value, "id");
    const Json* query = JSONCoding::member(value, "query");
    const Json* at = JSONCoding::member(value, "at");
    if (id == nullptr || query == nullptr || at == nullptr) {
        return std::nullopt;
    }
    auto readID = JSONCoding::readString(*id);
    auto readQuery = JSONCoding::readString(*query);
    auto readAt = JSONCoding::instantFromJSON(*at);
    if (!readID || !readQuery || !readAt) {
        return std::nullopt;
    }
    // The query is taken as stored, not normalised again, so `preferredID` can find it only if it
    // was saved in normalised form.
    return SearchHistory::Pick{std::move(*readID), std::move(*readQuery), *readAt};
}

void keepNewest(std::vector<SearchHistory::Pick>& picks) {
    if (picks.size() > SearchHistory::capacity) {
        // The oldest stand at the front: of 302 picks the first 2 go and the last 300 stay in
        // order.
        picks.erase(picks.begin(), picks.end() - static_cast<std::ptrdiff_t>(SearchHistory::capacity));
    }
}

} // namespace

void SearchHistory::record(std::string_view id, std::string_view query, Instant at) {
    // Normalised here once, so `preferredID` normalises only the query it is asked about.
    picks.push_back(Pick{std::string(id), FoldedText::normalized(query), at});
    keepNewest(picks);
}

void SearchHistory::forget(std::string_view id) {
    std::erase_if(picks, [&](const Pick& pick) { return TextEquality::equal(pick.id, id); });
}

void SearchHistory::clear() { picks.clear(); }

bool SearchHistory::contains(std::string_view id) const {
    return std::any_of(picks.begin(), picks.end(), [&](const Pick& pick) { return TextEquality::equal(pick.id, id); });
}

double SearchHistory::boost(std::string_view id, Instant now) const {
    double sum = 0;
    for (const Pick& pick : picks) {
        if (TextEquality::equal(pick.id, id)) {
            sum += weightOf(pick.at, now);
        }
    }
    return sum;
}

SearchHistory::Boosts SearchHistory::boosts(Instant now) const {
    Boosts out;
    for (const Pick& pick : picks) {
        // An id's first pick creates its entry at 0, then adds to it.
        out[pick.id] += weightOf(pick.at, now);
    }
    return out;
}

std::int32_t SearchHistory::Groups::of(std::string_view id) const {
    const auto found = ofID.find(id);
    return found == ofID.end() ? -1 : static_cast<std::int32_t>(found->second);
}

// Compares pick by pick in order, so the same picks in another order do not fit. It knows nothing
// of the candidates: whoever changes their list must drop the groups.
bool SearchHistory::Groups::fit(const SearchHistory& history) const {
    // The ids and dates decide the weights; the queries play no part.
    if (history.picks.size() != at.size()) {
        return false;
    }
    for (std::size_t index = 0; index < at.size(); ++index) {
        const Pick& pick = history.picks[index];
        // Equal sizes were checked first, so `index` is in range for both. The id is compared with
        // its group's first spelling.
        if (pick.at != at[index] || !TextEquality::equal(pick.id, ids[ofPick[index]])) {
            return false;
        }
    }
    return true;
}

std::vector<double> SearchHistory::Groups::weights(Instant now) const {
    std::vector<double> out(count());
    for (std::size_t index = 0; index < at.size(); ++index) {
        out[ofPick[index]] += weightOf(at[index], now);
    }
    return out;
}

SearchHistory::Groups SearchHistory::groups(std::span<const SearchCandidate> candidates) const {
    Groups out;
    out.ofPick.reserve(picks.size());
    out.at.reserve(picks.size());
    for (const Pick& pick : picks) {
        // A new id takes the next free number, a known one keeps its own: picks of a, b, a give
        // `ids` {a, b} and `ofPick` {0, 1, 0}.
        const auto [found, added] = out.ofID.try_emplace(pick.id, static_cast<std::uint32_t>(out.ids.size()));
        if (added) {
            out.ids.push_back(pick.id);
        }
        out.ofPick.push_back(found->second);
        out.at.push_back(pick.at);
    }
    out.ofCandidate.reserve(candidates.size());
    for (const SearchCandidate& candidate : candidates) {
        // With no picks there is nothing to look up, so the hashing is skipped.
        out.ofCandidate.push_back(out.ids.empty() ? -1 : out.of(candidate.id));
    }
    return out;
}

std::optional<std::string> SearchHistory::preferredID(std::string_view query) const {
    const std::string normalized = FoldedText::normalized(query);
    if (normalized.empty()) {
        return std::nullopt;
    }
    const Pick* newest = nullptr;
    // Walks from the newest pick back. The first one for this query is remembered and the second
    // decides: picks A, B, B prefer B, while B, B, A prefer none, and a single pick is not enough.
    for (auto pick = picks.rbegin(); pick != picks.rend(); ++pick) {
        if (!TextEquality::equal(pick->query, normalized)) {
            continue;
        }
        if (newest == nullptr) {
            newest = &*pick;
            continue;
        }
        if (TextEquality::equal(pick->id, newest->id)) {
            return newest->id;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

Json SearchHistory::toJSON() const {
    Json list = Json::array();
    for (const Pick& pick : picks) {
        Json entry = Json::object();
        entry["id"] = pick.id;
        entry["query"] = pick.query;
        entry["at"] = JSONCoding::instantJSON(pick.at);
        list.push_back(std::move(entry));
    }
    Json out = Json::object();
    out["picks"] = std::move(list);
    return out;
}

std::optional<SearchHistory> SearchHistory::fromJSON(const Json& value) {
    const Json* list = JSONCoding::member(value, "picks");
    if (list == nullptr) {
        return std::nullopt;
    }
    if (!list->is_array()) {
        return std::nullopt;
    }
    // A pick that does not read is skipped, not the whole history: read as empty, the good picks
    // would be overwritten by the next save.
    std::vector<Pick> picks;
    for (const Json& entry : *list) {
        if (auto pick = pickFromJSON(entry)) {
            picks.push_back(std::move(*pick));
        }
    }
    // Stored bytes are outside input: an over-long list keeps its newest picks, as recording would.
    keepNewest(picks);
    return SearchHistory{std::move(picks)};
}

std::string SearchHistory::encode() const { return JSONCoding::dump(toJSON()); }

SearchHistory SearchHistory::decode(std::string_view bytes) {
    auto parsed = JSONCoding::parse(bytes, maxDepth);
    if (!parsed) {
        return {};
    }
    // Bytes that parse but hold no "picks" list end as the empty history too, so callers cannot
    // tell that from a history without picks.
    return fromJSON(*parsed).value_or(SearchHistory{});
}

} // namespace trelis
