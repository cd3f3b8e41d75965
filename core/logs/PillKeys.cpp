/*
 * Numbers repeated keys in list order and finds a key's position by building that same numbered
 * list again, so a lookup depends on the order of the keys passed in.
 */
#include "core/logs/PillKeys.h"

#include <algorithm>
#include <map>

namespace trelis::PillKeys {

std::vector<std::string> all(const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    out.reserve(keys.size());
    std::map<std::string, std::size_t, std::less<>> seen;
    for (const auto& key : keys) {
        // A new key starts at 0, so "a", "b", "a" become "a", "b", "a #2".
        const auto count = ++seen[key];
        out.push_back(count == 1 ? key : key + " #" + std::to_string(count));
    }
    return out;
}

std::optional<std::size_t> index(std::string_view key, const std::vector<std::string>& keys) {
    const auto unique = all(keys);
    if (const auto found = std::find(unique.begin(), unique.end(), key); found != unique.end()) {
        return static_cast<std::size_t>(found - unique.begin());
    }
    if (const auto found = std::find(keys.begin(), keys.end(), key); found != keys.end()) {
        return static_cast<std::size_t>(found - keys.begin());
    }
    return std::nullopt;
}

} // namespace trelis::PillKeys
