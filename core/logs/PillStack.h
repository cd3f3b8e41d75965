#pragma once

// Which of several stacked Accessibility copies of one pill to keep.

#include <cstddef>
#include <vector>

namespace trelis::PillStack {

struct Copy {
    double minX = 0;
    double width = 0;
    bool held = false;  // set by the caller for that copy
    bool operator==(const Copy&) const = default;
};

// Ascending indices of the copies to keep, one per stack.
std::vector<std::size_t> keep(const std::vector<Copy>& copies);

} // namespace trelis::PillStack
