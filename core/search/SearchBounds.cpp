/*
 * Turns a list of search candidates into flat tables holding scores and score bounds for queries
 * of one or two letters. `of` comes first: it numbers the candidates and their texts in list order
 * and stores the texts' bytes and word starts. `layOutLetters` and `layOutPairs` then work from
 * those tables by the same candidate indexes, in either order. The lookups by pair hand out views
 * into what `layOutPairs` filled and give nothing before it has run. Candidates whose weight is
 * not positive and finite are listed apart from the sorted orders.
 */
#include "core/search/SearchBounds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>

namespace trelis {

static_assert(sizeof(SearchBounds::Candidate) == 64, "one cache line per candidate");

SearchBounds SearchBounds::of(std::span<const SearchCandidate> list) {
    SearchBounds out;
    out.candidates.reserve(list.size());
    out.texts.reserve(list.size() * 2);
    out.firstByte.reserve(list.size());
    out.anyPresence.reserve(list.size());
    out.joined.reserve(list.size());
    out.shortTexts.reserve(list.size() * 2);
    out.textsFrom.reserve(list.size() + 1);
    for (const SearchCandidate& candidate : list) {
        // This reference, like `any` and `joined` below, points into a vector that grows once per
        // candidate, so it holds through all the `add` calls. Growing one of those vectors inside
        // `add` would leave it dangling.
        Candidate& made = out.candidates.emplace_back();
        made.summary = candidate.summary();
        made.firstText = static_cast<std::uint32_t>(out.texts.size());
        made.hidden = candidate.section == Section::hidden || candidate.section == Section::alwaysHidden;
        // NaN fails the comparison too, so zero, negative, infinite and NaN weights all count as
        // unbounded.
        made.bounded = candidate.weight > 0 && std::isfinite(candidate.weight);
        made.weight = candidate.weight;
        out.firstByte.push_back(static_cast<std::uint32_t>(out.bytes.size()));
        // An unbounded candidate starts with every bit set, and since `add` only ORs bits in, a
        // test for presence bits cannot rule it out.
        std::uint32_t& any = out.anyPresence.emplace_back(made.bounded ? 0 : ~std::uint32_t{0});
        FuzzyMatcher::JoinedBits& joined = out.joined.emplace_back(FuzzyMatcher::JoinedBits::none());
        out.textsFrom.push_back(made.firstText);
        auto add = [&](const FoldedText& text, ShortText::Field field) {
            ShortText& shortText = out.shortTexts.emplace_back();
            shortText.field = field;
            shortText.firstByte = static_cast<std::uint32_t>(out.bytes.size());
            // A text can be read by its bytes alone if each scalar fits in one byte and its
            // positions fit the bit masks. The shifts by position here and in the later passes
            // rely on this limit on length.
            shortText.byBytes = text.count() <= FuzzyMatcher::maxPositionsText && text.wordStart.size() == text.count() &&
                                std::all_of(text.scalars.begin(), text.scalars.end(), [](std::uint32_t s) { return s <= 0xFFu; });
            if (shortText.byBytes && !text.isEmpty() && field != ShortText::Field::skipped) {
                auto& beginning = out.candidatesBeginningWith[text.scalars[0]];
                const auto index = static_cast<std::uint32_t>(out.candidates.size() - 1);
                // Candidates come in ascending order, so comparing with the last entry is enough
                // to list each once per letter. If candidate 7 has a title and an alias that both
                // begin with 's', the second finds 7 at the back and adds nothing.
                if (beginning.empty() || beginning.back() != index) {
                    beginning.push_back(index);
                }
            }
            if (shortText.byBytes) {
                shortText.length = static_cast<std::uint8_t>(text.count());
                for (std::size_t at = 0; at < text.count(); ++at) {
                    shortText.wordStarts |= text.wordStart[at] ? std::uint64_t{1} << at : 0;
                }
            }
            any |= SearchCandidate::Summary::narrow(text.presence);
            joined.add(text);
            out.texts.push_back(FuzzyMatcher::TextBits::of(text));
            for (const std::uint32_t scalar : text.scalars) {
                // Each scalar gives exactly one byte, so a text's position is also its offset from
                // `firstByte`. A scalar above 0xFF loses its upper bits, 0x141 becoming 0x41, so
                // the bytes may be taken for the text only where `byBytes` is set.
                out.bytes.push_back(static_cast<std::uint8_t>(scalar & 0xFFu));
            }
            // An empty text already has its place in the per-text tables, which keeps their
            // indexes in step. It only lacks a first scalar to count.
            if (text.isEmpty()) {
                return;
            }
            ++out.textsBeginningWith[text.scalars[0]];
            if (text.count() >= 2) {
                ++out.textsBeginningWithPair[pairKey(text.scalars[0], text.scalars[1])];
            }
            // Position 0 is left out because the text's own beginning is counted above. With 7
            // scalars and word starts at 0, 3 and 6, only the pair at 3 counts: the word at 6 has
            // no second scalar.
            for (std::size_t at = 1; at + 1 < text.count(); ++at) {
                if (text.wordStart[at]) {
                    ++out.laterWordsBeginningWithPair[pairKey(text.scalars[at], text.scalars[at + 1])];
                }
            }
        };
        // In the summary's order, which is also the order of its factors.
        // Ranking reads an alias and keywords that the plain fields hold too.
        using Field = ShortText::Field;
        add(candidate.foldedTitle(), Field::title);
        // A skipped text still takes its place in the tables, so that counting places in
        // `foldedAt` reaches the right text. The passes over letters and pairs leave it out of
        // their scores.
        if (candidate.foldedAlias()) add(*candidate.foldedAlias(), candidate.alias ? Field::alias : Field::skipped);
        if (candidate.foldedSubtitle()) add(*candidate.foldedSubtitle(), Field::subtitle);
        for (std::size_t k = 0; k < candidate.foldedKeywords().size(); ++k) {
            add(candidate.foldedKeywords()[k], k < candidate.keywords.size() ? Field::keyword : Field::skipped);
        }
        // The count stops at the limit instead of wrapping. The later passes take a candidate's
        // range from `textsFrom`, which is not capped.
        made.textCount = static_cast<std::uint16_t>(std::min<std::size_t>(out.texts.size() - made.firstText, textCountLimit));
    }
    // The closing entry lets the last candidate's range end at `textsFrom[index + 1]` like the
    // others, and an empty list still gets one entry.
    out.textsFrom.push_back(static_cast<std::uint32_t>(out.texts.size()));
    // Room for the last text's bytes to be read eight at a time, and 64 at a time.
    out.bytes.resize(out.bytes.size() + 64, 0);
    return out;
}

namespace {

// The folded query of each ASCII letter whose one character folds to itself alone.
const std::array<std::optional<FoldedText>, SearchBounds::letterCount>& letterQueries() {
    // Built on the first call and shared afterwards; the language makes this initialization run
    // once even when threads race for it.
    static const auto made = [] {
        std::array<std::optional<FoldedText>, SearchBounds::letterCount> out;
        // Entry 0 stays empty, so the zero byte is not laid out as a letter.
        for (std::size_t letter = 1; letter < out.size(); ++letter) {
            FoldedText folded(std::string(1, static_cast<char>(letter)));
            // A character that folds to another one, to several or to nothing keeps an empty
            // entry, and `layOutLetters` takes that as a letter without a list.
            if (folded.count() == 1 && folded.scalars[0] == letter) out[letter] = std::move(folded);
        }
        return out;
    }();
    return made;
}

// The candidate's folded text at `place` among its texts, in the tables' order: title, alias,
// subtitle, keywords.
const FoldedText& foldedAt(const SearchCandidate& candidate, std::size_t place) {
    // Each optional text that exists uses up one place. With an alias and a subtitle, place 4
    // drops to 3, 2 and 1 and gives the second keyword; with neither, it gives the fourth. The
    // place must be one that `of` handed out, as the keyword index is not checked.
    if (place == 0) return candidate.foldedTitle();
    --place;
    if (candidate.foldedAlias()) {
        if (place == 0) return *candidate.foldedAlias();
        --place;
    }
    if (candidate.foldedSubtitle()) {
        if (place == 0) return *candidate.foldedSubtitle();
        --place;
    }
    return candidate.foldedKeywords()[place];
}

// One pair of letters' entries in lists laid pair after pair, `from` telling where each pair's
// begin (one more at the end); none before the lists are laid or for other than two letters a to z.
template <typename Entry>
std::span<const Entry> entriesOfPair(const std::vector<Entry>& entries, const std::vector<std::uint32_t>& from,
                                     std::uint32_t first, std::uint32_t second) {
    if (from.empty() || first < 'a' || first > 'z' || second < 'a' || second > 'z') return {};
    // The first letter picks the row, so 'c' then 'b' is pair 2 * `pairLetters` + 1. The closing
    // entry in `from` makes `pair + 1` valid for the last pair too.
    const std::size_t pair = (first - 'a') * SearchBounds::pairLetters + (second - 'a');
    return std::span(entries).subspan(from[pair], from[pair + 1] - from[pair]);
}

// Lays the lists of every pair end to end into `entries`, `from` telling where each pair's begin.
template <typename Entry>
void layPairAfterPair(const std::vector<std::vector<Entry>>& byPair, std::vector<Entry>& entries,
                      std::vector<std::uint32_t>& from) {
    // Lists of 2, 0 and 3 entries give `from` as 0, 2, 2, 5. An empty list has equal neighbours
    // there and so yields an empty span. Clearing first makes a repeated layout replace the old
    // one.
    entries.clear();
    from.assign(byPair.size() + 1, 0);
    for (std::size_t pair = 0; pair < byPair.size(); ++pair) {
        from[pair] = static_cast<std::uint32_t>(entries.size());
        entries.insert(entries.end(), byPair[pair].begin(), byPair[pair].end());
    }
    from[byPair.size()] = static_cast<std::uint32_t>(entries.size());
}

} // namespace

// Finds the candidate's best weighted score for each laid-out letter, as a query of that letter
// alone. Only the letters named in `found` are written to `bests`; its other entries may be left
// from an earlier candidate and must not be read. `lettersLaidOut` has to be set beforehand.
void SearchBounds::lettersOf(const SearchCandidate& candidate, std::size_t index,
                             std::array<LetterBest, letterCount>& bests, std::vector<std::uint8_t>& found) const {
    using Field = ShortText::Field;
    found.clear();
    const Candidate& record = candidates[index];
    const std::uint32_t from = textsFrom[index];
    const std::uint32_t to = textsFrom[index + 1];
    std::array<std::uint64_t, letterCount> where{};  // per letter, where it stands in the text at hand
    std::array<bool, letterCount> isFound{};
    auto consider = [&](std::uint32_t at) {
        const ShortText& text = shortTexts[at];
        const double factor = fieldFactor(text.field);
        auto take = [&](std::uint8_t letter, const std::optional<FuzzyMatcher::Scored>& scored) {
            if (!scored) return;
            LetterBest& best = bests[letter];
            const bool first = !isFound[letter];
            const double weighted = scored->score * factor;
            // The first find must overwrite whatever an earlier candidate left. After that only a
            // strictly higher score wins, so on a tie the text considered first stays, which is
            // why the order of the fields matters.
            if (first || weighted > best.best) {
                best = LetterBest{weighted, record.weight, static_cast<std::uint32_t>(index),
                                  static_cast<std::uint16_t>(at - from), text.field, record.hidden};
                if (first) {
                    isFound[letter] = true;
                    found.push_back(letter);
                }
            }
        };
        if (text.byBytes) {
            std::uint8_t held[FuzzyMatcher::maxPositionsText];
            std::size_t heldCount = 0;
            for (std::size_t at2 = 0; at2 < text.length; ++at2) {
                const std::uint8_t letter = bytes[text.firstByte + at2];
                if (letter >= letterCount || !lettersLaidOut[letter]) continue;
                // An empty mask means the letter is new in this text. Each position adds at most
                // one letter, so `held` cannot overflow, and it names the masks to clear
                // afterwards without a sweep over the whole array.
                if (where[letter] == 0) held[heldCount++] = letter;
                where[letter] |= std::uint64_t{1} << at2;
            }
            for (std::size_t k = 0; k < heldCount; ++k) {
                const std::uint8_t letter = held[k];
                // With a query of one letter there is no second one, so the same mask is passed
                // for both.
                take(letter, FuzzyMatcher::scoreByPositions(1, where[letter], where[letter], text.wordStarts, text.length));
                where[letter] = 0;
            }
            return;
        }
        // A text too long or too wide for the masks goes through the matcher with its folded
        // scalars. `tried` keeps a repeated letter from being scored again, and a laid-out letter
        // is sure to have a query to dereference.
        const FoldedText& folded = foldedAt(candidate, at - from);
        std::array<bool, letterCount> tried{};
        for (const std::uint32_t scalar : folded.scalars) {
            if (scalar >= letterCount || !lettersLaidOut[scalar] || tried[scalar]) continue;
            tried[scalar] = true;
            take(static_cast<std::uint8_t>(scalar), FuzzyMatcher::score(*letterQueries()[scalar], folded));
        }
    };
    // In ranking's order of fields: the subtitle, which the table holds before the keywords, last.
    std::uint32_t subtitle = to;
    for (std::uint32_t at = from; at < to; ++at) {
        const Field field = shortTexts[at].field;
        if (field == Field::subtitle) subtitle = at;
        else if (field != Field::skipped) consider(at);
    }
    // `to` lies one past the candidate's last text, so it stands for having no subtitle.
    if (subtitle != to) consider(subtitle);
}

// The list must be the one `of` was given, in the same order, because the index alone joins a
// candidate to its records and texts.
void SearchBounds::layOutLetters(std::span<const SearchCandidate> list) {
    for (std::size_t letter = 0; letter < letterCount; ++letter) {
        lettersLaidOut[letter] = letterQueries()[letter].has_value();
        byLetter[letter].clear();
    }
    unboundedCandidates.clear();
    std::array<LetterBest, letterCount> bests;
    std::vector<std::uint8_t> found;
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (!candidates[index].bounded) {
            unboundedCandidates.push_back(static_cast<std::uint32_t>(index));
            continue;
        }
        lettersOf(list[index], index, bests, found);
        // `found` holds a letter once, so a candidate has at most one entry in each letter's list.
        for (const std::uint8_t letter : found) byLetter[letter].push_back(bests[letter]);
    }
    for (auto& letters : byLetter) {
        letters.shrink_to_fit();
        // Entries were added in list order and the sort is stable, so candidates with equal keys
        // keep that order.
        std::stable_sort(letters.begin(), letters.end(), [](const LetterBest& a, const LetterBest& b) {
            return letterKey(a) > letterKey(b);
        });
    }
}

