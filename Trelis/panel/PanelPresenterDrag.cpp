// Dragging icons: a tile dragged within the panel, into the other section, onto the fold or out
// onto the menu bar; a menu-bar icon ⌘-dragged down into the panel; the drop zones, slots and bar
// gaps both ask about.

#include "Trelis/panel/PanelPresenter.h"

#include "Trelis/AppState.h"
#include "Trelis/press/ItemPictures.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "core/model/SystemItem.h"
#include "core/model/TrelisBundle.h"
#include "platform/Clock.h"
#include "platform/Displays.h"
#include "platform/EventMonitors.h"
#include "platform/EventSystem.h"
#include "platform/WindowServer.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace trelis {

namespace {

// The key code that Escape events carry. It serves both the key monitors in beginTileDrag and the
// key-state poll in dragTick.
constexpr std::int64_t escapeKey = 53;

// Seconds on a monotonic clock. The deadlines here (pressGuardUntil, escSwallowUntil, easeUntil)
// are sums on it, so setting the wall clock neither stretches nor cuts them.
double now() { return MonotonicClock::seconds(); }

// The pointer in screen points, against the first screen's `top`.
std::optional<Point> mouseOnScreen(const DesktopServices& desktop, double top) {
    if (!desktop.events || !desktop.displays) return std::nullopt;
    const auto global = desktop.events->currentPointerLocation();
    if (!global) return std::nullopt;
    return Displays::flipped(*global, top);
}

// Bit 0 of the mask is the left button. Without a pointer service this reads as "up", so
// tileDragged starts no drag at all.
bool leftButtonDown(const DesktopServices& desktop) {
    return desktop.pointer && (desktop.pointer->pressedMouseButtons() & 1) != 0;
}

// All four edges count as inside, so a point on a border shared by two rects lies in both.
// windowScreen leans on this for a window whose top edge touches the top of its screen.
bool contains(const Rect& rect, Point point) {
    return point.x >= rect.minX() && point.x <= rect.maxX() && point.y >= rect.minY() && point.y <= rect.maxY();
}

std::string sectionName(Section section) { return std::string(toRaw(section)); }

// Everything but Always Hidden maps to hidden, Visible included. slot and dropTarget therefore
// deal with Section::visible before they call this.
PanelSection::Kind kindOf(Section section) {
    return section == Section::alwaysHidden ? PanelSection::Kind::alwaysHidden : PanelSection::Kind::hidden;
}

// Depth first, a view before its children. The identity must be exactly "#id" or end in "/#id", so
// "a/b#grid" doesn't match the id "grid" while "a/b/#grid" does. The result points into the tree
// passed in and lives no longer than that tree.
const PlacedView* findIdentified(const PlacedView& view, const std::string& id) {
    const std::string tail = "#" + id;
    if (view.identity == tail || view.identity.ends_with("/" + tail)) return &view;
    for (const auto& child : view.children)
        if (const auto* found = findIdentified(child, id)) return found;
    return nullptr;
}

} // namespace

// --- The gesture and the drag's start ----------------------------------------------------------

void PanelPresenter::tileDragged(const PanelTile& tile, const PanelTileDrag& gesture) {
    // The gesture's end and the mouse-up monitor may both report the same release. Whichever comes
    // first takes tileDrag; the other finds it empty and merely renews the press guard.
    if (gesture.kind == PanelTileDrag::Kind::ended) {
        ignoresDragUntilRelease = false;
        pressGuardUntil = now() + 0.35;
        removeDragMouseMonitors();
        if (tileDrag) endTileDrag(false, false);
        return;
    }
    // While a drag runs, the gesture only keeps the ghost under the pointer. Zones, slots and gaps
    // are left to dragTick, which also runs while the pointer rests.
    if (tileDrag) {
        if (auto mouse = mouseOnScreen(desktop, screenTop())) moveGhost(*tileDrag, *mouse);
        return;
    }
    // A drag is no press: the held tile lets go of its press look.
    setHeld(std::nullopt);
    // The flag is set when a drag was refused, or ended with the button still down, as after
    // Escape. Without it the next movement of the same held gesture would start the drag again.
    if (ignoresDragUntilRelease || !leftButtonDown(desktop)) return;
    // beginTileDrag may decline, so the first tick depends on tileDrag having been set. It runs at
    // once rather than waiting for the timer.
    beginTileDrag(tile, gesture.pointer, gesture.wellCenter);
    if (tileDrag) dragTick();
}

