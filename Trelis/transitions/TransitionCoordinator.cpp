#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis {

// Covers, held displays and the revealed strip need the bar pictures; until those exist the
// coordinator holds nothing, so every question has its neutral answer.

std::optional<std::string> TransitionCoordinator::busyReason() const { return std::nullopt; }

Task<std::optional<std::shared_ptr<TransitionCoordinator::BlinkCover>>>
TransitionCoordinator::raiseBlinkCover(std::string reason, double timeout) {
    (void)reason;
    (void)timeout;
    co_return std::nullopt;
}

void TransitionCoordinator::liftBlinkCover(std::shared_ptr<BlinkCover> cover, const std::string& reason) {
    (void)cover;
    (void)reason;
}

void TransitionCoordinator::dropHeld(const std::string& reason) { (void)reason; }

bool TransitionCoordinator::stripPrimaryCheck() { return false; }

bool TransitionCoordinator::seedStrip(const EngineSnapshot& snapshot) {
    (void)snapshot;
    return false;
}

void TransitionCoordinator::schedulePrecapture(bool followsConceal) { (void)followsConceal; }

void TransitionCoordinator::checkHeldBar(const std::string& reason) { (void)reason; }

} // namespace trelis
