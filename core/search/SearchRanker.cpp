#include "core/search/SearchRanker.h"

#include "core/search/FuzzyMatcher.h"
#include "core/model/TextEquality.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>

namespace trelis::SearchRanker {

namespace {

struct Best {
    double score = 0;
    SearchMatch::Field field = SearchMatch::Field::title;
    const std::string* matchedText = nullptr;
};

struct Ranked {
    std::size_t index = 0;
    double score = 0;
    bool preferred = false;
    Best best;
};

// The best field of a candidate. A later field wins only when strictly better, so the best is the
// first field with the highest weighted score: ties go to title, alias, keywords, subtitle.
std::optional<Best> assess(const FoldedText& query, const FuzzyMatcher::Probe& probe, const SearchCandidate& candidate) {
    std::optional<Best> best;
    auto consider = [&](const FoldedText& folded, double factor, SearchMatch::Field field, const std::string* text) {
        // A field that cannot beat the best so far is not scored.
        if (best && !(FuzzyMatcher::ceiling(probe, folded) * factor > best->score)) {
            return;
        }
        const auto found = FuzzyMatcher::score(query, folded);
        if (!found) {
            return;
        }
        const double weighted = found->score * factor;
        if (!best || weighted > best->score) {
            best = Best{weighted, field, text};
        }
    };
    consider(candidate.foldedTitle(), 1.0, SearchMatch::Field::title, nullptr);
    if (candidate.foldedAlias() && candidate.alias) {
        consider(*candidate.foldedAlias(), 1.1, SearchMatch::Field::alias, &*candidate.alias);
    }
    const std::size_t keywords = std::min(candidate.keywords.size(), candidate.foldedKeywords().size());
    for (std::size_t index = 0; index < keywords; ++index) {
        consider(candidate.foldedKeywords()[index], 0.9, SearchMatch::Field::keyword, &candidate.keywords[index]);
    }
    if (candidate.foldedSubtitle()) {
        consider(*candidate.foldedSubtitle(), 0.6, SearchMatch::Field::subtitle, nullptr);
    }
    return best;
}

// At least the best weighted field score `assess` gives, from the fields' summary bits alone;
// negative when no field can match. Reads as little of the candidate as it can (a field that
// `assess` leaves out can only lower its best): the first pass over a large list is bound by
// memory, not by arithmetic, so the candidate's summary decides first which texts to read.
double ceilingOf(const FuzzyMatcher::Probe& query, std::uint32_t wanted, const SearchCandidate& candidate) {
    const SearchCandidate::Summary& summary = candidate.summary();
    double best = -1;
    auto consider = [&](const FoldedText& folded, double factor) {
        const double found = FuzzyMatcher::ceiling(query, folded);
        if (found >= 0) {
            best = std::max(best, found * factor);
        }
    };
    // Whether the next text may match, by its summary where it has one.
    std::size_t slot = 0;
    auto next = [&] {
        const std::size_t at = slot++;
        return at >= summary.summarised || summary.mayMatch(at, query.length, wanted);
    };
    if (next()) consider(candidate.foldedTitle(), 1.0);
    if (summary.hasAlias && next()) consider(*candidate.foldedAlias(), 1.1);
    if (summary.hasSubtitle && next()) consider(*candidate.foldedSubtitle(), 0.6);
    const std::size_t keywords = summary.more ? candidate.foldedKeywords().size()
                                              : summary.summarised - std::min<std::size_t>(slot, summary.summarised);
    for (std::size_t index = 0; index < keywords; ++index) {
        if (next()) consider(candidate.foldedKeywords()[index], 0.9);
    }
    return best;
}

// The preferred candidate first, then by score; the input position settles ties, which makes
// this a total order and any selection of the best few stable.
// A score that is not a number (a caller's weight can make one) ranks last instead of breaking
// the order the sort relies on.
double orderKey(double score) { return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score; }

bool ranksBefore(const Ranked& a, const Ranked& b) {
    if (a.preferred != b.preferred) {
        return a.preferred;
    }
    if (orderKey(a.score) != orderKey(b.score)) {
        return orderKey(a.score) > orderKey(b.score);
    }
    return a.index < b.index;
}

constexpr std::size_t prefetchDistance = 4;

// The texts that the summary of a candidate a few ahead does not rule out: those the first pass
// will read.
void prefetch(const SearchCandidate& candidate, std::size_t length, std::uint32_t wanted) {
    const SearchCandidate::Summary& summary = candidate.summary();
    const std::size_t fixed = 1 + (summary.hasAlias ? 1 : 0) + (summary.hasSubtitle ? 1 : 0);
    bool keywords = summary.more;
    for (std::size_t slot = 0; slot < summary.summarised; ++slot) {
        if (summary.mayMatch(slot, length, wanted)) {
            if (slot == 0) __builtin_prefetch(&candidate.foldedTitle());
            else if (slot == 1 && summary.hasAlias) __builtin_prefetch(&candidate.foldedAlias());
            else if (slot < fixed) __builtin_prefetch(&candidate.foldedSubtitle());
            else keywords = true;
        }
    }
    if (keywords) __builtin_prefetch(candidate.foldedKeywords().data());
}

void prefetchTexts(const SearchCandidate& candidate) {
    __builtin_prefetch(candidate.foldedTitle().scalars.data());
    __builtin_prefetch(candidate.foldedKeywords().data());
    if (candidate.foldedSubtitle()) {
        __builtin_prefetch(candidate.foldedSubtitle()->scalars.data());
    }
}

bool inHiddenSection(const SearchCandidate& candidate) {
    return candidate.section == Section::hidden || candidate.section == Section::alwaysHidden;
}

double boostOf(const SearchHistory::Boosts& boosts, const std::string& id) {
    const auto found = boosts.find(id);
    return found == boosts.end() ? 0 : found->second;
}

double boostFactorOf(double f) { return 1 + 0.4 * f / (f + 2); }

// Hidden icons are what a search is most often for.
double sectionFactorOf(const SearchCandidate& candidate) { return inHiddenSection(candidate) ? 1.2 : 1.0; }

} // namespace

std::vector<SearchMatch> rank(std::string_view query, std::span<const SearchCandidate> candidates,
                              const SearchHistory& history, Instant now, int limit) {
    const FoldedText folded(query);
    if (folded.isEmpty() || limit <= 0) {
        return {};
    }
    const SearchHistory::Boosts boosts = history.boosts(now);
    const std::optional<std::string> preferred = history.preferredID(query);
    const FuzzyMatcher::Probe probe = FuzzyMatcher::Probe::of(folded);
    const std::uint32_t wantedBits = SearchCandidate::Summary::narrow(probe.wanted);
    // Computed like each candidate's own factor, so it is never below one of them.
    double topBoostFactor = 1;
    for (const auto& [id, f] : boosts) {
        topBoostFactor = std::max(topBoostFactor, boostFactorOf(f));
    }

    std::vector<Ranked> ranked;
    auto scoreExactly = [&](std::size_t index, bool isPreferred) {
        const SearchCandidate& candidate = candidates[index];
        const std::optional<Best> best = assess(folded, probe, candidate);
        if (!best) {
            return;
        }
        const double boostFactor = boostFactorOf(boosts.empty() ? 0 : boostOf(boosts, candidate.id));
        const double s = sectionFactorOf(candidate);
        // In the formula's own order, so equal inputs give bit-equal scores and ties stay ties.
        ranked.push_back(Ranked{index, boostFactor * best->score * candidate.weight * s, isPreferred, *best});
    };

    // First pass: a bound for every candidate that might match, read without its folded lists.
    struct Pending {
        std::size_t index = 0;
        double bound = 0;
        double ceiling = 0;
    };
    std::vector<Pending> pending;
    pending.reserve(candidates.size());
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        // Ranking is bound by memory latency on large lists: ask early for the summaries, and a
        // little later for the texts that they do not rule out.
        if (index + 2 * prefetchDistance < candidates.size()) {
            __builtin_prefetch(&candidates[index + 2 * prefetchDistance].summary());
        }
        if (index + prefetchDistance < candidates.size()) {
            prefetch(candidates[index + prefetchDistance], probe.length, wantedBits);
        }
        const SearchCandidate& candidate = candidates[index];
        const bool isPreferred = preferred && TextEquality::equal(candidate.id, *preferred);
        // A bound only bounds under a positive finite weight; the preferred one is always shown.
        if (isPreferred || !(candidate.weight > 0) || !std::isfinite(candidate.weight)) {
            scoreExactly(index, isPreferred);
            continue;
        }
        const double ceiling = ceilingOf(probe, wantedBits, candidate);
        if (ceiling < 0) {
            continue;
        }
        const double s = sectionFactorOf(candidate);
        pending.push_back(Pending{index, topBoostFactor * ceiling * candidate.weight * s, ceiling});
    }

