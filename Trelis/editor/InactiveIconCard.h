#pragma once

// The hover card of a tile whose icon the program cannot fully manage: why the icon behaves as it
// does, and the fixes (a launcher, the program's own Siri or Time Machine, or more to read). It
// only reads its inputs and calls the actions it is given.

#include "core/model/ExtraItemSpec.h"
#include "core/model/SystemItem.h"
#include "platform/view/View.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

struct InactiveIconCard {
    std::string name;
    bool hasLauncher = false;
    bool helperHosted = false;
    bool destroyed = false;
    bool outsideApplications = false;
    bool immovable = false;
    bool pinnedBySystem = false;
    std::vector<ExtraKind> missingReplacements;
    std::optional<SystemItem> pinnedSystemItem;
    std::function<void()> useTrelisReplacements;
    std::function<void()> addLauncher;  // empty: no launcher can be made

    struct Explanation {
        std::string headline;
        std::string sentences;
        bool operator==(const Explanation&) const = default;
    };
    Explanation explanation() const;
    // The replacement button's title; none unless the missing list is Siri, Time Machine or both.
    std::optional<std::string> replacementTitle() const;
    View body() const;
};

} // namespace trelis
