#pragma once

// The system's symbol names with their search terms, and a ranked, prefix-first search over them
// for the icon pickers. Read once per process, on first use; searches run on the main thread and
// keep the last answer.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trelis::SymbolCatalog {

struct Entry {
    std::string name;
    std::vector<std::string> terms;
    bool operator==(const Entry&) const = default;
};

// The system glyph bundle's resources.
const std::filesystem::path& resourcesURL();
// Language and script codes: a name whose last piece is one of them is a localized variant.
const std::set<std::string, std::less<>>& skippedSuffixes();
// The entries in the system's order; loaded on first use. Where the system has no glyph
// resources, the program's own copy of the same shape stands in.
const std::vector<Entry>& all();

// Main thread only. The answer stays valid until the next search.
const std::vector<std::string>& search(std::string_view query, int limit);
// The ranking behind `search`, over `all()`, for a prepared (trimmed, lower-case) query.
std::vector<std::string> matches(std::string_view prepared, int limit);

// The entries of "symbol_order.plist" and "symbol_search.plist" in `folder`; a missing or
// malformed file gives no names or no terms.
std::vector<Entry> load(const std::filesystem::path& folder);
std::vector<Entry> load();
// The ranking over any list of entries.
std::vector<std::string> rank(const std::vector<Entry>& entries, std::string_view prepared, int limit);

} // namespace trelis::SymbolCatalog
