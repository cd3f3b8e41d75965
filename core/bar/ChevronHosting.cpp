/*
 * Settles the state of the chevron after a walk of the bar by trying evidence in a fixed order:
 * the walk's own sighting, then the place of the window frame on a screen. Without either, an
 * empty walk means waiting, and only then does the count of recent re-hosts decide.
 */
#include "core/bar/ChevronHosting.h"

namespace trelis::ChevronHosting {

bool isInMenuBar(const Rect& frame, const std::vector<Rect>& screens) {
    // The negated tests refuse a NaN size along with zero and negative ones.
    if (!(frame.width() > 0) || !(frame.height() > 0)) return false;
    const Point centre{frame.midX(), frame.midY()};
    for (const Rect& screen : screens)
        if (screen.contains(centre) && frame.minY() >= screen.maxY() - 50) return true;
    return false;
}

Verdict verdict(std::optional<Rect> windowFrame, const std::vector<Rect>& screens, int walkItems,
                bool walkSawChevron, int recentRehosts) {
    if (walkSawChevron) return Verdict::hosted();
    if (windowFrame && isInMenuBar(*windowFrame, screens)) return Verdict::hosted();
    if (walkItems < 1) return Verdict::wait("the walk named nothing (locked screen or bar not read yet)");
    if (recentRehosts < 2) return Verdict::rehost();
    // Re-hosting again and again would only churn the bar.
    return Verdict::wait("re-hosted " + std::to_string(recentRehosts) + "× in the last " +
                         std::to_string(static_cast<int>(rehostWindow / 60)) + " min, left as is");
}

} // namespace trelis::ChevronHosting
