#include "core/search/SearchRanker.h"

#include "core/search/FuzzyMatcher.h"
#include "core/search/SearchBounds.h"
#include "core/model/TextEquality.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trelis::SearchRanker {

namespace {

constexpr double aliasFactor = SearchBounds::aliasFactor;
constexpr double keywordFactor = SearchBounds::keywordFactor;
constexpr double subtitleFactor = SearchBounds::subtitleFactor;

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
    std::uint32_t text = 0;  // the best text's place among the candidate's, in the bounds' order
};

// Where a candidate's keywords start among its texts in the bounds' order: after its title, alias
// and subtitle.
std::uint32_t firstKeywordOf(const SearchCandidate& candidate) {
    return 1 + (candidate.foldedAlias() ? 1 : 0) + (candidate.foldedSubtitle() ? 1 : 0);
}

// The folded text at `place` among a candidate's texts in the bounds' order.
const FoldedText& foldedTextOf(const SearchCandidate& candidate, std::uint32_t place, SearchBounds::ShortText::Field field) {
    using Field = SearchBounds::ShortText::Field;
    switch (field) {
    case Field::title: return candidate.foldedTitle();
    case Field::alias: return *candidate.foldedAlias();
    case Field::subtitle: return *candidate.foldedSubtitle();
    case Field::keyword:
    case Field::skipped: break;
    }
    return candidate.foldedKeywords()[place - firstKeywordOf(candidate)];
}

SearchMatch::Field fieldOf(SearchBounds::ShortText::Field field) {
    using Field = SearchBounds::ShortText::Field;
    switch (field) {
    case Field::alias: return SearchMatch::Field::alias;
    case Field::subtitle: return SearchMatch::Field::subtitle;
    case Field::keyword: return SearchMatch::Field::keyword;
    case Field::title:
    case Field::skipped: break;
    }
    return SearchMatch::Field::title;
}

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
        consider(*candidate.foldedAlias(), aliasFactor, SearchMatch::Field::alias, &*candidate.alias);
    }
    const std::size_t keywords = std::min(candidate.keywords.size(), candidate.foldedKeywords().size());
    for (std::size_t index = 0; index < keywords; ++index) {
        consider(candidate.foldedKeywords()[index], keywordFactor, SearchMatch::Field::keyword, &candidate.keywords[index]);
    }
    if (candidate.foldedSubtitle()) {
        consider(*candidate.foldedSubtitle(), subtitleFactor, SearchMatch::Field::subtitle, nullptr);
    }
    return best;
}

// The rough bounds of one query by a text's summarised length, with and without a first byte
// like the query's, worked out once per query: the first pass then looks them up instead of
// dividing for every text. A length too short for the query bounds at -1.
struct RoughBounds {
    using Row = std::array<double, std::numeric_limits<std::uint8_t>::max() + 1>;
    Row prefix{};
    Row other{};

    static RoughBounds of(std::size_t length) {
        static_assert(SearchCandidate::Summary::countLimit == std::numeric_limits<std::uint8_t>::max());
        RoughBounds out;
        for (std::size_t n = 0; n < out.prefix.size(); ++n) {
            const bool fits = length <= n || n == SearchCandidate::Summary::countLimit;
            out.prefix[n] = fits ? FuzzyMatcher::roughCeiling(length, n, true) : -1;
            out.other[n] = fits ? FuzzyMatcher::roughCeiling(length, n, false) : -1;
        }
        return out;
    }
};

// The fields' factors by summary slot, for each of: no alias or subtitle, a subtitle, an alias,
// both; as `assess` weighs them.
constexpr auto slotFactors = [] {
    std::array<std::array<double, SearchCandidate::Summary::capacity>, 4> out{};
    for (std::size_t kind = 0; kind < out.size(); ++kind) {
        const bool hasAlias = kind >= 2;
        const bool hasSubtitle = kind % 2 == 1;
        out[kind].fill(keywordFactor);
        out[kind][0] = 1.0;
        if (hasAlias) out[kind][1] = aliasFactor;
        if (hasSubtitle) out[kind][hasAlias ? 2 : 1] = subtitleFactor;
    }
    return out;
}();

// The fields' factor of a candidate's text by its place in the summary order.
double factorOf(const SearchBounds::Candidate& record, std::size_t slot) {
    return slot < SearchCandidate::Summary::capacity
               ? slotFactors[(record.summary.hasAlias ? 2 : 0) + (record.summary.hasSubtitle ? 1 : 0)][slot]
               : keywordFactor;
}

// At least the best weighted field score `assess` gives, from the texts' summary bits alone, and
// their bytes too when `readingBytes`; negative when no field can match. The bytes refuse most of
// what the bits let through but take a walk over each text, so they are read only for a bound
// that the bits leave above the floor.
double ceilingOf(const FuzzyMatcher::Probe& query, std::uint32_t wanted, const SearchBounds& bounds, std::size_t index,
                 bool readingBytes) {
    const SearchBounds::Candidate& record = bounds.candidates[index];
    const std::span<const FuzzyMatcher::TextBits> texts = bounds.textsOf(index);
    const std::span<const std::uint8_t> bytes(bounds.bytes);
    double best = -1;
    // Where the text's bytes start: the summary's lengths tell, short of its limit.
    std::size_t firstByte = bounds.firstByte[index];
    auto length = [&](std::size_t slot) -> std::size_t {
        return slot < record.summary.summarised && record.summary.count[slot] != SearchCandidate::Summary::countLimit
                   ? record.summary.count[slot]
                   : texts[slot].length;
    };
    for (std::size_t slot = 0; slot < texts.size(); firstByte += length(slot), ++slot) {
        // The summary rules most texts out without reading their bits.
        if (slot < record.summary.summarised && !record.summary.mayMatch(slot, query.length, wanted)) {
            continue;
        }
        // The bytes refuse most texts whose bits hold the query, so they are walked before the
        // bound is worked out; the best is a maximum, whichever goes first.
        const FuzzyMatcher::TextBits& bits = texts[slot];
        if (readingBytes && (query.length > bits.length || (query.wanted & ~bits.presence) != 0 ||
                             !FuzzyMatcher::mayHoldInOrder(query, bytes.subspan(firstByte, bits.length)))) {
            continue;
        }
        const double found = FuzzyMatcher::ceiling(query, bits);
        if (found >= 0 && found * factorOf(record, slot) > best) {
            best = found * factorOf(record, slot);
        }
    }
    return best;
}

