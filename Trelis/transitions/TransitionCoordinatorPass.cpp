#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis {

Task<std::optional<TransitionCoordinator::PassResult>> TransitionCoordinator::runPicturePass(
    std::set<Section> sections, std::set<ItemID> items, bool dump, std::function<void(std::set<ItemID>)> onMissing) {
    (void)sections;
    (void)items;
    (void)dump;
    (void)onMissing;
    co_return std::nullopt;
}

void TransitionCoordinator::liftPassCover(WallClock::time_point start) { (void)start; }

void TransitionCoordinator::liftQuietCover(WallClock::time_point start, std::function<void()> completion) {
    (void)start;
    if (completion) completion();
}

} // namespace trelis
