// The apply pass's views of the bar and the small list functions the pass, its queries and the
// bookkeeping share.

#include "Trelis/apply/ApplyPass.h"

#include "Trelis/AppState.h"
#include "core/bar/FrameMemory.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/bar/PlacementGeometry.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"

#include <algorithm>
#include <limits>

namespace trelis::ApplyPass {

// Turns an engine snapshot into icon frames per roster key, in stages that build on each other.
// The left-most on-bar frames come first, the stacked keys are taken out to leave the live frames,
// and the full frames then fill gaps from the hub's frame memory so that plans can place concealed
// icons. The hub is taken as const throughout, so these views can be asked for at any point of a
// pass. The remaining functions are small helpers over keys, sections and order lists.
FramesMap leftmostFrames(const EngineSnapshot& snapshot, double screenRight) {
    FramesMap frames;
    for (const auto& item : snapshot.items) {
        if (!item.frame) continue;
        const Rect& frame = *item.frame;
        if (!MenuBarGeometry::isOnBar(frame, screenRight)) continue;
        auto key = item.id.rosterKey();
        auto found = frames.find(key);
        if (found == frames.end()) frames.emplace(std::move(key), frame);
        else if (found->second.minX() > frame.minX()) found->second = frame;
    }
    return frames;
}

// The three vectors are filled in step, so an index the geometry returns leads back to its key. An
// empty `drawn` function counts every key as drawn.
std::set<ItemID> trappedKeys(const FramesMap& frames, const std::function<bool(const ItemID&)>& drawn) {
    std::vector<ItemID> keys;
    std::vector<Rect> rects;
    std::vector<bool> flags;
    keys.reserve(frames.size());
    for (const auto& [key, frame] : frames) {
        keys.push_back(key);
        rects.push_back(frame);
        flags.push_back(!drawn || drawn(key));
    }
    std::set<ItemID> trapped;
    for (std::size_t index : PlacementGeometry::overlappingFlagged(rects, flags)) trapped.insert(keys[index]);
    return trapped;
}

std::set<ItemID> trappedKeys(const EngineSnapshot& snapshot, const AppState& state) {
    return trappedKeys(leftmostFrames(snapshot, state.firstScreenWidth()), state.overflowItemFilter(snapshot));
}

// The trapped set is worked out in full from the left-most frames before the first erase, so
// taking out one key can't change the verdict on another.
FramesMap liveFrames(const EngineSnapshot& snapshot, const AppState& state) {
    auto frames = leftmostFrames(snapshot, state.firstScreenWidth());
    for (const auto& key : trappedKeys(frames, state.overflowItemFilter(snapshot))) frames.erase(key);
    return frames;
}

// Works in a fixed order: drop live frames that don't show an icon's regular place, fill in
// remembered ones, then clamp. The result can hold places where no icon stands now, so it suits
// planning and not aiming a drag.
FramesMap fullFrames(const EngineSnapshot& snapshot, const AppState& state) {
    auto frames = liveFrames(snapshot, state);
    const auto& assignments = state.settings->sectionModel.assignments;
    const auto revealed = state.revealedSections();
    auto sectionOf = [&](const ItemID& key) { return Roster::section(key, assignments); };
    auto isOwnNotChevron = [](const ItemID& key) {
        auto own = key.trelisItem();
        return own && own->kind != ItemID::TrelisItem::Kind::chevron;
    };

    // The program's own items other than the chevron lose their live frame while their section is
    // neither Visible nor revealed.
    std::erase_if(frames, [&](const auto& entry) {
        if (!isOwnNotChevron(entry.first)) return false;
        auto section = sectionOf(entry.first);
        return section != Section::visible && !revealed.contains(section);
    });
    // Icons shown alone lose their live frame here and join `hiddenKeys` below, so they get their
    // remembered place or, without one, stay out of the result.
    std::set<ItemID> aloneKeys;
    for (const auto& id : snapshot.shownAlone) aloneKeys.insert(id.rosterKey());
    for (const auto& key : aloneKeys) frames.erase(key);

    std::optional<ItemID> chevronKey;
    if (auto own = state.ownStatusItemInSnapshot(snapshot)) chevronKey = own->id.rosterKey();
    std::optional<double> chevronX;
    if (chevronKey)
        if (auto found = frames.find(*chevronKey); found != frames.end()) chevronX = found->second.midX();

    // Counts a frame anywhere in the snapshot, on the bar or not, unlike `frames`, which has been
    // filtered by now.
    std::set<ItemID> framedKeys;
    for (const auto& item : snapshot.items)
        if (item.frame) framedKeys.insert(item.id.rosterKey());
    std::set<ItemID> concealedKeys;
    for (const auto& id : snapshot.concealed) concealedKeys.insert(id.rosterKey());
    std::set<ItemID> hiddenKeys = concealedKeys;
    hiddenKeys.insert(aloneKeys.begin(), aloneKeys.end());

    const auto& memory = state.frameMemory.get();
    std::set<ItemID> remembered;
    for (const auto& key : hiddenKeys) {
        // True leaves the key as it is: a concealed icon with a live frame keeps it, and an own
        // item dropped above stays out instead of coming back from memory.
        const bool keeps = framedKeys.contains(key) && !aloneKeys.contains(key) &&
                           (frames.contains(key) || isOwnNotChevron(key));
        if (keeps) continue;
        auto frame = memory.frames.find(key);
        if (frame == memory.frames.end()) continue;
        Rect placed = frame->second;
        // A remembered frame moves along with the chevron. If the chevron's middle was at 900 then
        // and is at 850 now, a frame remembered at x 700 is placed at 650. When either chevron
        // position is unknown, the frame is used as remembered.
        if (auto then = memory.chevronMidX.find(key); chevronX && then != memory.chevronMidX.end())
            placed.origin.x += *chevronX - then->second;
        frames[key] = placed;
        if (sectionOf(key) == Section::alwaysHidden) remembered.insert(key);
    }

    // Taken after the fill, so remembered Hidden frames count too; it stays empty when no Hidden
    // key has a frame.
    std::optional<double> hiddenLeftEdge;
    for (const auto& [key, frame] : frames)
        if (sectionOf(key) == Section::hidden)
            hiddenLeftEdge = hiddenLeftEdge ? std::min(*hiddenLeftEdge, frame.minX()) : frame.minX();

    // The group to clamp is the Always Hidden keys placed from memory plus the concealed ones that
    // kept a live frame. An Always Hidden icon that is neither concealed nor shown alone is not
    // part of it.
    std::set<ItemID> group = remembered;
    for (const auto& [key, frame] : frames)
        if (concealedKeys.contains(key) && sectionOf(key) == Section::alwaysHidden) group.insert(key);
    return FrameMemory::clampedFrames(std::move(frames), group, hiddenLeftEdge, chevronX);
}

FramesMap fullPlan(const AppState& state) {
    const auto& taken = state.snapshot.get();
    if (!taken) return {};
    return fullFrames(*taken, state);
}

std::vector<ItemID> barOrder(const FramesMap& frames) {
    std::vector<std::pair<double, ItemID>> placed;
    placed.reserve(frames.size());
    for (const auto& [key, frame] : frames) placed.emplace_back(frame.minX(), key);
    // Pairs compare by left edge first and by key second, which gives icons with equal edges a
    // repeatable order.
    std::ranges::sort(placed);
    std::vector<ItemID> order;
    order.reserve(placed.size());
    for (auto& [x, key] : placed) order.push_back(std::move(key));
    return order;
}

// An item without a bundle identifier is left out.
std::set<ItemID> ownKeys(const std::vector<ItemID>& items) {
    const auto own = TrelisBundle::allOwnBundleIDs();
    std::set<ItemID> result;
    for (const auto& id : items)
        if (auto bundle = id.bundleID(); bundle && own.contains(*bundle)) result.insert(id);
    return result;
}

std::set<ItemID> ownItems(const std::vector<ItemID>& order) { return ownKeys(order); }

std::set<ItemID> inHidden(const std::set<ItemID>& items, const AppState& state) {
    std::set<ItemID> result;
    for (const auto& id : items)
        if (Roster::section(id, state.settings->sectionModel.assignments) == Section::hidden) result.insert(id);
    return result;
}

// Rebuilds the live frames on each call, so to test many keys call `liveFrames` once. A trapped
// key gives false even though the snapshot has a frame for it.
bool hasLiveFrame(const ItemID& key, const EngineSnapshot& snapshot, const AppState& state) {
    return liveFrames(snapshot, state).contains(key);
}

// --- Shared list functions ---------------------------------------------------------------------

std::vector<ItemID> presentIDs(const std::vector<std::optional<ItemID>>& ids) {
    std::vector<ItemID> present;
    for (const auto& id : ids)
        if (id) present.push_back(*id);
    return present;
}

// Goes by assignment alone, not by what the snapshot lists as concealed; false for an empty list.
bool anyConcealed(const std::vector<ItemID>& items, const std::map<ItemID, Section>& assignments) {
    return std::ranges::any_of(items, [&](const ItemID& id) { return Roster::section(id, assignments) != Section::visible; });
}

// True when `sections` is empty.
bool containsAll(const std::set<Section>& set, const std::vector<Section>& sections) {
    return std::ranges::all_of(sections, [&](Section section) { return set.contains(section); });
}

// --- Older views the bookkeeping reads ---------------------------------------------------------

OrderEdits wantedEdits(const LayoutContext& context) {
    // The edits win a whole section at a time and lists are never merged: if they name Hidden,
    // even with an empty list, the stored Hidden order is ignored, while a section they don't name
    // takes its stored list.
    OrderEdits edits = context.edits;
    for (const auto& [section, list] : context.storedOrder)
        if (!edits.order.contains(section)) edits.order[section] = list;
    return edits;
}

} // namespace trelis::ApplyPass
