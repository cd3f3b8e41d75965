#pragma once

// What the Menu Bar pane keeps while it is shown: its one drag session, where each strip's tiles
// were last laid out, and which tile the pointer is over. It lives from the pane's first
// drawing until the pane leaves its window (one per hub); every change here bumps the hub's pane
// revision (`menuBarTabRevision`), which the hosting window observes to draw the pane again.

#include "Trelis/editor/EditorDragSession.h"
#include "TrelisEngine/ObservedItem.h"
#include "core/model/Section.h"
#include "Trelis/Observed.h"
#include "platform/Task.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class AppState;

class MenuBarPane {
public:
    struct TileState {
        bool hovered = false;
    };

    explicit MenuBarPane(AppState& hub);
    MenuBarPane(const MenuBarPane&) = delete;
    MenuBarPane& operator=(const MenuBarPane&) = delete;

    // The hub's pane, made on first use; the one shown, if any; the pane leaving its window.
    static MenuBarPane& of(AppState& hub);
    static std::shared_ptr<MenuBarPane> find(const AppState& hub);
    static void discard(const AppState& hub, const std::shared_ptr<MenuBarPane>& shown);
    static Observed<std::uint64_t>& revision(const AppState& hub);

    AppState& hub;
    std::shared_ptr<EditorDragSession> session;
    std::map<Section, StripDropDelegate::Frames> frames;
    std::map<ItemID, TileState> tiles;

    // The strip's items as shown now: the section's list without the dragged item.
    std::vector<ObservedItem> shownItems(Section section) const;
    // Where the gap of a dragged item stands in this strip, if it has one.
    std::optional<std::size_t> placeholderIndex(Section section, std::size_t shownCount) const;
    // The strip's fill behind its tiles.
    double stripFill(Section section) const;
    // A drop the strip's delegate hands over.
    void drop(Section section, const EditorDragSession::Payload& payload, int index);
    void redraw();
};

} // namespace trelis
