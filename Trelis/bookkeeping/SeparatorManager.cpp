/*
 * Keeps the separators in the menu bar, those recorded as visible as status items of this
 * application and the others as hosted items handed to the helper hosts. sync takes the full list,
 * records a section for each separator and updates both sides; a recorded section holds until
 * syncFromAppState clears the records. Showing and hiding pass through updateVisibility and
 * applyVisibility, which share with preattach the state last asked for and the set of items
 * attached ahead at alpha 0. A removal by the user arrives through the visibility observation and
 * ends as a request to the hub.
 */
#include "Trelis/bookkeeping/SeparatorManager.h"

#include "Trelis/bookkeeping/HelperHosts.h"
#include "Trelis/statusitem/StatusItemFader.h"

#include "TrelisEngine/TrelisLog.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/Bitmap.h"
#include "platform/PNG.h"
#include "platform/RunLoop.h"

namespace trelis {

namespace {

const std::string separatorsGroup = "separators";
constexpr std::string_view glyphPrefix = "separator.glyph.";
constexpr std::string_view dashedOutlineName = "separator.dashedOutline";

std::string styleName(SeparatorStyle style) { return std::string(title(style)); }

} // namespace

SeparatorManager::SeparatorManager(std::weak_ptr<SeparatorManagerHub> hub, StatusBar& statusBar)
    : hub(std::move(hub)), statusBar(statusBar) {
    RunLoop::assertMainThread();
}

SeparatorManager::~SeparatorManager() {
    // The observations go first, so that taking the items out of the bar is not observed as a
    // removal by the user.
    removalObservations.clear();
    for (auto& [id, item] : items) statusBar.removeStatusItem(*item);
}

// The raw value of a style is itself the text shown, and picture names are built from it too, so
// changing a raw value changes both.
std::string SeparatorManager::glyph(SeparatorStyle style) {
    return style == SeparatorStyle::space ? std::string() : std::string(toRaw(style));
}

HostedItem SeparatorManager::hostedItem(const SeparatorSpec& spec) {
    HostedItem item;
    item.title = spec.autosaveName();
    item.kind = HostedItem::Kind::separator;
    item.text = glyph(spec.style);
    const bool space = spec.style == SeparatorStyle::space;
    if (space) item.length = spec.width;
    // A space takes up its width but draws nothing, hence alpha 0 whatever opacity the spec holds.
    item.alpha = space ? 0 : spec.opacity;
    item.imageIsTemplate = true;
    item.removable = true;
    return item;
}

// The key under which the model's assignments are looked up; every section decision here goes
// through it.
ItemID SeparatorManager::identity(const SeparatorSpec& spec) {
    return ItemID::status(TrelisBundle::ownID(), spec.autosaveName());
}

// Yields only a name, without PNG data. drawnPicture reads the style back from that name, so the
// two must agree on prefix and outline name.
StatusImage SeparatorManager::picture(const SeparatorSpec& spec) {
    // A 20 × 20 pt template: the glyph in the 13 pt medium system font, or a dashed 12 × 10 outline.
    if (spec.style == SeparatorStyle::space) return StatusImage{std::string(dashedOutlineName), std::nullopt, true};
    return StatusImage{std::string(glyphPrefix) + glyph(spec.style), std::nullopt, true};
}

std::optional<StatusImage> SeparatorManager::drawnPicture(const std::string& name, ViewGraphics* graphics) {
    std::optional<SeparatorStyle> style;
    if (name == dashedOutlineName) style = SeparatorStyle::space;
    else if (name.starts_with(glyphPrefix)) style = fromRaw<SeparatorStyle>(std::string_view(name).substr(glyphPrefix.size()));
    // A space is accepted only under the outline name; its raw value behind the glyph prefix is
    // refused, as picture never builds such a name.
    if (!style || (*style == SeparatorStyle::space && name != dashedOutlineName)) return std::nullopt;
    SeparatorSpec spec;
    spec.style = *style;
    StatusImage image = picture(spec);
    if (!graphics) return image;
    constexpr Size size{20, 20};
    constexpr std::uint32_t black = 0xFF000000;
    std::vector<Drawing> drawings;
    if (*style == SeparatorStyle::space) {
        DrawCommand::StrokeShape outline;
        // Centred in the 20 × 20 square: x = 10 - 6 = 4 and y = 10 - 5 = 5, which leaves margins
        // of 4 at the sides and 5 above and below.
        outline.frame = Rect::make(size.width / 2 - 6, size.height / 2 - 5, 12, 10);
        outline.kind = ShapeKind::roundedRectangle;
        outline.cornerRadius = 2.5;
        outline.lineWidth = 1;
        outline.colour = black;
        outline.dash = {2, 2};
        outline.centred = true;
        drawings.push_back(outline);
    } else {
        // The very glyph the bar's separator shows as its title.
        const std::string text = glyph(*style);
        const Font font = Font::of(13, FontWeight::medium);
        const Size extent = graphics->measure(text, font, std::nullopt).size;
        DrawCommand::Text title;
        title.frame = Rect::make(size.width / 2 - extent.width / 2, size.height / 2 - extent.height / 2, extent.width,
                                 extent.height);
        title.text = text;
        title.font = font;
        title.colour = black;
        drawings.push_back(std::move(title));
    }
    const Bitmap bitmap = graphics->paint(drawings, size, 2, 0);
    // When painting or encoding fails, the caller still gets the named image, only without PNG
    // data.
    if (bitmap.isEmpty()) return image;
    if (auto png = PNG::encode(bitmap)) image.png = std::move(*png);
    return image;
}

void SeparatorManager::sync(const std::vector<SeparatorSpec>& specs) {
    RunLoop::assertMainThread();
    auto live = hub.lock();
    // Stands in for the assignments when the hub is gone; it is named because the reference below
    // must stay valid to the end.
    const std::map<ItemID, Section> none;
    const auto& assignments = live ? live->settings().sectionModel.assignments : none;
    // Both sections start with an empty list so that one which has just lost its last separator is
    // still visited below and has its group erased.
    std::map<Section, std::vector<HostedItem>> hostedBySection{{Section::hidden, {}}, {Section::alwaysHidden, {}}};
    std::vector<SeparatorSpec> appSpecs;
    std::set<std::string> ids;
    for (const auto& spec : specs) {
        ids.insert(spec.id);
        const Section modelSection = Roster::section(identity(spec), assignments);
        // The record wins over the model: a separator recorded as visible and since assigned to
        // hidden stays an item of this application, and updateVisibility hides it there.
        auto recorded = hostedSection.find(spec.id);
        const Section section = recorded != hostedSection.end() ? recorded->second : modelSection;
        hostedSection[spec.id] = section;
        if (section == Section::visible) appSpecs.push_back(spec);
        else hostedBySection[section].push_back(hostedItem(spec));
        specsByID[spec.id] = spec;
        if (live) live->storeItemPicture(spec.autosaveName(), picture(spec));
    }
    std::erase_if(specsByID, [&](const auto& entry) { return !ids.contains(entry.first); });
    std::erase_if(hostedSection, [&](const auto& entry) { return !ids.contains(entry.first); });

    if (HelperHosts* hosts = live ? live->helperHosts() : nullptr) {
        for (auto& [section, hosted] : hostedBySection) {
            auto found = hosts->hosts.find(section);
            if (found == hosts->hosts.end()) continue;
            // A copy, because the group is changed in place before the comparison; the host is
            // synced only when its wanted items really differ.
            const auto before = found->second.allWanted();
            if (hosted.empty()) found->second.wanted.erase(separatorsGroup);
            else found->second.wanted[separatorsGroup] = hosted;
            if (found->second.allWanted() != before) hosts->syncHost(section);
        }
    }
    // Comes after the tables are brought up to date, because updateVisibility skips any item that
    // has no spec in them.
    syncAppItems(appSpecs);
}

void SeparatorManager::syncAppItems(const std::vector<SeparatorSpec>& specs) {
    std::set<std::string> ids;
    for (const auto& spec : specs) ids.insert(spec.id);
    // Collected first, since erasing from the table while walking it would invalidate the
    // iterator.
    std::vector<std::string> gone;
    for (const auto& [id, item] : items)
        if (!ids.contains(id)) gone.push_back(id);
    for (const auto& id : gone) {
        removalObservations.erase(id);
        statusBar.removeStatusItem(*items.at(id));
        items.erase(id);
        // A separator that returns under the same id gets a new item. A leftover "shown" entry
        // would make applyVisibility return early and never show it.
        lastVisible.erase(id);
        preattached.erase(id);
    }
    for (const auto& spec : specs) {
        auto found = items.find(spec.id);
        if (found == items.end()) {
            items[spec.id] = makeItem(spec);
            continue;
        }
        if (spec.style == SeparatorStyle::space && found->second->length() != spec.width)
            found->second->setLength(spec.width);
        configure(*found->second, spec);
    }
    // New items have no recorded state yet, so this call gives them their first show or hide.
    if (auto live = hub.lock()) updateVisibility(live->settings().sectionModel.assignments, live->revealedSections());
}

std::shared_ptr<StatusItem> SeparatorManager::makeItem(const SeparatorSpec& spec) {
    auto item = statusBar.statusItem(spec.style == SeparatorStyle::space ? spec.width : StatusItem::variableLength);
    item->setAutosaveName(spec.autosaveName());
    if (auto* button = item->button()) button->setAccessibilityTitle(spec.autosaveName());
    configure(*item, spec);
    item->setBehavior(StatusItem::removalAllowed);
    const std::string id = spec.id;
    // The work is posted rather than done inside the callback, because a removal can lead back to
    // sync, which erases this very observation. The lifetime is tested when the posted block runs,
    // before the manager is touched.
    removalObservations[id] = item->observeVisible([this, id, alive = std::weak_ptr<int>(lifetime)](bool) {
        RunLoop::main().post([this, id, alive] {
            if (!alive.expired()) visibilityChanged(id);
        });
    });
    return item;
}

void SeparatorManager::configure(StatusItem& item, const SeparatorSpec& spec) {
    auto* button = item.button();
    if (!button) return;
    button->setTitle(glyph(spec.style));
    button->setAppearsDisabled(false);
    // A separator last hidden keeps its alpha, so a new style or opacity does not light up one
    // that is hidden or waiting at alpha 0. One without an entry counts as shown.
    auto last = lastVisible.find(spec.id);
    if (last == lastVisible.end() || last->second)
        button->setAlpha(spec.style == SeparatorStyle::space ? 0 : spec.opacity);
    button->setAction([this, alive = std::weak_ptr<int>(lifetime)](const StatusItemClick&) {
        if (!alive.expired()) clicked();
    }, eventMaskBit(EventType::rightMouseUp));
}

// Goes by the model's section, not the recorded one: a separator assigned to hidden shows while
// hidden is among the revealed sections.
void SeparatorManager::updateVisibility(const std::map<ItemID, Section>& assignments,
                                        const std::set<Section>& revealed) {
    RunLoop::assertMainThread();
    auto snapshot = items;  // showing or hiding never changes the table, but be safe
    for (const auto& [id, item] : snapshot) {
        auto spec = specsByID.find(id);
        if (spec == specsByID.end()) continue;
        const Section section = Roster::section(identity(spec->second), assignments);
        applyVisibility(section == Section::visible || revealed.contains(section), id, item, spec->second);
    }
}

// Lets a running fade find out that it has been overtaken. If a hide follows a show, the show's
// condition expects true, finds false and fails; attaching an item ahead likewise ends the
// condition of a fade-out still under way.
bool SeparatorManager::isStillCurrent(const std::string& id, bool visible) const {
    auto last = lastVisible.find(id);
    return last != lastVisible.end() && last->second == visible && !preattached.contains(id);
}

void SeparatorManager::applyVisibility(bool visible, const std::string& id, const std::shared_ptr<StatusItem>& item,
                                       const SeparatorSpec& spec) {
    auto last = lastVisible.find(id);
    const bool wasShown = last != lastVisible.end() && last->second;
    // The expected reveal did not come, so the item is taken out without a fade. This must precede
    // the equality test below, which would return with the item still attached.
    if (!visible && !wasShown && preattached.contains(id)) {
        preattached.erase(id);
        item->setVisible(false);
        return;
    }
    if (last != lastVisible.end() && last->second == visible) return;
    // The new state is written and the attached-ahead mark erased before any fade starts, because
    // isStillCurrent reads both and would otherwise stop the fade at once.
    lastVisible[id] = visible;
    const bool wasPreattached = preattached.erase(id) > 0;
    const std::string mode = !visible ? "hide" : wasPreattached ? "fade (attached ahead)" : "show";
    TrelisLog::log("separator: " + styleName(spec.style) + " → " + mode);
    const bool space = spec.style == SeparatorStyle::space;
    const double target = space ? 0 : spec.opacity;
    const double length = space ? spec.width : StatusItem::variableLength;
    FadeCondition current = [this, alive = std::weak_ptr<int>(lifetime), id, visible] {
        return !alive.expired() && isStillCurrent(id, visible);
    };
    // An item attached ahead already has its place and length, so only its alpha has to change;
    // otherwise the fade-in is given the length as well.
    if (visible && wasPreattached) fadeSlow(item, std::move(current), target);
    else if (visible) fadeInStatusItem(item, length, target, std::move(current));
    else fadeOutStatusItem(item, std::move(current));
}

// Puts hidden items of the given sections into the bar at full length but alpha 0, so that a later
// show need only fade. The recorded state stays "hidden"; items attached by an earlier call are
// returned again.
std::vector<std::shared_ptr<StatusItem>> SeparatorManager::preattach(const std::map<ItemID, Section>& assignments,
                                                                     const std::set<Section>& sections) {
    RunLoop::assertMainThread();
    std::vector<std::shared_ptr<StatusItem>> attached;
    for (const auto& [id, item] : items) {
        auto spec = specsByID.find(id);
        if (spec == specsByID.end()) continue;
        auto last = lastVisible.find(id);
        // An item already shown is left alone, as it would otherwise be blanked by the alpha 0
        // below.
        if (last != lastVisible.end() && last->second) continue;
        if (!sections.contains(Roster::section(identity(spec->second), assignments))) continue;
        const bool space = spec->second.style == SeparatorStyle::space;
        item->setVisible(true);
        item->setLength(space ? spec->second.width : StatusItem::variableLength);
        if (auto* button = item->button()) button->setAlpha(0);
        preattached.insert(id);
        attached.push_back(item);
    }
    return attached;
}

// Runs later than the change it was posted for, so it looks everything up afresh; an item gone or
// visible again by then is ignored. Our own hide records false before its fade begins and so ends
// here as well.
void SeparatorManager::visibilityChanged(const std::string& id) {
    auto found = items.find(id);
    if (found == items.end() || found->second->isVisible()) return;
    auto last = lastVisible.find(id);
    // Only an item we last showed can be the user's removal; our own hiding never is.
    if (last == lastVisible.end() || !last->second) return;
    auto spec = specsByID.find(id);
    if (spec == specsByID.end()) return;
    auto live = hub.lock();
    if (!live) return;
    TrelisLog::log("separator: " + styleName(spec->second.style) + " dragged off the bar → remove");
    // The tables are left as they are; the entries go when sync is next given a list without this
    // separator.
    live->removeSeparator(id);
}

void SeparatorManager::clicked() {
    if (auto live = hub.lock()) live->popUpStatusMenuAtPointer();
}

// True as soon as one separator's record is missing or differs from the model, for example
// recorded as visible but now assigned to hidden. Without a hub there is nothing to compare, so
// the answer is false.
bool SeparatorManager::hostedSectionsStale() const {
    auto live = hub.lock();
    if (!live) return false;
    const auto& assignments = live->settings().sectionModel.assignments;
    for (const auto& [id, spec] : specsByID) {
        auto recorded = hostedSection.find(id);
        if (recorded == hostedSection.end() || recorded->second != Roster::section(identity(spec), assignments))
            return true;
    }
    return false;
}

bool SeparatorManager::syncFromAppState() {
    auto live = hub.lock();
    if (!live || !hostedSectionsStale()) return false;
    // Without this, sync would keep the old records and the separators would stay stale.
    hostedSection.clear();
    const auto specs = live->settings().separators;
    sync(specs);
    return true;
}

std::optional<SeparatorSpec> SeparatorManager::spec(const std::string& autosaveName) const {
    for (const auto& [id, spec] : specsByID)
        if (spec.autosaveName() == autosaveName) return spec;
    return std::nullopt;
}

// Covers the separators handed to helper hosts too, not only the items this application holds
// itself.
std::vector<ItemID> SeparatorManager::ownItemIDs() const {
    std::vector<ItemID> ids;
    for (const auto& [id, spec] : specsByID) ids.push_back(identity(spec));
    return ids;
}

// Null also for a known separator whose recorded section is not visible, since it has no item
// here.
std::shared_ptr<StatusItem> SeparatorManager::item(const std::string& id) const {
    auto found = items.find(id);
    return found == items.end() ? nullptr : found->second;
}

// The section recorded by the last sync, which may lag behind the model until syncFromAppState
// runs.
std::optional<Section> SeparatorManager::hostedSectionOf(const std::string& id) const {
    auto found = hostedSection.find(id);
    if (found == hostedSection.end()) return std::nullopt;
    return found->second;
}

} // namespace trelis
