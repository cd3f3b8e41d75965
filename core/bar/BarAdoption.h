#pragma once

// Folds what was just read from the live bar (items in bar order with their left edges, and where
// the program's own chevron stands) into the section model: which section each item belongs to
// and the order of each section's list. Slow to believe the bar: the first pass only records; a
// changed reading is adopted when two passes in a row agree, when it is the item the user just
// dropped, or when the user moved the chevron itself; when the chevron moved, only items that
// moved themselves adopt a new zone. The caller keeps the bookkeeping of each result and passes it
// back into the next pass, and writes every `log` line in order.
//
// Also the small operations that prepare those inputs: the item under a drop point, each item's
// frame on one display's bar, roster keys by position, and a stored order aligned to the bar.
//
// x values and frames are item frames in global top-left coordinates (y downwards), in points.

#include "base/Geometry.h"
#include "core/model/ItemID.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Section.h"
#include "core/model/SectionModel.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelis::BarAdoption {

struct Result {
    SectionModel model;                         // assignments and order adopted; the rest unchanged
    std::map<std::string, Section> zones;       // the zone last read per raw item text: next `zones`
    std::optional<double> chevronX;             // next `previousChevronX`
    std::map<std::string, double> positions;    // x per raw item text: next `previousPositions`
    std::map<std::string, Section> pendingZones;  // readings awaiting confirmation: next `pendingZones`
    bool changed = false;                       // an assignment adopted or an order list replaced
    std::vector<std::string> log;
    bool operator==(const Result&) const = default;
};

// What one pass reads: the live bar, the model, and the bookkeeping the previous pass returned.
struct Input {
    std::vector<std::pair<ItemID, std::optional<double>>> bar;  // in bar order, left edges (none: no frame)
    SectionModel model;
    std::map<std::string, Section> zones;             // `Result::zones` of the previous pass
    std::optional<double> previousChevronX;           // `Result::chevronX` of the previous pass
    std::map<std::string, double> previousPositions;  // `Result::positions` of the previous pass
    std::map<std::string, Section> pendingZones;      // `Result::pendingZones` of the previous pass
    bool afterDrop = false;                           // the pass follows a drop by the user
    std::string ownBundle;                            // the program's own bundle identifier
    std::optional<ItemID> droppedItem;                // the item found under the drop point, if any
    MenuBarPolicy::LearnedHosts learnedHosts;         // system agents learned while running
    bool operator==(const Input&) const = default;
};

// One pass.
Result adopt(const Input& input);

// The chevron moved by more than 4 pt between two passes, and not because the user dropped it.
bool boundaryMoved(std::optional<double> chevronX, std::optional<double> previousChevronX,
                   const std::optional<ItemID>& droppedItem, const std::optional<ItemID>& chevron);

// The item under a drop at `x`, preferring items of `bundle`; `tolerance` widens the search to the
// single item of `bundle` when nothing lies under the point (none: no such fallback).
std::optional<ItemID> droppedItem(const std::vector<std::pair<ItemID, std::optional<Rect>>>& items,
                                  const std::optional<std::string>& bundle, bool sameBundleOnly,
                                  std::optional<double> tolerance, double x);

// Each item's frame on the bar of `display`, taken from `framesByID`; without a display, the item's
// own frame when it lies on the main display's bar (`mainMaxX`: that display's maxX).
std::vector<std::pair<ItemID, std::optional<Rect>>> barFrames(
    const std::vector<std::pair<ItemID, std::optional<Rect>>>& items,
    const std::map<ItemID, std::vector<Rect>>& framesByID, std::optional<Rect> display, double mainMaxX);

// The roster keys of the framed items, by the smallest minX of each key, ascending.
std::vector<ItemID> keysByPosition(const std::vector<std::pair<ItemID, std::optional<Rect>>>& items);

// `list` with its members that occur in `reference` rearranged into `reference`'s order, in the
// slots they occupy; other members keep their places and nothing is added.
std::vector<ItemID> alignOrder(std::vector<ItemID> list, const std::vector<ItemID>& reference);

} // namespace trelis::BarAdoption
