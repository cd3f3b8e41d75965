/*
 * Reads the system's symbol names and their search terms from two property lists and finds symbols
 * by a typed query. Loading happens once, at the first search that needs it, and the list is then
 * kept for the run. A query is trimmed and lowercased, each entry is put in one of four tiers by
 * how well it matches, and the best tiers are copied out first. The last answer is kept in a
 * single shared slot, which is why a search that misses it must run on the main thread.
 */
#include "Trelis/settings/SymbolCatalog.h"

#include "platform/MainBundle.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace trelis::SymbolCatalog {

namespace {

std::optional<DefaultsValue> readPropertyList(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened and one that cannot be decoded give the same empty result,
    // which the readers below turn into an empty list or map.
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto decoded = PropertyList::decode(bytes.str());
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

std::vector<std::string> names(const std::optional<DefaultsValue>& root) {
    std::vector<std::string> out;
    const auto* array = root ? root->get<DefaultsValue::Array>() : nullptr;
    if (!array) return {};
    for (const auto& value : *array) {
        const auto* text = value.get<std::string>();
        // One value that is not a string discards the whole list, so a file of an unexpected shape
        // yields nothing and not a partial catalog.
        if (!text) return {};
        out.push_back(*text);
    }
    return out;
}

std::map<std::string, std::vector<std::string>> termMap(const std::optional<DefaultsValue>& root) {
    std::map<std::string, std::vector<std::string>> out;
    const auto* dictionary = root ? root->get<DefaultsValue::Dictionary>() : nullptr;
    if (!dictionary) return {};
    for (const auto& [name, value] : *dictionary) {
        const auto* array = value.get<DefaultsValue::Array>();
        if (!array) return {};
        // Created before its terms are read, so a name with no terms still gets an entry with an
        // empty list.
        auto& terms = out[name];
        for (const auto& term : *array) {
            const auto* text = term.get<std::string>();
            if (!text) return {};
            terms.push_back(*text);
        }
    }
    return out;
}

// The name's pieces between dots, empty ones left out.
template <typename F> void forEachPiece(std::string_view name, F&& body) {
    std::size_t start = 0;
    // The start may equal the length after a trailing dot; that last round finds an empty piece
    // and ends. "moon..fill" gives "moon" and "fill".
    while (start <= name.size()) {
        const auto dot = name.find('.', start);
        const auto end = dot == std::string_view::npos ? name.size() : dot;
        // The callback ends the walk early by returning true.
        if (end > start && body(name.substr(start, end - start))) return;
        if (dot == std::string_view::npos) return;
        start = dot + 1;
    }
}

// Empty pieces are skipped, so "a.b." gives "b", and a name made of dots gives an empty view. The
// result points into `name` and must not outlive it.
std::string_view lastPiece(std::string_view name) {
    std::string_view last;
    forEachPiece(name, [&](std::string_view piece) {
        last = piece;
        return false;
    });
    return last;
}

bool isHorizontalSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view query) {
    while (!query.empty() && isHorizontalSpace(query.front())) query.remove_prefix(1);
    while (!query.empty() && isHorizontalSpace(query.back())) query.remove_suffix(1);
    return query;
}

// Changes the letters A to Z alone, so the bytes of other UTF-8 characters pass through whole and
// the text keeps its length.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string prepare(std::string_view query) {
    std::string out(trimmed(query));
    for (auto& c : out) c = lower(c);
    return out;
}

// Whether `query` prepares to `prepared`, without making the prepared text.
bool preparesTo(std::string_view query, std::string_view prepared) {
    query = trimmed(query);
    // Lowercasing keeps the length, so differing lengths settle it before any letter is compared.
    if (query.size() != prepared.size()) return false;
    for (std::size_t i = 0; i < query.size(); ++i)
        if (lower(query[i]) != prepared[i]) return false;
    return true;
}

// Lower is better, and -1 is no match. With "fill", the name "fill.x" is tier 0 and "moon.fill"
// tier 1; "oon" puts "moon.fill" in tier 2. The query must already be prepared, since the
// comparison is exact.
int tierOf(const Entry& entry, std::string_view q) {
    const std::string_view name = entry.name;
    if (name.starts_with(q)) return 0;
    bool pieceMatch = false;
    forEachPiece(name, [&](std::string_view piece) { return pieceMatch = piece.starts_with(q); });
    if (pieceMatch) return 1;
    if (name.find(q) != std::string_view::npos) return 2;
    for (const auto& term : entry.terms) {
        if (std::string_view(term).starts_with(q)) return 3;
        // Tries the rest of the term after each space, so "dist" and "not dist" both find "do not
        // disturb". A space at the very end leaves an empty rest, which is still a valid position
        // for `substr`.
        for (auto space = term.find(' '); space != std::string::npos; space = term.find(' ', space + 1))
            if (std::string_view(term).substr(space + 1).starts_with(q)) return 3;
    }
    return -1;
}

