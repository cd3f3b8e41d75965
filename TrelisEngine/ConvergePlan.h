#pragma once

// What one converge pass wants of the concealing assertion, computed from the wanted section
// model and the bar as read: the applications and system items it conceals, its allowed lists,
// whether to drop it, which remembered concealed items are forgotten and which are kept aside.
// A pure value: the builder reads only its arguments.

#include "core/model/ItemID.h"
#include "core/model/ItemIdentityResolver.h"
#include "core/model/Section.h"
#include "core/model/SectionModel.h"
#include "core/model/SystemItem.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace trelis {

struct ConvergePlan {
    std::map<ItemID, ItemIdentityResolver::StaleReason> stale;
    std::vector<ItemID> observedIDs;  // walked ids plus carried ids
    std::set<std::string> concealable;
    std::set<SystemItem> hiddenSystem;
    std::vector<SystemItem> allowedSystem;  // in declaration order
    bool dropAssertion = false;
    std::set<std::string> allowedBundles;
    std::set<ItemID> concealed;
    std::set<ItemID> setAside;

    bool operator==(const ConvergePlan&) const = default;

    static ConvergePlan make(const SectionModel& model, const std::set<ItemID>& observed,
                             const std::set<ItemID>& remembered, const std::set<std::string>& running,
                             const std::set<Section>& revealedSections, const std::set<ItemID>& shownItems,
                             bool steadyExtras, bool lifted, const std::set<std::string>& alwaysAllowed);
};

} // namespace trelis
