/*
 * Tracks one drag in the layout editor from begin to end and turns pointer positions over a strip
 * into insertion indices. StripDropDelegate reads the payload from the session, sets the target as
 * the pointer moves, and on a drop ends the session before handing over the payload. A drag that
 * ends without a drop is caught by a watcher that polls the mouse buttons. The session must be
 * owned by a shared_ptr, since begin takes a weak pointer to itself; begin and end belong on the
 * main thread.
 */
#include "Trelis/editor/EditorDragSession.h"

#include "platform/EventMonitors.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace trelis {

namespace {

using namespace std::chrono_literals;

// How often the watcher looks at the buttons, and how long after the release it ends the drag: long
// enough for a drop on a strip, which ends the drag itself, to come first.
constexpr auto buttonPoll = 50ms;
constexpr auto releaseGrace = 120ms;
// Tiles whose top edges differ by less than this stand in one row.
constexpr double rowTolerance = 2;

// Held weakly, so remembering the latest session does not keep a closed editor's session alive.
std::weak_ptr<EditorDragSession>& latestSession() {
    static std::weak_ptr<EditorDragSession> latest;
    return latest;
}

std::string describe(const EditorDragSession::Payload& payload) {
    if (const auto* item = std::get_if<EditorDragSession::ItemPayload>(&payload))
        return item->item.rawValue() + " from " + std::string(toRaw(item->home)) + " index=" +
               std::to_string(item->homeIndex);
    return "newItemsChip";
}

} // namespace

EditorDragSession::EditorDragSession(PointerState* pointer, std::function<void(const std::string&)> log,
                                     std::function<void()> changed)
    : pointer(pointer), log(std::move(log)), changed(std::move(changed)) {}

EditorDragSession::~EditorDragSession() {
    endWatcher.reset();
    if (currentPayload && log) log("editor-drag: end — the editor went away mid-drag");
}

std::shared_ptr<EditorDragSession> EditorDragSession::current() { return latestSession().lock(); }

// A held payload is not enough: once the button is up this is false, even while the watcher still
// waits out its grace period.
bool EditorDragSession::dragInFlight() {
    auto session = current();
    return session && session->currentPayload && session->pressedButtons() != 0;
}

// Without a pointer source no button counts as pressed, so the watcher treats the drag as released
// at its first look.
std::uint32_t EditorDragSession::pressedButtons() const { return pointer ? pointer->pressedMouseButtons() : 0; }

void EditorDragSession::notify() {
    if (changed) changed();
}

void EditorDragSession::begin(Payload payload) {
    RunLoop::assertMainThread();
    if (log) log("editor-drag: begin " + describe(payload));
    // Worked out before the fields are overwritten, so starting again with the same payload and no
    // target sends no notice.
    const bool differs = currentPayload != payload || currentTarget.has_value();
    currentPayload = std::move(payload);
    latestSession() = weak_from_this();
    currentTarget.reset();
    // The earlier watcher must go first; one already in its grace period would otherwise end the
    // new drag.
    endWatcher.reset();
    endWatcher.emplace(spawn(RunLoop::main(), watchForEnd(weak_from_this())));
    if (differs) notify();
}

void EditorDragSession::end(const std::string& reason) {
    RunLoop::assertMainThread();
    if (currentPayload && log) log("editor-drag: end — " + reason);
    endWatcher.reset();  // cancels it; a watcher that ends the drag itself just stops after this
    const bool differs = currentPayload.has_value() || currentTarget.has_value();
    currentPayload.reset();
    currentTarget.reset();
    // Another session may have begun since, and its entry must stay. The notice comes last, so a
    // listener finds the drag already cleared.
    if (latestSession().lock().get() == this) latestSession().reset();
    if (differs) notify();
}

void EditorDragSession::setTarget(std::optional<Target> target) {
    // Pointer updates arrive repeatedly over the same gap, and only a real change of target is
    // announced.
    if (currentTarget == target) return;
    currentTarget = target;
    notify();
}

// A release 10 ms after a look is noticed about 40 ms later and ends the drag 120 ms after that,
// some 160 ms in all.
Task<void> EditorDragSession::watchForEnd(std::weak_ptr<EditorDragSession> weak) {
    for (;;) {
        if (isCancelled()) co_return;
        co_await sleepFor(buttonPoll);
        auto session = weak.lock();
        if (!session || isCancelled()) co_return;
        if (session->pressedButtons() != 0) continue;
        // The strong reference is dropped before the wait, so the watcher does not keep the
        // session alive through it.
        session.reset();
        co_await sleepFor(releaseGrace);
        if (isCancelled()) co_return;
        if (auto still = weak.lock())
            still->end("button up (buttons=" + std::to_string(still->pressedButtons()) + ")");
        co_return;
    }
}

