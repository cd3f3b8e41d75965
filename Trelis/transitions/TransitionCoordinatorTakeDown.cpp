#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis {

Task<void> TransitionCoordinator::takeCoverDown(std::shared_ptr<BlinkCover> cover, std::string who,
                                                std::function<void()> onLifted) {
    (void)who;
    if (cover) cover->dismiss();
    if (onLifted) onLifted();
    co_return;
}

Task<void> TransitionCoordinator::liftConcealCover(GhostSet cover, WallClock::time_point deadline,
                                                   std::shared_ptr<PerfTrace> trace) {
    (void)deadline;
    (void)trace;
    cover.finish();
    co_return;
}

Task<void> TransitionCoordinator::holdLiftForFade(double seconds) {
    (void)seconds;
    co_return;
}

} // namespace trelis
