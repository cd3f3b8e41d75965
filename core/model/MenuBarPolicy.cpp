/*
 * Classifies menu-bar items and host bundles from the text of their identifiers. The questions
 * about managing and concealing first cut the host out with `host`, then test it against the fixed
 * agent set, the system UI server and the learned hosts handed in by the caller. For agent hosts
 * the last word belongs to the system-item lookup: a recognised item passes, an unrecognised one
 * does not. An identifier without a host is neither manageable nor concealable.
 */
#include "core/model/MenuBarPolicy.h"

#include "core/model/SystemItem.h"
#include "core/model/TrelisBundle.h"

namespace trelis::MenuBarPolicy {

namespace {

constexpr std::string_view statusTag = "status:";
constexpr std::string_view bundleTag = "bundle:";

bool isAgent(std::string_view bundleID) { return systemAgentBundles().contains(bundleID); }

bool isKnown(std::string_view itemID) { return systemItem(itemID).has_value(); }

} // namespace

// Built on the first call and shared by reference from then on; `std::less<>` lets `isAgent` look
// up a view without making a string.
const std::set<std::string, std::less<>>& systemAgentBundles() {
    static const std::set<std::string, std::less<>> bundles{
        std::string(TrelisBundle::menuBarAgentID),
        std::string(TrelisBundle::textInputMenuAgentID),
        std::string(TrelisBundle::controlCenterID),
        std::string(TrelisBundle::screenCaptureUIID),
    };
    return bundles;
}

// The result is a view into `itemID`, so it must not outlive the caller's string.
std::optional<std::string_view> host(std::string_view itemID) {
    if (itemID.starts_with(bundleTag)) {
        return itemID.substr(bundleTag.size());
    }
    if (itemID.starts_with(statusTag)) {
        const std::string_view rest = itemID.substr(statusTag.size());
        // "status:com.a.b::x" gives "com.a.b", while "status:com.a.b" has no "::" and so no host.
        const auto split = rest.find("::");
        if (split != std::string_view::npos) {
            return rest.substr(0, split);
        }
    }
    return std::nullopt;
}

bool isSystemAgentHost(std::optional<std::string_view> bundleID, const LearnedHosts& learned) {
    if (!bundleID) {
        return false;
    }
    if (isAgent(*bundleID)) {
        return true;
    }
    // Tested before the learned set, so the UI server does not count as an agent even when it has
    // been learned.
    if (*bundleID == TrelisBundle::systemUIServerID) {
        return false;
    }
    return learned.contains(*bundleID);
}

bool isSystemHost(std::optional<std::string_view> bundleID, const LearnedHosts& learned) {
    if (!bundleID) {
        return false;
    }
    return isAgent(*bundleID) || *bundleID == TrelisBundle::systemUIServerID ||
           learned.contains(*bundleID);
}

bool isSystemUIServer(std::optional<std::string_view> bundleID) {
    return bundleID && *bundleID == TrelisBundle::systemUIServerID;
}

bool isAppleAppBundle(std::optional<std::string_view> bundleID) {
    return bundleID && bundleID->starts_with("com.apple.") && !isAgent(*bundleID);
}

bool isCoreServicesPath(std::string_view path) { return path.starts_with(TrelisBundle::coreServicesPath); }

bool isManageable(std::string_view itemID, const LearnedHosts& learned) {
    const auto itemHost = host(itemID);
    if (!itemHost) {
        return false;
    }
    // Items of the UI server pass here, because `isSystemAgentHost` answers false for it.
    return !(isSystemAgentHost(itemHost, learned) && !isKnown(itemID));
}

bool isForeignManageable(std::string_view itemID, const LearnedHosts& learned) {
    const auto itemHost = host(itemID);
    if (!itemHost || TrelisBundle::allOwnBundleIDs().contains(std::string(*itemHost))) {
        return false;
    }
    return isManageable(itemID, learned);
}

bool isUnlistedAgentItem(std::string_view itemID, const LearnedHosts& learned) {
    const std::string_view itemHost = host(itemID).value_or(std::string_view{});
    return isSystemAgentHost(itemHost, learned) && !isKnown(itemID);
}

bool isConcealable(std::string_view itemID, std::string_view ownBundleID, const LearnedHosts& learned) {
    const auto itemHost = host(itemID);
    if (!itemHost) {
        return false;
    }
    // The application's own host is decided first, so no later rule can make its chevron
    // concealable.
    if (*itemHost == ownBundleID) {
        return isOwnNonChevron(itemID);
    }
    if (isAgent(*itemHost)) {
        return isKnown(itemID);
    }
    // Stricter than `isManageable`: these items may be managed but not concealed, and a learned
    // entry for the host cannot change that.
    if (*itemHost == TrelisBundle::systemUIServerID) {
        return false;
    }
    if (learned.contains(*itemHost)) {
        return isKnown(itemID);
    }
    return true;
}

bool isOwnChevron(std::string_view itemID, std::string_view ownBundleID) {
    const auto itemHost = host(itemID);
    return itemHost && *itemHost == ownBundleID && ItemID{std::string(itemID)}.isChevron();
}

bool isOwnNonChevron(std::string_view itemID) {
    const auto item = ItemID{std::string(itemID)}.trelisItem();
    return item && item->kind != ItemID::TrelisItem::Kind::chevron;
}

bool isClockOrControlCenter(std::string_view itemID) {
    const auto item = systemItem(itemID);
    // An unrecognised identifier gives an empty optional, which equals neither item.
    return item == SystemItem::clock || item == SystemItem::primaryBentoBox;
}

std::set<std::string> alwaysAllowedBundles(std::string_view bundleID) {
    // A copy of the helpers to extend; the set absorbs a `bundleID` that is already among them.
    std::set<std::string> bundles = TrelisBundle::helperBundleIDs();
    bundles.emplace(bundleID);
    bundles.emplace(TrelisBundle::menuBarAgentID);
    return bundles;
}

} // namespace trelis::MenuBarPolicy
