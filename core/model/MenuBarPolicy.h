#pragma once

// The small questions every layer asks about a menu-bar item or its host: may it be concealed,
// may the user manage it, is its host a system process. Hosts found at run time to be system
// processes are learned by the application, which keeps them and hands them to the questions
// that depend on them.

#include "core/model/ItemID.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace trelis::MenuBarPolicy {

// Bundles of system agents found running from the system's core-services folder: they follow
// the rules of the four known agents.
using LearnedHosts = std::set<std::string, std::less<>>;

// The four system agents (the system UI server is not one of them).
const std::set<std::string, std::less<>>& systemAgentBundles();

// The host of an identifier: the bundle part of a "bundle:" or well-formed "status:" identifier.
std::optional<std::string_view> host(std::string_view itemID);

bool isSystemAgentHost(std::optional<std::string_view> bundleID, const LearnedHosts& learned);
bool isSystemHost(std::optional<std::string_view> bundleID, const LearnedHosts& learned);
bool isSystemUIServer(std::optional<std::string_view> bundleID);
bool isAppleAppBundle(std::optional<std::string_view> bundleID);
bool isCoreServicesPath(std::string_view path);

bool isManageable(std::string_view itemID, const LearnedHosts& learned);
bool isForeignManageable(std::string_view itemID, const LearnedHosts& learned);
bool isUnlistedAgentItem(std::string_view itemID, const LearnedHosts& learned);
bool isConcealable(std::string_view itemID, std::string_view ownBundleID, const LearnedHosts& learned);
bool isOwnChevron(std::string_view itemID, std::string_view ownBundleID);
bool isOwnNonChevron(std::string_view itemID);
bool isClockOrControlCenter(std::string_view itemID);

inline bool isManageable(const ItemID& id, const LearnedHosts& learned) {
    return isManageable(std::string_view(id.rawValue()), learned);
}
inline bool isForeignManageable(const ItemID& id, const LearnedHosts& learned) {
    return isForeignManageable(std::string_view(id.rawValue()), learned);
}
inline bool isUnlistedAgentItem(const ItemID& id, const LearnedHosts& learned) {
    return isUnlistedAgentItem(std::string_view(id.rawValue()), learned);
}
inline bool isConcealable(const ItemID& id, std::string_view ownBundleID, const LearnedHosts& learned) {
    return isConcealable(std::string_view(id.rawValue()), ownBundleID, learned);
}
inline bool isOwnChevron(const ItemID& id, std::string_view ownBundleID) {
    return isOwnChevron(std::string_view(id.rawValue()), ownBundleID);
}
inline bool isOwnNonChevron(const ItemID& id) { return isOwnNonChevron(std::string_view(id.rawValue())); }
inline bool isClockOrControlCenter(const ItemID& id) { return isClockOrControlCenter(std::string_view(id.rawValue())); }

// The helpers, the given bundle and the menu-bar agent: bundles the concealing assertion always
// lets through.
std::set<std::string> alwaysAllowedBundles(std::string_view bundleID);

} // namespace trelis::MenuBarPolicy