void PanelPresenter::beginTileDrag(const PanelTile& tile, Point pointer, Point wellCenter) {
    auto hub = appState.lock();
    if (!open || !hub || !panel || !shownContent || !tile.isItem() || !shownContent->draggable.contains(tile)) return;
    const auto art = shownContent->art.find(tile);
    if (art == shownContent->art.end()) return;
    // The ghost takes its metrics and width from the grid that shows the tile, so a folded block,
    // or one that doesn't place the tile, is no use here.
    const auto block = std::ranges::find_if(shownContent->blocks, [&](const PanelBlock& each) {
        return !each.isFolded && each.grid.frame(tile).has_value();
    });
    if (block == shownContent->blocks.end()) return;
    // A drag can't start while changes are being applied to the bar. The mouse monitors go in even
    // though no drag exists: their release handler clears the flag, so the refusal lasts just for
    // this press.
    if (hub->applying.get()) {
        log("panel: drag of " + tile.id.rawValue() + " refused, a pass has the bar");
        ignoresDragUntilRelease = true;
        installDragMouseMonitors();
        return;
    }
    const auto mouse = mouseOnScreen(desktop, screenTop());
    if (!mouse) return;
    auto fresh = std::make_unique<TileDrag>();
    fresh->tile = tile;
    fresh->key = tile.id;
    // The section comes from the saved assignments, not from the block the tile is drawn in. Later
    // checks for "its own section" compare with this value.
    fresh->origin = Roster::section(tile.id, hub->settings->sectionModel.assignments);
    fresh->ghost = std::make_unique<PanelDragGhost>(desktop, art->second, block->grid, block->grid.tileWidth(tile),
                                                    shownContent ? shownContent->scheme : ColourScheme::light);
    // The gesture's y grows downwards and the screen's upwards, hence the opposite signs. With the
    // mouse at (500, 800), the pointer at (30, 10) and the well's centre at (20, 16), the ghost's
    // centre is (490, 794). The grab is then (10, 6), and moveGhost gets the same centre back as
    // mouse minus grab.
    const Point centre{mouse->x - (pointer.x - wellCenter.x), mouse->y + (pointer.y - wellCenter.y)};
    fresh->grab = Size{pointer.x - wellCenter.x, wellCenter.y - pointer.y};
    const Rect window = panel->frame();
    // Kept as a distance from the window's top right corner, so the flight home still finds the
    // place if the window has moved or grown from that corner. A centre at (1000, 794) in a window
    // ending at (1200, 900) gives (200, 106).
    fresh->home = Point{window.maxX() - centre.x, window.maxY() - centre.y};
    fresh->started = now();
    // dragTick flips the pointer with this stored top, so one drag's ticks share the same
    // reference.
    fresh->screenTop = screenTop();
    // The drag becomes a member before the monitors, the redraw and the timer are set up, since
    // their callbacks look for it there.
    tileDrag = std::move(fresh);
    installDragMouseMonitors();
    tileDrag->ghost->moveCentre(centre);
    setDragState(PanelDragState{tile, drag.target});
    log("panel: drag " + tile.id.rawValue() + " from " + sectionName(tileDrag->origin));
    // Sixty ticks a second. The common mode keeps them coming while the run loop tracks the mouse,
    // and the weak pointer lets the presenter go away during a drag.
    dragTimer = RunLoop::main().addRepeatingTimer(
        toDuration(Seconds(1.0 / 60)),
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->dragTick();
        },
        {{}, RunLoop::Mode::common});
    if (desktop.monitors) {
        // Returns true when the key press was used to cancel. Without a running drag, Escape is
        // left for whoever else handles it.
        const auto onEscape = [weak = weak_from_this()](const InputEvent& event) {
            auto self = weak.lock();
            if (!self || event.keyCode != escapeKey || !self->tileDrag) return false;
            self->escSwallowUntil = now() + 0.5;
            self->endTileDrag(true, false);
            return true;
        };
        const auto mask = eventMaskBit(EventType::keyDown);
        // A global monitor sees events bound for other applications and can't hold them back, so
        // the answer is dropped. The local one below returns nothing for a used Escape, which
        // keeps it from the panel's own key handling.
        escMonitors.push_back(desktop.monitors->addGlobalMonitor(mask, [onEscape](const InputEvent& event) { onEscape(event); }));
        escMonitors.push_back(desktop.monitors->addLocalMonitor(
            mask, [onEscape](const InputEvent& event) -> std::optional<InputEvent> {
                if (onEscape(event)) return std::nullopt;
                return event;
            }));
    }
}

void PanelPresenter::installDragMouseMonitors() {
    // Calling this twice is harmless: monitors left from a refused or cancelled drag are kept and
    // serve the next one too.
    if (!mouseMonitors.empty() || !desktop.monitors) return;
    const auto handle = [weak = weak_from_this()](const InputEvent& event) {
        auto self = weak.lock();
        if (!self) return;
        // A new press means that the earlier one is over, even if its release wasn't heard, so
        // dragging is allowed again.
        if (event.type == EventType::leftMouseDown) {
            self->ignoresDragUntilRelease = false;
            return;
        }
        self->ignoresDragUntilRelease = false;
        self->pressGuardUntil = now() + 0.35;
        // The release may come while this very monitor runs: it goes after the event.
        RunLoop::main().post([weak] {
            if (auto again = weak.lock()) again->removeDragMouseMonitors();
        });
        // There may be no drag here: the monitors also wait for the release after a refusal or
        // after Escape. If there is one, the release counts as a drop, not as a cancel.
        if (self->tileDrag) self->endTileDrag(false, false);
    };
    const auto mask = eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::leftMouseUp);
    mouseMonitors.push_back(desktop.monitors->addGlobalMonitor(mask, handle));
    // The event is handed on unchanged, so the gesture and the views still get their own press and
    // release.
    mouseMonitors.push_back(desktop.monitors->addLocalMonitor(mask, [handle](const InputEvent& event) {
        handle(event);
        return std::optional<InputEvent>(event);
    }));
}

void PanelPresenter::removeDragMouseMonitors() { mouseMonitors.clear(); }

void PanelPresenter::setDragState(PanelDragState next) {
    // Ticks and bar-drag moves come in quickly; an unchanged state must not start another animated
    // redraw.
    if (next == drag) return;
    drag = std::move(next);
    // The dragged tile dims and the highlights of where it would land come and go with a fade.
    redrawShown(Animation::easeOut(0.15));
}