// The slots of a summary whose presence bits hold the query's, one bit each (an unused slot has
// none, and a query has at least one): four slots to a vector, the two vectors overlapping in
// the middle slot, so all seven take a few steps and no branch. Always inlined: the first pass
// calls it for every candidate, and once its caller grew the compiler left it a call.
[[gnu::always_inline]] inline unsigned matchingSlots(const SearchCandidate::Summary& summary, std::uint32_t wanted) {
    static_assert(SearchCandidate::Summary::capacity == 7);
    using Lanes = std::uint32_t __attribute__((vector_size(16)));
    Lanes low;
    Lanes high;
    std::memcpy(&low, summary.presence.data(), sizeof low);
    std::memcpy(&high, summary.presence.data() + 3, sizeof high);
    const Lanes want = Lanes{} + wanted;
    const Lanes holds = (std::bit_cast<Lanes>((want & ~low) == 0) & Lanes{1, 2, 4, 8}) |
                        (std::bit_cast<Lanes>((want & ~high) == 0) & Lanes{8, 16, 32, 64});
    return holds[0] | holds[1] | holds[2] | holds[3];
}

const std::array<double, SearchCandidate::Summary::capacity>& factorsOf(const SearchCandidate::Summary& summary) {
    return slotFactors[(summary.hasAlias ? 2 : 0) + (summary.hasSubtitle ? 1 : 0)];
}

// What the candidate's joined bits allow its texts: whether one may begin like the query, and the
// most a text that does not can score; when `Joined` is false, everything.
template <bool Joined>
[[gnu::always_inline]] inline std::pair<bool, double> joinedLimitsOf(const FuzzyMatcher::JoinedProbe& query,
                                                                   const SearchBounds& table, std::size_t index) {
    if constexpr (Joined) {
        const FuzzyMatcher::JoinedBits& joined = table.joined[index];
        return {FuzzyMatcher::mayBeginLike(query, joined), FuzzyMatcher::nonPrefixCeiling(query, joined)};
    } else {
        return {true, std::numeric_limits<double>::infinity()};
    }
}

// Without branches: which row a text reads differs from one text to the next.
template <bool Joined>
[[gnu::always_inline]] inline double roughTextCeiling(const RoughBounds& bounds, bool beginsLike, double cap,
                                                      bool firstLike, std::uint8_t count) {
    if constexpr (Joined) {
        const std::array<double, 2> rows{std::min(bounds.other[count], cap), bounds.prefix[count]};
        return rows[static_cast<unsigned>(beginsLike) & static_cast<unsigned>(firstLike)];
    } else {
        const auto& row = firstLike ? bounds.prefix : bounds.other;
        return row[count];
    }
}

// At least `ceilingOf`, from the candidate's summary alone (and its joined bits, when `Joined`);
// negative when no field can match. A candidate with more texts than its summary holds gets its
// exact bound. Without branches on the texts, which would be guessed wrong half the time over a
// large list. The joined bits cost a second table's read per candidate: short queries, whose
// scalars most candidates hold only scattered, win it back many times over; longer ones, which
// few candidates hold at all, do not.
template <bool Joined>
[[gnu::always_inline]] inline double roughCeilingOf(const FuzzyMatcher::Probe& query,
                                                    const FuzzyMatcher::JoinedProbe& joinedQuery, std::uint32_t wanted,
                                                    std::uint8_t firstByte, const RoughBounds& bounds,
                                                    const SearchBounds& table, std::size_t index) {
    const SearchCandidate::Summary& summary = table.candidates[index].summary;
    if (summary.more) {
        return ceilingOf(query, wanted, table, index, false);
    }
    const auto [beginsLike, cap] = joinedLimitsOf<Joined>(joinedQuery, table, index);
    const auto& factor = factorsOf(summary);
    double best = -1;
    for (unsigned matching = matchingSlots(summary, wanted); matching != 0; matching &= matching - 1) {
        const auto slot = static_cast<std::size_t>(std::countr_zero(matching));
        const double found = roughTextCeiling<Joined>(bounds, beginsLike, cap, summary.first[slot] == firstByte,
                                                      summary.count[slot]);
        best = std::max(best, found * factor[slot]);
    }
    return best;
}

