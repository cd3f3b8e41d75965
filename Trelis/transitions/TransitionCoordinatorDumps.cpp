#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis {

Task<void> TransitionCoordinator::debugPassStart(bool alwaysHiddenToo) {
    (void)alwaysHiddenToo;
    co_return;
}

bool TransitionCoordinator::dumpPassPicture(const std::vector<BarSnapshot>& pictures, const std::string& name) {
    (void)pictures;
    (void)name;
    return false;
}

void TransitionCoordinator::dumpPictures(const std::vector<BarSnapshot>& pictures, const std::string& label,
                                         std::optional<Run> keep, const std::vector<Run>& punch) {
    (void)pictures;
    (void)label;
    (void)keep;
    (void)punch;
}

} // namespace trelis