void PanelPresenter::resetDragState() { setDragState(PanelDragState{}); }

// The grab is the pointer's offset from the ghost's centre in screen directions. Taking it off
// keeps the tile held at the spot where it was picked up.
void PanelPresenter::moveGhost(TileDrag& dragged, Point mouse) {
    dragged.ghost->moveCentre(Point{mouse.x - dragged.grab.width, mouse.y - dragged.grab.height});
}

// --- The tick ----------------------------------------------------------------------------------

void PanelPresenter::dragTick() {
    if (!tileDrag) return;
    // Escape is polled as well as monitored, so it also cancels when no key event reaches the
    // monitors. Whichever notices first ends the drag.
    if (desktop.events && desktop.events->keyState(EventSourceState::combinedSession, escapeKey)) {
        escSwallowUntil = now() + 0.5;
        endTileDrag(true, false);
        return;
    }
    // Catches a release that neither the gesture nor the monitors reported. During the first 0.15
    // s a button that reads as up doesn't end the drag; after that it ends as an ordinary drop.
    if (!leftButtonDown(desktop) && now() - tileDrag->started > 0.15) {
        ignoresDragUntilRelease = false;
        pressGuardUntil = now() + 0.35;
        removeDragMouseMonitors();
        endTileDrag(false, false);
        return;
    }
    const auto mouse = mouseOnScreen(desktop, tileDrag->screenTop);
    if (!mouse) return;
    // What a tick depends on. The glass frame and the frame and draw counters stand beside the
    // pointer because the panel can move or redraw under a resting pointer, which changes what is
    // being hit.
    const TileDrag::Tick inputs{*mouse, glassOnScreen(), framesSeen, draws};
    if (tileDrag->lastTick == inputs) return;
    moveGhost(*tileDrag, *mouse);
    const auto zones = dropZones();
    const PanelDropZones::Hit hit = zones ? zones->hit(*mouse) : PanelDropZones::Hit::none();
    PanelDropZones::Hit highlight = hit;
    const auto targeted = hit.targetSection();
    // The tile's own section isn't highlighted, but `hit` keeps it: followSlotAndGap below needs
    // it to reorder the tile within that section.
    if (targeted && *targeted == tileDrag->origin) highlight = PanelDropZones::Hit::none();
    if (!(highlight == drag.target)) dragTargetChanged(highlight);
    // Changing the target redraws the panel, so the drag is looked up afresh before it is
    // dereferenced.
    if (!tileDrag) return;
    const bool settled = followSlotAndGap(*tileDrag, hit, *mouse);
    // The inputs are remembered only once nothing more is under way. An unsettled tick clears
    // them, so the next one runs in full even if the pointer hasn't moved.
    if (tileDrag) tileDrag->lastTick = settled ? std::optional(inputs) : std::nullopt;
}

// Shared by the tile drag and the menu-bar drag. It keeps the dragged tile in the state and
// replaces just the target.
void PanelPresenter::dragTargetChanged(PanelDropZones::Hit hit) {
    setDragState(PanelDragState{drag.tile, hit});
    switch (hit.kind) {
    case PanelDropZones::Hit::Kind::fold: log("panel: drag over the fold"); break;
    case PanelDropZones::Hit::Kind::none: log("panel: drag over nothing"); break;
    case PanelDropZones::Hit::Kind::section: log("panel: drag over " + sectionName(hit.section)); break;
    }
    // Each change of target drops the running timer, so the pointer must rest on the fold for the
    // full 0.6 s. Coming back after a short exit starts the count again.
    springTimer = {};
    if (hit.kind != PanelDropZones::Hit::Kind::fold || !shownContent || shownContent->layout != PanelLayout::panel) return;
    // The fold can show in two ways: as a folded Always Hidden block, or as a fold tile inside a
    // grid. Only if one of them is still closed is there something to spring open.
    const bool folded = std::ranges::any_of(shownContent->blocks, [](const PanelBlock& block) {
        return block.kind == PanelSection::Kind::alwaysHidden && block.isFolded;
    });
    const bool foldTile = std::ranges::any_of(shownContent->blocks, [](const PanelBlock& block) {
        return std::ranges::any_of(block.grid.rows, [](const auto& row) {
            return std::ranges::any_of(row, [](const PanelGrid::Placement& placed) { return placed.tile.isFold(); });
        });
    });
    if (!folded && !(foldTile && !shownContent->showsAlwaysHidden)) return;
    springTimer = RunLoop::main().addTimer(toDuration(Seconds(0.6)), [weak = weak_from_this()] {
        auto self = weak.lock();
        // The target may have changed by the time the timer fires, so it is checked again before
        // the panel opens.
        if (!self || self->drag.target.kind != PanelDropZones::Hit::Kind::fold) return;
        self->springTimer = {};
        self->openFoldForDrag();
    });
}

void PanelPresenter::openFoldForDrag() {
    auto hub = appState.lock();
    if (!open || !hub) return;
    log("panel: drag opened Always Hidden");
    // The fold's state and both motions are set before placeAndShow lays the panel out.
    // contentMotion is derived from foldMotion, so those two lines can't change places.
    foldOpen = true;
    foldMotion = playedMotion(hub->settings->revealAnimation);
    contentMotion = panelFoldAnimation(*foldMotion, false);
    const Placed placedNow = placeAndShow();
    requestPictures(placedNow.unpictured);
}

