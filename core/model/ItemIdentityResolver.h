#pragma once

// Sorting out identities that outlived their item: status items of other applications change
// identity when their title changes, and vanish when the application quits. The engine asks which
// remembered identities are stale; the layout editor asks which identities are surplus aliases of
// one application.

#include "core/model/ItemID.h"

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>

namespace trelis::ItemIdentityResolver {

enum class StaleReason {
    staleAlias,  // the application still shows other items: this is an old name of one of them
    quitApp,     // the application shows nothing and is not running
};

// The stale identities among `remembered`, each with its reason. Identities without a bundle
// part, live ones and those of `allowed` bundles are never stale.
std::map<ItemID, StaleReason> staleReasons(const std::set<ItemID>& remembered, const std::set<ItemID>& live,
                                           const std::set<std::string>& running,
                                           const std::set<std::string>& allowed);

// The surplus identities of applications listed under more than one identity, keeping per
// application the first (by text) that `prefer` likes, else the first by text.
std::set<ItemID> duplicateAliases(std::span<const ItemID> items, const std::set<std::string>& excluded,
                                  const std::function<bool(const ItemID&)>& prefer);

} // namespace trelis::ItemIdentityResolver