// At least `ceilingOf` with the texts' bytes read, and never above `roughCeilingOf`: the rough
// bound of the texts whose bytes may hold the query in order. Reads the candidate's line, its
// bytes (and its joined bits, when `Joined`), all in list order, but not the texts' own bits.
template <bool Joined>
double roughReadCeilingOf(const FuzzyMatcher::Probe& query, const FuzzyMatcher::JoinedProbe& joinedQuery,
                          std::uint32_t wanted, std::uint8_t firstByte, const RoughBounds& bounds,
                          const SearchBounds& table, std::size_t index) {
    const SearchCandidate::Summary& summary = table.candidates[index].summary;
    if (summary.more) {
        return ceilingOf(query, wanted, table, index, true);
    }
    const auto [beginsLike, cap] = joinedLimitsOf<Joined>(joinedQuery, table, index);
    const auto& factor = factorsOf(summary);
    double best = -1;
    // Where the bytes of the text in `slot` start, while the lengths before it are known.
    std::size_t slot = 0;
    std::size_t at = table.firstByte[index];
    bool placed = true;
    for (unsigned matching = matchingSlots(summary, wanted); matching != 0; matching &= matching - 1) {
        for (const auto next = static_cast<std::size_t>(std::countr_zero(matching)); slot < next; ++slot) {
            placed = placed && summary.count[slot] != SearchCandidate::Summary::countLimit;
            at += summary.count[slot];
        }
        const std::uint8_t count = summary.count[slot];
        const double found =
            roughTextCeiling<Joined>(bounds, beginsLike, cap, summary.first[slot] == firstByte, count) * factor[slot];
        if (found > best && (!placed || count == SearchCandidate::Summary::countLimit ||
                             FuzzyMatcher::mayHoldInOrder(query, std::span(table.bytes).subspan(at, count)))) {
            best = found;
        }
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

// The candidate's own lines that scoring reads to find its texts; their addresses need nothing
// loaded.
void prefetchFields(const SearchCandidate& candidate) {
    __builtin_prefetch(&candidate.foldedTitle());
    __builtin_prefetch(&candidate.foldedSubtitle());
    __builtin_prefetch(&candidate.foldedKeywords());
}

void prefetchTexts(const SearchCandidate& candidate) {
    __builtin_prefetch(candidate.foldedTitle().scalars.data());
    __builtin_prefetch(candidate.foldedKeywords().data());
    if (candidate.foldedSubtitle()) {
        __builtin_prefetch(candidate.foldedSubtitle()->scalars.data());
    }
}

// What reading a candidate's bound fetches: its line of the table, the bits of its first texts
// and the first of their bytes. Where its texts start comes with the caller, so none of these
// waits for another.
void prefetchBounds(const SearchBounds& bounds, std::size_t index, std::uint32_t firstText, std::uint32_t firstByte) {
    __builtin_prefetch(&bounds.candidates[index]);
    __builtin_prefetch(&bounds.texts[firstText]);
    __builtin_prefetch(&bounds.bytes[firstByte]);
}

double boostFactorOf(double f) { return 1 + 0.4 * f / (f + 2); }

double boostOf(const SearchHistory::Boosts& boosts, const std::string& id) {
    const auto found = boosts.find(id);
    return found == boosts.end() ? 0 : found->second;
}

bool inHiddenSection(const SearchCandidate& candidate) {
    return candidate.section == Section::hidden || candidate.section == Section::alwaysHidden;
}

double sectionFactorOf(bool hidden) { return SearchBounds::sectionFactor(hidden); }

// The best `limit` of the ranked, best first, with the highlighted characters of their titles.
std::vector<SearchMatch> matchesOf(const FoldedText& folded, std::span<const SearchCandidate> candidates,
                                   std::vector<Ranked> ranked, int limit) {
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

// Room for the best `shown` of `count` candidates, kept as a heap with the one that ranks last on top.
std::vector<Ranked> bestKeptFor(std::size_t shown, std::size_t count) {
    std::vector<Ranked> best;
    best.reserve(std::min(shown, count) + 1);
    return best;
}

// `entry` among the best `shown` when it ranks before the last of them.
void keepAmongBest(std::vector<Ranked>& best, std::size_t shown, Ranked&& entry) {
    if (best.size() < shown) {
        best.push_back(std::move(entry));
        std::push_heap(best.begin(), best.end(), ranksBefore);
    } else if (ranksBefore(entry, best.front())) {
        std::pop_heap(best.begin(), best.end(), ranksBefore);
        best.back() = std::move(entry);
        std::push_heap(best.begin(), best.end(), ranksBefore);
    }
}

// The best sorted, the texts that matched named: only those shown need them.
std::vector<Ranked> namingMatchedTexts(std::vector<Ranked> best, std::span<const SearchCandidate> candidates) {
    std::sort(best.begin(), best.end(), ranksBefore);
    for (Ranked& entry : best) {
        const SearchCandidate& candidate = candidates[entry.index];
        if (entry.best.field == SearchMatch::Field::alias) {
            entry.best.matchedText = &*candidate.alias;
        } else if (entry.best.field == SearchMatch::Field::keyword) {
            entry.best.matchedText = &candidate.keywords[entry.text - firstKeywordOf(candidate)];
        }
    }
    return best;
}

// Whether a query is scored from where its scalars stand in the texts' bytes: one to three
// scalars, each its own low byte.
bool isShort(const FoldedText& folded) {
    return folded.count() <= 3 && std::all_of(folded.scalars.begin(), folded.scalars.end(), [](std::uint32_t s) { return s <= 0xFFu; });
}

// Where the bytes `first` and `second` stand among a text's `length` (at most 64) bytes, one bit
// each. Reads 16 bytes at a time, up to 63 past `bytes`.
[[gnu::always_inline]] inline std::pair<std::uint64_t, std::uint64_t> positionsOf(const std::uint8_t* bytes, std::size_t length,
                                                                                std::uint8_t first, std::uint8_t second) {
    std::uint64_t firsts = 0;
    std::uint64_t seconds = 0;
#if defined(__SSE2__)
    const __m128i firstLanes = _mm_set1_epi8(static_cast<char>(first));
    const __m128i secondLanes = _mm_set1_epi8(static_cast<char>(second));
    for (std::size_t at = 0; at < length; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        firsts |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, firstLanes)))} << at;
        seconds |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, secondLanes)))} << at;
    }
#else
    for (std::size_t at = 0; at < length; ++at) {
        firsts |= std::uint64_t{bytes[at] == first} << at;
        seconds |= std::uint64_t{bytes[at] == second} << at;
    }
#endif
    return {firsts, seconds};
}

// Where `third` stands among a text's `length` (at most 64) bytes, as `positionsOf`.
[[gnu::always_inline]] inline std::uint64_t positionOfThird(const std::uint8_t* bytes, std::size_t length, std::uint8_t third) {
    std::uint64_t thirds = 0;
#if defined(__SSE2__)
    const __m128i lanes = _mm_set1_epi8(static_cast<char>(third));
    for (std::size_t at = 0; at < length; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        thirds |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lanes)))} << at;
    }
#else
    for (std::size_t at = 0; at < length; ++at) {
        thirds |= std::uint64_t{bytes[at] == third} << at;
    }
#endif
    return thirds;
}

// At least the weighted score of a query of three letters in the texts that it does not begin,
// where the best weighted score of its first two apart from their prefix is `weighted`: a text's
// three hold no higher tier than its first two, and within a tier score at most 30 more (scattered:
// a step of the alignment), 15 (a word prefix of a text of four or more) or 14 (an acronym of
// three words or more), times a field's factor of at most 1.1. Where no text holds the third right
// after the second (`following` 1), only a scattered match or an acronym can add to the first
// two's, at most 22 and 14 times 1.1; where none holds it at a later word's start either (0),
// nothing.
double threeCeilingOfPair(double weighted, int following) {
    return following == 0 ? weighted + 1 : following == 1 ? weighted + 25 : weighted + 34;
}