// Follows the pointer with two marks: the insertion line on the menu bar and the tile's slot in a
// panel section. Returns true when the slot needs no further work, which lets dragTick skip equal
// ticks; false asks for another look.
bool PanelPresenter::followSlotAndGap(TileDrag& dragged, PanelDropZones::Hit hit, Point pointer) {
    // The gap on the bar where the tile would land.
    std::optional<PanelBarGap> wanted;
    // A bar gap is sought just for a tile that comes from another section. For a tile already in
    // Visible, dropTarget makes no move, so a line would promise something that doesn't happen.
    if (hit.kind == PanelDropZones::Hit::Kind::section && hit.section == Section::visible &&
        dragged.origin != Section::visible)
        wanted = barGap(dragged, pointer.x);
    // `target` is the opacity the line is heading for, not its present one. Checking it keeps a
    // fade that is already under way from being started again.
    const auto hideLine = [&] {
        if (dragged.line && dragged.line->target != 0) {
            dragged.line->target = 0;
            dragged.line->fade(0);
        }
        log("panel: drag bar gap none");
    };
    if (!wanted) {
        if (dragged.barGap) {
            dragged.barGap.reset();
            hideLine();
        }
    } else if (wanted != dragged.barGap) {
        // Stored before the screen is looked up: dropTarget reads this gap at the release, whether
        // or not a line could be drawn for it.
        dragged.barGap = wanted;
        if (const auto screen = windowScreen()) {
            if (!dragged.line) dragged.line = std::make_unique<PanelInsertionLine>(desktop);
            // The line is 2 points wide, at most 16 high and centred in the bar. For a 24-point
            // bar on a screen ending at 900, h is 16, mid is 888 and the line starts at y 880; a
            // gap at x 500.4 puts its left edge at 499.
            const double bar = thickness(*screen);
            const double h = std::min(bar, 16.0);
            const double mid = screen->frame.maxY() - bar / 2;
            dragged.line->setFrame(Rect::make(std::round(wanted->x - 1), std::round(mid - h / 2), 2, h));
            dragged.line->orderFrontRegardless();
            if (dragged.line->target != 1) {
                dragged.line->target = 1;
                dragged.line->fade(1);
            }
            log("panel: drag bar gap x=" + std::to_string(static_cast<long long>(wanted->x)) +
                " before=" + (wanted->before ? wanted->before->rawValue() : std::string("end")));
        } else {
            hideLine();
        }
    }

    // The slot in a section of the panel.
    if (reshufflePending || now() < dragged.settledAt) return false;
    // slot measures the tiles as they are laid out now. That is why the check above holds it back
    // while a reshuffle waits or the tiles haven't settled; otherwise the slot could flip back and
    // forth under a still pointer.
    auto asked = slot(dragged, hit, pointer);
    // A slot that would leave the model as it is counts as home, not as a move. If the tile had
    // been shown elsewhere, it has to be put back, which takes a reshuffle.
    if (asked && lastModel && !PanelReorder::wouldChange(dragged.tile, asked->kind, asked->index, *lastModel)) {
        asked.reset();
        if (!dragged.slot) return true;
        dragged.slot.reset();
        log("panel: drag slot home");
        scheduleReshuffle();
        return false;
    }
    if (asked) {
        if (asked == dragged.slot) return true;
        dragged.slot = asked;
        std::string line = "panel: drag slot " + std::string(toRaw(asked->kind)) + " " + std::to_string(asked->index);
        if (lastModel) {
            // This trial move only feeds the log line with the section's size and the next
            // neighbour; lastModel itself isn't touched.
            const PanelModel moved = PanelReorder::move(dragged.tile, asked->kind, asked->index,
                                                        !showsAsRow(), *lastModel);
            if (const auto section = moved.section(asked->kind)) {
                const auto next = PanelReorder::neighbour(dragged.tile, section->tiles);
                line += "/" + std::to_string(section->tiles.size()) +
                        " before=" + (next.item ? next.item->rawValue() : std::string("end"));
                if (next.afterBreak) line += " (after a break)";
            }
        }
        log(line);
        scheduleReshuffle();
        return false;
    }
    // The pointer is over no slot. The first such tick puts the tiles back; later ones find
    // nothing to undo and report settled.
    if (!dragged.slot) return true;
    dragged.slot.reset();
    log("panel: drag slot none");
    scheduleReshuffle();
    return false;
}

void PanelPresenter::scheduleReshuffle() {
    // Requests made before the posted block runs are merged into one layout pass, which then uses
    // the latest slot. Posting also takes the layout out of the tick that asked for it.
    if (reshufflePending) return;
    reshufflePending = true;
    RunLoop::main().post([weak = weak_from_this(), asked = reshuffles] {
        auto self = weak.lock();
        // endTileDrag raises `reshuffles`, so a block posted during an earlier drag does nothing,
        // even if a new drag has set reshufflePending again.
        if (!self || self->reshuffles != asked || !self->reshufflePending) return;
        self->reshufflePending = false;
        if (self->open) self->placeAndShow();
    });
}

// --- The end -----------------------------------------------------------------------------------

