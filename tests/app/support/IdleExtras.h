#pragma once

// An extras manager with no extra at work: every question gets the answer of a program whose extras
// are all idle. Tests that care about a few answers derive and override those.

#include "Trelis/extras/ExtrasManager.h"

namespace trelis::test {

class IdleExtras : public ExtrasManager {
public:
    void refresh(const std::map<ItemID, Section>&, const std::set<Section>&, bool) override {}
    std::vector<ItemID> ownItemIDs(const std::vector<ExtraItemSpec>&) const override { return {}; }
    std::optional<std::string> extraID(const ItemID&) const override { return std::nullopt; }
    bool isVisibleExtra(const ItemID&) const override { return false; }
    bool isActive(const ItemID&) const override { return false; }
    std::optional<WallClock::time_point> lastShownAt(const std::string&) const override { return std::nullopt; }
    std::vector<ItemID> yieldedItemIDs() const override { return {}; }
    std::optional<std::string> yieldForChevron() override { return std::nullopt; }
    std::optional<std::string> yieldAnotherForChevron(double) override { return std::nullopt; }
    std::optional<std::string> restoreYielded(double, std::optional<double>) override { return std::nullopt; }
    void restoreAllYielded() override {}
};

} // namespace trelis::test
