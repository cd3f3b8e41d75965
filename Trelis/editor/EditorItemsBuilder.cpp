#include "Trelis/editor/EditorItemsBuilder.h"

#include "core/bar/PlacementGeometry.h"
#include "core/model/ItemIdentityResolver.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"

#include <algorithm>
#include <limits>

namespace trelis::EditorItemsBuilder {

namespace {

// Entries under their key, in the order they were first stored: of two frameless entries under one
// roster key the first stored survives, so the list is the same on every run.
class Entries {
public:
    bool contains(const ItemID& key) const { return index.contains(key); }
    ObservedItem* find(const ItemID& key) {
        auto found = index.find(key);
        return found == index.end() ? nullptr : &list[found->second];
    }
    void store(ObservedItem item) {
        if (auto* held = find(item.id)) *held = std::move(item);
        else {
            index.emplace(item.id, list.size());
            list.push_back(std::move(item));
        }
    }
    const std::vector<ObservedItem>& all() const { return list; }

private:
    std::vector<ObservedItem> list;
    std::map<ItemID, std::size_t> index;
};

ObservedItem frameless(const ItemID& id, std::optional<std::string> appName) {
    ObservedItem item;
    item.id = id;
    item.appName = std::move(appName);
    return item;
}

} // namespace

std::vector<ObservedItem> build(const Inputs& in, RunningAppCache& cache) {
    static const SectionModel emptyModel{};
    const SectionModel& model = in.model ? *in.model : emptyModel;
    const std::string& own = in.ownBundleID;
    const auto& helpers = TrelisBundle::helperBundleIDs();

    auto running = [&](const std::string& bundle) -> const std::optional<RunningApplication>& {
        auto found = cache.find(bundle);
        if (found == cache.end())
            found = cache.emplace(bundle, in.runningApp ? in.runningApp(bundle) : std::nullopt).first;
        return found->second;
    };
    auto runningName = [&](const std::optional<std::string>& bundle) -> std::optional<std::string> {
        if (!bundle) return std::nullopt;
        const auto& app = running(*bundle);
        return app ? app->localizedName : std::nullopt;
    };
    auto ownStatus = [&](const std::string& title) { return ItemID::status(own, title); };

    // 1. The own items the settings account for.
    std::set<ItemID> ownKeys;
    for (const auto& separator : in.separators) ownKeys.insert(ownStatus(separator.autosaveName()).rosterKey());
    for (const auto& extra : in.extras) ownKeys.insert(ownStatus(extra.autosaveName()).rosterKey());
    auto ownCheck = [&](const ItemID& id) {
        auto kind = id.trelisItem();
        return !kind || kind->kind == ItemID::TrelisItem::Kind::chevron || ownKeys.contains(id.rosterKey());
    };
    auto keyOf = [&](const ItemID& id) {
        auto bundle = id.bundleID();
        return bundle && helpers.contains(*bundle) ? id.rosterKey() : id;
    };
    auto isOwn = [&](const std::optional<std::string>& bundle) { return bundle && *bundle == own; };

    Entries entries;
    // 2. The live bar.
    for (const auto& item : in.barItems) {
        ItemID key = keyOf(item.id);
        if (isOwn(key.bundleID()) && !ownCheck(key)) continue;
        ObservedItem copy = item;
        copy.id = std::move(key);
        entries.store(std::move(copy));
    }
    // 3. Concealed icons of running applications.
    for (const auto& id : in.concealed) {
        ItemID key = keyOf(id);
        if (entries.contains(key)) continue;
        auto bundle = key.bundleID();
        if (bundle && !isOwn(bundle) && (!running(*bundle) || in.absentBundles.contains(*bundle))) continue;
        if (isOwn(bundle) && !ownCheck(key)) continue;
        entries.store(frameless(key, runningName(bundle)));
    }
    // 4. Every extra, under the name the settings give it.
    for (const auto& extra : in.extras) {
        const ItemID id = ownStatus(extra.autosaveName());
        auto name = extra.shortcutName ? extra.shortcutName : extra.appName;
        if (auto* held = entries.find(id)) {
            if (name && name != held->appName) {
                held->appName = name;
                held->pid = 0;
            }
        } else {
            entries.store(frameless(id, name));
        }
    }
    // 5. Every separator.
    for (const auto& separator : in.separators) {
        const ItemID id = ownStatus(separator.autosaveName());
        if (!entries.contains(id)) entries.store(frameless(id, "Separator"));
    }

    // 6. What the section wants, and the keys present so far.
    std::vector<ItemID> wanted;
    for (const auto& [id, section] : model.assignments)
        if (section == in.section) wanted.push_back(id);
    const std::vector<ItemID> noOrder;
    auto storedOrder = model.order.find(in.section);
    const std::vector<ItemID>& stored = storedOrder == model.order.end() ? noOrder : storedOrder->second;
    wanted.insert(wanted.end(), stored.begin(), stored.end());
    std::set<ItemID> present;
    for (const auto& item : entries.all()) present.insert(item.id.rosterKey());

    auto offBarButRunning = [&](const ItemID& id) -> std::optional<std::string> {
        if (entries.contains(id) || present.contains(id.rosterKey())) return std::nullopt;
        auto bundle = id.bundleID();
        if (!bundle || isOwn(bundle)) return std::nullopt;
        return bundle;
    };
    // 7. Icons of this section that left the bar a moment ago.
    for (const auto& id : wanted) {
        auto bundle = offBarButRunning(id);
        if (!bundle || !MenuBarPolicy::isManageable(id, in.learnedHosts)) continue;
        if (!running(*bundle) || in.absentBundles.contains(*bundle)) continue;
        if (!in.seenRecently || !in.seenRecently(id)) continue;
        entries.store(frameless(id, runningName(bundle)));
    }
    // 8. Status items an application destroyed while it still runs.
    for (const auto& id : in.destroyedKeys) {
        auto bundle = offBarButRunning(id);
        if (!bundle || !running(*bundle) || in.absentBundles.contains(*bundle)) continue;
        entries.store(frameless(id, runningName(bundle)));
    }

    // 9. Old names of an application that shows under another one.
    const auto allowed = MenuBarPolicy::alwaysAllowedBundles(own);
    std::vector<ItemID> framelessIDs;
    for (const auto& item : entries.all())
        if (!item.frame) framelessIDs.push_back(item.id);
    const auto stale = ItemIdentityResolver::duplicateAliases(
        framelessIDs, allowed, [&](const ItemID& id) { return model.assignments.contains(id.rosterKey()); });
    // 10. Bundles the bar shows.
    std::set<std::string> liveBundles;
    for (const auto& item : in.barItems)
        if (auto bundle = item.id.bundleID(); bundle && !allowed.contains(*bundle)) liveBundles.insert(*bundle);

    // 11 and 12. Members of the section, one per roster key.
    std::vector<ObservedItem> collected;
    std::map<ItemID, std::size_t> byKey;
    for (const auto& item : entries.all()) {
        if (stale.contains(item.id)) continue;
        auto bundle = item.id.bundleID();
        if (!item.frame && bundle && liveBundles.contains(*bundle)) continue;
        if (item.id.rawValue().starts_with("module:")) continue;
        if (Roster::section(item.id, model.assignments) != in.section) continue;
        if (isOwn(bundle)) {
            auto kind = item.id.trelisItem();
            if (!kind || kind->kind == ItemID::TrelisItem::Kind::chevron) continue;
        } else if (!MenuBarPolicy::isManageable(item.id, in.learnedHosts)) {
            continue;
        }
        const ItemID key = item.id.rosterKey();
        auto found = byKey.find(key);
        if (found == byKey.end()) {
            byKey.emplace(key, collected.size());
            collected.push_back(item);
            continue;
        }
        ObservedItem& holder = collected[found->second];
        const bool replaces = item.frame && (!holder.frame || item.frame->minX() < holder.frame->minX());
        if (replaces) holder = item;
    }

    // 13. Frames that overlap another do not say where the icon stands.
    std::vector<Rect> frames;
    std::vector<bool> flags;
    std::vector<std::size_t> framedAt;
    for (std::size_t i = 0; i < collected.size(); ++i)
        if (collected[i].frame) {
            frames.push_back(*collected[i].frame);
            flags.push_back(in.outNow && in.outNow(collected[i]));
            framedAt.push_back(i);
        }
    std::set<std::size_t> overlapping;
    for (auto at : PlacementGeometry::overlappingFlagged(frames, flags)) overlapping.insert(framedAt[at]);

    // 14. The stored place, then the left edge, then the identity.
    std::map<ItemID, std::size_t> place;
    for (std::size_t i = 0; i < stored.size(); ++i) place.emplace(stored[i], i);
    struct Keyed {
        std::size_t place;
        double left;
        const ObservedItem* item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(collected.size());
    for (std::size_t i = 0; i < collected.size(); ++i) {
        const auto& item = collected[i];
        auto found = place.find(item.id.rosterKey());
        const std::size_t at = found == place.end() ? stored.size() : found->second;
        const double left = item.frame && !overlapping.contains(i) ? item.frame->minX()
                                                                   : std::numeric_limits<double>::max();
        keyed.push_back({at, left, &item});
    }
    std::ranges::sort(keyed, [](const Keyed& a, const Keyed& b) {
        if (a.place != b.place) return a.place < b.place;
        if (a.left != b.left) return a.left < b.left;
        return a.item->id.rawValue() < b.item->id.rawValue();
    });
    std::vector<ObservedItem> result;
    result.reserve(keyed.size());
    for (const auto& each : keyed) result.push_back(*each.item);
    return result;
}

} // namespace trelis::EditorItemsBuilder
