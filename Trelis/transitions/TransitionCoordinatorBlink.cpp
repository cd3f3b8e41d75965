#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis {

Task<std::shared_ptr<BlinkCover>> TransitionCoordinator::raiseBlinkCover(std::string tag, double timeout) {
    (void)tag;
    (void)timeout;
    co_return nullptr;
}

void TransitionCoordinator::endPressHold() {
    pressHolds = std::max(pressHolds - 1, 0);
    ++pressEpoch;
}

void TransitionCoordinator::retakeCoverOnApproach() {}

} // namespace trelis
