#pragma once

// Reordering tiles by dragging them inside the hidden-icons panel: where the dragged tile would
// land, the model with it moved there, whether the drop changes anything, and which item the
// moved tile now stands before (so the real menu bar can be changed to match). Only item and
// row-break tiles take part in the order; launchers and the fold stay at the end.

#include "base/Geometry.h"
#include "core/model/ItemID.h"
#include "core/panel/PanelModel.h"
#include "core/panel/PanelSection.h"
#include "core/panel/PanelTile.h"

#include <optional>
#include <unordered_map>
#include <vector>

namespace trelis {

// A place in the panel: an index among the ordered tiles of a section.
struct PanelSlot {
    PanelSection::Kind kind = PanelSection::Kind::hidden;
    int index = 0;

    bool operator==(const PanelSlot&) const = default;
};

// What follows a tile after a move.
struct PanelNeighbour {
    // The first item after the tile; none when no item follows.
    std::optional<ItemID> item;
    // A row break lies between the tile and that item (or after the tile, when none follows).
    bool afterBreak = false;

    bool operator==(const PanelNeighbour&) const = default;
};

namespace PanelReorder {

// The index the dragged tile would take among the section's ordered tiles if dropped at the
// pointer; none when no item tile of the section has a frame.
std::optional<int> plan(const std::vector<PanelTile>& tiles, const std::unordered_map<PanelTile, Rect>& frames,
                        const PanelTile& dragged, Point pointer);

// The tiles with `tile` at `index` among the ordered ones (clamped), launchers and fold last.
std::vector<PanelTile> moved(const PanelTile& tile, const std::vector<PanelTile>& tiles, int index);

// The model with `tile` moved into the section of `kind` at `index`; unless onlyThisSection, it
// leaves every other section.
PanelModel move(const PanelTile& tile, PanelSection::Kind kind, int index, bool onlyThisSection,
                const PanelModel& model);

bool wouldChange(const PanelTile& tile, PanelSection::Kind kind, int index, const PanelModel& model);

PanelNeighbour neighbour(const PanelTile& tile, const std::vector<PanelTile>& tiles);

} // namespace PanelReorder

} // namespace trelis