    // Score the most promising first. Once as many as are wanted are scored, the lowest of the
    // best of them is a floor: a candidate whose bound is below it cannot be shown. Equal to the
    // floor may still rank before it by input order, so it is scored.
    const std::size_t wanted = static_cast<std::size_t>(limit);
    std::priority_queue<double, std::vector<double>, std::greater<>> shown;  // lowest on top
    auto keep = [&](const Ranked& entry) {
        shown.push(entry.preferred ? std::numeric_limits<double>::infinity() : orderKey(entry.score));
        if (shown.size() > wanted) {
            shown.pop();
        }
    };
    auto belowFloor = [&](double bound) { return shown.size() == wanted && bound < shown.top(); };
    auto scorePending = [&](const Pending& entry) {
        const std::size_t before = ranked.size();
        scoreExactly(entry.index, false);
        if (ranked.size() > before) {
            keep(ranked.back());
        }
    };
    for (const Ranked& entry : ranked) {
        keep(entry);
    }
    // Until the floor is set, the best bound goes first. When all are wanted anyway there is no
    // floor to set.
    std::vector<bool> scored(pending.size());
    if (ranked.size() + pending.size() > wanted) {
        std::vector<std::pair<double, std::size_t>> byBound;  // positions in `pending`
        byBound.reserve(pending.size());
        for (std::size_t at = 0; at < pending.size(); ++at) {
            byBound.emplace_back(pending[at].bound, at);
        }
        std::make_heap(byBound.begin(), byBound.end());
        while (!byBound.empty() && shown.size() < wanted) {
            std::pop_heap(byBound.begin(), byBound.end());
            const std::size_t at = byBound.back().second;
            byBound.pop_back();
            scored[at] = true;
            scorePending(pending[at]);
        }
    }
    // A bound above the floor may owe that to the highest boost of all: the candidate's own is
    // worth looking up before scoring it.
    auto ownBelowFloor = [&](const Pending& entry) {
        if (boosts.empty()) {
            return false;
        }
        const SearchCandidate& candidate = candidates[entry.index];
        const double s = sectionFactorOf(candidate);
        return belowFloor(boostFactorOf(boostOf(boosts, candidate.id)) * entry.ceiling * candidate.weight * s);
    };
    // The rest go in input order, which lets the texts load ahead of use.
    for (std::size_t at = 0; at < pending.size(); ++at) {
        if (at + prefetchDistance < pending.size() && !belowFloor(pending[at + prefetchDistance].bound)) {
            prefetchTexts(candidates[pending[at + prefetchDistance].index]);
        }
        if (!scored[at] && !belowFloor(pending[at].bound) && !ownBelowFloor(pending[at])) {
            scorePending(pending[at]);
        }
    }
    const std::size_t kept = std::min(ranked.size(), static_cast<std::size_t>(limit));
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end(), ranksBefore);
    ranked.resize(kept);

    std::vector<SearchMatch> out;
    out.reserve(ranked.size());
    for (const Ranked& entry : ranked) {
        const SearchCandidate& candidate = candidates[entry.index];
        std::optional<std::string> matchedText;
        if (entry.best.matchedText != nullptr) {
            matchedText = *entry.best.matchedText;
        }
        // Only the results shown need their highlighted characters.
        std::vector<CharacterRange> ranges;
        if (entry.best.field == SearchMatch::Field::title) {
            if (auto found = FuzzyMatcher::match(folded.scalars, candidate.foldedTitle())) {
                ranges = std::move(found->ranges);
            }
        }
        out.push_back(SearchMatch{candidate, entry.score, entry.best.field, std::move(matchedText), std::move(ranges)});
    }
    return out;
}

