#include "core/search/FuzzyMatcher.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace trelis::FuzzyMatcher {

namespace {

using Tier = FuzzyMatch::Tier;

// An alignment entry that no match reaches; it stays impossible under addition and loses every
// maximum.
constexpr int impossible = std::numeric_limits<int>::min();

int plus(int value, int delta) { return value == impossible ? impossible : value + delta; }

std::vector<CharacterRange> rangesOf(const std::vector<std::size_t>& positions, const FoldedText& text) {
    std::vector<CharacterRange> ranges;
    for (std::size_t position : positions) {
        const std::size_t character = text.origin[position];
        if (!ranges.empty() && ranges.back().upperBound == character) {
            ranges.back().upperBound = character + 1;
        } else {
            ranges.push_back({character, character + 1});
        }
    }
    return ranges;
}

void setRun(std::vector<std::size_t>* positions, std::size_t from, std::size_t length) {
    if (positions == nullptr) return;
    positions->resize(length);
    for (std::size_t offset = 0; offset < length; ++offset) {
        (*positions)[offset] = from + offset;
    }
}

bool holdsAt(std::span<const std::uint32_t> query, const FoldedText& text, std::size_t at) {
    return at + query.size() <= text.count() &&
           std::equal(query.begin(), query.end(), text.scalars.begin() + static_cast<std::ptrdiff_t>(at));
}

bool isSubsequence(std::span<const std::uint32_t> query, const FoldedText& text) {
    std::size_t next = 0;
    for (std::uint32_t scalar : text.scalars) {
        if (scalar == query[next] && ++next == query.size()) {
            return true;
        }
    }
    return false;
}

std::uint64_t presenceOf(std::span<const std::uint32_t> query) {
    std::uint64_t wanted = 0;
    for (std::uint32_t scalar : query) {
        wanted |= FoldedText::presenceBit(scalar);
    }
    return wanted;
}

// The presence bits of a query; a folded query already carries them.
std::uint64_t presenceOf(const FoldedText& query) {
    return query.presence != FoldedText::unknownPresence ? query.presence : presenceOf(std::span(query.scalars));
}

void greedyPositions(std::span<const std::uint32_t> query, const FoldedText& text, std::vector<std::size_t>& positions) {
    positions.clear();
    std::size_t column = 0;
    for (std::uint32_t scalar : query) {
        while (column < text.count() && text.scalars[column] != scalar) {
            ++column;
        }
        positions.push_back(column);
        ++column;
    }
}

int startBonus(const FoldedText& text, std::size_t column) { return text.wordStart[column] ? 24 : 0; }

// First row of the table, shared by both forms below.
int firstRowEntry(std::span<const std::uint32_t> query, const FoldedText& text, std::size_t c) {
    if (text.scalars[c] != query[0]) return impossible;
    return c == 0 ? (text.wordStart[0] ? 32 : 0) : startBonus(text, c) - static_cast<int>(c);
}

// The raw score alone (the table only runs for texts of at most 192 scalars). Only the columns
// holding a row's scalar can be matched, so each row keeps just those, with the best score of a
// match ending there; the table's running best of the row before at a column is the best of its
// entries so far less the gap for each column since, which a merge of the two rows finds. A row
// costs a scan for its scalar instead of the text's width of table entries, and leaves out the
// columns too far right to leave room for the query's rest.
int alignedScore(std::span<const std::uint32_t> query, const FoldedText& text) {
    const std::size_t rows = query.size();
    const std::size_t columns = text.count();
    struct Entry {
        std::size_t column = 0;
        int score = 0;
    };
    std::array<Entry, maxTableText> rowA, rowB;
    Entry* previous = rowA.data();
    Entry* current = rowB.data();
    std::size_t previousCount = 0;
    for (std::size_t c = 0; c + rows <= columns; ++c) {
        if (text.scalars[c] == query[0]) {
            previous[previousCount++] = Entry{c, firstRowEntry(query, text, c)};
        }
    }
    // Every row before the last pays 2 per column it skips; the last pays nothing, so its best
    // entry is the score.
    constexpr int gap = 2;
    for (std::size_t r = 1; r < rows; ++r) {
        if (previousCount == 0) {
            return impossible;
        }
        std::size_t currentCount = 0;
        std::size_t k = 0;
        int bestShifted = impossible;  // the best entry so far plus the gap for its column
        for (std::size_t c = previous[0].column + 1; c + rows <= columns + r; ++c) {
            if (text.scalars[c] != query[r]) {
                continue;
            }
            for (; k < previousCount && previous[k].column < c; ++k) {
                bestShifted = std::max(bestShifted, previous[k].score + gap * static_cast<int>(previous[k].column));
            }
            int e = bestShifted - gap * static_cast<int>(c - 1) + startBonus(text, c);
            if (previous[k - 1].column == c - 1) {
                e = std::max(e, previous[k - 1].score + 30);
            }
            current[currentCount++] = Entry{c, e};
        }
        std::swap(previous, current);
        previousCount = currentCount;
    }
    int best = impossible;
    for (std::size_t k = 0; k < previousCount; ++k) {
        best = std::max(best, previous[k].score);
    }
    return best;
}

// The whole table, for the matched positions: E holds the best score with query scalar r matched
// exactly at column c, B the best with it matched at c or earlier.
int alignedPositions(std::span<const std::uint32_t> query, const FoldedText& text, std::vector<std::size_t>& positions) {
    const std::size_t rows = query.size();
    const std::size_t columns = text.count();
    std::vector<int> exactAt(rows * columns, impossible);
    std::vector<int> best(rows * columns, impossible);
    auto E = [&](std::size_t r, std::size_t c) -> int& { return exactAt[r * columns + c]; };
    auto B = [&](std::size_t r, std::size_t c) -> int& { return best[r * columns + c]; };

    for (std::size_t r = 0; r < rows; ++r) {
        const int gap = r + 1 == rows ? 0 : 2;
        for (std::size_t c = 0; c < columns; ++c) {
            if (r == 0) {
                E(r, c) = firstRowEntry(query, text, c);
            } else if (c > 0 && text.scalars[c] == query[r]) {
                E(r, c) = std::max(plus(B(r - 1, c - 1), startBonus(text, c)), plus(E(r - 1, c - 1), 30));
            }
            B(r, c) = c == 0 ? E(r, c) : std::max(E(r, c), plus(B(r, c - 1), -gap));
        }
    }

    const int raw = B(rows - 1, columns - 1);
    positions.assign(rows, 0);
    std::size_t column = columns - 1;
    bool forced = false;
    for (std::size_t r = rows; r-- > 0;) {
        bool found = false;
        for (std::size_t c = column + 1; c-- > 0;) {
            if (E(r, c) != impossible && (forced || E(r, c) == B(r, c))) {
                positions[r] = c;
                forced = r > 0 && c > 0 && E(r - 1, c - 1) != impossible && B(r, c) == E(r - 1, c - 1) + 30;
                found = c > 0 || r == 0;
                column = c > 0 ? c - 1 : 0;
                break;
            }
        }
        // A possible entry always leaves a chain to its left, so this only guards the bounds.
        if (!found) {
            greedyPositions(query, text, positions);
            break;
        }
    }
    return raw;
}

// A one-scalar query in one pass: the rules below reduce to the first occurrence (prefix), the
// first occurrence at a word start (word prefix), or the best single column (scattered).
std::optional<Scored> evaluateOne(std::uint32_t scalar, const FoldedText& text, std::vector<std::size_t>* positions) {
    const std::size_t n = text.count();
    std::size_t wordsBefore = 0;
    int bestRaw = impossible;
    std::size_t bestColumn = 0;
    for (std::size_t c = 0; c < n; ++c) {
        const bool starts = text.wordStart[c];
        if (c > 0 && starts) {
            ++wordsBefore;
        }
        if (text.scalars[c] != scalar) {
            continue;
        }
        if (c == 0) {
            setRun(positions, 0, 1);
            return n == 1 ? Scored{Tier::exact, 1000} : Scored{Tier::prefix, 700 + 100 / static_cast<double>(n)};
        }
        if (starts) {
            setRun(positions, c, 1);
            const double penalty = 8.0 * static_cast<double>(std::min<std::size_t>(wordsBefore, 5));
            return Scored{Tier::wordPrefix, 500 + 60 / static_cast<double>(n) - penalty};
        }
        // Not at a word start: worth less the later it stands, so the first occurrence is best;
        // beyond the table's size the greedy walk also takes the first.
        if (bestRaw == impossible) {
            bestRaw = n > maxTableText ? 0 : -static_cast<int>(c);
            bestColumn = c;
        }
    }
    if (bestRaw == impossible) {
        return std::nullopt;
    }
    setRun(positions, bestColumn, 1);
    return Scored{Tier::scattered, std::min(std::max(static_cast<double>(bestRaw) + 100, 10.0), 330.0)};
}

// Decides tier and score; fills `positions` (text positions of the query's scalars) when given.
// `wanted` is the presence of the query's scalars.
std::optional<Scored> evaluate(std::span<const std::uint32_t> query, std::uint64_t wanted, const FoldedText& text,
                               std::vector<std::size_t>* positions) {
    const std::size_t m = query.size();
    const std::size_t n = text.count();
    if (m == 0 || m > n || (wanted & ~text.presence) != 0) {
        return std::nullopt;
    }
    if (m == 1) {
        return evaluateOne(query[0], text, positions);
    }
    const double queryLength = static_cast<double>(m);
    const double textLength = static_cast<double>(n);

    // A prefix is a subsequence too, so it needs no walk.
    if (holdsAt(query, text, 0)) {
        setRun(positions, 0, m);
        if (m == n) {
            return Scored{Tier::exact, 1000};
        }
        return Scored{Tier::prefix, 700 + 100 * queryLength / textLength};
    }

    if (!isSubsequence(query, text)) {
        return std::nullopt;
    }

    // One walk over the word starts serves the first word prefix and the acronym walk.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t wordsSoFar = 0;
    std::size_t wordPrefixAt = none;
    std::size_t wordPrefixWords = 0;
    std::size_t taken = 0;
    std::size_t firstTaken = 0;
    std::size_t wordCount = 0;
    auto starts = text.wordStart.begin();
    for (std::size_t i = 0; i < n; ++i, ++starts) {
        if (!*starts) {
            continue;
        }
        const std::uint32_t scalar = text.scalars[i];
        ++wordCount;
        if (i > 0) {
            ++wordsSoFar;
            if (wordPrefixAt == none && scalar == query[0] && holdsAt(query, text, i)) {
                wordPrefixAt = i;
                wordPrefixWords = wordsSoFar;
            }
        }
        if (taken < m && scalar == query[taken]) {
            if (taken == 0) firstTaken = i;
            ++taken;
        }
    }
    if (wordPrefixAt != none) {
        setRun(positions, wordPrefixAt, m);
        const double penalty = 8.0 * static_cast<double>(std::min<std::size_t>(wordPrefixWords, 5));
        return Scored{Tier::wordPrefix, 500 + 60 * queryLength / textLength - penalty};
    }

    if (taken == m) {
        if (positions != nullptr) {
            positions->clear();
            std::size_t next = 0;
            for (std::size_t i = 0; i < n && next < m; ++i) {
                if (text.wordStart[i] && text.scalars[i] == query[next]) {
                    positions->push_back(i);
                    ++next;
                }
            }
        }
        double score = 350 + 40 * queryLength / static_cast<double>(wordCount);
        if (firstTaken == 0) {
            score += 10;
        }
        return Scored{Tier::acronym, score};
    }

    int raw = 0;
    if (m > maxTableQuery || n > maxTableText) {
        if (positions != nullptr) greedyPositions(query, text, *positions);
    } else if (positions != nullptr) {
        raw = alignedPositions(query, text, *positions);
    } else {
        raw = alignedScore(query, text);
    }
    return Scored{Tier::scattered, std::min(std::max(static_cast<double>(raw) + 100, 10.0), scatteredCeiling)};
}

} // namespace

