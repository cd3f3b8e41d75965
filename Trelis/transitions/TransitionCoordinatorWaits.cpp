#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis {

Task<void> TransitionCoordinator::waitForPicturePass() { co_return; }

Task<void> TransitionCoordinator::waitForLastLift() { co_return; }

} // namespace trelis