// ---- Drop targets ----

StripDropDelegate::StripDropDelegate(Section section, std::shared_ptr<EditorDragSession> session,
                                     std::function<std::vector<ItemID>()> order, std::function<Frames()> frames,
                                     std::function<void(const EditorDragSession::Payload&, int)> onDrop,
                                     std::function<void(const std::string&)> log)
    : section(section), session(std::move(session)), order(std::move(order)), frames(std::move(frames)),
      onDrop(std::move(onDrop)), log(std::move(log)) {}

int StripDropDelegate::insertionIndex(const std::vector<ItemID>& order, const Frames& frames, Point at) {
    struct Tile {
        std::size_t place;  // in `order`
        Rect frame;
    };
    // Tiles with no frame are left out but keep their place in the order, so the result can be
    // mapped back.
    std::vector<Tile> framed;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (auto found = frames.find(order[i]); found != frames.end()) framed.push_back({i, found->second});
    if (framed.empty()) return 0;

    std::vector<Tile> byTop = framed;
    std::ranges::stable_sort(byTop, {}, [](const Tile& tile) { return tile.frame.minY(); });
    std::vector<std::vector<Tile>> rows;
    for (const auto& tile : byTop) {
        // Compared with the tile added last, not the first in the row: tops at 10, 11.5 and 13
        // form one row.
        if (rows.empty() || std::abs(tile.frame.minY() - rows.back().back().frame.minY()) >= rowTolerance)
            rows.emplace_back();
        rows.back().push_back(tile);
    }
    std::size_t chosen = 0;
    double nearest = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Rect& first = rows[r].front().frame;
        double distance = 0;
        if (at.y < first.minY()) distance = first.minY() - at.y;
        else if (at.y > first.maxY()) distance = at.y - first.maxY();
        if (r == 0 || distance < nearest) {
            chosen = r;
            nearest = distance;
        }
    }
    auto row = rows[chosen];
    std::ranges::stable_sort(row, {}, [](const Tile& tile) { return tile.frame.minX(); });
    std::size_t k = row.size();
    for (std::size_t i = 0; i < row.size(); ++i)
        if (row[i].frame.midX() > at.x) {
            k = i;
            break;
        }
    for (std::size_t r = chosen + 1; r < rows.size(); ++r) k += rows[r].size();
    // The k-th framed tile's own place in the whole order, or the end.
    if (k >= framed.size()) return static_cast<int>(order.size());
    // If only the first and third of three tiles have frames and stand in one row, k = 1 gives
    // place 2.
    return static_cast<int>(framed[k].place);
}

int StripDropDelegate::indexAt(Point at) const {
    return insertionIndex(order ? order() : std::vector<ItemID>{}, frames ? frames() : Frames{}, at);
}

bool StripDropDelegate::validateDrop(const DropInfo&) {
    if (session->payload()) return true;
    if (log) log("editor-drag: " + std::string(toRaw(section)) + " refused — no session");
    return false;
}

void StripDropDelegate::retarget(const DropInfo& info) {
    const auto& payload = session->payload();
    if (!payload) return;
    // Only a dragged item is placed by the pointer; the other payload targets index 0.
    const int index = std::holds_alternative<EditorDragSession::ItemPayload>(*payload) ? indexAt(info.location) : 0;
    session->setTarget(EditorDragSession::Target{section, index});
}

void StripDropDelegate::dropEntered(const DropInfo& info) { retarget(info); }

std::optional<DropOperation> StripDropDelegate::dropUpdated(const DropInfo& info) {
    retarget(info);
    return DropOperation::move;
}

void StripDropDelegate::dropExited(const DropInfo&) {
    // Clears only this strip's own target, since another strip may have set its own before this
    // exit arrives.
    if (const auto& target = session->target(); target && target->section == section) session->setTarget(std::nullopt);
}

bool StripDropDelegate::performDrop(const DropInfo& info) {
    // Copied, because end clears the session's payload before onDrop receives it.
    const auto payload = session->payload();
    if (!payload) {
        if (log) log("editor-drag: drop with no session");
        return false;
    }
    int index = 0;
    // The index last shown as the target wins over a fresh calculation, so the drop lands where it
    // was indicated.
    if (const auto& target = session->target(); target && target->section == section) index = target->index;
    else index = indexAt(info.location);
    if (log) log("editor-drag: drop → " + std::string(toRaw(section)) + " index=" + std::to_string(index));
    session->end("drop");
    if (onDrop) onDrop(*payload, index);
    return true;
}

} // namespace trelis
