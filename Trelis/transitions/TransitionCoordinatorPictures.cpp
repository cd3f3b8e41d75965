#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis {

void TransitionCoordinator::backdropChanged() {}

void TransitionCoordinator::checkBackdrop() {}

void TransitionCoordinator::schedulePrecapture(bool followsConceal) { (void)followsConceal; }

Task<void> TransitionCoordinator::retakeAfterPanelClick() { co_return; }

std::set<ItemID> TransitionCoordinator::ruleShownHidden() const { return {}; }

std::optional<Rect> TransitionCoordinator::concealedStripZone() const { return std::nullopt; }

std::optional<TransitionCoordinator::StripZone> TransitionCoordinator::revealedStripZone() const {
    return std::nullopt;
}

std::optional<Rect> TransitionCoordinator::changingBarRect() const { return std::nullopt; }

void TransitionCoordinator::setLastConcealedStripRect(std::optional<Rect> rect) {
    revealCover.lastConcealedStripRect = rect;
}

std::vector<TransitionCoordinator::BarSnapshot> TransitionCoordinator::pictureUsable(bool cropped) {
    (void)cropped;
    return {};
}

Task<void> TransitionCoordinator::retakeCoverAtReveal(RevealAnimation animation) {
    (void)animation;
    co_return;
}

} // namespace trelis
