/*
 * Keeps, for each hub, one pane with its drag session and its single popover, apart from the views
 * that are rebuilt at each drawing. Callbacks hold the hub weakly and look the pane up through
 * find(), so a late one finds nothing rather than a pane that has gone. Popover changes and drag
 * events end in redraw(), which raises the hub's revision and rebuilds the popover's content. The
 * hub must be owned by a shared_ptr, since the slots and the callbacks rest on weak_from_this().
 */
#include "Trelis/editor/MenuBarPane.h"

#include "Trelis/AppState.h"
#include "platform/RunLoop.h"
#include "platform/view/ViewPopover.h"

#include <algorithm>

namespace trelis {

namespace {

// Each hub's pane and revision counter. A hub that went away takes its entry with it at the next
// look-up, before anything could reach the pane's reference to it.
struct Slot {
    std::shared_ptr<MenuBarPane> pane;
    // Lives in the slot, not the pane, so the count goes on when one pane is discarded and another
    // is made.
    Observed<std::uint64_t> revision;
    const ViewHost* host = nullptr;
};

Slot& slotOf(const AppState& hub) {
    // owner_less orders keys by their ownership, which stays fixed after a hub expires, so the
    // map's order holds until the dead keys are erased below.
    static std::map<std::weak_ptr<const AppState>, std::unique_ptr<Slot>, std::owner_less<>> slots;
    std::erase_if(slots, [](const auto& entry) { return entry.first.expired(); });
    auto& slot = slots[hub.weak_from_this()];
    if (!slot) slot = std::make_unique<Slot>();
    return *slot;
}

} // namespace

MenuBarPane::MenuBarPane(AppState& hub) : hub(hub) {
    std::weak_ptr<AppState> weak = hub.weak_from_this();
    // The callbacks go through find() and do not capture this: the session is shared and may
    // outlive the pane.
    session = std::make_shared<EditorDragSession>(
        hub.environment().desktop.pointer,
        [weak](const std::string& line) {
            if (auto self = weak.lock()) self->log(line);
        },
        [weak] {
            auto self = weak.lock();
            auto pane = self ? MenuBarPane::find(*self) : nullptr;
            if (!pane) return;
            // No payload means the drag is over, so the strips may shrink again; cleared before
            // the redraw that reads the heights.
            if (!pane->session->payload()) pane->heldHeights.clear();
            pane->redraw();
        });
    alive = weak;
    auto redrawShown = [weak] {
        auto self = weak.lock();
        if (auto pane = self ? MenuBarPane::find(*self) : nullptr) pane->redraw();
    };
    yieldedToken = hub.chevronYielded.observe(redrawShown);
    trappedToken = hub.chevronTrapped.observe(redrawShown);
}

MenuBarPane::~MenuBarPane() {
    // A hub that went first took its observers with it.
    if (auto self = alive.lock()) {
        self->chevronYielded.removeObserver(yieldedToken);
        self->chevronTrapped.removeObserver(trappedToken);
    }
    if (shown && shown->popover) {
        // Unhooked first, so that close() does not call back into a pane being destroyed.
        shown->popover->onClose = nullptr;
        shown->popover->close();
    }
}

void MenuBarPane::attach(const AppState& hub, const ViewHost* host) { slotOf(hub).host = host; }

MenuBarPane& MenuBarPane::of(AppState& hub) {
    auto& slot = slotOf(hub);
    if (!slot.pane) slot.pane = std::make_shared<MenuBarPane>(hub);
    return *slot.pane;
}

std::shared_ptr<MenuBarPane> MenuBarPane::find(const AppState& hub) { return slotOf(hub).pane; }

void MenuBarPane::discard(const AppState& hub, const std::shared_ptr<MenuBarPane>& shown) {
    auto& slot = slotOf(hub);
    // A pane made since then is left alone: a late discard for the old one does not match it.
    if (slot.pane && slot.pane == shown) slot.pane.reset();
}

Observed<std::uint64_t>& MenuBarPane::revision(const AppState& hub) { return slotOf(hub).revision; }

void MenuBarPane::redraw() {
    auto& counter = revision(hub);
    counter.set(counter.get() + 1);
    refreshPopover();
}

void MenuBarPane::refreshPopover() {
    if (shown && shown->popover && shown->popover->isShown()) shown->popover->setContent(shown->content());
}

// Whatever is open is closed first, under its own key, and its closed callback runs; reopening the
// same key does so too. With no host attached nothing happens: the open popover stays and the new
// closed callback is dropped unrun.
void MenuBarPane::showPopover(const std::string& key, const std::string& anchor, ViewEdge arrowEdge,
                              std::function<View()> content, std::function<void()> closed) {
    const ViewHost* host = slotOf(hub).host;
    if (!host) return;
    closePopover(shown ? shown->key : key);
    auto next = std::make_unique<Shown>();
    next->key = key;
    next->content = std::move(content);
    next->closed = std::move(closed);
    next->popover = std::make_unique<ViewPopover>(hub.environment().desktop, next->content(),
                                                  PopoverOptions{arrowEdge, true});
    std::weak_ptr<AppState> weak = hub.weak_from_this();
    next->popover->onClose = [weak, key] {
        auto self = weak.lock();
        auto pane = self ? MenuBarPane::find(*self) : nullptr;
        // The popover may have been replaced since; a late close for key A must not forget the one
        // now open under key B.
        if (!pane || !pane->shown || pane->shown->key != key) return;
        // Closed by the platform (a click outside): the pane forgets it on the next turn, not
        // from inside the popover's own close.
        auto closedNow = std::move(pane->shown->closed);
        // isShown() is asked again on that turn, so a popover reopened meanwhile under the same
        // key is not dropped.
        RunLoop::main().post([weak, key] {
            auto hub = weak.lock();
            auto pane = hub ? MenuBarPane::find(*hub) : nullptr;
            if (pane && pane->shown && pane->shown->key == key && !pane->shown->popover->isShown()) pane->shown.reset();
        });
        if (closedNow) closedNow();
        pane->redraw();
    };
    // Stored before show(), so that an onClose or a popoverShown() during it finds the new
    // popover.
    shown = std::move(next);
    shown->popover->show(*host, anchor);
    redraw();
}

void MenuBarPane::closePopover(const std::string& key) {
    if (!shown || shown->key != key) return;
    // Taken out of shown first: the closed callback then sees no open popover and may open
    // another.
    auto closing = std::move(shown);
    closing->popover->onClose = nullptr;
    closing->popover->close();
    if (closing->closed) closing->closed();
    redraw();
}

bool MenuBarPane::popoverShown(const std::string& key) const {
    return shown && shown->key == key && shown->popover && shown->popover->isShown();
}

std::vector<ObservedItem> MenuBarPane::shownItems(Section section) const {
    auto items = hub.editorItems(section);
    const auto& payload = session->payload();
    if (payload)
        if (const auto* dragged = std::get_if<EditorDragSession::ItemPayload>(&*payload))
            std::erase_if(items, [&](const ObservedItem& item) { return item.id == dragged->item; });
    return items;
}

// Before the drag reaches a target the gap stands at the item's home; over another strip this one
// has none. The index is held between 0 and shownCount: with 3 tiles shown, 5 becomes 3 and -1
// becomes 0.
std::optional<std::size_t> MenuBarPane::placeholderIndex(Section section, std::size_t shownCount) const {
    const auto& payload = session->payload();
    if (!payload) return std::nullopt;
    const auto* dragged = std::get_if<EditorDragSession::ItemPayload>(&*payload);
    if (!dragged) return std::nullopt;
    const auto& target = session->target();
    std::size_t index = 0;
    if (!target) {
        if (dragged->home != section) return std::nullopt;
        index = static_cast<std::size_t>(std::max(0, dragged->homeIndex));
    } else {
        if (target->section != section) return std::nullopt;
        index = static_cast<std::size_t>(std::max(0, target->index));
    }
    return std::min(index, shownCount);
}

double MenuBarPane::stripFill(Section section) const {
    if (const auto& target = session->target(); target && target->section == section) return 0.8;
    return section == Section::visible ? 0.35 : 0.55;
}

void MenuBarPane::drop(Section section, const EditorDragSession::Payload& payload, int index) {
    if (std::holds_alternative<EditorDragSession::NewItemsChip>(payload)) {
        SettingsStore changed = hub.settings.get();
        changed.sectionModel.newItemsDestination = section;
        hub.settings.set(std::move(changed));
        hub.applySettings();
        return;
    }
    const auto& dragged = std::get<EditorDragSession::ItemPayload>(payload).item;
    // The index counts places without the dragged item, as shownItems() does. Dragging A to index
    // 1 in A, B, C leaves B, C, so C is the neighbour; index 2 or a negative one gives none.
    auto list = hub.editorItems(section);
    std::erase_if(list, [&](const ObservedItem& item) { return item.id == dragged; });
    std::optional<ItemID> neighbour;
    if (index >= 0 && static_cast<std::size_t>(index) < list.size()) neighbour = list[static_cast<std::size_t>(index)].id;
    hub.editorDrop(dragged, section, neighbour, true);
}

} // namespace trelis