void PanelPresenter::endTileDrag(bool cancelled, bool immediate) {
    // The gesture, the mouse monitors, the tick and Escape all lead here, and more than one may do
    // so for the same release. The first call takes the drag and the rest return.
    if (!tileDrag) return;
    auto hub = appState.lock();
    std::optional<DropTarget> target;
    // The target is worked out before anything is torn down, because dropTarget reads the slot and
    // bar gap held by the drag and the panel as it is laid out now. A cancelled drag has no
    // target.
    if (!cancelled)
        if (const auto mouse = mouseOnScreen(desktop, screenTop())) target = dropTarget(*tileDrag, *mouse);
    // A pass may have begun after the drag did. The drop is then given up and takes the same way
    // out as a cancel.
    if (target && hub && hub->applying.get()) {
        log("panel: drop of " + tileDrag->key.rawValue() + " refused, a pass has the bar");
        target.reset();
    }
    // Ownership moves to a local first. The redraw in resetDragState and the callbacks still
    // queued then see that no drag is running.
    std::unique_ptr<TileDrag> ended = std::move(tileDrag);
    dragTimer = {};
    escMonitors.clear();
    springTimer = {};
    // Clearing the flag and raising the counter together void a reshuffle still waiting in the run
    // loop, and leave a later drag free to ask for its own.
    reshufflePending = false;
    ++reshuffles;
    if (ended->line) {
        ended->line->orderOut();
        ended->line->setAlpha(0);
        ended->line->target = 0;
    }
    easeUntil = now() + 0.4;
    resetDragState();
    // The button is still down, typically after Escape. The flag blocks the rest of this gesture,
    // and the mouse monitors stay in place to hear the release that lifts it.
    if (leftButtonDown(desktop)) {
        ignoresDragUntilRelease = true;
    } else {
        ignoresDragUntilRelease = false;
        pressGuardUntil = now() + 0.35;
        // The removal is posted because this may be running inside one of those monitors, which
        // mustn't be destroyed during its own call.
        RunLoop::main().post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->removeDragMouseMonitors();
        });
    }
    awaitsPointer = true;
    // The ghost's last flight outlives the drag; the next drag's replaces it.
    if (target && hub) {
        log("panel: drop " + ended->key.rawValue() + " → " + sectionName(target->section) +
            (target->positioned ? " before=" + (target->before ? target->before->rawValue() : std::string("end")) : ""));
        ended->ghost->fadeOut();
        leavingGhost = std::move(ended->ghost);
        // A positioned drop knows its neighbour on the bar and goes through the editor, where
        // `before` empty means the end. A drop with no position names just the section and uses
        // requestMove.
        if (target->positioned) {
            // Both are read before editorDrop, since they must describe the state before this move
            // was added. If edits were already waiting, the move joins them and no apply is
            // started here.
            const bool pending = hub->hasPendingWork();
            const bool wasApplying = hub->applying.get();
            hub->editorDrop(ended->key, target->section, target->before, true);
            if (!wasApplying) hub->moveInDrawnOrder(ended->key, target->section);
            if (pending) log("editor: move of " + ended->key.rawValue() + " joins pending edits, not applied");
            else hub->startApply(true, false, false);
        } else {
            hub->requestMove(ended->key, target->section, true, false);
        }
        // The panel is laid out again at once to show the result of the move, and pictures are
        // requested for tiles that have none.
        if (open) {
            const Placed placedNow = placeAndShow();
            requestPictures(placedNow.unpictured);
        }
        return;
    }
    log("panel: drag cancelled");
    if (immediate) {
        ended->ghost->fadeOut();
    } else {
        // If the tiles had made room elsewhere, they go back first. The window's frame is read
        // after that, since the new layout may have changed it and the flight home is measured
        // from its corner.
        if (open && ended->shownSlot) placeAndShow();
        if (panel) {
            const Rect window = panel->frame();
            ended->ghost->fly(Point{window.maxX() - ended->home.x, window.maxY() - ended->home.y}, reducesMotion());
        } else {
            ended->ghost->fadeOut();
        }
    }
    leavingGhost = std::move(ended->ghost);
}

// --- Drop zones, slots and bar gaps ------------------------------------------------------------

std::optional<Screen> PanelPresenter::windowScreen() const {
    // The screen holding the middle of the window's top edge, so a window that spans two screens
    // belongs to the one its top centre is on. Without a panel or a match it is the first screen,
    // and nothing if there are no screens.
    if (!desktop.displays) return std::nullopt;
    const auto all = desktop.displays->screens();
    if (all.empty()) return std::nullopt;
    if (panel) {
        const Rect frame = panel->frame();
        for (const auto& screen : all)
            if (contains(screen.frame, Point{frame.midX(), frame.maxY()})) return screen;
    }
    return all.front();
}

// The glass hangs from the top of the window and starts after the leading margin. With a window
// from x 800, 320 wide, ending at y 876, a margin of 20 and a glass height of 300, the result is x
// 820, y 576, 300 by 300.
std::optional<Rect> PanelPresenter::glassOnScreen() const {
    if (!panel) return std::nullopt;
    const Rect window = panel->frame();
    const double height = panel->glassFrame().height();
    return Rect::make(window.minX() + leadingMargin, window.maxY() - height, window.width() - leadingMargin, height);
}

// Looks the part up in the layout as it stands, so the answer changes with each new layout. It is
// empty when the panel doesn't currently show that part.
std::optional<Rect> PanelPresenter::screenFrame(PanelFrameKey key) const {
    if (!panel) return std::nullopt;
    const PlacedView* found = findIdentified(panel->content().laidOut(), panelFrameID(key));
    if (!found) return std::nullopt;
    return panel->content().screenRect(found->frame);
}