std::vector<SearchMatch> rankForCommandBar(std::span<const SearchCandidate> candidates, const SearchHistory& history,
                                           Instant now, int limit) {
    if (limit <= 0) {
        return {};
    }
    const SearchHistory::Boosts boosts = history.boosts(now);
    std::vector<std::pair<std::size_t, double>> kept;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const SearchCandidate& candidate = candidates[index];
        if (candidate.kind == SearchCandidate::Kind::item && inHiddenSection(candidate)) {
            kept.emplace_back(index, boostOf(boosts, candidate.id));
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (kept.size() > static_cast<std::size_t>(limit)) {
        kept.resize(static_cast<std::size_t>(limit));
    }
    std::vector<SearchMatch> out;
    out.reserve(kept.size());
    for (const auto& [index, boost] : kept) {
        out.push_back(SearchMatch{candidates[index], boost, SearchMatch::Field::title, std::nullopt, {}});
    }
    return out;
}

std::optional<std::string> completion(std::string_view query, const SearchCandidate& candidate) {
    const std::vector<std::string_view> typed = FoldedText::characters(query);
    const std::vector<std::string_view> title = FoldedText::characters(candidate.title);
    if (typed.empty() || typed.size() >= title.size()) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < typed.size(); ++index) {
        const auto a = FoldedText::foldCharacter(typed[index]);
        const auto b = FoldedText::foldCharacter(title[index]);
        // A character that folds compares by its scalar; one that is dropped compares as it is.
        const bool same = (a && b) ? *a == *b : (!a && !b && TextEquality::equal(typed[index], title[index]));
        if (!same) {
            return std::nullopt;
        }
    }
    const std::string_view rest = title[typed.size()];
    const std::size_t offset = static_cast<std::size_t>(rest.data() - candidate.title.data());
    return candidate.title.substr(offset);
}

} // namespace trelis::SearchRanker