// Every candidate holding a query of one to three scalars that may be shown, scored exactly as
// `assess` scores, each text from where the query's scalars stand in its bytes. Such a query
// matches most of a long list, mostly with scores close together, where bounds from summaries
// leave most to be scored anyway; positions are cheap enough to find for every text. The
// candidates with a text beginning like the query go first, so the floor of the best `limit` soon
// rises and the texts of the rest whose positions' ceiling lies below it are not scored.
// `factorsOf(index)` gives a candidate's boost factor and whether it is the preferred one,
// `roughOf(index)` at least its best weighted field score from its summary and joined bits;
// `preferredOnes` are the candidates of the preferred group, and no boost is above
// `highestBoostFactor`.
template <typename Factors, typename Rough>
std::vector<Ranked> rankShort(const FoldedText& folded, std::span<const SearchCandidate> candidates,
                              const SearchBounds& bounds, Factors&& factorsOf, Rough&& roughOf, int limit,
                              std::span<const std::uint32_t> preferredOnes, double highestBoostFactor) {
    using Field = SearchBounds::ShortText::Field;
    const std::size_t m = folded.count();
    const auto first = static_cast<std::uint8_t>(folded.scalars[0]);
    const auto second = static_cast<std::uint8_t>(folded.scalars[m == 3 ? 1 : m - 1]);
    const auto third = static_cast<std::uint8_t>(folded.scalars[m - 1]);
    const std::uint32_t wanted = SearchCandidate::Summary::narrow(FuzzyMatcher::Probe::of(folded).wanted);
    const std::uint8_t* bytes = bounds.bytes.data();
    const auto shown = static_cast<std::size_t>(limit);
    // The best so far, the one that ranks last on top.
    std::vector<Ranked> best = bestKeptFor(shown, candidates.size());
    auto keep = [&](Ranked&& entry) { keepAmongBest(best, shown, std::move(entry)); };
    // The pairs' bytes of the query's letters, when laid out: the first two's bound the
    // candidate's score, and every pair of three must be held in order for the three to be.
    const std::uint8_t* pairFirst = bounds.pairColumn(folded.scalars[0], folded.scalars[1]);
    const std::uint8_t* pairSecond = m == 3 ? bounds.pairColumn(folded.scalars[1], folded.scalars[2]) : nullptr;
    const std::uint8_t* pairOuter = m == 3 ? bounds.pairColumn(folded.scalars[0], folded.scalars[2]) : nullptr;
    const std::optional<SearchBounds::Following> following =
        m == 3 ? bounds.pairFollowing(folded.scalars[1], folded.scalars[2]) : std::nullopt;
    const bool byPairs = pairFirst != nullptr && (m == 2 || (pairSecond != nullptr && pairOuter != nullptr && following));
    // The bound of each code, by how the third letter may follow the second (for two letters, the
    // first row alone): looked up, as every candidate's is.
    std::array<std::array<double, 256>, 3> ceilingOfCode{};
    if (byPairs) {
        for (std::size_t code = 0; code < 256; ++code) {
            const double pairCeiling = SearchBounds::pairCeiling(static_cast<std::uint8_t>(code));
            for (int follows = 0; follows < 3; ++follows) {
                ceilingOfCode[static_cast<std::size_t>(follows)][code] =
                    m == 2 ? pairCeiling : threeCeilingOfPair(pairCeiling, follows);
            }
        }
    }
    // The candidates with a text or a later word that the query begins, which the pairs' bytes
    // do not bound: found among those with a text beginning with its first scalar, and those
    // whose first two begin a later word. Those the query begins past the first word are bounded
    // by the first two's word prefix: in the same text, three letters score at most 60/n more
    // (n at least 4), times a field factor of at most 1.1: 16.5, 17 against rounding.
    std::vector<bool> begunByQuery;
    std::vector<std::uint8_t> laterWordCode;  // 0 where the query begins no later word
    std::array<double, 256> ceilingOfLaterWordCode{};
    for (std::size_t code = 1; code < 256; ++code) {
        ceilingOfLaterWordCode[code] = SearchBounds::pairCeiling(static_cast<std::uint8_t>(code)) + (m == 3 ? 17 : 0);
    }
    std::vector<std::uint32_t> begunInOrder;
    if (byPairs) {
        begunByQuery.resize(candidates.size());
        laterWordCode.resize(candidates.size());
        const std::uint32_t thirdBit = m == 3 ? std::uint32_t{1} << (third - 'a') : 0;
        for (const SearchBounds::Begun& entry : bounds.begunOf(folded.scalars[0], folded.scalars[1])) {
            if (m == 2 || (entry.thirds & thirdBit) != 0) {
                begunByQuery[entry.index] = true;
                begunInOrder.push_back(entry.index);
            }
        }
        for (const SearchBounds::LaterWord& entry : bounds.laterWordsOf(folded.scalars[0], folded.scalars[1])) {
            if ((m == 2 || (entry.thirds & thirdBit) != 0) && !begunByQuery[entry.index]) {
                laterWordCode[entry.index] = entry.code;
                begunInOrder.push_back(entry.index);
            }
        }
    }
    auto rankCandidate = [&](std::size_t index) {
        if ((wanted & ~bounds.anyPresence[index]) != 0) {
            return;
        }
        const SearchBounds::Candidate& record = bounds.candidates[index];
        const auto [boostFactor, isPreferred] = factorsOf(index);
        const double sectionFactor = sectionFactorOf(record.hidden);
        // A text whose weighted ceiling ranks after the last of the best cannot be shown; under a
        // positive finite weight a ceiling's score is never below the score's, worked out in the
        // same order.
        const bool bounding = record.bounded && !isPreferred && best.size() == shown;
        const double floor = !bounding ? 0 : best.front().preferred ? std::numeric_limits<double>::infinity()
                                                                    : orderKey(best.front().score);
        // Without the pairs, most candidates are passed over on their summary and joined bits
        // alone, unread; the pairs' bytes have passed over those already.
        if (bounding && !byPairs) {
            const double rough = roughOf(index);
            if (rough < 0 || boostFactor * rough * record.weight * sectionFactor < floor) {
                return;
            }
        }
        const std::uint32_t from = bounds.textsFrom[index];
        const std::uint32_t to = bounds.textsFrom[index + 1];
        double bestScore = 0;
        bool found = false;
        SearchMatch::Field bestField = SearchMatch::Field::title;
        std::uint32_t bestText = 0;
        auto consider = [&](std::uint32_t at, const SearchBounds::ShortText& text) __attribute__((always_inline)) {
            const double factor = SearchBounds::fieldFactor(text.field);
            std::optional<FuzzyMatcher::Scored> scored;
            if (text.byBytes) {
                const auto [firsts, seconds] = positionsOf(bytes + text.firstByte, text.length, first, second);
                if (m == 3) {
                    const std::uint64_t thirds = positionOfThird(bytes + text.firstByte, text.length, third);
                    if (bounding) {
                        const double ceiling =
                            FuzzyMatcher::ceilingThreeByPositions(firsts, seconds, thirds, text.wordStarts, text.length);
                        if (ceiling < 0 || boostFactor * (ceiling * factor) * record.weight * sectionFactor < floor) {
                            return;
                        }
                    }
                    scored = FuzzyMatcher::scoreThreeByPositions(firsts, seconds, thirds, text.wordStarts, text.length);
                    if (scored && bounding && boostFactor * (scored->score * factor) * record.weight * sectionFactor < floor) {
                        return;
                    }
                } else if (bounding) {
                    const double ceiling = FuzzyMatcher::ceilingByPositions(m, firsts, seconds, text.wordStarts, text.length);
                    if (ceiling < 0 || boostFactor * (ceiling * factor) * record.weight * sectionFactor < floor) {
                        return;
                    }
                }
                if (m != 3) {
                    scored = FuzzyMatcher::scoreByPositions(m, firsts, seconds, text.wordStarts, text.length);
                }
            } else {
                scored = FuzzyMatcher::score(folded, foldedTextOf(candidates[index], at - from, text.field));
            }
            if (!scored) {
                return;
            }
            const double weighted = scored->score * factor;
            if (!found || weighted > bestScore) {
                found = true;
                bestScore = weighted;
                bestField = fieldOf(text.field);
                bestText = at - from;
            }
        };
        // In `assess`'s order: the subtitle, which the table holds before the keywords, last.
        std::uint32_t subtitle = to;
        for (std::uint32_t at = from; at < to; ++at) {
            const SearchBounds::ShortText& text = bounds.shortTexts[at];
            if (text.field == Field::subtitle) {
                subtitle = at;
            } else if (text.field != Field::skipped) {
                consider(at, text);
            }
        }
        if (subtitle != to) {
            consider(subtitle, bounds.shortTexts[subtitle]);
        }
        if (found) {
            // In `scoreExactly`'s order, so the scores are bit-equal.
            keep(Ranked{index, boostFactor * bestScore * record.weight * sectionFactor, isPreferred,
                        Best{bestScore, bestField, nullptr}, bestText});
        }
    };
    // Whether the pairs' bytes alone tell that the candidate cannot be shown: a pair of the query
    // that no text holds in order, or a bound that ranks after the last of the best. Read from
    // small tables in list order, before the candidate's own line is fetched: most candidates
    // hold a short query's letters only scattered, and end here.
    auto passedOverByPairs = [&](std::size_t index) __attribute__((always_inline)) {
        if (pairFirst[index] == 0 || (m == 3 && (pairSecond[index] == 0 || pairOuter[index] == 0))) {
            return true;
        }
        const SearchBounds::PairScale& scale = bounds.pairScales[index];
        if (best.size() < shown || !scale.bounded || begunByQuery[index]) {
            return false;
        }
        const auto [boostFactor, isPreferred] = factorsOf(index);
        if (isPreferred || best.front().preferred) {
            return false;
        }
        double ceiling = ceilingOfCode[m == 2 ? 0 : static_cast<std::size_t>(following->of(index))][pairFirst[index]];
        ceiling = std::max(ceiling, ceilingOfLaterWordCode[laterWordCode[index]]);
        // In the order the score is worked out, so a ceiling never below the best field's gives a
        // product never below the score.
        return boostFactor * ceiling * scale.weight * sectionFactorOf(scale.hidden) < orderKey(best.front().score);
    };
    auto rankUnlessPassedOver = [&](std::size_t index) {
        if (!byPairs || !passedOverByPairs(index)) {
            rankCandidate(index);
        }
    };
    const std::vector<std::uint32_t>& beginning = bounds.candidatesBeginningWith[first];
    if (byPairs) {
        // Those with a text or a later word the query begins first, those the pairs cannot pass
        // over (the preferred group, weights that bound nothing), then the rest down their first
        // pair's list, highest bound first: the floor soon stands near where it ends, and the
        // reading stops where no bound left, boosted as much as any and lifted as far as a third
        // letter may lift it, reaches the floor.
        for (const std::uint32_t index : begunInOrder) {
            rankUnlessPassedOver(index);
        }
        auto readAlready = [&](std::uint32_t index) {
            return begunByQuery[index] || laterWordCode[index] != 0 || factorsOf(index).second;
        };
        for (const std::uint32_t index : preferredOnes) {
            if (!begunByQuery[index] && laterWordCode[index] == 0) rankUnlessPassedOver(index);
        }
        for (const std::uint32_t index : bounds.pairsUnbounded) {
            if (!readAlready(index)) rankUnlessPassedOver(index);
        }
        // A little above the highest boost and the third letter's lift at the highest scale, so
        // that rounding in the products never stops the reading before one that reaches the floor.
        const double lift = highestBoostFactor * (1 + 1e-9);
        const double thirdLift = m == 3 ? threeCeilingOfPair(0, 2) * bounds.pairScaleMost : 0;
        for (const std::uint32_t index : bounds.pairOrderOf(folded.scalars[0], folded.scalars[1])) {
            if (best.size() == shown) {
                if (best.front().preferred) break;
                const SearchBounds::PairScale& scale = bounds.pairScales[index];
                const double bound = SearchBounds::pairBound(pairFirst[index], scale.weight, scale.hidden);
                // Far below the normal range a product's rounding is no longer relative: read on.
                if (bound > 1e-250 && lift * (bound + thirdLift) < orderKey(best.front().score)) break;
            }
            if (!readAlready(index)) rankUnlessPassedOver(index);
        }
        return namingMatchedTexts(std::move(best), candidates);
    }
    for (const std::uint32_t index : beginning) {
        rankUnlessPassedOver(index);
    }
    auto next = beginning.begin();
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        if (next != beginning.end() && *next == index) {
            ++next;
            continue;
        }
        rankUnlessPassedOver(index);
    }
    return namingMatchedTexts(std::move(best), candidates);
}

