#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis {

Task<std::optional<TransitionCoordinator::DisplayID>> TransitionCoordinator::sharperDisplay() {
    co_return std::nullopt;
}

Task<TransitionCoordinator::Film> TransitionCoordinator::filmStrip(std::vector<std::pair<ItemID, Rect>> items,
                                                                   std::vector<BarSnapshot> emptyBar, bool dump,
                                                                   bool liveCoversUp, std::optional<DisplayID> display,
                                                                   std::function<long long()> elapsed) {
    (void)items;
    (void)emptyBar;
    (void)dump;
    (void)liveCoversUp;
    (void)display;
    (void)elapsed;
    co_return Film{};
}

std::vector<double> TransitionCoordinator::frameDifference(const std::vector<BarSnapshot>& a,
                                                           const std::vector<BarSnapshot>& b) {
    (void)a;
    (void)b;
    return {};
}

std::string TransitionCoordinator::spanText(const Rect& frame, const std::string& separator) {
    return std::to_string(static_cast<long long>(frame.minX())) + separator +
           std::to_string(static_cast<long long>(frame.maxX()));
}

std::string TransitionCoordinator::snapshotSpanText(const BarSnapshot& snapshot, const std::string& separator) {
    return spanText(snapshot.windowFrame, separator);
}

std::optional<std::set<TransitionCoordinator::DisplayID>> TransitionCoordinator::filmDisplays(
    std::optional<DisplayID> with) const {
    (void)with;
    return std::nullopt;
}

double TransitionCoordinator::primaryScreenMaxX() const { return 0; }

Task<std::vector<Rect>> TransitionCoordinator::nativeToggleFrames(double screenWidth) {
    (void)screenWidth;
    co_return std::vector<Rect>{};
}

std::vector<std::string> TransitionCoordinator::spanTexts(const std::vector<Rect>& frames) {
    std::vector<std::string> texts;
    for (const auto& frame : frames) texts.push_back(spanText(frame, "…"));
    return texts;
}

std::string TransitionCoordinator::snapshotsText(const std::vector<BarSnapshot>& pictures) {
    (void)pictures;
    return {};
}

Task<std::optional<ItemPictures::Picture>> TransitionCoordinator::emptyBarPicture(ItemID item, Rect frame) {
    (void)item;
    (void)frame;
    co_return std::nullopt;
}

} // namespace trelis
