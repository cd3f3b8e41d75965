#pragma once

// The declarative view of the hidden-icons panel, drawn from one `PanelContent`: the search field
// while a query is typed, then the blocks of tiles (a column of sections with headers in the panel
// layout, one row of grids in the row layout), "No results" or the empty state, and the settings
// button. Everything a person does leaves through the callbacks; the view keeps no state.

#include "Trelis/panel/PanelContent.h"
#include "platform/Task.h"
#include "platform/view/View.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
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

// The panel's ink: white in the dark appearance and black in the light one, each role at its own
// opacity per appearance.
struct PanelInk {
    ColourScheme scheme = ColourScheme::light;
    double opacity(double dark, double light) const { return scheme == ColourScheme::dark ? dark : light; }
    ViewColour operator()(double dark, double light) const;
    // The ink laid over a fill of ink `under` so that the two show as ink `total`.
    ViewColour over(double under, double total) const;
};

class PanelTileViews;

struct PanelViewActions {
    std::function<void(const PanelTile&)> onPress;
    std::function<void()> onFold;
    std::function<void()> onSettings;
    std::function<std::vector<PanelMenuRow>(const PanelTile&)> tileMenu;
    std::function<std::vector<PanelMenuRow>()> panelMenu;
    std::function<void(const PanelTile&, const PanelTileDrag&)> onTileDrag;
    // The caret after the typed search text: whether it shows now, and what blinks it for as long
    // as it is on screen (none: it stays on).
    bool caretOn = true;
    std::function<Task<void>()> blinkCaret;
    // When the owner follows the pointer itself: the tile under it and the tile the button went
    // down on (the fold's own control counts as the fold tile). Their wells then show that state,
    // which the owner's redraws can fade, and a held tile shrinks. Otherwise the wells follow the
    // window's own hover and press state, at once.
    bool ownerTracksPointer = false;
    std::optional<PanelTile> hovered;
    std::optional<PanelTile> pressed;
    // Where tiles' views are kept between builds made with these same callbacks; none: every
    // tile's view is made afresh.
    PanelTileViews* keptTiles = nullptr;

    // Callbacks that do nothing, for views that are only measured.
    static PanelViewActions inert();
};

View panelView(const PanelContent& content, const PanelViewActions& actions, const PanelDragState& drag = {});

// A tile's icon well with its picture (and its name when the grid shows names, unless only the
// glyph is asked for).
View panelTileLabel(const PanelTileArt& art, const PanelGrid& grid, double width, const PanelInk& ink,
                    bool glyphOnly = false);
// How a person treats a tile now, when the panel's owner keeps it.
struct PanelTileState {
    bool hovered = false;
    bool pressed = false;
    bool operator==(const PanelTileState&) const = default;
};

// Tiles' views as the last two builds made them, each with what it was made from: a keystroke
// that leaves a tile as it was (wherever the tile now stands) takes its view again instead of
// making a new one and freeing the old. A kept view keeps the closures it was made with, so a
// keeper serves the builds of one owner's actions only.
class PanelTileViews {
public:
    struct Inputs {
        PanelTile tile;
        Size size;
        Size well;
        PanelLayout layout = PanelLayout::panel;
        bool showsNames = false;
        double labelHeight = 0;
        double labelGap = 0;
        PanelTileArt art;
        bool selected = false;
        ColourScheme scheme = ColourScheme::light;
        std::optional<PanelTileState> state;
        bool faint = false;      // the tile being dragged
        bool draggable = false;  // carries the drag gesture
        bool operator==(const Inputs&) const = default;
    };
    // Starts a build; views neither of the two builds before used are let go.
    void startBuild();
    // The view made from the same inputs, if one is kept.
    std::optional<View> find(const Inputs& inputs);
    void keep(Inputs inputs, View view);

private:
    struct Kept {
        Inputs inputs;
        View view;
        std::uint64_t usedIn = 0;
    };
    std::unordered_map<PanelTile, Kept> kept;
    std::uint64_t build = 0;
};

// A tile's label over its rounded well, `width` × `height` with the well at the top: faint at rest
// in the panel layout, lit under the pointer or the selection, darker while pressed. With a kept
// state each tint is a layer of its own that the owner's redraw can fade, and a held tile shrinks
// to 0.94.
View panelTileWell(View label, const PanelGrid& grid, double width, double height, bool selected, const PanelInk& ink,
                   std::optional<PanelTileState> state = std::nullopt);

// The view the scroll view brings into sight when the keyboard's selection moves.
inline constexpr const char* panelSelectionAnchor = "panel.selection";

// The column grip beside the live panel's glass: a strip whose drag reports the pointer's x (window
// points) and whether the drag ended, and whose double click resets the columns; nothing unless
// shown. Its capsule shows faintly while the pointer is over the panel and fully, darker, while
// the grip itself is under the pointer or dragged (`gripActive`); `onHover` hears the pointer
// come onto the strip and leave it; over it the pointer shows the column-resize shape. The x is
// read in the named coordinate space `space`.
struct PanelGripState {
    bool shows = false;
    bool panelHovered = false;
    bool gripActive = false;
};
View panelEdgeGrip(PanelGripState state, const PanelInk& ink, std::function<void(bool)> onHover,
                   std::function<void(double, bool)> onDrag, std::function<void()> onReset,
                   std::string space = "global");

// How the Always Hidden block moves when it folds or opens with this reveal animation; none: at once.
std::optional<Animation> panelFoldAnimation(RevealAnimation motion, bool folding);

// The tip beside the column grip while the column count changes.
View columnTip(const std::string& text, const PanelInk& ink);

// The rows as the platform's menu shows them.
std::vector<MenuChoice> menuChoices(const std::vector<PanelMenuRow>& rows);

} // namespace trelis
