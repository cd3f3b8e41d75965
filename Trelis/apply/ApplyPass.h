#pragma once

// The apply pass: the one routine that rearranges other applications' icons on the real menu bar
// with synthetic ⌘-drags behind the engine's input shield. The hub runs it
// (`AppState::runApplyPass`); this header holds what the pass is for (`ApplyPass::Scope`), its
// views of the bar (frames per roster key, the icons stacked behind the system's «, the scope of a
// pass), its planners, its waits, its drag loop and the small steps around them. The views are
// also what the bookkeeping, the grouper and the layout code read when they ask where icons stand.

#include "Trelis/apply/ApplyReport.h"
#include "TrelisEngine/EngineSnapshot.h"
#include "base/Geometry.h"
#include "core/model/ItemID.h"
#include "core/model/MovePlan.h"
#include "core/model/OrderEdits.h"
#include "core/model/Section.h"
#include "platform/Task.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace trelis {

class AppState;
class AgentBarEngine;

// The pass's view of the bar: roster keys left to right, the stored assignments, the chevron's
// roster key (none when the snapshot lacks it) and the keys no pass may drag.
struct ApplyScope {
    std::vector<ItemID> order;
    std::map<ItemID, Section> assignments;
    std::optional<ItemID> chevron;
    std::set<ItemID> pinned;
    bool operator==(const ApplyScope&) const = default;
};

// What planning reads of one snapshot.
struct LayoutContext {
    std::set<Section> revealed;
    std::map<ItemID, Section> assignments;
    std::map<Section, std::vector<ItemID>> storedOrder;
    OrderEdits edits;
    std::optional<ItemID> chevron;  // roster key
};

// One frame per roster key, screen points from the top left of the main screen.
using FramesMap = std::map<ItemID, Rect>;

namespace ApplyPass {

// What one pass is for.
struct Scope {
    // One of the application's own items; `addedByUser` when the user just added it.
    struct OwnItem {
        ItemID item;
        bool addedByUser = false;
        bool operator==(const OwnItem&) const = default;
    };
    // Items the section grouper relocates to their section.
    struct Group {
        std::set<ItemID> items;
        bool operator==(const Group&) const = default;
    };
    // Items put back in their stored order.
    struct Order {
        std::set<ItemID> items;
        bool operator==(const Order&) const = default;
    };
    // Sections whose stored order is seeded from the bar; no drags.
    struct Seed {
        std::set<Section> sections;
        bool operator==(const Seed&) const = default;
    };
    // The user's pending edits.
    struct Edits {
        bool operator==(const Edits&) const = default;
    };
    enum class Kind { ownItem, group, order, seed, edits };

    std::variant<OwnItem, Group, Order, Seed, Edits> value;
    bool operator==(const Scope&) const = default;