// The left side is the highest score that the code just below `pairCodeAll` can hold. That leaves
// `pairCodeAll` free to mark candidates with a text that cannot be read by bytes.
static_assert(SearchBounds::pairFineTop + SearchBounds::pairCoarseStep * (SearchBounds::pairCodeAll - 1 - SearchBounds::pairFineTop) >=
              1000 * SearchBounds::aliasFactor, "the highest weighted score has a code below all bits");

std::uint8_t SearchBounds::pairCode(double weighted) {
    // Rounding goes up so that the code's ceiling does not fall below the score. Up to
    // `pairFineTop` a code is one point wide, so 12.3 there becomes 13; above it, a score 1.5
    // coarse steps past the top becomes `pairFineTop` + 2.
    const double steps = weighted <= pairFineTop ? std::ceil(weighted)
                                                 : pairFineTop + std::ceil((weighted - pairFineTop) / pairCoarseStep);
    // The lower limit of 1 keeps 0 free to mean that the pair does not match. Clamping comes
    // before the cast because converting a double out of range is undefined.
    auto code = static_cast<std::uint8_t>(std::clamp(steps, 1.0, static_cast<double>(pairCodeAll)));
    // The division may round below; the ceilings themselves are exact.
    while (code < pairCodeAll && pairCeiling(code) < weighted) ++code;
    return code;
}

