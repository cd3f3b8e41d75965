#include "Trelis/editor/EditorItemsBuilder.h"

#include "core/bar/PlacementGeometry.h"
#include "core/model/ItemIdentityResolver.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "core/model/ViewSet.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace trelis::EditorItemsBuilder {

namespace {

// Texts kept for the length of one build at fixed places, so that the look-ups below can hold
// views of them while the lists they came from move on.
class TextArena {
public:
    std::string_view keep(std::string_view text) {
        char* out = room(text.size());
        std::ranges::copy(text, out);
        return {out, text.size()};
    }
    // The key's pieces joined.
    std::string_view keep(const ItemID::KeyView& key) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < key.count; ++i) length += key.pieces[i].size();
        char* out = room(length);
        char* at = out;
        for (std::size_t i = 0; i < key.count; ++i) at = std::ranges::copy(key.pieces[i], at).out;
        return {out, length};
    }

private:
    char* room(std::size_t size) {
        if (size > left) {
            const std::size_t block = std::max<std::size_t>(size, 16 * 1024);
            blocks.push_back(std::make_unique<char[]>(block));
            next = blocks.back().get();
            left = block;
        }
        char* out = next;
        next += size;
        left -= size;
        return out;
    }
    std::vector<std::unique_ptr<char[]>> blocks;
    char* next = nullptr;
    std::size_t left = 0;
};

// Entries under their key, in the order they were first stored: of two frameless entries under one
// key the first stored survives, so the list is the same on every run. Each entry's roster key is
// made once, when it is stored.
class Entries {
public:
    explicit Entries(TextArena& arena, std::size_t expected = 0) : arena(arena), index(expected) {
        list.reserve(expected);
        keys.reserve(expected);
    }
    bool contains(const ItemID& id) const { return index.contains(id.canonicalValue()); }
    ObservedItem* find(const ItemID& id) {
        const std::size_t at = index.find(id.canonicalValue());
        return at == ViewIndex::none ? nullptr : &list[at];
    }
    void store(ObservedItem item) {
        if (auto* held = find(item.id)) {
            *held = std::move(item);
            return;
        }
        index.insert(arena.keep(item.id.canonicalValue()), list.size());
        keys.push_back(arena.keep(item.id.rosterKeyView()));
        list.push_back(std::move(item));
    }
    const std::vector<ObservedItem>& all() const { return list; }
    std::vector<ObservedItem>& all() { return list; }
    // The canonical bytes of the roster key of the entry at `at`.
    std::string_view key(std::size_t at) const { return keys[at]; }
    bool empty() const { return list.empty(); }

private:
    TextArena& arena;
    std::vector<ObservedItem> list;
    std::vector<std::string_view> keys;
    ViewIndex index;
};

ObservedItem frameless(const ItemID& id, std::optional<std::string> appName) {
    ObservedItem item;
    item.id = id;
    item.appName = std::move(appName);
    return item;
}

// The roster key's canonical bytes, in `scratch` when the key is in pieces.
std::string_view rosterKeyText(const ItemID& id, std::string& scratch) {
    const ItemID::KeyView key = id.rosterKeyView();
    if (key.count == 1) return key.pieces[0];
    scratch.clear();
    for (std::size_t i = 0; i < key.count; ++i) scratch += key.pieces[i];
    return scratch;
}

// A member of a section's list with its roster key.
struct Member {
    ObservedItem* item;
    std::string_view key;
};

} // namespace