    static Scope ownItem(ItemID item, bool addedByUser) { return {OwnItem{std::move(item), addedByUser}}; }
    static Scope group(std::set<ItemID> items) { return {Group{std::move(items)}}; }
    static Scope order(std::set<ItemID> items) { return {Order{std::move(items)}}; }
    static Scope seed(std::set<Section> sections) { return {Seed{std::move(sections)}}; }
    static Scope edits() { return {Edits{}}; }
    Kind kind() const { return static_cast<Kind>(value.index()); }
};

// The kinds of pass the grouper asks for through `AppState::applyPassForItems`.
inline constexpr int relocate = 32;
inline constexpr int keepOrder = 64;
inline constexpr int seedOrder = 96;

// --- Views of the bar ------------------------------------------------------------------------

// Per roster key, the frame with the smallest left edge among the items on the first screen's bar
// (top between −5 and 50 pt, middle x between 0 and `screenRight`, all exclusive); an equal later
// copy does not replace an earlier one.
FramesMap leftmostFrames(const EngineSnapshot& snapshot, double screenRight);
// The keys of `frames` stacked behind the system's «: those overlapping another by more than 4 pt,
// judged among the drawn ones.
std::set<ItemID> trappedKeys(const FramesMap& frames, const std::function<bool(const ItemID&)>& drawn);
// The left-most frames without the keys stacked behind the «: where every drag and check looks.
FramesMap liveFrames(const EngineSnapshot& snapshot, const AppState& state);
// The live frames completed with remembered frames of concealed icons, for plans that place them.
FramesMap fullFrames(const EngineSnapshot& snapshot, const AppState& state);
// The full frames of the current snapshot (empty without one).
FramesMap fullPlan(const AppState& state);
// The map's keys left to right; equal left edges by identity.
std::vector<ItemID> barOrder(const FramesMap& frames);
// The members of `items` hosted by one of the program's own bundles.
std::set<ItemID> ownKeys(const std::vector<ItemID>& items);
// The members assigned Hidden in the stored layout.
std::set<ItemID> inHidden(const std::set<ItemID>& items, const AppState& state);
// Whether the key has a live frame in the snapshot.
bool hasLiveFrame(const ItemID& key, const EngineSnapshot& snapshot, const AppState& state);

// --- Shared list functions ---------------------------------------------------------------------

std::vector<ItemID> presentIDs(const std::vector<std::optional<ItemID>>& ids);
// Whether some item's section in `assignments` is not Visible.
bool anyConcealed(const std::vector<ItemID>& items, const std::map<ItemID, Section>& assignments);
bool containsAll(const std::set<Section>& set, const std::vector<Section>& sections);

// --- Planners and trapped-key queries ----------------------------------------------------------

// The pending edits' plan. `edits` none: the settings' edits (with `keys`) or the stored-order
// edits (without); `keys` limits the plan to those keys; `unlisted` leaves out keys their
// section's stored order does not list.
MovePlan::Plan editsPlan(const AppState& state, const EngineSnapshot& snapshot,
                         const std::optional<OrderEdits>& edits, bool full,
                         const std::optional<std::set<ItemID>>& keys, bool unlisted);
// The moves that put `keys` back in their stored order; no other key moves or is reported.
MovePlan::Plan orderPlan(const AppState& state, const EngineSnapshot& snapshot, const std::set<ItemID>& keys,
                         bool full);
// The moves that bring `keys` to their section.
MovePlan::Plan groupPlan(const EngineSnapshot& snapshot, const AppState& state, const std::set<ItemID>& keys);
// The moves and skips of one own item under the edits the pass prepared for it.
MovePlan::Plan ownItemPlan(const EngineSnapshot& snapshot, const AppState& state, const OrderEdits& edits,
                           const ItemID& item);
// The trapped keys a pass of the pending edits has to bring out: those the edits name and the
// working set's, minus `box` (Hidden items left behind the «).
std::set<ItemID> trappedForApply(const EngineSnapshot& snapshot, const AppState& state,
                                 const std::set<ItemID>& working, const std::set<ItemID>& box);
// The key when it is trapped, else nothing.
std::set<ItemID> trappedItem(const EngineSnapshot& snapshot, const AppState& state, const ItemID& item);
// The trapped keys among all keys of the lists.
std::set<ItemID> trappedEditKeys(const EngineSnapshot& snapshot, const std::map<Section, std::vector<ItemID>>& order,
                                 const AppState& state);
// The trapped keys of a snapshot, with the hub's drawn-item test.
std::set<ItemID> trappedKeys(const EngineSnapshot& snapshot, const AppState& state);

// --- Waits before drags ------------------------------------------------------------------------

// Why the bar is not ready for a pass of the edits, or none.
Task<std::optional<std::string>> barNotReady(EngineSnapshot snapshot, AppState& state, AgentBarEngine& engine);
// Reads the bar until it is ready, for at most 6 s; the last reading.
Task<EngineSnapshot> waitForBar(EngineSnapshot current, AppState& state);
// Seconds since the last pointer event of the kinds that count; +infinity when none was seen.
double pointerIdleSeconds(const AppState& state);
// Seconds since the last input event of any kind.
double inputIdleSeconds(const AppState& state);
// Whether the drags may go ahead: the pointer rested 1.5 s, or the limit passed.
Task<bool> waitPointerIdle(AppState& state, bool waitOutButton, bool quiet, double limit);

// --- Drags and landing verification ------------------------------------------------------------

struct NeighbourFrames {
    std::optional<Rect> after;
    std::optional<Rect> before;
};
NeighbourFrames neighbourFrames(const FramesMap& frames, const std::optional<ItemID>& after,
                                const std::optional<ItemID>& before);
// Whether the item has a frame between the neighbours that have one.
bool inSlot(const FramesMap& frames, const Move& move);
// Where to drag the item to, or none without a neighbour to aim at.
std::optional<double> aimX(const FramesMap& frames, const Move& move, const Rect& fallback, double barRight);
// Reads the bar until the item's frame held still for two readings (at most 0.9 s after 0.15 s).
Task<EngineSnapshot> settle(ItemID item, AgentBarEngine& engine, AppState& state);
// Carries the moves out; true when a drag reached the chevron or beyond (Hidden was touched).
Task<bool> drags(std::vector<Move> moves, AppState& state, AgentBarEngine& engine, ApplyReport& report,
                 double barRight);

// --- Report upkeep and pass end ----------------------------------------------------------------

// Moves the not-on-screen skips of items no longer on the bar (not concealed, not created by the
// edits) into `absent`. Nothing for an own-item pass.
void dropAbsentEdits(ApplyReport& report, const EngineSnapshot& snapshot, Scope::Kind kind,
                     const std::set<ItemID>& created, AppState& state);
// Forgets the not-on-screen skips of items left behind the «.
void pruneSkips(ApplyReport& report, const std::set<ItemID>& box);
// Lets the settings window go back to its level when this pass held it above the drags.
void releaseSettingsHold(AppState& state, bool held);

// --- Older views the bookkeeping reads ---------------------------------------------------------

// The stored order with the pending edits laid over it.
OrderEdits wantedEdits(const LayoutContext& context);
// Same as `ownKeys`, as a set.
std::set<ItemID> ownItems(const std::vector<ItemID>& order);

} // namespace ApplyPass

} // namespace trelis
