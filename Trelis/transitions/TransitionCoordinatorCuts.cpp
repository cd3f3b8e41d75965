#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis {

std::map<ItemID, ItemPictures::Picture> TransitionCoordinator::cutPictures(
    const std::vector<std::pair<ItemID, Rect>>& items, const std::vector<BarSnapshot>& strip,
    const std::vector<BarSnapshot>& emptyBar, bool dump, DisplayID display,
    const std::optional<std::map<ItemID, Rect>>& displayFrames) {
    (void)items;
    (void)strip;
    (void)emptyBar;
    (void)dump;
    (void)display;
    (void)displayFrames;
    return {};
}

} // namespace trelis
