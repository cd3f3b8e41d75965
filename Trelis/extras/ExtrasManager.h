#pragma once

// The owner of the program's own extra status items, as the bar bookkeeping reaches it: which
// identities are extras and whether they show, bringing them in line with the settings, and taking
// them out of the bar (and back) to make room for the chevron. The hub keeps at most one; without
// one every step that needs it is skipped.

#include "core/model/ExtraItemSpec.h"
#include "core/model/ItemID.h"
#include "core/model/Section.h"
#include "platform/Clock.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class ExtrasManager {
public:
    virtual ~ExtrasManager() = default;

    virtual void refresh(const std::map<ItemID, Section>& assignments, const std::set<Section>& revealedSections,
                         bool systemIndicatorShown) = 0;
    virtual std::vector<ItemID> ownItemIDs(const std::vector<ExtraItemSpec>& specs) const = 0;
    virtual std::optional<std::string> extraID(const ItemID& item) const = 0;
    virtual bool isVisibleExtra(const ItemID& item) const = 0;
    // The extra has something to show now.
    virtual bool isActive(const ItemID& item) const = 0;
    // When the extra (by its identifier) was last shown; none when never.
    virtual std::optional<WallClock::time_point> lastShownAt(const std::string& extraID) const = 0;

    // The extras now out of the bar for the chevron, in yielded order.
    virtual std::vector<ItemID> yieldedItemIDs() const = 0;
    // Each returns the name of the extra taken out or brought back, or none.
    virtual std::optional<std::string> yieldForChevron() = 0;
    virtual std::optional<std::string> yieldAnotherForChevron(double shortfall) = 0;
    virtual std::optional<std::string> restoreYielded(double room, std::optional<double> shortRoom) = 0;
    virtual void restoreAllYielded() = 0;

    // Extras shown on the bar by themselves while their section stays concealed: adding refreshes
    // the extras, removing leaves the refresh to the caller. An extras manager that shows none
    // alone keeps the defaults.
    virtual void markShownAlone(const std::set<ItemID>& items) { (void)items; }
    virtual void unmarkShownAlone(const std::set<ItemID>& items) { (void)items; }
    // The visible extras and their glyphs ("<id>:<glyph key>", sorted, joined by "|"); it changes
    // whenever an extra comes, goes or changes its glyph.
    virtual std::string visibleGlyphSignature() const { return {}; }
    // The names read from the Live Activity pills, for the activities' display names.
    virtual void learnLiveActivityNames(const std::vector<std::string>& names) { (void)names; }
};

} // namespace trelis