// A query of one letter, read down the letter's list of candidates laid out best first: every
// candidate's score there is the one `assess` gives, so only the boost of the history is left to
// apply, and once as many as are shown are kept, the list is read only while a candidate with the
// highest boost of any could still rank before the last of them. The candidates the lists leave
// out (weights that bound nothing) and those of the preferred group are scored on their own.
// `factorsOf(index)` gives a candidate's boost factor and whether it is the preferred one.
template <typename Factors>
std::vector<Ranked> rankOneLetter(std::uint8_t letter, std::span<const SearchCandidate> candidates,
                                  const SearchBounds& bounds, const SearchHistory::Groups& groups,
                                  std::int32_t preferredGroup, double highestBoostFactor, Factors&& factorsOf, int limit) {
    const auto shown = static_cast<std::size_t>(limit);
    std::vector<Ranked> best = bestKeptFor(shown, candidates.size());
    auto keep = [&](Ranked&& entry) { keepAmongBest(best, shown, std::move(entry)); };
    auto keepBest = [&](const SearchBounds::LetterBest& found, double boostFactor, bool isPreferred) {
        // In `scoreExactly`'s order, so the scores are bit-equal.
        keep(Ranked{found.index, boostFactor * found.best * found.weight * sectionFactorOf(found.hidden), isPreferred,
                    Best{found.best, fieldOf(found.field), nullptr}, found.text});
    };
    std::array<SearchBounds::LetterBest, SearchBounds::letterCount> bests;
    std::vector<std::uint8_t> found;
    auto rankAlone = [&](std::size_t index) {
        bounds.lettersOf(candidates[index], index, bests, found);
        if (std::find(found.begin(), found.end(), letter) != found.end()) {
            const auto [boostFactor, isPreferred] = factorsOf(index);
            keepBest(bests[letter], boostFactor, isPreferred);
        }
    };
    for (const std::uint32_t index : bounds.unboundedCandidates) {
        rankAlone(index);
    }
    if (preferredGroup >= 0) {
        for (std::size_t index = 0; index < candidates.size(); ++index) {
            if (groups.ofCandidate[index] == preferredGroup && bounds.candidates[index].bounded) {
                rankAlone(index);
            }
        }
    }
    // A little above the highest boost, so that rounding in the products never lets the reading
    // stop before one that the boost lifts to the floor.
    const double lift = highestBoostFactor * (1 + 1e-9);
    for (const SearchBounds::LetterBest& entry : bounds.byLetter[letter]) {
        if (best.size() == shown) {
            const Ranked& last = best.front();
            // Far below the normal range a product's rounding is no longer relative: read on.
            const double key = SearchBounds::letterKey(entry);
            if (last.preferred || (key > 1e-250 && lift * key < orderKey(last.score))) {
                break;
            }
        }
        const auto [boostFactor, isPreferred] = factorsOf(entry.index);
        if (!isPreferred) {
            keepBest(entry, boostFactor, false);
        }
    }
    return namingMatchedTexts(std::move(best), candidates);
}

