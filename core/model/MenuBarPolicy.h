#pragma once

// The small questions every layer asks about a menu-bar item or its host: may it be concealed,
// may the user manage it, is its host a system process. Hosts found at run time to be system
// processes are learned into one process-wide, lock-guarded set.

#include "core/model/ItemID.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace trelis::MenuBarPolicy {

// A set of texts shared between threads; each operation holds the lock for itself only.
struct LockedSet {
    std::set<std::string, std::less<>> storage;
    mutable std::mutex lock;

    bool contains(std::string_view value) const;
    void insert(std::string_view value);
    void clear();
};

// The four system agents (the system UI server is not one of them).
const std::set<std::string, std::less<>>& systemAgentBundles();

// The one learned set of the process.
LockedSet& learnedSystemHosts();

// The host of an identifier: the bundle part of a "bundle:" or well-formed "status:" identifier.
std::optional<std::string_view> host(std::string_view itemID);

bool isSystemAgentHost(std::optional<std::string_view> bundleID);
bool isSystemHost(std::optional<std::string_view> bundleID);
bool isSystemUIServer(std::optional<std::string_view> bundleID);
bool isAppleAppBundle(std::optional<std::string_view> bundleID);
bool isCoreServicesPath(std::string_view path);

bool isManageable(std::string_view itemID);
bool isForeignManageable(std::string_view itemID);
bool isUnlistedAgentItem(std::string_view itemID);
bool isConcealable(std::string_view itemID, std::string_view ownBundleID);
bool isOwnChevron(std::string_view itemID, std::string_view ownBundleID);
bool isOwnNonChevron(std::string_view itemID);
bool isClockOrControlCenter(std::string_view itemID);

inline bool isManageable(const ItemID& id) { return isManageable(std::string_view(id.rawValue())); }
inline bool isForeignManageable(const ItemID& id) { return isForeignManageable(std::string_view(id.rawValue())); }
inline bool isUnlistedAgentItem(const ItemID& id) { return isUnlistedAgentItem(std::string_view(id.rawValue())); }
inline bool isConcealable(const ItemID& id, std::string_view ownBundleID) {
    return isConcealable(std::string_view(id.rawValue()), ownBundleID);
}
inline bool isOwnChevron(const ItemID& id, std::string_view ownBundleID) {
    return isOwnChevron(std::string_view(id.rawValue()), ownBundleID);
}
inline bool isOwnNonChevron(const ItemID& id) { return isOwnNonChevron(std::string_view(id.rawValue())); }
inline bool isClockOrControlCenter(const ItemID& id) { return isClockOrControlCenter(std::string_view(id.rawValue())); }

// The helpers, the given bundle and the menu-bar agent: bundles the concealing assertion always
// lets through.
std::set<std::string> alwaysAllowedBundles(std::string_view bundleID);

template <class Range>
void learnSystemHosts(const Range& bundleIDs) {
    for (const auto& bundleID : bundleIDs) {
        learnedSystemHosts().insert(std::string_view(bundleID));
    }
}
void forgetLearnedSystemHosts();

} // namespace trelis::MenuBarPolicy