// Built anew on each call, because the zones move with the panel's layout. Which ones exist
// depends on that layout: sections and a fold in the panel form, groups of tiles in the row form.
std::optional<PanelDropZones> PanelPresenter::dropZones() {
    if (!panel || !shownContent) return std::nullopt;
    const auto screen = windowScreen();
    if (!screen) return std::nullopt;
    const PanelContent& content = *shownContent;
    PanelDropZones zones;
    const double bar = thickness(*screen);
    zones.bar = Rect::make(screen->frame.minX(), screen->frame.maxY() - bar, screen->frame.width(), bar);
    // Safe to dereference: glassOnScreen is empty only without a panel, and that was ruled out
    // above.
    zones.panel = *glassOnScreen();
    if (content.layout == PanelLayout::panel) {
        const auto hasBlock = [&](PanelSection::Kind kind) {
            return std::ranges::any_of(content.blocks, [&](const PanelBlock& block) { return block.kind == kind; });
        };
        if (hasBlock(PanelSection::Kind::didntFit))
            zones.didntFit = screenFrame(PanelFrameKey::sectionOf(PanelSection::Kind::didntFit));
        for (const auto& block : content.blocks) {
            // Looks for a fold tile in the open blocks and stops at the first block that has one.
            // Tile frames count downwards from the grid's top, so a tile ending at 36 in a grid
            // whose top is at 560 has its lower edge at 524 on screen.
            if (block.isFolded || zones.fold) continue;
            for (const auto& row : block.grid.rows)
                for (const auto& placed : row)
                    if (placed.tile.isFold())
                        if (const auto grid = screenFrame(PanelFrameKey::gridOf(block.kind)))
                            zones.fold = Rect::make(grid->minX() + placed.frame.minX(), grid->maxY() - placed.frame.maxY(),
                                                    placed.frame.width(), placed.frame.height());
        }
        // With no fold tile found, the separate fold view serves as the zone. It is left out
        // during a search and when the fold is set to be a tile.
        if (!zones.fold && content.query.empty() && content.fold != PanelOptions::AlwaysHiddenFold::tile &&
            std::ranges::any_of(content.blocks, [](const PanelBlock& block) { return block.foldable; }))
            zones.fold = screenFrame(PanelFrameKey::fold());
        const auto alwaysHidden = std::ranges::find_if(content.blocks, [](const PanelBlock& block) {
            return block.kind == PanelSection::Kind::alwaysHidden;
        });
        // An open Always Hidden section takes drops on its grid. While it is folded, it has no
        // grid zone of its own.
        if (alwaysHidden != content.blocks.end() && !alwaysHidden->isFolded)
            zones.alwaysHidden = screenFrame(PanelFrameKey::gridOf(PanelSection::Kind::alwaysHidden));
    } else if (!content.blocks.empty()) {
        // The row form has a single grid for all its sections, so its zones are lists of tile
        // frames by group. A group with no placed tile still gets an entry, with an empty list.
        const PanelBlock& block = content.blocks.front();
        if (const auto grid = screenFrame(PanelFrameKey::gridOf(block.kind)))
            for (const auto& group : block.groups) {
                PanelDropZones::Group zone{group.kind, {}};
                for (const auto& row : block.grid.rows)
                    for (const auto& placed : row)
                        if (std::ranges::find(group.tiles, placed.tile) != group.tiles.end())
                            zone.tiles.push_back(Rect::make(grid->minX() + placed.frame.minX(),
                                                            grid->maxY() - placed.frame.maxY(), placed.frame.width(),
                                                            placed.frame.height()));
                zones.groups.push_back(std::move(zone));
            }
    }
    return zones;
}

std::optional<PanelSlot> PanelPresenter::slot(const TileDrag& dragged, PanelDropZones::Hit hit, Point pointer) const {
    // Finds the place in a panel section that the pointer asks for. Visible has no slots here,
    // since its places are gaps on the bar, and a search shows filtered tiles whose order says
    // nothing about the section's.
    if (hit.kind != PanelDropZones::Hit::Kind::section || hit.section == Section::visible) return std::nullopt;
    if (!searchText.empty() || !lastModel || !shownContent) return std::nullopt;
    const bool row = shownContent->layout == PanelLayout::row;
    const PanelSection::Kind kind = kindOf(hit.section);
    // The grid on screen already shows the tile at shownSlot, so the order has to be matched to
    // that before indices are compared with frames. It starts from lastModel each time, so trial
    // moves don't pile up.
    PanelModel shown = *lastModel;
    if (dragged.shownSlot)
        shown = PanelReorder::move(dragged.tile, dragged.shownSlot->kind, dragged.shownSlot->index, !row, *lastModel);
    const PanelBlock* block = nullptr;
    // In the row form the first block holds all sections, so it is taken whatever its kind. In the
    // panel form it must be the open block of the section that was hit.
    for (const auto& each : shownContent->blocks)
        if (row || (each.kind == kind && !each.isFolded)) {
            block = &each;
            break;
        }
    if (!block) return std::nullopt;
    const auto section = shown.section(kind);
    if (!section) return std::nullopt;
    const auto grid = screenFrame(PanelFrameKey::gridOf(block->kind));
    if (!grid) return std::nullopt;
    // Just the tiles of the section that was hit go in, in screen coordinates. In the row form the
    // same grid also holds other sections' tiles, which must not affect the index.
    std::unordered_map<PanelTile, Rect> frames;
    for (const auto& line : block->grid.rows)
        for (const auto& placed : line)
            if (std::ranges::find(section->tiles, placed.tile) != section->tiles.end())
                frames.emplace(placed.tile, Rect::make(grid->minX() + placed.frame.minX(), grid->maxY() - placed.frame.maxY(),
                                                       placed.frame.width(), placed.frame.height()));
    const auto index = PanelReorder::plan(section->tiles, frames, dragged.tile, pointer);
    if (!index) return std::nullopt;
    return PanelSlot{kind, *index};
}

