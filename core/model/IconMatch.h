#pragma once

// Which icons a name given by the user stands for: an exact identifier first, then the display
// name ignoring letter case and accents (whole, then part), then part of the identifier ignoring
// letter case. The caller decides what none or several matches mean.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelis::IconMatch {

struct Candidate {
    std::string name;  // the icon's display name
    std::string id;    // the icon's identifier
    bool operator==(const Candidate&) const = default;
};

// A candidate whose texts are held elsewhere.
struct CandidateView {
    std::string_view name;
    std::string_view id;
};

// Every candidate passing the first test that any candidate passes, in input order.
std::vector<Candidate> candidates(std::string_view query, std::span<const Candidate> list);
// The same choice as positions in `list`, for a caller that keeps its own records.
std::vector<std::size_t> passing(std::string_view query, std::span<const CandidateView> list);

} // namespace trelis::IconMatch
