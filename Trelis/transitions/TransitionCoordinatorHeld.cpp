#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"

namespace trelis {

void TransitionCoordinator::checkHeldBar(const std::string& reason) { (void)reason; }

void TransitionCoordinator::dropHeld(const std::string& reason) { (void)reason; }

bool TransitionCoordinator::liftHeldForPress(DisplayID display, double x) {
    (void)display;
    (void)x;
    return false;
}

void TransitionCoordinator::liftForLiveMode() {}

Task<void> TransitionCoordinator::liveModeStep(std::vector<GhostSet> exitCovers) {
    for (const auto& cover : exitCovers) cover.finish();
    co_return;
}

Task<void> TransitionCoordinator::keepHeldBarsConcealed(std::set<DisplayID> wanted, AnimationRecipe::Move exit,
                                                        AnimationRecipe::Move entrance) {
    (void)wanted;
    (void)exit;
    (void)entrance;
    co_return;
}

void TransitionCoordinator::handOffHeldFade(std::shared_ptr<AppState> hub) { (void)hub; }

} // namespace trelis
