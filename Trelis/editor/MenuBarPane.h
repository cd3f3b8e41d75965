#pragma once

// What the Menu Bar pane keeps while it is shown: its one drag session, where each strip's tiles
// were last laid out, and which tile the pointer is over. It lives from the pane's first
// drawing until the pane leaves its window (one per hub); every change here bumps the hub's pane
// revision (`menuBarTabRevision`), which the hosting window observes to draw the pane again.

#include "Trelis/editor/EditorDragSession.h"
#include "TrelisEngine/ObservedItem.h"
#include "core/model/Section.h"
#include "Trelis/Observed.h"
#include "Trelis/press/DrawnIcons.h"
#include "platform/PixelImage.h"
#include "platform/Task.h"
#include "platform/view/View.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class AppState;
class ViewHost;
class ViewPopover;

class MenuBarPane {
public:
    struct TileState {
        bool hovered = false;
        bool cardHovered = false;
        TaskHandle<void> cardWork;  // opens or closes the tile's hover card
    };

    explicit MenuBarPane(AppState& hub);
    ~MenuBarPane();
    MenuBarPane(const MenuBarPane&) = delete;
    MenuBarPane& operator=(const MenuBarPane&) = delete;

    // The hub's pane, made on first use; the one shown, if any; the pane leaving its window.
    static MenuBarPane& of(AppState& hub);
    static std::shared_ptr<MenuBarPane> find(const AppState& hub);
    static void discard(const AppState& hub, const std::shared_ptr<MenuBarPane>& shown);
    static Observed<std::uint64_t>& revision(const AppState& hub);
    // The window that shows the pane, which its popovers hang from (kept across panes).
    static void attach(const AppState& hub, const ViewHost* host);

    AppState& hub;
    std::shared_ptr<EditorDragSession> session;
    std::map<Section, StripDropDelegate::Frames> frames;
    // The tallest each strip stood during the drag under way: a strip keeps that room until the
    // drag ends, so a gap leaving it never lifts the strips below under a pointer held still.
    std::map<Section, double> heldHeights;
    std::map<ItemID, TileState> tiles;
    // The appearance the pane's window draws in, as the window last built it.
    ColourScheme scheme = ColourScheme::light;
    // The names of the user's Shortcuts library, as the last finished listing gave them.
    std::vector<std::string> shortcutNames;
    // The open icon picker's search text; each opening starts empty.
    std::string iconQuery;
    // The show-when card keeps when a recently seen item's grace ran out.
    std::shared_ptr<void> showWhenCard;
    // Icons drawn as pictures, by their source and size: the same picture for the same icon at
    // every drawing, so a redraw of the pane repaints no tile whose icon did not change.
    DrawnIcons iconPictures;

    // The one popover the pane shows at a time: a tile's hover card, options or popover, or a row's
    // icon picker, under its key. Its content is built again at every redraw of the pane, so it
    // follows the settings as the pane does; `closed` runs when the platform or the pane closes it.
    void showPopover(const std::string& key, const std::string& anchor, ViewEdge arrowEdge,
                     std::function<View()> content, std::function<void()> closed = {});
    void closePopover(const std::string& key);
    bool popoverShown(const std::string& key) const;
    // Draws the shown popover's content again (the pane was drawn again).
    void refreshPopover();

    // The strip's items as shown now: the section's list without the dragged item.
    std::vector<ObservedItem> shownItems(Section section) const;
    // Where the gap of a dragged item stands in this strip, if it has one.
    std::optional<std::size_t> placeholderIndex(Section section, std::size_t shownCount) const;
    // The strip's fill behind its tiles.
    double stripFill(Section section) const;
    // A drop the strip's delegate hands over.
    void drop(Section section, const EditorDragSession::Payload& payload, int index);
    void redraw();

private:
    // The header's full-bar notice reads these; the pane draws again when they change.
    std::weak_ptr<AppState> alive;
    std::uint64_t yieldedToken = 0, trappedToken = 0;

    struct Shown {
        std::string key;
        std::function<View()> content;
        std::function<void()> closed;
        std::unique_ptr<ViewPopover> popover;
    };
    std::unique_ptr<Shown> shown;
};

} // namespace trelis
