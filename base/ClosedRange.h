#pragma once

#include <algorithm>

namespace trelis {

// A closed range of numbers, both ends included.
template <typename T> struct ClosedRange {
    T lowerBound;
    T upperBound;

    bool operator==(const ClosedRange&) const = default;

    constexpr bool contains(T value) const { return value >= lowerBound && value <= upperBound; }
    constexpr T clamp(T value) const { return std::clamp(value, lowerBound, upperBound); }
};

} // namespace trelis
