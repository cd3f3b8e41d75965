#include "TrelisEngine/ConvergePlan.h"

#include "core/model/Roster.h"
#include "core/model/ViewSet.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace trelis {

ConvergePlan ConvergePlan::make(const SectionModel& model, const std::set<ItemID>& observed,
                                const std::set<ItemID>& remembered, const std::set<std::string>& running,
                                const std::set<Section>& revealedSections, const std::set<ItemID>& shownItems,
                                bool steadyExtras, bool lifted, const std::set<std::string>& alwaysAllowed) {
    const auto& assignments = model.assignments;
    // Every identity of the pass is looked up in the one hashed copy of the assignments.
    const Roster::Sections sections(assignments);
    auto sectionOf = [&](const ItemID& id) { return sections.of(id); };
    auto concealedSection = [&](Section section) {
        return section != Section::visible && !revealedSections.contains(section);
    };

    ConvergePlan plan;
    plan.stale = ItemIdentityResolver::staleReasons(remembered, observed, running, alwaysAllowed);

    // Both in order, so the walked and carried ids merge into one ordered list without a set.
    std::vector<const ItemID*> carried;
    for (const auto& id : remembered)
        if (!plan.stale.contains(id)) carried.push_back(&id);

    plan.observedIDs.reserve(observed.size() + carried.size());
    auto next = carried.begin();
    for (const auto& id : observed) {
        for (; next != carried.end() && **next < id; ++next) plan.observedIDs.push_back(**next);
        if (next != carried.end() && **next == id) ++next;
        plan.observedIDs.push_back(id);
    }
    for (; next != carried.end(); ++next) plan.observedIDs.push_back(**next);

    // Bundles stay views (into the identities, the assignments and the lists given) until the plan
    // keeps them: the lists are looked up by hash without making a text.
    const ViewSet runningViews(running);
    const ViewSet exemptViews(alwaysAllowed);
    auto [shownBundles, concealableViews] = Roster::bundleViews(plan.observedIDs, revealedSections, sections);
    const ViewSet shownViews(shownBundles);

    const std::size_t walkedConcealable = concealableViews.size();
    for (const auto& [key, section] : assignments) {
        if (!concealedSection(section)) continue;
        auto bundle = key.bundlePart();
        if (!bundle || !runningViews.contains(*bundle)) continue;
        if (exemptViews.contains(*bundle) || shownViews.contains(*bundle)) continue;
        concealableViews.push_back(*bundle);
    }
    if (concealableViews.size() != walkedConcealable) {
        std::sort(concealableViews.begin(), concealableViews.end());
        concealableViews.erase(std::unique(concealableViews.begin(), concealableViews.end()), concealableViews.end());
    }

    std::set<SystemItem> revealedSystem;
    for (const auto& id : shownItems) {
        if (auto bundle = id.bundlePart()) std::erase(concealableViews, *bundle);
        if (auto item = systemItem(id)) revealedSystem.insert(*item);
    }
    for (const std::string_view bundle : concealableViews) plan.concealable.emplace_hint(plan.concealable.end(), bundle);

    for (const auto& [key, section] : assignments) {
        if (!concealedSection(section)) continue;
        auto item = systemItem(key);
        if (item && !revealedSystem.contains(*item)) plan.hiddenSystem.insert(*item);
    }
    for (SystemItem item : allSystemItems)
        if (!plan.hiddenSystem.contains(item)) plan.allowedSystem.push_back(item);

    plan.dropAssertion = lifted || (plan.concealable.empty() && plan.hiddenSystem.empty() && !steadyExtras);

    // The bundle part of every observed identity, so that the lists below make no text to look one up.
    std::vector<std::optional<std::string_view>> observedBundles;
    observedBundles.reserve(plan.observedIDs.size());
    for (const auto& id : plan.observedIDs) observedBundles.push_back(id.bundlePart());
    const ViewSet concealableSet(concealableViews);
    auto isConcealable = [&](std::string_view bundle) { return concealableSet.contains(bundle); };

    if (!plan.dropAssertion) {
        // The running bundles are already in order: only the walked bundles that are not running
        // (few: the agent's, a helper's) are sorted, then both lists are merged in one go.
        std::vector<std::string_view> notRunning;
        for (const auto& bundle : observedBundles)
            if (bundle && !isConcealable(*bundle) && !runningViews.contains(*bundle)) notRunning.push_back(*bundle);
        std::sort(notRunning.begin(), notRunning.end());
        notRunning.erase(std::unique(notRunning.begin(), notRunning.end()), notRunning.end());
        auto next = notRunning.begin();
        auto& allowed = plan.allowedBundles;
        for (const std::string& bundle : running) {
            if (isConcealable(bundle)) continue;
            for (; next != notRunning.end() && *next < bundle; ++next) allowed.emplace_hint(allowed.end(), *next);
            allowed.emplace_hint(allowed.end(), bundle);
        }
        for (; next != notRunning.end(); ++next) allowed.emplace_hint(allowed.end(), *next);
    }

    std::set<ItemID> concealedList;
    for (std::size_t index = 0; index < plan.observedIDs.size(); ++index) {
        const ItemID& id = plan.observedIDs[index];
        if (auto item = systemItem(id)) {
            if (plan.hiddenSystem.contains(*item)) concealedList.emplace_hint(concealedList.end(), id);
        } else if (const auto& bundle = observedBundles[index]; bundle && isConcealable(*bundle)) {
            concealedList.emplace_hint(concealedList.end(), id);
        }
    }

    for (const ItemID* carriedID : carried) {
        const ItemID& id = *carriedID;
        auto bundle = id.bundlePart();
        if (!bundle || exemptViews.contains(*bundle) || concealedList.contains(id)) continue;
        if (revealedSections.contains(sectionOf(id))) plan.setAside.insert(id);
    }

    if (!plan.dropAssertion) plan.concealed = std::move(concealedList);
    return plan;
}

} // namespace trelis