// Each pointer leads to `pairWordsPerPair` words with one bit per candidate, bit `index % 64` of
// word `index / 64`. They point into the tables, so a new layout invalidates them.
std::optional<SearchBounds::Following> SearchBounds::pairFollowing(std::uint32_t first, std::uint32_t second) const {
    if (pairCeilings.empty() || first < 'a' || first > 'z' || second < 'a' || second > 'z') return std::nullopt;
    const std::size_t from = ((first - 'a') * pairLetters + (second - 'a')) * pairWordsPerPair;
    return Following{pairAdjacent.data() + from, pairStartsLater.data() + from};
}

std::span<const SearchBounds::LaterWord> SearchBounds::laterWordsOf(std::uint32_t first, std::uint32_t second) const {
    return entriesOfPair(laterWords, laterWordsFrom, first, second);
}

std::span<const SearchBounds::Begun> SearchBounds::begunOf(std::uint32_t first, std::uint32_t second) const {
    return entriesOfPair(begun, begunFrom, first, second);
}

// Gives the indexes of the bounded candidates that match the pair, highest bound first. Unbounded
// ones are in `pairsUnbounded` and have to be looked at separately.
std::span<const std::uint32_t> SearchBounds::pairOrderOf(std::uint32_t first, std::uint32_t second) const {
    return entriesOfPair(pairOrder, pairOrderFrom, first, second);
}

