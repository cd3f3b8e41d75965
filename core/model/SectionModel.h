#pragma once

// The wanted arrangement of the bar: which items belong to which section, each section's items
// left to right, where items of newly seen applications go, and which applications have been
// seen. Kept inside the settings document and handed to the engine to converge the bar to it.
// Also the geometry of the divider drawn between the Always Hidden section and its neighbour.

#include "base/Geometry.h"
#include "core/model/ItemID.h"
#include "core/model/JSONTypes.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Section.h"

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

struct SectionModel {
    // Items not in Visible; an item without an entry is visible.
    std::map<ItemID, Section> assignments;
    // Each section's items in left-to-right bar order.
    std::map<Section, std::vector<ItemID>> order;
    Section newItemsDestination = Section::hidden;
    // Bundle identifiers of every application whose items have been seen.
    std::set<std::string> knownBundles;

    bool operator==(const SectionModel&) const = default;

    // Puts the item into `section` (with none, into the section `Roster::section` gives it),
    // keeping the order lists in step. Returns whether the model changed.
    bool place(const ItemID& id, std::optional<Section> section);

    // Learns the bundles of the identities read from the bar and assigns the items of
    // applications seen for the first time to `newItemsDestination` (not on the very first
    // registration; unlisted items of system agents, `learned` hosts among them, stay put). Order
    // lists are never touched. Returns whether bundles were learned.
    bool registerObservedItems(std::span<const ItemID> observed, const MenuBarPolicy::LearnedHosts& learned);

    // Re-keys and cleans a model loaded from the settings (once, at start); drops unlisted items
    // of system agents, `learned` hosts among them.
    void reconcile(const MenuBarPolicy::LearnedHosts& learned);

    // The rightmost Always Hidden item and the item right of it, when they sit side by side.
    static std::optional<std::pair<Rect, Rect>> dividerNeighbours(std::span<const std::pair<Section, Rect>> items);

    // The 2-pt divider line between those two items; glyph widths are measured by the caller
    // where it can, else estimated from the frames.
    static std::optional<Rect> barLayout(std::span<const std::pair<Section, Rect>> items,
                                         std::optional<double> leftGlyphWidth, std::optional<double> rightGlyphWidth);

    // All four keys, maps as alternating arrays.
    Json toJSON() const;
    // "assignments", "order" and "newItemsDestination" required; "knownBundles" optional.
    static std::optional<SectionModel> fromJSON(const Json& value);
};

} // namespace trelis