std::vector<SearchMatch> rankFolded(const FoldedText& folded, std::string_view query,
                                    std::span<const SearchCandidate> candidates, const SearchBounds& bounds,
                                    const SearchHistory::Groups& groups, const SearchHistory& history, Instant now,
                                    int limit, bool byBounds) {
    const std::vector<double> weights = groups.weights(now);
    const std::optional<std::string> preferred = history.preferredID(query);
    const std::int32_t preferredGroup = preferred ? groups.of(*preferred) : -1;
    const FuzzyMatcher::Probe probe = FuzzyMatcher::Probe::of(folded);
    const std::uint32_t wantedBits = SearchCandidate::Summary::narrow(probe.wanted);
    const FuzzyMatcher::JoinedProbe joinedProbe = FuzzyMatcher::JoinedProbe::of(probe);
    // Each group's boost factor, worked out once: a bound carries its candidate's own, computed
    // as its score's, so it is never below that score and never inflated by another's boost.
    std::vector<double> groupFactors;
    groupFactors.reserve(weights.size());
    for (const double f : weights) {
        groupFactors.push_back(boostFactorOf(f));
    }
    auto boostFactorOfCandidate = [&](std::size_t index) {
        const std::int32_t group = groups.ofCandidate[index];
        return group < 0 ? 1.0 : groupFactors[static_cast<std::size_t>(group)];
    };

    std::vector<Ranked> ranked;
    auto scoreExactly = [&](std::size_t index, bool isPreferred) {
        const SearchCandidate& candidate = candidates[index];
        const std::optional<Best> best = assess(folded, probe, candidate);
        if (!best) {
            return;
        }
        const double boostFactor = boostFactorOfCandidate(index);
        const double s = sectionFactorOf(bounds.candidates[index].hidden);
        // In the formula's own order, so equal inputs give bit-equal scores and ties stay ties.
        ranked.push_back(Ranked{index, boostFactor * best->score * candidate.weight * s, isPreferred, *best});
    };

    auto factorsOf = [&](std::size_t index) {
        const bool isPreferred = preferredGroup >= 0 && groups.ofCandidate[index] == preferredGroup;
        return std::pair{boostFactorOfCandidate(index), isPreferred};
    };
    double highestBoostFactor = 1;
    for (const double factor : groupFactors) {
        highestBoostFactor = std::max(highestBoostFactor, factor);
    }
    if (!byBounds && folded.count() == 1 && folded.scalars[0] < SearchBounds::letterCount &&
        bounds.lettersLaidOut[folded.scalars[0]]) {
        return matchesOf(folded, candidates,
                         rankOneLetter(static_cast<std::uint8_t>(folded.scalars[0]), candidates, bounds, groups,
                                       preferredGroup, highestBoostFactor, factorsOf, limit),
                         limit);
    }

    // Two scalars that hardly a text holds at a word start are found mostly scattered, with
    // scores close together: there the bounds leave most candidates to be scored, and the
    // positions score them for less.
    if (!byBounds && isShort(folded) &&
        (folded.count() == 3 ||
         (folded.count() == 2 && bounds.fewWordStartsHold(folded.scalars[0], folded.scalars[1], static_cast<std::size_t>(limit))))) {
        const RoughBounds roughBounds = RoughBounds::of(probe.length);
        const auto firstByte = static_cast<std::uint8_t>(folded.scalars[0]);
        auto roughOf = [&](std::size_t index) {
            return roughCeilingOf<true>(probe, joinedProbe, wantedBits, firstByte, roughBounds, bounds, index);
        };
        std::vector<std::uint32_t> preferredOnes;
        if (preferredGroup >= 0) {
            for (std::size_t index = 0; index < candidates.size(); ++index) {
                if (groups.ofCandidate[index] == preferredGroup) preferredOnes.push_back(static_cast<std::uint32_t>(index));
            }
        }
        return matchesOf(folded, candidates,
                         rankShort(folded, candidates, bounds, factorsOf, roughOf, limit, preferredOnes, highestBoostFactor),
                         limit);
    }

    // First pass: a rough bound for every candidate that might match, read from its line of the
    // bounds table alone, in order.
    // A bound is rough (from the summary), then refined (from the texts' bits), then read (from
    // their bytes too); each step can only lower it.
    enum class Step : std::uint8_t { rough, refined, read };
    struct Pending {
        std::uint32_t index = 0;
        std::uint32_t firstText = 0;  // where its texts' bits and bytes start, to fetch them ahead
        std::uint32_t firstByte = 0;
        Step step = Step::rough;
        double bound = 0;     // the candidate's bound at its step
        double ceiling = -1;  // its texts' best weighted bound, once refined
    };
    const auto firstByte = static_cast<std::uint8_t>(folded.scalars[0] & 0xFFu);
    const RoughBounds roughBounds = RoughBounds::of(probe.length);
    // One scalar is in order wherever it is.
    const bool readingBytes = probe.length > 1;
    // Two scalars are what most candidates hold somewhere, mostly scattered; where the summary
    // bounds them far too high, the joined bits bring the bounds down before any text is read.
    const bool readingJoined = probe.length == 2 && bounds.summaryOverbounds(folded.scalars[0], folded.scalars[1],
                                                                            static_cast<std::size_t>(limit));
    std::vector<Pending> pending;
    pending.reserve(candidates.size());
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        // No text of the candidate holds all the query's scalars: nothing to score, preferred or not.
        if ((wantedBits & ~bounds.anyPresence[index]) != 0) {
            continue;
        }
        const SearchBounds::Candidate& record = bounds.candidates[index];
        const bool isPreferred = preferredGroup >= 0 && groups.ofCandidate[index] == preferredGroup;
        // A bound only bounds under a positive finite weight; the preferred one is always shown.
        if (isPreferred || !record.bounded) {
            scoreExactly(index, isPreferred);
            continue;
        }
        const double rough =
            readingJoined ? roughCeilingOf<true>(probe, joinedProbe, wantedBits, firstByte, roughBounds, bounds, index)
                          : roughCeilingOf<false>(probe, joinedProbe, wantedBits, firstByte, roughBounds, bounds, index);
        if (rough < 0) {
            continue;
        }
        pending.push_back(Pending{static_cast<std::uint32_t>(index), record.firstText, bounds.firstByte[index], Step::rough,
                                  boostFactorOfCandidate(index) * rough * record.weight * sectionFactorOf(record.hidden)});
    }
    // The ceiling from the texts' bits, then from their bytes, each never above the bound before.
    auto advance = [&](Pending& entry, Step step) {
        const SearchBounds::Candidate& record = bounds.candidates[entry.index];
        entry.ceiling = ceilingOf(probe, wantedBits, bounds, entry.index, step == Step::read);
        entry.bound = entry.ceiling < 0 ? -1 : boostFactorOfCandidate(entry.index) * entry.ceiling * record.weight * sectionFactorOf(record.hidden);
        entry.step = step;
    };

    // Score the most promising first. Once as many as are wanted are scored, the last of the best
    // of them is a floor: a candidate whose bound is below it cannot be shown, nor one whose bound
    // equals it further down the list, which the tie would rank after it.
    const std::size_t wanted = static_cast<std::size_t>(limit);
    struct Mark {
        double key = 0;
        std::size_t index = 0;
        bool preferred = false;
    };
    auto marksBefore = [](const Mark& a, const Mark& b) {
        if (a.preferred != b.preferred) {
            return a.preferred;
        }
        return a.key != b.key ? a.key > b.key : a.index < b.index;
    };
    std::priority_queue<Mark, std::vector<Mark>, decltype(marksBefore)> shown(marksBefore);  // the last on top
    auto keep = [&](const Ranked& entry) {
        shown.push(Mark{entry.preferred ? std::numeric_limits<double>::infinity() : orderKey(entry.score), entry.index,
                        entry.preferred});
        if (shown.size() > wanted) {
            shown.pop();
        }
    };
    // Whether a candidate that is not preferred, at `index` and with a score of at most `bound`,
    // certainly ranks after every one shown.
    auto belowFloor = [&](double bound, std::size_t index) {
        if (shown.size() < wanted) {
            return false;
        }
        const Mark& floor = shown.top();
        return bound < floor.key || (bound == floor.key && (floor.preferred || index > floor.index));
    };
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
    // Until the floor is set, the best bound goes first. Rough bounds are read down to the texts'
    // bytes in bands, best first, each band twice as full as the one before; within a band in
    // input order, so the reading streams through the tables instead of jumping as a queue would
    // hand the candidates out. The bytes leave few that do not match, so the floor comes soon
    // even where matches are rare. A read bound waits in the queue until no rough one left can
    // beat it. When all are wanted anyway there is no floor to set.
    std::vector<bool> scored(pending.size());  // or settled without scoring
    if (ranked.size() + pending.size() > wanted && !pending.empty()) {
        constexpr std::size_t bandCount = 64;
        double top = 0;
        for (const Pending& entry : pending) {
            top = std::max(top, entry.bound);
        }
        const double bandWidth = top / bandCount;
        // A weight near the largest double makes an infinite bound; it goes in the top band.
        auto bandOf = [&](double bound) {
            const double scaled = bound / bandWidth;
            return scaled >= static_cast<double>(bandCount - 1) ? bandCount - 1
                   : scaled > 0                                ? static_cast<std::size_t>(scaled)
                                                               : std::size_t{0};
        };
        std::array<std::size_t, bandCount> inBand{};
        std::vector<std::uint8_t> bandAt(pending.size());
        for (std::size_t at = 0; at < pending.size(); ++at) {
            bandAt[at] = static_cast<std::uint8_t>(bandOf(pending[at].bound));
            ++inBand[bandAt[at]];
        }
        std::vector<std::pair<double, std::size_t>> queue;  // read, by position in `pending`
        std::vector<std::size_t> band;                       // positions in `pending` to read
        std::size_t refinedFrom = bandCount;                 // every band from here up is read
        constexpr std::uint8_t settled = 0xFF;               // the band of one refused by its bytes
        bool swept = !readingBytes;
        // Where hardly a text holds the query at a word start, the joined bits' bounds lie close
        // to the scattered scores, most of them near the floor: the bands are read best first on
        // past the floor's setting, as long as one left may beat it, so the floor rises before
        // the rest are passed over.
        const bool readingPastFloor = readingJoined && bounds.fewWordStartsHold(folded.scalars[0], folded.scalars[1], wanted);
        auto mayBeatFloor = [&] {
            return shown.size() < wanted ||
                   (readingPastFloor && bandWidth * static_cast<double>(refinedFrom) >= shown.top().key);
        };
        for (std::size_t goal = 4 * wanted; refinedFrom > 0 && mayBeatFloor(); goal *= 2) {
            std::size_t from = refinedFrom;
            for (std::size_t taken = 0; from > 0 && taken < goal;) {
                taken += inBand[--from];
            }
            band.clear();
            for (std::size_t at = 0; at < pending.size(); ++at) {
                if (const std::size_t b = bandAt[at]; b >= from && b < refinedFrom) {
                    band.push_back(at);
                }
            }
            for (std::size_t k = 0; k < band.size(); ++k) {
                if (k + prefetchDistance < band.size()) {
                    const Pending& ahead = pending[band[k + prefetchDistance]];
                    prefetchBounds(bounds, ahead.index, ahead.firstText, ahead.firstByte);
                }
                Pending& entry = pending[band[k]];
                // Once the floor is set, the texts' bits alone refuse many before their bytes are read.
                if (shown.size() == wanted) {
                    advance(entry, Step::refined);
                    if (entry.ceiling < 0 || belowFloor(entry.bound, entry.index)) {
                        continue;
                    }
                }
                advance(entry, Step::read);
                if (entry.ceiling >= 0) {
                    queue.emplace_back(entry.bound, band[k]);
                    std::push_heap(queue.begin(), queue.end());
                }
            }
            refinedFrom = from;
            // Every rough bound left is below this band's lower edge.
            const double beating = from == 0 ? -std::numeric_limits<double>::infinity() : bandWidth * static_cast<double>(from);
            // Read bounds that beat every rough one left are scored best first: until the floor is
            // set, or when reading past it until they fall below it.
            auto scoresNext = [&] {
                return readingPastFloor ? !belowFloor(queue.front().first, pending[queue.front().second].index)
                                     : shown.size() < wanted;
            };
            while (!queue.empty() && queue.front().first >= beating && scoresNext()) {
                std::pop_heap(queue.begin(), queue.end());
                const std::size_t at = queue.back().second;
                queue.pop_back();
                scored[at] = true;
                scorePending(pending[at]);
            }
            // The best bounds leaving the floor unset, matches are rare: the bounds left are read
            // down to their texts' bytes at once, from the summaries and bytes alone and in list
            // order, which streams through both. That refuses most of them before any is read
            // text by text, and the bands fill afresh with the lower bounds.
            if (!swept && shown.size() < wanted && refinedFrom > 0) {
                swept = true;
                inBand.fill(0);
                for (std::size_t at = 0; at < pending.size(); ++at) {
                    if (at + prefetchDistance < pending.size()) {
                        const Pending& ahead = pending[at + prefetchDistance];
                        __builtin_prefetch(&bounds.candidates[ahead.index]);
                        __builtin_prefetch(&bounds.bytes[ahead.firstByte]);
                    }
                    if (bandAt[at] >= refinedFrom) {
                        continue;
                    }
                    Pending& entry = pending[at];
                    const SearchBounds::Candidate& record = bounds.candidates[entry.index];
                    const double rough =
                        readingJoined ? roughReadCeilingOf<true>(probe, joinedProbe, wantedBits, firstByte, roughBounds,
                                                                 bounds, entry.index)
                                      : roughReadCeilingOf<false>(probe, joinedProbe, wantedBits, firstByte,
                                                                  roughBounds, bounds, entry.index);
                    if (rough < 0) {
                        bandAt[at] = settled;
                        scored[at] = true;
                        continue;
                    }
                    // Never above the bound before, so never in a band already read.
                    entry.bound = boostFactorOfCandidate(entry.index) * rough * record.weight * sectionFactorOf(record.hidden);
                    bandAt[at] = static_cast<std::uint8_t>(bandOf(entry.bound));
                    ++inBand[bandAt[at]];
                }
            }
        }
    }
    // Whether a pending candidate is still worth scoring, as far as the tables tell.
    auto mayShow = [&](Pending& entry) {
        for (const Step step : {Step::refined, Step::read}) {
            if (entry.step < step && !belowFloor(entry.bound, entry.index)) {
                advance(entry, step);
                if (entry.ceiling < 0) {
                    return false;
                }
            }
        }
        return entry.step == Step::read && entry.ceiling >= 0 && !belowFloor(entry.bound, entry.index);
    };
    // The rest go in input order: those whose bound the floor leaves now, passed over again below
    // with the floor as it rises. The tables tell a few ahead which candidates will be scored, so
    // their lines, and then the texts they point to, load ahead of use.
    std::vector<std::uint32_t> left;
    for (std::size_t at = 0; at < pending.size(); ++at) {
        if (!scored[at] && !belowFloor(pending[at].bound, pending[at].index)) {
            left.push_back(static_cast<std::uint32_t>(at));
        }
    }
    for (std::size_t k = 0; k < left.size(); ++k) {
        if (k + 3 * prefetchDistance < left.size()) {
            if (const Pending& ahead = pending[left[k + 3 * prefetchDistance]]; ahead.step == Step::rough) {
                prefetchBounds(bounds, ahead.index, ahead.firstText, ahead.firstByte);
            }
        }
        if (k + 2 * prefetchDistance < left.size()) {
            if (Pending& ahead = pending[left[k + 2 * prefetchDistance]]; mayShow(ahead)) {
                prefetchFields(candidates[ahead.index]);
            }
        }
        if (k + prefetchDistance < left.size()) {
            if (const Pending& ahead = pending[left[k + prefetchDistance]];
                ahead.step == Step::read && ahead.ceiling >= 0 && !belowFloor(ahead.bound, ahead.index)) {
                prefetchTexts(candidates[ahead.index]);
            }
        }
        if (Pending& entry = pending[left[k]]; mayShow(entry)) {
            scorePending(entry);
        }
    }
    return matchesOf(folded, candidates, std::move(ranked), limit);
}

} // namespace

std::vector<SearchMatch> rank(std::string_view query, std::span<const SearchCandidate> candidates,
                              const SearchHistory& history, Instant now, int limit) {
    const FoldedText folded(query);
    if (folded.isEmpty() || limit <= 0) {
        return {};
    }
    return rankFolded(folded, query, candidates, SearchBounds::of(candidates), history.groups(candidates), history, now,
                      limit, false);
}

std::vector<SearchMatch> rank(std::string_view query, SearchCorpus& corpus, const SearchHistory& history, Instant now,
                              int limit) {
    const FoldedText folded(query);
    if (folded.isEmpty() || limit <= 0) {
        return {};
    }
    const SearchHistory::Groups& groups = corpus.groups(history);
    return rankFolded(folded, query, corpus.candidates(), corpus.bounds(), groups, history, now, limit, false);
}

std::vector<SearchMatch> rankByBounds(std::string_view query, SearchCorpus& corpus, const SearchHistory& history,
                                      Instant now, int limit) {
    const FoldedText folded(query);
    if (folded.isEmpty() || limit <= 0) {
        return {};
    }
    const SearchHistory::Groups& groups = corpus.groups(history);
    return rankFolded(folded, query, corpus.candidates(), corpus.bounds(), groups, history, now, limit, true);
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