std::optional<PanelBarGap> PanelPresenter::barGap(TileDrag& dragged, double x) {
    // The bar's icons are read once per drag. The flag is set first, so a reading that failed
    // isn't repeated at every tick either.
    if (!dragged.barIconsRead) {
        dragged.barIconsRead = true;
        dragged.barIcons = readBarIcons(dragged);
    }
    // With no icons to measure against there is no gap, and dropTarget falls back to a drop in
    // Visible without a position.
    if (!dragged.barIcons || dragged.barIcons->first.empty()) return std::nullopt;
    return PanelBarGap::nearest(dragged.barIcons->first, dragged.barIcons->second, x);
}

std::optional<std::pair<std::vector<PanelBarGap::Icon>, std::optional<double>>>
PanelPresenter::readBarIcons(const TileDrag& dragged) {
    auto hub = appState.lock();
    if (!hub || !hub->snapshot.get() || !desktop.displays) return std::nullopt;
    const auto screen = windowScreen();
    // The icon frames are compared with the main display's bounds below, so a panel on another
    // display gets no gaps.
    if (!screen || screen->screenNumber != desktop.displays->mainDisplayID()) return std::nullopt;
    const Rect bounds = desktop.displays->mainDisplayBounds();
    std::set<ItemID> trapped;
    for (const auto& item : hub->overflowTrappedItems) trapped.insert(item.rosterKey());
    // The dragged item counts as seen from the start, so it can't be offered as its own neighbour.
    std::set<ItemID> seen{dragged.key.rosterKey()};
    std::vector<PanelBarGap::Icon> icons;
    std::optional<double> edge;
    for (const auto& item : hub->snapshot.get()->items) {
        if (!item.frame) continue;
        const Rect frame = *item.frame;
        // A strict overlap test: an icon that merely touches the display's edge is left out, as is
        // one parked outside it.
        if (!(frame.minX() < bounds.maxX() && bounds.minX() < frame.maxX() && frame.minY() < bounds.maxY() &&
              bounds.minY() < frame.maxY()))
            continue;
        // The app's own chevron isn't a neighbour to drop beside. Its right edge marks where the
        // shown part of the bar begins.
        if (MenuBarPolicy::isOwnChevron(item.id, TrelisBundle::ownID())) {
            edge = frame.maxX();
            continue;
        }
        const ItemID key = item.id.rosterKey();
        // The insert stands last on purpose: a key is noted as seen only after the item has passed
        // the other checks. A second item with the same key is then skipped.
        if (Roster::section(item.id, hub->settings->sectionModel.assignments) != Section::visible ||
            trapped.contains(key) || !seen.insert(key).second)
            continue;
        const auto bundle = item.id.bundleID();
        const auto system = systemItem(item.id);
        // Items that can't be moved stay in the list, since their frames still matter for finding
        // a gap, but they are marked as not movable.
        const bool fixed = (bundle && (hub->immovableBundles.contains(*bundle) || *bundle == TrelisBundle::systemUIServerID)) ||
                           system == SystemItem::clock || system == SystemItem::primaryBentoBox;
        icons.push_back({key, frame.minX(), frame.maxX(), !fixed});
    }
    // Done after the loop, because the chevron may come later in the list than icons to its left.
    // With the edge at 1000, an icon from 990 to 1006 has its middle at 998 and goes; one from 996
    // to 1020 has 1008 and stays.
    if (edge) std::erase_if(icons, [&](const PanelBarGap::Icon& icon) { return (icon.minX + icon.maxX) / 2 < *edge; });
    return std::pair{std::move(icons), edge};
}

// Decides what a release at this point means; an empty result makes the drag a cancel. The zone is
// hit-tested afresh, while the exact place comes from the slot or bar gap that the ticks stored.
std::optional<PanelPresenter::DropTarget> PanelPresenter::dropTarget(const TileDrag& dragged, Point at) {
    auto hub = appState.lock();
    const auto zones = dropZones();
    if (!hub || !zones) return std::nullopt;
    const auto hit = zones->hit(at);
    switch (hit.kind) {
    case PanelDropZones::Hit::Kind::none: return std::nullopt;
    case PanelDropZones::Hit::Kind::fold:
        if (dragged.origin == Section::alwaysHidden) return std::nullopt;
        return DropTarget{Section::alwaysHidden, std::nullopt, false};
    case PanelDropZones::Hit::Kind::section: break;
    }
    if (hit.section == Section::visible) {
        if (dragged.origin == Section::visible) return std::nullopt;
        // The gap's neighbour gives the position. Without a gap the tile still goes to Visible,
        // with its place left open.
        if (dragged.barGap) return DropTarget{Section::visible, dragged.barGap->before, true};
        return DropTarget{Section::visible, std::nullopt, false};
    }
    const PanelSection::Kind kind = kindOf(hit.section);
    // This comes before the check for the tile's own section, because a slot there is a real
    // reorder. The slot must belong to the section under the pointer; one left from another
    // section is ignored.
    if (dragged.slot && dragged.slot->kind == kind && lastModel) {
        const bool row = shownContent && shownContent->layout == PanelLayout::row;
        const PanelModel moved = PanelReorder::move(dragged.tile, kind, dragged.slot->index, !row, *lastModel);
        if (const auto section = moved.section(kind)) {
            const auto next = PanelReorder::neighbour(dragged.tile, section->tiles);
            // The neighbour in the panel's order isn't necessarily the one on the bar, so the hub
            // turns it into the item to stand before.
            return DropTarget{hit.section, hub->barBefore(next.item, next.afterBreak, hit.section, dragged.key), true};
        }
    }
    // Over its own section with no slot there is nothing to change, so the tile goes home.
    if (hit.section == dragged.origin) return std::nullopt;
    return DropTarget{hit.section, std::nullopt, false};
}