// The column holds one code per candidate in list order, with 0 where the pair does not match.
const std::uint8_t* SearchBounds::pairColumn(std::uint32_t first, std::uint32_t second) const {
    if (pairCeilings.empty() || first < 'a' || first > 'z' || second < 'a' || second > 'z') return nullptr;
    return pairCeilings.data() + ((first - 'a') * pairLetters + (second - 'a')) * candidates.size();
}

// Reads only what `of` stored, so it needs no list. For each candidate it gathers its best over
// all texts per ordered pair of letters, writes that into the columns and bit sets, and finally
// sorts each pair's candidates by bound.
void SearchBounds::layOutPairs() {
    using Field = ShortText::Field;
    constexpr std::size_t pairCount = pairLetters * pairLetters;
    const std::size_t count = candidates.size();
    pairCeilings.assign(pairCount * count, 0);
    // Rounds up to whole words: 64 candidates take one word per pair, 65 take two.
    pairWordsPerPair = (count + 63) / 64;
    pairAdjacent.assign(pairCount * pairWordsPerPair, 0);
    pairStartsLater.assign(pairCount * pairWordsPerPair, 0);
    std::array<std::uint8_t, pairCount> following{};  // as `pairFollowing` tells
    std::array<std::uint8_t, pairCount> laterWordCode{};  // 0: the pair begins no later word
    std::array<std::uint32_t, pairCount> thirdsOfLaterWord{};
    std::vector<std::vector<LaterWord>> laterWordsByPair(pairCount);
    std::vector<std::vector<Begun>> begunByPair(pairCount);
    pairScales.resize(count);
    for (std::size_t index = 0; index < count; ++index) {
        pairScales[index] = PairScale{candidates[index].weight, candidates[index].hidden, candidates[index].bounded};
    }
    std::array<std::uint8_t, pairCount> best{};
    std::array<std::uint64_t, pairLetters> where{};
    for (std::size_t index = 0; index < count; ++index) {
        best.fill(0);
        following.fill(0);
        laterWordCode.fill(0);
        thirdsOfLaterWord.fill(0);
        bool all = false;
        for (std::uint32_t at = textsFrom[index]; at < textsFrom[index + 1] && !all; ++at) {
            const ShortText& text = shortTexts[at];
            if (text.field == Field::skipped) continue;
            if (!text.byBytes) {
                // One text that cannot be read by bytes leaves the candidate's scores unknown, so
                // it gets the highest code for every pair below. Stopping here is fine for
                // `where`, since each text clears its own masks.
                all = true;
                break;
            }
            std::uint8_t held[FuzzyMatcher::maxPositionsText];
            std::size_t heldCount = 0;
            for (std::size_t k = 0; k < text.length; ++k) {
                const std::uint8_t byte = bytes[text.firstByte + k];
                if (byte < 'a' || byte > 'z') continue;
                const std::size_t letter = byte - 'a';
                if (where[letter] == 0) held[heldCount++] = static_cast<std::uint8_t>(letter);
                where[letter] |= std::uint64_t{1} << k;
            }
            if (text.length >= 2) {
                const std::uint8_t a = bytes[text.firstByte];
                const std::uint8_t b = bytes[text.firstByte + 1];
                // A text of two bytes has no third; 0 fails the letter test below and sets no bit.
                const std::uint8_t c = text.length >= 3 ? bytes[text.firstByte + 2] : 0;
                if (a >= 'a' && a <= 'z' && b >= 'a' && b <= 'z') {
                    auto& list = begunByPair[(a - 'a') * pairLetters + (b - 'a')];
                    // One entry per candidate gathers the third letters of all its texts. A title
                    // "map" and a keyword "mail" share one entry for "ma", with bit 15 for 'p' and
                    // bit 8 for 'i'.
                    if (list.empty() || list.back().index != index) list.push_back(Begun{static_cast<std::uint32_t>(index), 0});
                    if (c >= 'a' && c <= 'z') list.back().thirds |= std::uint32_t{1} << (c - 'a');
                }
            }
            const double factor = fieldFactor(text.field);
            for (std::size_t i = 0; i < heldCount; ++i) {
                // Both loops run over the same letters, so the order of a pair counts and a letter
                // can pair with itself.
                for (std::size_t j = 0; j < heldCount; ++j) {
                    const std::uint64_t firsts = where[held[i]];
                    const std::uint64_t seconds = where[held[j]];
                    const auto scored = FuzzyMatcher::scoreByPositions(2, firsts, seconds, text.wordStarts, text.length);
                    if (!scored) continue;
                    double score = scored->score;
                    // Shifting the second letter's mask down by one lays it over the first
                    // letter's positions. In "new map" with word starts at 0 and 4, 'm' at 4 and
                    // 'a' at 5 meet at bit 4, a word start other than the text's own.
                    const bool laterWord = (text.wordStarts & ~std::uint64_t{1} & firsts & (seconds >> 1)) != 0;
                    if (laterWord || ((firsts & 1) != 0 && (seconds & 2) != 0)) {
                        // Begun by the pair, or a later word is: its best apart from those, which
                        // ranking finds from where the texts and words begin instead.
                        score = FuzzyMatcher::scoreTwoBelowWordPrefix(firsts, seconds, text.wordStarts, text.length).score;
                    }
                    const std::size_t pair = held[i] * pairLetters + held[j];
                    // The code is at least 1 however low the score that remains, so a candidate
                    // matching only by a prefix still counts as a match when the columns are
                    // written.
                    best[pair] = std::max(best[pair], pairCode(score * factor));
                    const auto earliest = static_cast<std::size_t>(std::countr_zero(firsts));
                    // 2 means the letters stand side by side somewhere; 1 means the second begins
                    // a word at least two places after the first letter's earliest position. In
                    // "new map", 'n' and 'e' give 2, 'n' and 'm' give 1. The test against 64
                    // avoids a shift by the full width, which is undefined.
                    const std::uint8_t follows =
                        (firsts << 1 & seconds) != 0                                                     ? 2
                        : earliest + 2 < 64 && (seconds & text.wordStarts & ~((std::uint64_t{1} << (earliest + 2)) - 1)) != 0 ? 1
                                                                                                         : 0;
                    following[pair] = std::max(following[pair], follows);
                    if (laterWord) {
                        // As ranking scores a word prefix: the earliest, less 8 per word before it.
                        const std::uint64_t laterStarts = text.wordStarts & ~std::uint64_t{1};
                        const auto at = static_cast<std::size_t>(std::countr_zero(laterStarts & firsts & (seconds >> 1)));
                        const auto words = static_cast<std::size_t>(
                            std::popcount(laterStarts & FuzzyMatcher::positions::below(at + 1)));
                        // The count includes the matched word but not the text's first, so it
                        // equals the words before it. For "ma" in "new map" it is 1, giving 500 +
                        // 120 / 7 - 8, about 509.1. The penalty stops growing at 40.
                        const double penalty = 8.0 * static_cast<double>(std::min<std::size_t>(words, 5));
                        const double wordPrefix = 500 + 60 * 2.0 / static_cast<double>(text.length) - penalty;
                        laterWordCode[pair] = std::max(laterWordCode[pair], pairCode(wordPrefix * factor));
                    }
                }
            }
            // Keeps the starts that have two more bytes after them: in a text of 7, positions up
            // to 4. Every later word adds its third letter here, not just the earliest that
            // scored. Clearing the lowest set bit moves on to the next start.
            for (std::uint64_t starts = text.wordStarts & ~std::uint64_t{1} & FuzzyMatcher::positions::below(text.length > 2 ? text.length - 2 : 0);
                 starts != 0; starts &= starts - 1) {
                const auto k = static_cast<std::size_t>(std::countr_zero(starts));
                const std::uint8_t a = bytes[text.firstByte + k];
                const std::uint8_t b = bytes[text.firstByte + k + 1];
                const std::uint8_t c = bytes[text.firstByte + k + 2];
                if (a < 'a' || a > 'z' || b < 'a' || b > 'z' || c < 'a' || c > 'z') continue;
                thirdsOfLaterWord[(a - 'a') * pairLetters + (b - 'a')] |= std::uint32_t{1} << (c - 'a');
            }
            // Clears just the masks this text used; the next text, or the next candidate, relies
            // on finding them all zero.
            for (std::size_t i = 0; i < heldCount; ++i) where[held[i]] = 0;
        }
        if (all) {
            best.fill(pairCodeAll);
            following.fill(2);
        }
        const std::uint64_t bit = std::uint64_t{1} << (index % 64);
        for (std::size_t pair = 0; pair < pairCount; ++pair) {
            // The tables were filled with zeros, so a pair without a match needs no writing.
            if (best[pair] == 0) continue;
            pairCeilings[pair * count + index] = best[pair];
            const std::size_t word = pair * pairWordsPerPair + index / 64;
            // A 2 sets both bits, so the adjacent candidates are a subset of those in
            // `pairStartsLater`.
            if (following[pair] == 2) pairAdjacent[word] |= bit;
            if (following[pair] >= 1) pairStartsLater[word] |= bit;
            if (laterWordCode[pair] != 0) {
                laterWordsByPair[pair].push_back(
                    LaterWord{static_cast<std::uint32_t>(index), thirdsOfLaterWord[pair], laterWordCode[pair]});
            }
        }
    }
    // Candidates were visited in ascending order, so within each pair the entries are sorted by
    // index.
    layPairAfterPair(laterWordsByPair, laterWords, laterWordsFrom);
    layPairAfterPair(begunByPair, begun, begunFrom);

    pairsUnbounded.clear();
    pairScaleMost = 0;
    std::size_t listed = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const PairScale& scale = pairScales[index];
        if (!scale.bounded) {
            pairsUnbounded.push_back(static_cast<std::uint32_t>(index));
            continue;
        }
        // Stays 0 when there is no bounded candidate.
        pairScaleMost = std::max(pairScaleMost, scale.weight * sectionFactor(scale.hidden));
        // Counts by the same test that fills `pairOrder` below, so the reserved room is exact.
        for (std::size_t pair = 0; pair < pairCount; ++pair) listed += pairCeilings[pair * count + index] != 0 ? 1 : 0;
    }
    pairOrder.clear();
    pairOrder.reserve(listed);
    pairOrderFrom.assign(pairCount + 1, 0);
    for (std::size_t pair = 0; pair < pairCount; ++pair) {
        pairOrderFrom[pair] = static_cast<std::uint32_t>(pairOrder.size());
        const std::uint8_t* column = pairCeilings.data() + pair * count;
        for (std::size_t index = 0; index < count; ++index) {
            if (column[index] != 0 && pairScales[index].bounded) pairOrder.push_back(static_cast<std::uint32_t>(index));
        }
        auto boundOf = [&](std::uint32_t index) {
            return pairBound(column[index], pairScales[index].weight, pairScales[index].hidden);
        };
        // Later pairs are not appended yet, so sorting up to the end touches this pair's part
        // alone. Equal bounds keep list order.
        std::stable_sort(pairOrder.begin() + pairOrderFrom[pair], pairOrder.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return boundOf(a) > boundOf(b); });
    }
    pairOrderFrom[pairCount] = static_cast<std::uint32_t>(pairOrder.size());
}

