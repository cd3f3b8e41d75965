/*
 * Finds identities that no longer earn a place of their own by setting them against others with
 * the same bundle part. One function checks remembered identities against what is live, running
 * and allowed; the other thins a list down to one identity per application. Both leave their
 * inputs untouched and return the identities to act on.
 */
#include "core/model/ItemIdentityResolver.h"

#include "core/model/ViewSet.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace trelis::ItemIdentityResolver {

namespace {

// The texts of a sorted set as views, still sorted: looked up by a view without making a string.
std::vector<std::string_view> viewsOf(const std::set<std::string>& texts) {
    return std::vector<std::string_view>(texts.begin(), texts.end());
}

// Binary search relies on byte order, which `viewsOf` takes over from the set.
bool holds(const std::vector<std::string_view>& sorted, std::string_view text) {
    return std::binary_search(sorted.begin(), sorted.end(), text);
}

} // namespace

std::map<ItemID, StaleReason> staleReasons(const std::set<ItemID>& remembered, const std::set<ItemID>& live,
                                           const std::set<std::string>& running,
                                           const std::set<std::string>& allowed) {
    std::map<ItemID, StaleReason> stale;
    if (remembered.empty()) {
        return stale;
    }
    // Looked up by hash: only a few remembered identities ask, so sorting every live bundle
    // would cost more than it saves.
    ViewSet liveBundles;
    // The set holds views into the identities of `live`, which outlives it.
    for (const ItemID& id : live) {
        if (const auto bundle = id.bundlePart()) {
            liveBundles.insert(*bundle);
        }
    }
    const auto allowedViews = viewsOf(allowed);
    const auto runningViews = viewsOf(running);
    for (const ItemID& id : remembered) {
        if (live.contains(id)) {
            continue;
        }
        const auto bundle = id.bundlePart();
        if (!bundle || holds(allowedViews, *bundle)) {
            continue;
        }
        // With "status:a::New" live, a remembered "status:a::Old" is a stale alias. If nothing of
        // "a" is live but it is running, neither branch applies and the identity is not reported.
        if (liveBundles.contains(*bundle)) {
            // `remembered` is walked in ascending order, so each new key belongs at the end and
            // the hint spares a search.
            stale.emplace_hint(stale.end(), id, StaleReason::staleAlias);
        } else if (!holds(runningViews, *bundle)) {
            stale.emplace_hint(stale.end(), id, StaleReason::quitApp);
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
        // Grouping is by bundle alone, so "bundle:a" and "status:a::T" land in one group.
        groups[std::move(*bundle)].push_back(id);
    }
    std::set<ItemID> surplus;
    for (auto& [bundle, group] : groups) {
        if (group.size() < 2) {
            continue;
        }
        // Sorting makes the keeper independent of the order of `items`.
        std::ranges::stable_sort(group);
        // An empty `prefer` likes nothing, which leaves the first by text as keeper.
        const auto preferred = std::ranges::find_if(group, [&](const ItemID& id) { return prefer && prefer(id); });
        const ItemID keeper = preferred != group.end() ? *preferred : group.front();
        for (const ItemID& id : group) {
            // Compared by value, so an identity listed twice is not surplus to itself.
            if (id != keeper) {
                surplus.insert(id);
            }
        }
    }
    return surplus;
}

} // namespace trelis::ItemIdentityResolver