// --- A menu-bar ⌘-drag over the panel ----------------------------------------------------------

void PanelPresenter::beginBarDrag(const std::optional<ItemID>& item) {
    // Set even when the panel is closed: the bar drag is under way either way, and the checks
    // below just decide whether there is a ghost to show.
    barDragging = true;
    if (barGhost) {
        barGhost->fadeOut();
        leavingGhost = std::move(barGhost);
    }
    if (!open || !panel || !shownContent || shownContent->blocks.empty()) return;
    const PanelGrid& grid = shownContent->blocks.front().grid;
    PanelTileArt art;
    // A placeholder symbol, used when there is no item or neither a picture nor an icon can be
    // found. A picture is preferred, as it also gives the ghost its width.
    art.image = Image{Image::Kind::symbol, "app.dashed", {20, 20}, true, {}};
    std::optional<double> pictureWidth;
    auto hub = appState.lock();
    if (item && hub) {
        if (auto picture = hub->itemPictures ? hub->itemPictures->picture(item->rosterKey()) : std::nullopt) {
            art.image = pictureArt(item->rosterKey(), *picture, displayScale);
            pictureWidth = picture->size.width;
        } else if (auto icon = panelIcon(desktop, *item)) {
            art.image = *icon;
            art.iconPixels = drawnIcon(*icon);
        }
    }
    const double w = grid.metrics.tileSize.width;
    // The picture's width plus 6, rounded up and held between one and two tiles. For a 36-point
    // tile, a width of 50.2 gives 57, 10 gives 36 and 100 gives 72. A width that isn't finite
    // falls back to one tile.
    const double width = pictureWidth && std::isfinite(*pictureWidth)
                             ? std::min(2 * w, std::max(w, std::ceil(*pictureWidth + 6)))
                             : w;
    barGhost = std::make_unique<PanelDragGhost>(desktop, art, grid, width, shownContent->scheme);
}

// Called as the bar drag moves. It updates the ghost and the highlight, and answers with the area
// in which the panel catches the drag and the section under the pointer, if there is one.
PanelPresenter::BarDragAnswer PanelPresenter::barDragMoved(Point pointer) {
    BarDragAnswer answer;
    PanelDropZones::Hit hit = PanelDropZones::Hit::none();
    std::optional<PanelDropZones> zones;
    if (open) zones = dropZones();
    if (zones) {
        const Rect grown = zones->panelCatchRect();
        // The catch area is cut off at the bar's lower edge, so it doesn't reach into the bar
        // where the drag began. With an area from 560 to 890 and a bar from 876, the height is
        // 316; the outer max keeps it from going negative.
        answer.catchRect = Rect::make(grown.minX(), grown.minY(), grown.width(),
                                      std::max(0.0, std::min(zones->bar.minY(), grown.maxY()) - grown.minY()));
        answer.noZones = false;
        hit = zones->hit(pointer);
        // The menu bar itself is no target for an icon being dragged off it, so a hit on Visible
        // counts as nothing.
        if (hit.kind == PanelDropZones::Hit::Kind::section && hit.section == Section::visible)
            hit = PanelDropZones::Hit::none();
    }
    if (barGhost) {
        // Outside the catch area the ghost is made transparent rather than destroyed, so it can
        // serve again if the pointer comes back.
        if (zones && contains(answer.catchRect, pointer)) barGhost->moveCentre(pointer);
        else barGhost->window().setAlpha(0);
    }
    switch (hit.kind) {
    case PanelDropZones::Hit::Kind::fold:
        // Comparing the kind is enough for the fold and for nothing; a section must match as a
        // whole, since moving from one section to another keeps the kind. Calling on each move
        // instead would restart the spring timer, and the fold wouldn't open.
        if (drag.target.kind != PanelDropZones::Hit::Kind::fold) dragTargetChanged(hit);
        answer.section = Section::alwaysHidden;
        break;
    case PanelDropZones::Hit::Kind::none:
        if (drag.target.kind != PanelDropZones::Hit::Kind::none) dragTargetChanged(hit);
        break;
    case PanelDropZones::Hit::Kind::section:
        if (!(drag.target == hit)) dragTargetChanged(hit);
        answer.section = hit.section;
        break;
    }
    return answer;
}

void PanelPresenter::endBarDrag() {
    // Ends the panel's side of the bar drag: ghost, spring timer and highlight. No item is moved
    // here.
    barDragging = false;
    if (barGhost) {
        barGhost->fadeOut();
        leavingGhost = std::move(barGhost);
    }
    // Dropped even if the highlight is already gone, so the fold can't spring open after the drag
    // is over.
    springTimer = {};
    if (drag.target.kind != PanelDropZones::Hit::Kind::none) setDragState(PanelDragState{drag.tile, PanelDropZones::Hit::none()});
}

} // namespace trelis
