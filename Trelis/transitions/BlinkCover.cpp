#include "Trelis/transitions/BlinkCover.h"

namespace trelis {

void BlinkCover::dismiss() {
    dismissed = true;
    current.finish();
    for (const auto& set : beneath) set.finish();
}

void BlinkCover::fade(double seconds) const {
    current.setSafetyEnd(seconds);
    for (const auto& set : beneath) set.setSafetyEnd(seconds);
}

std::string BlinkCover::idList() const { return current.idList(); }

void BlinkCover::shadeClock() {}

void BlinkCover::wipeIn(const std::vector<std::shared_ptr<ConcealGhostOverlay>>& overlays, const std::string& label) {
    (void)overlays;
    (void)label;
}

} // namespace trelis