struct SearchCache {
    std::string query;
    int limit = -1;
    std::vector<std::string> result;
    bool filled = false;
};

SearchCache& cache() {
    static SearchCache held;
    return held;
}

} // namespace

const std::filesystem::path& resourcesURL() {
    static const std::filesystem::path url = "/System/Library/CoreServices/CoreGlyphs.bundle/Contents/Resources";
    return url;
}

// The transparent comparison lets a piece of a name be looked up as a view, without making a
// string for each symbol.
const std::set<std::string, std::less<>>& skippedSuffixes() {
    static const std::set<std::string, std::less<>> suffixes{
        "ar", "he", "hi", "ja", "ko", "th", "zh", "el", "ru", "bn", "gu", "kn", "ml", "mr", "my", "or",
        "pa", "si", "ta", "te", "km", "lo", "mn", "ka", "hy", "ur", "fa", "vi", "ms", "id", "tr", "uk",
        "pl", "cs", "hu", "sk", "ro", "bg", "sr", "hr", "sl", "lt", "lv", "et", "fi", "sv", "da", "no",
        "nl", "de", "fr", "es", "pt", "it", "ca", "am", "ti", "sat", "syriac", "cyr", "grc"};
    return suffixes;
}

// The order file decides which symbols exist and in what sequence; terms for a name it does not
// list are ignored. Ranking relies on this sequence within a tier.
std::vector<Entry> load(const std::filesystem::path& folder) {
    const auto order = names(readPropertyList(folder / "symbol_order.plist"));
    const auto terms = termMap(readPropertyList(folder / "symbol_search.plist"));
    std::vector<Entry> entries;
    entries.reserve(order.size());
    for (const auto& name : order) {
        const auto last = lastPiece(name);
        // Drops variants by their last piece, so a name such as "textformat.ar" is left out.
        if (!last.empty() && skippedSuffixes().contains(last)) continue;
        auto found = terms.find(name);
        entries.push_back({name, found == terms.end() ? std::vector<std::string>{} : found->second});
    }
    return entries;
}

std::vector<Entry> load() {
    std::error_code error;
    // Passing an error code makes a failed check count as absent instead of throwing.
    if (std::filesystem::exists(resourcesURL() / "symbol_order.plist", error)) return load(resourcesURL());
    // The folder of the bundled file is passed on, so the search terms are looked for beside it.
    // With neither source the catalog is empty and searches find nothing.
    if (auto own = MainBundle::resource("symbol_order", "plist")) return load(own->parent_path());
    return {};
}

// An empty result is kept as well; the files are not read again during the run.
const std::vector<Entry>& all() {
    static const std::vector<Entry> entries = load();
    return entries;
}

std::vector<std::string> rank(const std::vector<Entry>& entries, std::string_view prepared, int limit) {
    // Positions only: the names of the first `limit` are copied at the end.
    std::vector<std::size_t> tiers[4];
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const int tier = tierOf(entries[index], prepared);
        if (tier >= 0) tiers[tier].push_back(index);
    }
    std::vector<std::string> result;
    // A negative limit is raised to zero before the cast, which would otherwise turn it into a
    // huge count.
    const auto wanted = static_cast<std::size_t>(std::max(limit, 0));
    // With a limit of 2, one match in tier 0 and three in tier 1, the result is the tier 0 name
    // and then the first of tier 1.
    for (const auto& tier : tiers)
        for (auto index : tier) {
            if (result.size() >= wanted) return result;
            result.push_back(entries[index].name);
        }
    return result;
}

std::vector<std::string> matches(std::string_view prepared, int limit) { return rank(all(), prepared, limit); }

// The reference points into the shared slot, and the next search that is not answered from it
// replaces the contents. A caller that needs the names longer must copy them.
const std::vector<std::string>& search(std::string_view query, int limit) {
    static const std::vector<std::string> none;
    auto& held = cache();
    // A redraw asks again with the same query: answered without preparing it anew (and without
    // the main-thread check's system calls, which cost more than the answer).
    if (held.filled && held.limit == limit && preparesTo(query, held.query)) return held.result;
    RunLoop::assertMainThread();
    const auto prepared = prepare(query);
    // A blank query gives no results, though an empty text would match every name in tier 0. The
    // kept answer stays in place.
    if (prepared.empty()) return none;
    held = {prepared, limit, matches(prepared, limit), true};
    return held.result;
}

} // namespace trelis::SymbolCatalog
