#pragma once

// The Menu Bar pane of the settings window: the three section cards where icons are dragged between
// sections, and the Apply button and full-bar notice the window shows in its header row. Each view
// reads the hub when it is built; none keeps a copy of a setting.

#include "Trelis/Observed.h"
#include "core/model/ItemID.h"
#include "platform/view/View.h"
#include "platform/view/ViewStyle.h"

#include <cstdint>

namespace trelis {

class AppState;
class ViewHost;

// `scheme` is the window's appearance, for the colours the accent's tone decides.
View menuBarTab(AppState& appState, ColourScheme scheme = ColourScheme::light);
// An item's picture in its tile and its popover, in a 20 pt square: the system UI server's extras
// glyph when `drawsPinnedGlyph`, else the item's icon, else a dashed app symbol.
View tileGlyph(AppState& appState, const ItemID& id, bool drawsPinnedGlyph);
View applyBarButton(AppState& appState);
View overflowHint(AppState& appState);
// Changes whenever the pane's own state changes (a drag's progress, a tile's card): the window
// showing the pane builds it again then, as it does when the hub's values it reads change.
Observed<std::uint64_t>& menuBarTabRevision(AppState& appState);
// The window that shows the pane: its cards' popovers hang from it.
void attachMenuBarTab(AppState& appState, const ViewHost* host);

} // namespace trelis
