#include "core/model/ItemIdentityResolver.h"

#include <algorithm>
#include <vector>

namespace trelis::ItemIdentityResolver {

std::map<ItemID, StaleReason> staleReasons(const std::set<ItemID>& remembered, const std::set<ItemID>& live,
                                           const std::set<std::string>& running,
                                           const std::set<std::string>& allowed) {
    std::set<std::string> liveBundles;
    for (const ItemID& id : live) {
        if (auto bundle = id.bundleID()) {
            liveBundles.insert(std::move(*bundle));
        }
    }
    std::map<ItemID, StaleReason> stale;
    for (const ItemID& id : remembered) {
        if (live.contains(id)) {
            continue;
        }
        const auto bundle = id.bundleID();
        if (!bundle || allowed.contains(*bundle)) {
            continue;
        }
        if (liveBundles.contains(*bundle)) {
            stale.emplace(id, StaleReason::staleAlias);
        } else if (!running.contains(*bundle)) {
            stale.emplace(id, StaleReason::quitApp);
        }
    }
    return stale;
}

std::set<ItemID> duplicateAliases(std::span<const ItemID> items, const std::set<std::string>& excluded,
                                  const std::function<bool(const ItemID&)>& prefer) {
    std::map<std::string, std::vector<ItemID>> groups;
    for (const ItemID& id : items) {
        auto bundle = id.bundleID();
        if (!bundle || excluded.contains(*bundle)) {
            continue;
        }
        groups[std::move(*bundle)].push_back(id);
    }
    std::set<ItemID> surplus;
    for (auto& [bundle, group] : groups) {
        if (group.size() < 2) {
            continue;
        }
        std::ranges::stable_sort(group);
        const auto preferred = std::ranges::find_if(group, [&](const ItemID& id) { return prefer && prefer(id); });
        const ItemID keeper = preferred != group.end() ? *preferred : group.front();
        for (const ItemID& id : group) {
            if (id != keeper) {
                surplus.insert(id);
            }
        }
    }
    return surplus;
}

} // namespace trelis::ItemIdentityResolver
