#pragma once

// Which Live Activity pill read from the bar now is which pill a mirror already holds, and how
// held pills are labelled. Live mode owns the lists and calls these on its main thread.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trelis::PillMatch {

// One pill read from the bar now.
struct Found {
    std::string name;
    std::string text;
    double midX = 0;
    std::optional<int> same;  // the held index this reading was matched to last time
    bool operator==(const Found&) const = default;
};

// One pill that a mirror holds.
struct Held {
    std::string name;
    std::string text;
    double midX = 0;
    bool operator==(const Held&) const = default;
};

// One entry per found pill, in order: the index into `held` of the pill it is, or absent for a new
// pill. No held index is given out twice.
std::vector<std::optional<int>> match(const std::vector<Found>& found, const std::vector<Held>& held);

// The text lower-cased with everything but letters removed, so that a countdown at 12:01 and at
// 12:02 keeps one key.
std::string textKey(std::string_view text);

// `name`, or `name` + " #" + n for the smallest n ≥ 2 that is not taken.
std::string label(const std::string& name, const std::set<std::string>& taken);

} // namespace trelis::PillMatch
