#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis {

void TransitionCoordinator::setAnchor(bool on) { (void)on; }

bool TransitionCoordinator::nothingOut() const { return true; }

bool TransitionCoordinator::liftInFlight() const { return false; }

bool TransitionCoordinator::takeLiftRequest() {
    lift.liftRequestedAt.reset();
    return false;
}

Task<void> TransitionCoordinator::prepareLiftPicture() { co_return; }

std::optional<TransitionCoordinator::GhostSet> TransitionCoordinator::reHideCoverForLift() { return std::nullopt; }

Task<void> TransitionCoordinator::holdReHideCover(std::uint64_t generation, std::optional<GhostSet> cover) {
    (void)generation;
    if (cover) cover->finish();
    co_return;
}

void TransitionCoordinator::endLift(std::uint64_t generation) { (void)generation; }

} // namespace trelis
