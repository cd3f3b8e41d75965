#include "core/bar/AppleMenuCorner.h"

namespace trelis::AppleMenuCorner {

bool contains(double x, double left, std::optional<double> apple) {
    if (!apple) {
        return false;
    }
    // Written as plain comparisons so that any NaN makes the whole test false.
    return x >= left && x < *apple && left < *apple && *apple - left <= reach;
}

} // namespace trelis::AppleMenuCorner