namespace {

// Looks the key up without inserting it, so an absent key counts as 0 and the map stays unchanged.
std::size_t countOf(const auto& counts, auto key) {
    const auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

} // namespace

// True when under a quarter of the texts beginning with the first letter go on with the second. Of
// 100 such texts, 24 give 96 < 100 and pass, while 25 do not and leave the answer to
// `fewWordStartsHold`. If no text begins with the first letter, that second test decides as well.
bool SearchBounds::summaryOverbounds(std::uint32_t first, std::uint32_t second, std::size_t shown) const {
    const std::size_t beginningWithBoth = countOf(textsBeginningWithPair, pairKey(first, second));
    const std::size_t beginningWithFirst = countOf(textsBeginningWith, first);
    return 4 * beginningWithBoth < beginningWithFirst || fewWordStartsHold(first, second, shown);
}

// Counts texts and later words, not candidates, so one candidate can add several. With 10 shown,
// 30 texts and 9 later words make 39 < 40 and pass; one more does not. With `shown` at 0 the
// result is false.
bool SearchBounds::fewWordStartsHold(std::uint32_t first, std::uint32_t second, std::size_t shown) const {
    const std::uint64_t key = pairKey(first, second);
    return countOf(textsBeginningWithPair, key) + countOf(laterWordsBeginningWithPair, key) < 4 * shown;
}

} // namespace trelis
