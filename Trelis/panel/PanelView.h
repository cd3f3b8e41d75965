#pragma once

// The declarative view of the hidden-icons panel, drawn from one `PanelContent`: the search field
// while a query is typed, then the blocks of tiles (a column of sections with headers in the panel
// layout, one row of grids in the row layout), "No results" or the empty state, and the settings
// button. Everything a person does leaves through the callbacks; the view keeps no state.

#include "Trelis/panel/PanelContent.h"
#include "platform/view/View.h"

#include <functional>
#include <vector>

namespace trelis {

// What a tile's drag gesture reports: the pointer and the icon well's centre in the tile's own
// space (y down), once the pointer has moved 4 pt with the button down; then its end.
struct PanelTileDrag {
    enum class Kind { moved, ended };
    Kind kind = Kind::moved;
    Point pointer;
    Point wellCenter;
};

// The names under which the view's measured frames can be found (window points, y down).
std::string panelFrameID(PanelFrameKey key);

struct PanelViewActions {
    std::function<void(const PanelTile&)> onPress;
    std::function<void()> onFold;
    std::function<void()> onSettings;
    std::function<std::vector<PanelMenuRow>(const PanelTile&)> tileMenu;
    std::function<std::vector<PanelMenuRow>()> panelMenu;
    std::function<void(const PanelTile&, const PanelTileDrag&)> onTileDrag;

    // Callbacks that do nothing, for views that are only measured.
    static PanelViewActions inert();
};

View panelView(const PanelContent& content, const PanelViewActions& actions, const PanelDragState& drag = {});

// A tile's icon well with its picture (and its name when the grid shows names).
View panelTileLabel(const PanelTileArt& art, const PanelGrid& grid, double width);
// A tile's label over its rounded well, `width` × `height` with the well at the top.
View panelTileWell(View label, const PanelGrid& grid, double width, double height, bool selected);

// The view the scroll view brings into sight when the keyboard's selection moves.
inline constexpr const char* panelSelectionAnchor = "panel.selection";

// The column grip beside the live panel's glass: a strip whose drag reports the pointer's x (window
// points) and whether the drag ended, and whose double click resets the columns; nothing unless
// shown. Its capsule shows faintly while the pointer is over the panel. The x is read in the named
// coordinate space `space` when one is given.
View panelEdgeGrip(bool shows, bool panelHovered, std::function<void(double, bool)> onDrag, std::function<void()> onReset,
                   std::string space = "global");

// The tip beside the column grip while the column count changes.
View columnTip(const std::string& text);

// The rows as the platform's menu shows them.
std::vector<MenuChoice> menuChoices(const std::vector<PanelMenuRow>& rows);

} // namespace trelis
