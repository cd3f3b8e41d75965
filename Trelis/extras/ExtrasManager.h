#pragma once

// The owner of the program's own extra status items, as the bar bookkeeping reaches it: which
// identities are extras and whether they show, bringing them in line with the settings, and taking
// them out of the bar (and back) to make room for the chevron. The hub keeps at most one; without
// one every step that needs it is skipped.

#include "core/model/ExtraItemSpec.h"
#include "core/model/ItemID.h"
#include "core/model/Section.h"
#include "platform/Clock.h"

#include <functional>
#include <cstdint>
#include <map>
#include <memory>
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

    // Brings the status items in line with the extras to host (the settings' list as the Screen
    // Recording grant allows it), in settings order.
    virtual void reconcile(const std::vector<ExtraItemSpec>& specs) { (void)specs; }
    // How to show the item on request: 0 reveal its section, 1 already out, 2 its own rule keeps it
    // out, 3 not an own extra.
    virtual std::uint8_t showCode(const ItemID& item) const {
        (void)item;
        return 3;
    }
    // How a press on the user's behalf goes: 0 act at once, 1 a menu that wants the item on the
    // bar, 2 only while on the bar, 3 not an own extra.
    virtual std::uint8_t clickHandling(const ItemID& item, bool alternate) const {
        (void)item;
        (void)alternate;
        return 3;
    }
    // Runs the extra's click; false when the item is not an own extra.
    virtual bool press(const ItemID& item, bool alternate) {
        (void)item;
        (void)alternate;
        return false;
    }
    // Attaches, invisibly, the idle extras of these sections ahead of a reveal; their identities.
    virtual std::vector<ItemID> preattach(const std::map<ItemID, Section>& assignments,
                                          const std::set<Section>& sections) {
        (void)assignments;
        (void)sections;
        return {};
    }
    // Attaches the idle extras an apply pass places, and ends that hold.
    virtual std::vector<ItemID> attachForApply(const std::function<bool(const ItemID&)>& places) {
        (void)places;
        return {};
    }
    virtual void detachAttachedForApply() {}
    // Live mode holds the Hidden section's extras on the bar under its covers.
    virtual void setHeldForLive(bool held) { (void)held; }
    // Starts or stops the Live Activity source after the Screen Recording grant was read again.
    virtual void updateLiveActivitySource() {}
    // The names read from the Live Activity pills, for the activities' display names.
    virtual void learnLiveActivityNames(const std::vector<std::string>& names) { (void)names; }
    // The camera or the microphone is in use.
    virtual bool cameraOrMicLive() const { return false; }
};

} // namespace trelis
