#pragma once

// Keeps the user's separators on the bar. A separator of the Visible section is a status item of
// the application itself, shown and hidden per section with short fades and made present ahead
// of a reveal; one of the Hidden or Always Hidden section is described as a `HostedItem` and
// handed to that section's helper through the helper hosts, so the system conceals it with its
// section. A separator keeps the host chosen at its first sync until a resync. The user can ⌘-drag
// an application separator off the bar to remove it; a right click opens the application's menu.
//
// The hub reaches in through `SeparatorManagerHub`, which it implements; the manager holds it
// weakly and works without it (every separator is then visible and the application's own).

#include "core/wire/HostedItem.h"
#include "core/model/ItemID.h"
#include "core/model/Section.h"
#include "core/model/SeparatorSpec.h"
#include "core/model/SettingsStore.h"
#include "platform/StatusBar.h"
#include "platform/view/ViewGraphics.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class HelperHosts;

// What the separator manager needs of the hub.
class SeparatorManagerHub {
public:
    virtual ~SeparatorManagerHub() = default;
    virtual const SettingsStore& settings() const = 0;
    // The sections out as the user sees them.
    virtual std::set<Section> revealedSections() const = 0;
    virtual HelperHosts* helperHosts() = 0;
    // The user took the separator off the bar: drop its spec from the settings, hand the new
    // roster to the section grouper and run the apply-settings step (which syncs us again).
    virtual void removeSeparator(const std::string& id) = 0;
    // Builds the status menu and pops it up at the pointer, on no item.
    virtual void popUpStatusMenuAtPointer() = 0;
    // The item-picture table that the icon lists use.
    virtual void storeItemPicture(const std::string& autosaveName, const StatusImage& picture) = 0;
};

class SeparatorManager {
public:
    // `statusBar` outlives the manager (the hub owns both); the manager's items leave it at the end.
    SeparatorManager(std::weak_ptr<SeparatorManagerHub> hub, StatusBar& statusBar);
    ~SeparatorManager();
    SeparatorManager(const SeparatorManager&) = delete;
    SeparatorManager& operator=(const SeparatorManager&) = delete;

    void sync(const std::vector<SeparatorSpec>& specs);
    bool syncFromAppState();
    bool hostedSectionsStale() const;
    std::optional<SeparatorSpec> spec(const std::string& autosaveName) const;
    void updateVisibility(const std::map<ItemID, Section>& assignments, const std::set<Section>& revealed);
    std::vector<std::shared_ptr<StatusItem>> preattach(const std::map<ItemID, Section>& assignments,
                                                       const std::set<Section>& sections);
    std::vector<ItemID> ownItemIDs() const;

    // The values a separator shows.
    static std::string glyph(SeparatorStyle style);
    static HostedItem hostedItem(const SeparatorSpec& spec);
    static ItemID identity(const SeparatorSpec& spec);
    // The picture in the item-picture table: the glyph, or a dashed outline for the spacer.
    static StatusImage picture(const SeparatorSpec& spec);
    // That picture drawn (a 20 × 20 pt template, black on clear, at two pixels a point), found by
    // its name, for the lists that show separators beside the other icons; none for a name that is
    // not a separator's picture. Without a drawing engine it carries its name only.
    static std::optional<StatusImage> drawnPicture(const std::string& name, ViewGraphics* graphics);

    // What tests read.
    std::shared_ptr<StatusItem> item(const std::string& id) const;
    std::optional<Section> hostedSectionOf(const std::string& id) const;

private:
    void syncAppItems(const std::vector<SeparatorSpec>& specs);
    std::shared_ptr<StatusItem> makeItem(const SeparatorSpec& spec);
    void configure(StatusItem& item, const SeparatorSpec& spec);
    void applyVisibility(bool visible, const std::string& id, const std::shared_ptr<StatusItem>& item,
                         const SeparatorSpec& spec);
    bool isStillCurrent(const std::string& id, bool visible) const;
    void visibilityChanged(const std::string& id);
    void clicked();

    std::weak_ptr<SeparatorManagerHub> hub;
    StatusBar& statusBar;
    std::map<std::string, std::shared_ptr<StatusItem>> items;
    std::map<std::string, SeparatorSpec> specsByID;
    std::map<std::string, bool> lastVisible;
    std::map<std::string, StatusItem::Observation> removalObservations;
    std::map<std::string, Section> hostedSection;
    std::set<std::string> preattached;
    std::shared_ptr<int> lifetime = std::make_shared<int>(0);
};

} // namespace trelis
