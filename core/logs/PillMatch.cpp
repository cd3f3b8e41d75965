/*
 * Pairs pills just read with pills already held, and picks free labels. Matching goes from the
 * strongest evidence to the weakest: last time's pairing, then text that is unique within a name,
 * then position. Each pass works only on what the earlier ones left open, and pills pair only when
 * their names are equal.
 */
#include "core/logs/PillMatch.h"

#include "core/model/TextEquality.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace trelis::PillMatch {

namespace {

// A possible pairing, by index into the two lists, with the distance between their midpoints.
struct Pair {
    int found;
    int held;
    double distance;
};

} // namespace

std::string textKey(std::string_view text) {
    // Canonically equivalent spellings must give one key, so compose before dropping marks.
    const std::string canonical = TextEquality::canonical(text);
    icu::UnicodeString composed = icu::UnicodeString::fromUTF8(
        icu::StringPiece(canonical.data(), static_cast<int32_t>(canonical.size())));
    composed.toLower(icu::Locale::getRoot());

    icu::UnicodeString letters;
    for (int32_t i = 0; i < composed.length();) {
        const UChar32 c = composed.char32At(i);
        // Only letters stay, so "Pizza 12:01" becomes "pizza" and "12:01" becomes an empty key.
        if (u_isalpha(c)) letters.append(c);
        i += U16_LENGTH(c);
    }
    std::string out;
    letters.toUTF8String(out);
    return out;
}

std::string label(const std::string& name, const std::set<std::string>& taken) {
    // Every taken text is compared through `TextEquality`, since the set's own lookup would
    // compare bytes. With "Timer" and "Timer #2" taken, "Timer" gives "Timer #3".
    auto isTaken = [&](const std::string& candidate) {
        return std::any_of(taken.begin(), taken.end(),
                           [&](const std::string& t) { return TextEquality::equal(t, candidate); });
    };
    if (!isTaken(name)) return name;
    // Each taken text rules out at most one number, so this ends within taken.size() + 2 steps.
    for (std::size_t n = 2;; ++n) {
        std::string candidate = name + " #" + std::to_string(n);
        if (!isTaken(candidate)) return candidate;
    }
}

std::vector<std::optional<int>> match(const std::vector<Found>& found, const std::vector<Held>& held) {
    const int foundCount = static_cast<int>(found.size());
    const int heldCount = static_cast<int>(held.size());
    std::vector<std::optional<int>> result(found.size());
    std::vector<bool> taken(held.size(), false);
    // Both records change together, and callers check them first; this keeps a held pill from
    // being given out twice.
    auto assign = [&](int f, int h) {
        result[static_cast<std::size_t>(f)] = h;
        taken[static_cast<std::size_t>(h)] = true;
    };
    auto F = [&](int i) -> const Found& { return found[static_cast<std::size_t>(i)]; };
    auto H = [&](int i) -> const Held& { return held[static_cast<std::size_t>(i)]; };

    // First the hints from the last match.
    for (int i = 0; i < foundCount; ++i) {
        // The hint may be stale, so its range and name are checked against the present list. If
        // two found pills carry one hint, the earlier gets it.
        const auto& same = F(i).same;
        if (same && *same >= 0 && *same < heldCount && !taken[static_cast<std::size_t>(*same)] &&
            TextEquality::equal(H(*same).name, F(i).name))
            assign(i, *same);
    }

    // Then texts that only one held pill and one found pill of a name share.
    std::vector<std::string> foundKeys(found.size());
    std::vector<std::string> heldKeys(held.size());
    for (int i = 0; i < foundCount; ++i) foundKeys[static_cast<std::size_t>(i)] = textKey(F(i).text);
    for (int j = 0; j < heldCount; ++j) heldKeys[static_cast<std::size_t>(j)] = textKey(H(j).text);
    for (int i = 0; i < foundCount; ++i) {
        if (result[static_cast<std::size_t>(i)]) continue;
        const std::string& key = foundKeys[static_cast<std::size_t>(i)];
        // Text without letters, such as a bare countdown, tells nothing apart and is left to the
        // positions.
        if (key.empty()) continue;
        int heldMatch = -1, heldMatches = 0;
        // Two matches already make the text ambiguous, so counting stops there.
        for (int j = 0; j < heldCount && heldMatches < 2; ++j) {
            if (!taken[static_cast<std::size_t>(j)] && TextEquality::equal(H(j).name, F(i).name) &&
                heldKeys[static_cast<std::size_t>(j)] == key) {
                heldMatch = j;
                ++heldMatches;
            }
        }
        // This count includes pill `i` itself, so 1 means no other open pill shares its name and
        // key.
        int foundMatches = 0;
        for (int k = 0; k < foundCount && foundMatches < 2; ++k) {
            if (!result[static_cast<std::size_t>(k)] && TextEquality::equal(F(k).name, F(i).name) &&
                foundKeys[static_cast<std::size_t>(k)] == key)
                ++foundMatches;
        }
        if (heldMatches == 1 && foundMatches == 1) assign(i, heldMatch);
    }

    // Last, positions, name by name, in order of first appearance.
    std::vector<int> firsts;
    for (int i = 0; i < foundCount; ++i) {
        const bool seen = std::any_of(firsts.begin(), firsts.end(),
                                      [&](int f) { return TextEquality::equal(F(f).name, F(i).name); });
        if (!seen) firsts.push_back(i);
    }
    for (int first : firsts) {
        const std::string& name = F(first).name;
        std::vector<int> fs, hs;
        for (int i = 0; i < foundCount; ++i)
            if (!result[static_cast<std::size_t>(i)] && TextEquality::equal(F(i).name, name)) fs.push_back(i);
        for (int j = 0; j < heldCount; ++j)
            if (!taken[static_cast<std::size_t>(j)] && TextEquality::equal(H(j).name, name)) hs.push_back(j);
        // Held pills are put in order from left to right, while found pills keep their list order.
        // Pairing by rank below therefore needs `found` listed from left to right.
        std::stable_sort(hs.begin(), hs.end(), [&](int a, int b) { return H(a).midX < H(b).midX; });

        // With equal counts rank decides, not distance. If pills held at 100 and 140 are now found
        // at 140 and 180, the row has shifted and each keeps its place; the nearest midpoint would
        // pair the first found pill with the second held one.
        if (fs.size() == hs.size()) {
            for (std::size_t k = 0; k < fs.size(); ++k) assign(fs[k], hs[k]);
            continue;
        }
        std::vector<Pair> pairs;
        pairs.reserve(fs.size() * hs.size());
        for (int f : fs)
            for (int h : hs) pairs.push_back({f, h, std::abs(F(f).midX - H(h).midX)});
        // With unequal counts the closest pairs go first. For pills held at 100 and 200 and one
        // found at 190, the distances are 90 and 10, so it takes the one at 200. Ties keep found
        // order, then left to right.
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
        // Found pills that no pair reaches stay absent in the result and count as new.
        for (const Pair& p : pairs)
            if (!result[static_cast<std::size_t>(p.found)] && !taken[static_cast<std::size_t>(p.held)])
                assign(p.found, p.held);
    }
    return result;
}

} // namespace trelis::PillMatch
