#pragma once

// One tile of the hidden-icons panel: a menu-bar item (by roster key, so an application's items
// share one tile), a launcher for an application without an item there, a row break, or the
// fold that stands for a folded Always Hidden section (the panel's views insert that one).

#include "core/model/ItemID.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace trelis {

struct PanelTile {
    enum class Kind { item, launcher, rowBreak, fold };

    Kind kind = Kind::rowBreak;
    ItemID id;            // item only
    std::string bundleID; // launcher only

    static PanelTile item(ItemID id) { return PanelTile{Kind::item, std::move(id), {}}; }
    static PanelTile launcher(std::string bundleID) { return PanelTile{Kind::launcher, {}, std::move(bundleID)}; }
    static PanelTile rowBreak() { return PanelTile{Kind::rowBreak, {}, {}}; }
    static PanelTile fold() { return PanelTile{Kind::fold, {}, {}}; }

    bool isItem() const { return kind == Kind::item; }
    bool isLauncher() const { return kind == Kind::launcher; }
    bool isRowBreak() const { return kind == Kind::rowBreak; }
    bool isFold() const { return kind == Kind::fold; }

    // The text under which the tile meets the search corpus: an item's id text, or "launcher:"
    // and the bundle identifier; row breaks and folds have none.
    std::optional<std::string> searchKey() const;

    // Same case and equal payload text; every row break equals every other.
    bool operator==(const PanelTile& other) const;
    std::size_t hash() const;
};

} // namespace trelis

template <>
struct std::hash<trelis::PanelTile> {
    std::size_t operator()(const trelis::PanelTile& tile) const noexcept { return tile.hash(); }
};
