/*
 * Counts a section's item and launcher tiles and gives each kind its text; two items, a row break
 * and a launcher count as 3.
 */
#include "core/panel/PanelSection.h"

#include <algorithm>

namespace trelis {

std::size_t PanelSection::itemCount() const {
    return static_cast<std::size_t>(std::count_if(tiles.begin(), tiles.end(), [](const PanelTile& tile) {
        return tile.isItem() || tile.isLauncher();
    }));
}

std::string_view toRaw(PanelSection::Kind kind) {
    switch (kind) {
    case PanelSection::Kind::didntFit: return "didntFit";
    case PanelSection::Kind::hidden: return "hidden";
    case PanelSection::Kind::alwaysHidden: return "alwaysHidden";
    }
    return "hidden";
}

} // namespace trelis