Probe Probe::of(const FoldedText& query) {
    Probe out;
    out.length = query.count();
    out.wanted = presenceOf(query);
    for (std::size_t index = 0; index < query.count() && index < 8; ++index) {
        out.head |= FoldedText::headByte(query.scalars[index], index);
        out.headMask |= FoldedText::headByte(0xFF, index);
    }
    for (std::size_t index = 0; index < query.count() && index < maxTableQuery; ++index) {
        out.bits[index] = FoldedText::presenceBit(query.scalars[index]);
        out.lowBytes[index] = static_cast<std::uint8_t>(query.scalars[index] & 0xFFu);
        if (index > 0) {
            out.pairs[index] = FoldedText::pairBit(query.scalars[index - 1], query.scalars[index]);
            out.allPairs |= out.pairs[index];
        }
    }
    return out;
}

std::optional<FuzzyMatch> match(std::span<const std::uint32_t> query, const FoldedText& text) {
    std::vector<std::size_t> positions;
    const std::optional<Scored> scored = evaluate(query, presenceOf(query), text, &positions);
    if (!scored) {
        return std::nullopt;
    }
    return FuzzyMatch{scored->tier, scored->score, rangesOf(positions, text)};
}

std::optional<FuzzyMatch> match(std::string_view query, std::string_view text) {
    const FoldedText foldedQuery(query);
    return match(foldedQuery.scalars, FoldedText(text));
}

std::optional<Scored> score(const FoldedText& query, const FoldedText& text) {
    return evaluate(query.scalars, presenceOf(query), text, nullptr);
}

} // namespace trelis::FuzzyMatcher