EditorBoard buildBoard(const Sources& in, RunningAppCache& cache, std::optional<Section> only) {
    static const SectionModel emptyModel{};
    static const std::set<ItemID> noItems;
    static const std::set<std::string> noBundles;
    static const MenuBarPolicy::LearnedHosts noHosts;
    const SectionModel& model = in.model ? *in.model : emptyModel;
    const auto& concealed = in.concealed ? *in.concealed : noItems;
    const auto& destroyedKeys = in.destroyedKeys ? *in.destroyedKeys : noItems;
    const auto& absent = in.absentBundles ? *in.absentBundles : noBundles;
    const auto& learned = in.learnedHosts ? *in.learnedHosts : noHosts;
    const std::string_view own = in.ownBundleID;
    const auto& helpers = TrelisBundle::helperBundleIDs();

    auto running = [&](std::string_view bundle) -> const std::optional<RunningApplication>& {
        auto found = cache.find(bundle);
        if (found == cache.end()) {
            std::string asked(bundle);
            auto app = in.runningApp && *in.runningApp ? (*in.runningApp)(asked) : std::nullopt;
            found = cache.emplace(std::move(asked), std::move(app)).first;
        }
        return found->second;
    };
    auto runningName = [&](std::optional<std::string_view> bundle) -> std::optional<std::string> {
        if (!bundle) return std::nullopt;
        const auto& app = running(*bundle);
        return app ? app->localizedName : std::nullopt;
    };
    auto ownStatus = [&](const std::string& title) { return ItemID::status(own, title); };
    auto isOwn = [&](std::optional<std::string_view> bundle) { return bundle && *bundle == own; };
    auto runsHere = [&](std::string_view bundle) {
        return running(bundle) && (absent.empty() || !absent.contains(std::string(bundle)));
    };

    // 1. The own items the settings account for.
    std::set<ItemID> ownKeys;
    for (const auto& separator : in.separators) ownKeys.insert(ownStatus(separator.autosaveName()).rosterKey());
    for (const auto& extra : in.extras) ownKeys.insert(ownStatus(extra.autosaveName()).rosterKey());
    auto ownCheck = [&](const ItemID& id) {
        auto kind = id.trelisItem();
        return !kind || kind->kind == ItemID::TrelisItem::Kind::chevron || ownKeys.contains(id.rosterKeyView());
    };
    auto keyOf = [&](const ItemID& id) {
        auto bundle = id.bundlePart();
        const bool helped = bundle && std::ranges::any_of(helpers, [&](const std::string& each) { return each == *bundle; });
        return helped ? id.rosterKey() : id;
    };

    TextArena arena;
    Entries entries(arena, in.barItems.size() + concealed.size() + in.extras.size() + in.separators.size());
    // 2. The live bar.
    for (const auto& item : in.barItems) {
        ItemID key = keyOf(item.id);
        if (isOwn(key.bundlePart()) && !ownCheck(key)) continue;
        entries.store({std::move(key), item.frame, item.appName, item.hostIsBundleless, item.pid});
    }
    // 3. Concealed icons of running applications.
    for (const auto& id : concealed) {
        ItemID key = keyOf(id);
        if (entries.contains(key)) continue;
        auto bundle = key.bundlePart();
        if (bundle && !isOwn(bundle) && !runsHere(*bundle)) continue;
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

    // 6. The keys present so far; what each section wants comes with the section.
    ViewIndex present(entries.all().size());
    for (std::size_t i = 0; i < entries.all().size(); ++i) present.insert(entries.key(i), i);
    std::string scratch;
    auto offBarButRunning = [&](const ItemID& id) -> std::optional<std::string_view> {
        if (entries.contains(id) || present.contains(rosterKeyText(id, scratch))) return std::nullopt;
        auto bundle = id.bundlePart();
        if (!bundle || isOwn(bundle)) return std::nullopt;
        return bundle;
    };
    // 8. Status items an application destroyed while it still runs. They come after a section's
    // icons of step 7 in its list; one of those under the same identity is the same entry.
    Entries destroyed(arena, destroyedKeys.size());
    for (const auto& id : destroyedKeys) {
        auto bundle = offBarButRunning(id);
        if (!bundle || !runsHere(*bundle)) continue;
        destroyed.store(frameless(id, runningName(bundle)));
    }

    // 9, shared part. Old names of an application that shows under another one.
    const auto allowed = MenuBarPolicy::alwaysAllowedBundles(own);
    std::vector<ItemID> framelessIDs;
    for (const auto& item : entries.all())
        if (!item.frame) framelessIDs.push_back(item.id);
    for (const auto& item : destroyed.all()) framelessIDs.push_back(item.id);
    auto staleAmong = [&](const std::vector<ItemID>& ids) {
        return ItemIdentityResolver::duplicateAliases(
            ids, allowed, [&](const ItemID& id) { return model.assignments.contains(id.rosterKey()); });
    };
    std::optional<std::set<ItemID>> sharedStale;
    // 10. Bundles the bar shows (views into the bar's items).
    ViewIndex liveBundles(in.barItems.size());
    for (const auto& item : in.barItems)
        if (auto bundle = item.id.bundlePart();
            bundle && std::ranges::none_of(allowed, [&](const std::string& each) { return each == *bundle; }))
            liveBundles.insert(*bundle, 0);

    // 11, but for staleness. The section whose list may hold the entry, if any.
    const Roster::Sections filed(model.assignments);
    auto standing = [&](const ObservedItem& item) -> std::optional<Section> {
        auto bundle = item.id.bundlePart();
        if (!item.frame && bundle && liveBundles.contains(*bundle)) return std::nullopt;
        if (item.id.isModule()) return std::nullopt;
        if (isOwn(bundle)) {
            auto kind = item.id.trelisItem();
            if (!kind || kind->kind == ItemID::TrelisItem::Kind::chevron) return std::nullopt;
        } else if (!MenuBarPolicy::isManageable(item.id, learned)) {
            return std::nullopt;
        }
        return filed.of(item.id);
    };
    auto sorted = [&](Entries& list) {
        std::array<std::vector<std::size_t>, allSections.size()> at;
        for (std::size_t i = 0; i < list.all().size(); ++i)
            if (auto section = standing(list.all()[i])) at[static_cast<std::size_t>(*section)].push_back(i);
        return at;
    };
    const auto entriesAt = sorted(entries);
    const auto destroyedAt = sorted(destroyed);

    EditorBoard board;
    for (const Section section : allSections) {
        if (only && *only != section) continue;
        const auto slot = static_cast<std::size_t>(section);

        // 6. What the section wants.
        std::vector<const ItemID*> wanted;
        for (const auto& [id, filedIn] : model.assignments)
            if (filedIn == section) wanted.push_back(&id);
        const std::vector<ItemID> noOrder;
        auto storedOrder = model.order.find(section);
        const std::vector<ItemID>& stored = storedOrder == model.order.end() ? noOrder : storedOrder->second;
        for (const auto& id : stored) wanted.push_back(&id);
        // 7. Icons of this section that left the bar a moment ago.
        Entries recent(arena);
        for (const ItemID* id : wanted) {
            if (recent.contains(*id)) continue;
            auto bundle = offBarButRunning(*id);
            if (!bundle || !MenuBarPolicy::isManageable(*id, learned)) continue;
            if (!runsHere(*bundle)) continue;
            if (!in.seenRecently || !*in.seenRecently || !(*in.seenRecently)(*id)) continue;
            recent.store(frameless(*id, runningName(bundle)));
        }

        // 9. Stale identities among this section's entries.
        std::optional<std::set<ItemID>> ownStale;
        if (!recent.empty()) {
            auto ids = framelessIDs;
            for (const auto& item : recent.all()) ids.push_back(item.id);
            ownStale = staleAmong(ids);
        } else if (!sharedStale) {
            sharedStale = staleAmong(framelessIDs);
        }
        const std::set<ItemID>& stale = ownStale ? *ownStale : *sharedStale;

        // 11 and 12. Members of the section, one per roster key.
        std::vector<Member> collected;
        ViewIndex byKey(entriesAt[slot].size());
        auto offer = [&](ObservedItem& item, std::string_view key) {
            if (!stale.empty() && stale.contains(item.id)) return;
            const std::size_t found = byKey.find(key);
            if (found == ViewIndex::none) {
                byKey.insert(key, collected.size());
                collected.push_back({&item, key});
                return;
            }
            Member& holder = collected[found];
            const bool replaces = item.frame && (!holder.item->frame || item.frame->minX() < holder.item->frame->minX());
            if (replaces) holder.item = &item;
        };
        for (std::size_t i : entriesAt[slot]) offer(entries.all()[i], entries.key(i));
        for (std::size_t i = 0; i < recent.all().size(); ++i)
            if (standing(recent.all()[i]) == section) offer(recent.all()[i], recent.key(i));
        for (std::size_t i : destroyedAt[slot])
            if (!recent.contains(destroyed.all()[i].id)) offer(destroyed.all()[i], destroyed.key(i));

        // 13. Frames that overlap another do not say where the icon stands. Which icons stand
        // uncovered decides among overlapping frames only, so it is asked only when some overlap:
        // frames none of which overlaps another have no overlapping subset either.
        std::vector<Rect> frames;
        std::vector<std::size_t> framedAt;
        for (std::size_t i = 0; i < collected.size(); ++i)
            if (const auto& item = *collected[i].item; item.frame) {
                frames.push_back(*item.frame);
                framedAt.push_back(i);
            }
        std::vector<bool> overlapping(collected.size(), false);
        if (!PlacementGeometry::overlappingIndices(frames).empty()) {
            std::vector<bool> flags;
            flags.reserve(frames.size());
            for (std::size_t at : framedAt)
                flags.push_back(in.outNow && *in.outNow && (*in.outNow)(*collected[at].item));
            for (auto at : PlacementGeometry::overlappingFlagged(frames, flags)) overlapping[framedAt[at]] = true;
        }

        // 14. The stored place, then the left edge, then the identity.
        ViewIndex place(stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i) place.insert(stored[i].canonicalValue(), i);
        struct Keyed {
            std::size_t place;
            double left;
            ObservedItem* item;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(collected.size());
        for (std::size_t i = 0; i < collected.size(); ++i) {
            const auto& [item, key] = collected[i];
            const std::size_t found = place.find(key);
            const std::size_t at = found == ViewIndex::none ? stored.size() : found;
            const double left = item->frame && !overlapping[i] ? item->frame->minX() : std::numeric_limits<double>::max();
            keyed.push_back({at, left, item});
        }
        std::ranges::sort(keyed, [](const Keyed& a, const Keyed& b) {
            if (a.place != b.place) return a.place < b.place;
            if (a.left != b.left) return a.left < b.left;
            return a.item->id.rawValue() < b.item->id.rawValue();
        });
        // Every entry stands in one section's list at most, so the lists take the entries over.
        auto& result = board.lists[slot];
        result.reserve(keyed.size());
        for (const auto& each : keyed) result.push_back(std::move(*each.item));
    }
    return board;
}

} // namespace trelis::EditorItemsBuilder
