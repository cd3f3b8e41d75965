#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"

namespace trelis {

Task<void> TransitionCoordinator::takeStripPicture(std::string label) {
    (void)label;
    co_return;
}

std::optional<std::string> TransitionCoordinator::stripPictureStaleReason() { return "no strip picture"; }

void TransitionCoordinator::startSettleCheck() {}

Task<void> TransitionCoordinator::reholdAfterPress(std::shared_ptr<AppState> hub) {
    (void)hub;
    co_return;
}

bool TransitionCoordinator::inSections(const ItemID& item, const std::map<ItemID, Section>& sectionMap,
                                       const std::set<Section>& sections) {
    (void)item;
    (void)sectionMap;
    (void)sections;
    return false;
}

bool TransitionCoordinator::outByLastReveal(const ItemID& item, const std::map<ItemID, Section>& sectionMap) const {
    (void)item;
    (void)sectionMap;
    return false;
}

Task<std::optional<Rect>> TransitionCoordinator::measureRevealedStrip() { co_return std::nullopt; }

std::optional<TransitionCoordinator::Run> TransitionCoordinator::stripRect() const { return std::nullopt; }

std::optional<Rect> TransitionCoordinator::stripGeometry() const { return std::nullopt; }

std::optional<double> TransitionCoordinator::chevronMinX() const { return std::nullopt; }

std::vector<ItemID> TransitionCoordinator::itemsRightOfChevron() const { return {}; }

bool TransitionCoordinator::stripPrimaryCheck() { return false; }

bool TransitionCoordinator::seedStrip(const EngineSnapshot& snapshot) {
    (void)snapshot;
    return false;
}

Task<void> TransitionCoordinator::bootPictureStart(EngineSnapshot snapshot) {
    (void)snapshot;
    co_return;
}

void TransitionCoordinator::showRuleChanged(std::set<ItemID> items) { boot.ruleShown = std::move(items); }

std::vector<ItemID> TransitionCoordinator::currentStripSignature() const { return {}; }

std::optional<double> TransitionCoordinator::currentChevronX() const { return std::nullopt; }

std::optional<TransitionCoordinator::StripPicture::Anchor> TransitionCoordinator::currentStripAnchor() const {
    return std::nullopt;
}

std::string TransitionCoordinator::spanText(const Run& run) {
    return std::to_string(static_cast<long long>(run.lowerBound)) + ".." +
           std::to_string(static_cast<long long>(run.upperBound));
}

} // namespace trelis
