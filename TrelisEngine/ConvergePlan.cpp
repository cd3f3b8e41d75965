#include "TrelisEngine/ConvergePlan.h"

#include "core/model/Roster.h"

namespace trelis {

ConvergePlan ConvergePlan::make(const SectionModel& model, const std::set<ItemID>& observed,
                                const std::set<ItemID>& remembered, const std::set<std::string>& running,
                                const std::set<Section>& revealedSections, const std::set<ItemID>& shownItems,
                                bool steadyExtras, bool lifted, const std::set<std::string>& alwaysAllowed) {
    const auto& assignments = model.assignments;
    auto sectionOf = [&](const ItemID& id) { return Roster::section(id, assignments); };
    auto concealedSection = [&](Section section) {
        return section != Section::visible && !revealedSections.contains(section);
    };

    ConvergePlan plan;
    plan.stale = ItemIdentityResolver::staleReasons(remembered, observed, running, alwaysAllowed);

    std::set<ItemID> carried;
    for (const auto& id : remembered)
        if (!plan.stale.contains(id)) carried.insert(id);

    std::set<ItemID> all = observed;
    all.insert(carried.begin(), carried.end());
    plan.observedIDs.assign(all.begin(), all.end());

    auto shownBundles = Roster::bundleIDs(plan.observedIDs, revealedSections, assignments);
    plan.concealable = Roster::concealableBundles(plan.observedIDs, revealedSections, assignments);

    for (const auto& [key, section] : assignments) {
        if (!concealedSection(section)) continue;
        auto bundle = key.bundleID();
        if (!bundle || running.empty() || !running.contains(*bundle)) continue;
        if (alwaysAllowed.contains(*bundle) || shownBundles.contains(*bundle)) continue;
        plan.concealable.insert(*bundle);
    }

    std::set<SystemItem> revealedSystem;
    for (const auto& id : shownItems) {
        if (auto bundle = id.bundleID()) plan.concealable.erase(*bundle);
        if (auto item = systemItem(id)) revealedSystem.insert(*item);
    }

    for (const auto& [key, section] : assignments) {
        if (!concealedSection(section)) continue;
        auto item = systemItem(key);
        if (item && !revealedSystem.contains(*item)) plan.hiddenSystem.insert(*item);
    }
    for (SystemItem item : allSystemItems)
        if (!plan.hiddenSystem.contains(item)) plan.allowedSystem.push_back(item);

    plan.dropAssertion = lifted || (plan.concealable.empty() && plan.hiddenSystem.empty() && !steadyExtras);

    if (!plan.dropAssertion) {
        for (const auto& id : plan.observedIDs)
            if (auto bundle = id.bundleID(); bundle && !plan.concealable.contains(*bundle))
                plan.allowedBundles.insert(*bundle);
        for (const auto& bundle : running)
            if (!plan.concealable.contains(bundle)) plan.allowedBundles.insert(bundle);
    }

    std::set<ItemID> concealedList;
    for (const auto& id : plan.observedIDs) {
        if (auto item = systemItem(id)) {
            if (plan.hiddenSystem.contains(*item)) concealedList.insert(id);
        } else if (auto bundle = id.bundleID(); bundle && plan.concealable.contains(*bundle)) {
            concealedList.insert(id);
        }
    }

    for (const auto& id : carried) {
        auto bundle = id.bundleID();
        if (!bundle || alwaysAllowed.contains(*bundle) || concealedList.contains(id)) continue;
        if (revealedSections.contains(sectionOf(id))) plan.setAside.insert(id);
    }

    if (!plan.dropAssertion) plan.concealed = std::move(concealedList);
    return plan;
}

} // namespace trelis
