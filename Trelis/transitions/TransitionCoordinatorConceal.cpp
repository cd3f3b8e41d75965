#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis {

Task<void> TransitionCoordinator::conceal(std::set<ItemID> items, bool wasLifted, std::shared_ptr<PerfTrace> trace) {
    (void)items;
    (void)wasLifted;
    (void)trace;
    co_return;
}

Task<void> TransitionCoordinator::narrow(std::set<Section> to, bool wasLifted, std::shared_ptr<PerfTrace> trace) {
    (void)to;
    (void)wasLifted;
    (void)trace;
    co_return;
}

std::vector<ItemID> TransitionCoordinator::coverItems(const std::set<Section>& sections) const {
    (void)sections;
    return {};
}

std::optional<TransitionCoordinator::Run> TransitionCoordinator::chevronRun(std::optional<double> limit) const {
    (void)limit;
    return std::nullopt;
}

std::vector<TransitionCoordinator::BarSnapshot> TransitionCoordinator::punchedCover(
    const std::vector<BarSnapshot>& pictures, const std::vector<Run>& runs) {
    (void)runs;
    return pictures;
}

std::optional<std::vector<TransitionCoordinator::BarSnapshot>> TransitionCoordinator::cutOut(
    const std::vector<BarSnapshot>& strip, const std::vector<BarSnapshot>& background, const std::vector<Run>& runs,
    double minX, double maxX, bool spanGiven) {
    (void)strip;
    (void)background;
    (void)runs;
    (void)minX;
    (void)maxX;
    (void)spanGiven;
    return std::nullopt;
}

std::optional<TransitionCoordinator::BarShift> TransitionCoordinator::barShiftSincePicture() const {
    return std::nullopt;
}

} // namespace trelis
