#include "core/SearchRanker.h"

#include "core/FuzzyMatcher.h"
#include "core/TextEquality.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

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
//
// With `cheap`, scattered matches of the fields only give their ceiling; the best is then certain
// only when an exactly scored field beats every ceiling, and otherwise `bound` caps the score.
struct Assessment {
    std::optional<Best> best;
    bool certain = true;
    double bound = 0;
};

Assessment assess(const FoldedText& query, const SearchCandidate& candidate, bool cheap) {
    Assessment out;
    double highestCeiling = -1;
    auto consider = [&](const FoldedText& folded, double factor, SearchMatch::Field field, const std::string* text) {
        // No match scores above 1000, so a field that cannot beat the best so far is not read.
        if (out.best && out.best->score >= 1000 * factor) {
            return;
        }
        const auto found = cheap ? FuzzyMatcher::scoreOrCeiling(query, folded) : FuzzyMatcher::score(query, folded);
        if (!found) {
            return;
        }
        const double weighted = found->score * factor;
        out.bound = std::max(out.bound, weighted);
        if (cheap && found->tier == FuzzyMatch::Tier::scattered && query.count() >= 2) {
            highestCeiling = std::max(highestCeiling, weighted);
            return;
        }
        if (!out.best || weighted > out.best->score) {
            out.best = Best{weighted, field, text};
        }
    };
    consider(candidate.foldedTitle, 1.0, SearchMatch::Field::title, nullptr);
    if (candidate.foldedAlias && candidate.alias) {
        consider(*candidate.foldedAlias, 1.1, SearchMatch::Field::alias, &*candidate.alias);
    }
    const std::size_t keywords = std::min(candidate.keywords.size(), candidate.foldedKeywords.size());
    for (std::size_t index = 0; index < keywords; ++index) {
        consider(candidate.foldedKeywords[index], 0.9, SearchMatch::Field::keyword, &candidate.keywords[index]);
    }
    if (candidate.foldedSubtitle) {
        consider(*candidate.foldedSubtitle, 0.6, SearchMatch::Field::subtitle, nullptr);
    }
    if (highestCeiling >= 0 && !(out.best && out.best->score > highestCeiling)) {
        out.certain = false;
    }
    return out;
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

void prefetch(const SearchCandidate& candidate) {
    __builtin_prefetch(candidate.foldedTitle.scalars.data());
    __builtin_prefetch(candidate.foldedKeywords.data());
    if (candidate.foldedSubtitle) {
        __builtin_prefetch(candidate.foldedSubtitle->scalars.data());
    }
}

bool inHiddenSection(const SearchCandidate& candidate) {
    return candidate.section == Section::hidden || candidate.section == Section::alwaysHidden;
}

double boostOf(const SearchHistory::Boosts& boosts, const std::string& id) {
    const auto found = boosts.find(id);
    return found == boosts.end() ? 0 : found->second;
}

} // namespace

std::vector<SearchMatch> rank(std::string_view query, std::span<const SearchCandidate> candidates,
                              const SearchHistory& history, Instant now, int limit) {
    const FoldedText folded(query);
    if (folded.isEmpty() || limit <= 0) {
        return {};
    }
    const SearchHistory::Boosts boosts = history.boosts(now);
    const std::optional<std::string> preferred = history.preferredID(query);

    // First pass: exact scores where they come cheaply, bounds for candidates whose best field
    // would need the alignment table.
    struct Pending {
        std::size_t index = 0;
        double bound = 0;
        double boostFactor = 1;
        double sectionFactor = 1;
    };
    std::vector<Ranked> ranked;
    std::vector<Pending> pending;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        // Ranking is bound by memory latency on large lists: ask early for the folded texts that
        // a few candidates ahead will need.
        if (index + prefetchDistance < candidates.size()) {
            prefetch(candidates[index + prefetchDistance]);
        }
        const SearchCandidate& candidate = candidates[index];
        const bool isPreferred = preferred && TextEquality::equal(candidate.id, *preferred);
        // A bound only bounds under a positive finite weight; the preferred one is always shown.
        const bool mayDefer = !isPreferred && candidate.weight > 0 && std::isfinite(candidate.weight);
        const Assessment assessed = assess(folded, candidate, mayDefer);
        if (assessed.certain && !assessed.best) {
            continue;
        }
        const double f = boosts.empty() ? 0 : boostOf(boosts, candidate.id);
        const double boostFactor = 1 + 0.4 * f / (f + 2);
        const double s = inHiddenSection(candidate) ? 1.2 : 1.0;
        // In the formula's own order, so equal inputs give bit-equal scores and ties stay ties.
        auto finalScore = [&](double t) { return boostFactor * t * candidate.weight * s; };
        if (!assessed.certain) {
            pending.push_back(Pending{index, finalScore(assessed.bound), boostFactor, s});
        } else {
            ranked.push_back(Ranked{index, finalScore(assessed.best->score), isPreferred, *assessed.best});
        }
    }

    // A deferred candidate whose bound stays below the score of the last one that would be shown
    // cannot be shown: only those that might are scored exactly.
    double threshold = -std::numeric_limits<double>::infinity();
    const std::size_t wanted = static_cast<std::size_t>(limit);
    if (!pending.empty() && ranked.size() >= wanted) {
        std::vector<double> scores;
        scores.reserve(ranked.size());
        for (const Ranked& entry : ranked) {
            scores.push_back(entry.preferred ? std::numeric_limits<double>::infinity() : orderKey(entry.score));
        }
        std::nth_element(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(wanted - 1), scores.end(),
                         std::greater<>());
        threshold = scores[wanted - 1];
    }
    for (const Pending& entry : pending) {
        if (entry.bound < threshold) {
            continue;
        }
        const Assessment exact = assess(folded, candidates[entry.index], false);
        if (exact.best) {
            const double score = entry.boostFactor * exact.best->score * candidates[entry.index].weight * entry.sectionFactor;
            ranked.push_back(Ranked{entry.index, score, false, *exact.best});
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
            if (auto found = FuzzyMatcher::match(folded.scalars, candidate.foldedTitle)) {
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
