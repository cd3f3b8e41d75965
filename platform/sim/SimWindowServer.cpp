/*
 * Keeps the simulated desktop's windows in a table, with a front-to-back list of those ordered in.
 * Calls that move or reorder a window edit its entry first and then log the result with `record`,
 * which also looks for windows newly covered or uncovered. `rankedLocked` merges the list with the
 * bars and shields, and hit tests, window lists and stack indices read that order. One lock guards
 * this state and nested calls take it again, so it has to be recursive. Handlers run later, from
 * the main run loop, without the lock.
 */
#include "sim/SimWindowServer.h"

#include "platform/Displays.h"
#include "platform/EventSystem.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"
#include "sim/SimDesktop.h"
#include "sim/SimNotificationCenter.h"

#include "platform/Layers.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace trelis {

namespace {

// The system's windows sit behind every other window of their level.
constexpr std::size_t behindTheLevel = static_cast<std::size_t>(-1);

// Both sides must be tested before multiplying: rectangles apart on both axes give two negative
// lengths, and -10 * -20 would pass for an overlap of 200. Rectangles that only touch give 0.
double overlapArea(const Rect& a, const Rect& b) {
    const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return w > 0 && h > 0 ? w * h : 0;
}

// The most opaque picture a layer tree shows: opacities multiply down the tree.
double treeOpacity(const Layer& layer, double at) {
    // A hidden layer takes its whole subtree with it, whatever its children's own opacities are.
    if (layer.isHidden()) return 0;
    const double own = std::clamp(layer.presentationAt(at).opacity, 0.0, 1.0);
    // A layer without contents, colour or gradient shows nothing itself but still scales its
    // children: an empty root at 0.5 over a filled child at 0.8 gives 0.4. Siblings are not
    // blended; the strongest one counts.
    double best = (layer.contents() || layer.backgroundColour() || layer.gradient()) ? 1.0 : 0.0;
    for (const auto& child : layer.sublayers()) best = std::max(best, treeOpacity(*child, at));
    return own * best;
}

// One mask anywhere in the tree is enough, hidden layers included.
bool treeMasked(const Layer& layer) {
    if (layer.mask()) return true;
    return std::ranges::any_of(layer.sublayers(), [](const auto& child) { return treeMasked(*child); });
}

bool isMouseDown(EventType type) {
    return type == EventType::leftMouseDown || type == EventType::rightMouseDown || type == EventType::otherMouseDown;
}

bool isMouseUp(EventType type) {
    return type == EventType::leftMouseUp || type == EventType::rightMouseUp || type == EventType::otherMouseUp;
}

// Drops the fields a test scripted the list to leave out of a window's entry.
void dropFields(WindowInfo& info, const std::set<WindowField>& fields) {
    // A dropped field is left without a value, so a reader can tell it from a zero or an empty
    // name.
    for (WindowField field : fields) {
        switch (field) {
        case WindowField::number: info.number.reset(); break;
        case WindowField::layer: info.layer.reset(); break;
        case WindowField::ownerPID: info.ownerPID.reset(); break;
        case WindowField::ownerName: info.ownerName.reset(); break;
        case WindowField::name: info.name.reset(); break;
        case WindowField::alpha: info.alpha.reset(); break;
        case WindowField::bounds: info.bounds.reset(); break;
        }
    }
}

} // namespace

// The hidden bar's number is taken once, from the same counter as the windows' numbers, so it
// stays the same each time the bar is shown and cannot clash with a window.
SimWindowServer::SimWindowServer(const SimDesktop& desktop) : desktop(desktop) { hiddenBarNumber = nextNumber++; }

// Frames are kept in screen points, with y running up, while displays and events use global
// points, with y running down. The first display's lower edge is the height the flip turns on;
// with no display it is 0.
Rect SimWindowServer::globalBounds(const Rect& screenFrame) const {
    auto displays = desktop.activeDisplays();
    return Displays::flipped(screenFrame, displays.empty() ? 0 : displays.front().bounds.maxY());
}

// Numbers a display's bar on first request and remembers it, so later lists give the same bar the
// same number. Being const, it relies on the map and the counter being mutable.
WindowNumber SimWindowServer::systemNumber(std::uint32_t displayID) const {
    auto found = barWindows.find(displayID);
    if (found != barWindows.end()) return found->second;
    return barWindows[displayID] = nextNumber++;
}

// The window starts ordered out even when it is to be shown, so the timeline has its creation
// first and its ordering in second, and only the second can carry a stack index.
WindowNumber SimWindowServer::open(std::int32_t pid, const WindowSpec& spec, bool onScreen) {
    std::lock_guard guard(lock);
    WindowNumber number = nextNumber++;
    windows[number] = Entry{WindowState{number, pid, spec, false}, {}, {}, {}, false, std::nullopt, PointerStyle::arrow};
    record(number, Change::Kind::created);
    if (onScreen) {
        insertFront(number);
        record(number, Change::Kind::orderedIn);
    }
    return number;
}

WindowNumber SimWindowServer::create(const WindowSpec& spec) { return open(desktop.ownPID(), spec, false); }

// Takes the window out of the front list and clears its on-screen flag together, as the two must
// agree. It records nothing and leaves the window's space alone; callers do the logging.
void SimWindowServer::detach(WindowNumber number) {
    std::erase(front, number);
    if (auto found = windows.find(number); found != windows.end()) found->second.state.onScreen = false;
}

// Puts a window at the front of its own level. The number must be in the table, since `at` throws
// otherwise. Detaching first keeps a window that is already listed from appearing twice.
void SimWindowServer::insertFront(WindowNumber number) {
    detach(number);
    auto& entry = windows.at(number);
    const int level = entry.state.spec.level;
    // The list stays sorted by falling level, so the first window at or below this level marks the
    // place. With levels 25, 3, 0, 0, a window of level 0 goes in before the first 0 and one of
    // level 3 before the 3.
    auto at = std::find_if(front.begin(), front.end(),
                           [&](WindowNumber other) { return windows.at(other).state.spec.level <= level; });
    front.insert(at, number);
    entry.state.onScreen = true;
    joinSpace(entry);
}

// A window gets a space when it is first ordered in and keeps it after that, unless it moves to
// the active space each time. Windows that join all spaces need none, and `onActiveSpaceLocked`
// never looks at theirs.
void SimWindowServer::joinSpace(Entry& entry) {
    const auto behaviour = entry.state.spec.collectionBehavior;
    if (behaviour & WindowCollection::canJoinAllSpaces) return;
    if (!entry.space || (behaviour & WindowCollection::moveToActiveSpace)) entry.space = currentSpace;
}

void SimWindowServer::orderFront(WindowNumber window) {
    std::lock_guard guard(lock);
    if (!windows.contains(window)) return;
    windows.at(window).miniaturized = false;
    insertFront(window);
    record(window, Change::Kind::orderedIn);
}

void SimWindowServer::orderAbove(WindowNumber window, WindowNumber relativeTo) { orderBeside(window, relativeTo, true); }

void SimWindowServer::orderBelow(WindowNumber window, WindowNumber relativeTo) { orderBeside(window, relativeTo, false); }

// Index 0 is the front, so above means before the other window. With 7, 5, 9 in the list, placing
// 9 above 5 first leaves 7, 5 and then gives 7, 9, 5.
void SimWindowServer::orderBeside(WindowNumber window, WindowNumber relativeTo, bool above) {
    std::lock_guard guard(lock);
    if (!windows.contains(window)) return;
    // With nothing on screen to stand beside, or when told to stand beside itself, the window goes
    // to the front of its own level instead.
    if (relativeTo == window || std::find(front.begin(), front.end(), relativeTo) == front.end()) {
        insertFront(window);
        record(window, Change::Kind::orderedIn);
        return;
    }
    // The window must be out of the list before the neighbour is looked up, because erasing from
    // the list would spoil an iterator found earlier.
    detach(window);
    auto& entry = windows.at(window);
    // The window takes its neighbour's level. Keeping its own could break the falling order of
    // levels that `insertFront` searches by.
    entry.state.spec.level = windows.at(relativeTo).state.spec.level;
    auto other = std::find(front.begin(), front.end(), relativeTo);
    front.insert(above ? other : other + 1, window);
    entry.state.onScreen = true;
    joinSpace(entry);
    record(window, Change::Kind::orderedIn);
}

void SimWindowServer::orderOut(WindowNumber window) {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end()) return;
    // Read before `detach`, which clears the flag. A window that was already out gets no second
    // entry in the timeline.
    const bool wasIn = found->second.state.onScreen;
    detach(window);
    loseStatusLocked(window);
    if (wasIn) record(window, Change::Kind::orderedOut);
}

// The entry has to outlive the steps that read it: `loseStatusLocked` copies its notice handler
// and `record` logs nothing for a number it cannot find. Only then is it erased.
void SimWindowServer::close(WindowNumber window) {
    std::lock_guard guard(lock);
    if (!windows.contains(window)) return;
    detach(window);
    loseStatusLocked(window);
    // Without this the server would go on holding the number of a window that is gone as the
    // target of the drag.
    if (capturingWindow == window) capturingWindow.reset();
    record(window, Change::Kind::closed);
    windows.erase(window);
    omitted.erase(window);
    tellOcclusionLocked();
}

void SimWindowServer::closeWindowsOf(std::int32_t pid) {
    std::lock_guard guard(lock);
    // The numbers are gathered first because `close` erases from the table, which must not happen
    // while the loop walks it.
    std::vector<WindowNumber> owned;
    for (const auto& [number, entry] : windows)
        if (entry.state.ownerPID == pid) owned.push_back(number);
    for (WindowNumber number : owned) close(number);
}

// Edits a window's spec under the lock and leaves an unknown number alone. It writes no timeline
// entry, so setters that should show there do their own locking and call `record`.
template <typename F> void SimWindowServer::change(WindowNumber window, F edit) {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found != windows.end()) edit(found->second.state.spec);
}

void SimWindowServer::setFrame(WindowNumber window, Rect frame) {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end() || found->second.state.spec.frame == frame) return;
    // The display is worked out before and after the move, so the notice goes out only when the
    // largest part of the window lands on another display, or on none.
    const auto displayBefore = displayOf(window);
    found->second.state.spec.frame = frame;
    record(window, Change::Kind::frame);
    if (displayOf(window) != displayBefore) notifyLocked(window, WindowNotice::didChangeScreen);
}

// Setting the level a window already has does nothing, so it does not come forward within that
// level. A window that is ordered out only stores the new level, and `insertFront` uses it later.
void SimWindowServer::setLevel(WindowNumber window, int level) {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end() || found->second.state.spec.level == level) return;
    found->second.state.spec.level = level;
    // A window that changes level goes to the front of its new level.
    if (found->second.state.onScreen) insertFront(window);
    record(window, Change::Kind::level);
}

void SimWindowServer::setAlpha(WindowNumber window, double alpha) {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    // Clamped before the comparison, so asking for 1.5 on a window already at 1 counts as no
    // change and is not recorded.
    const double clamped = std::clamp(alpha, 0.0, 1.0);
    if (found == windows.end() || found->second.state.spec.alpha == clamped) return;
    found->second.state.spec.alpha = clamped;
    record(window, Change::Kind::alpha);
}

void SimWindowServer::setIgnoresMouseEvents(WindowNumber window, bool ignores) {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end() || found->second.state.spec.ignoresMouseEvents == ignores) return;
    found->second.state.spec.ignoresMouseEvents = ignores;
    record(window, Change::Kind::ignoresMouse);
}

// The layer is shared with the caller, so later changes to its tree show in `sample` without
// another call here. Setting the same layer again is still recorded.
void SimWindowServer::setContentLayer(WindowNumber window, std::shared_ptr<trelis::Layer> layer) {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end()) return;
    found->second.state.spec.contentLayer = std::move(layer);
    record(window, Change::Kind::contentLayer);
}

void SimWindowServer::setCollectionBehavior(WindowNumber window, std::uint32_t behavior) {
    change(window, [&](WindowSpec& spec) { spec.collectionBehavior = behavior; });
}

void SimWindowServer::setMouseHandler(WindowNumber window, WindowMouseHandler handler) {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found != windows.end()) found->second.mouseHandler = std::move(handler);
}

void SimWindowServer::setPointerStyle(WindowNumber window, PointerStyle style) {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found != windows.end()) found->second.pointer = style;
}

// The style belongs to the window found by the last mouse move, not by a fresh hit test. If that
// window has since closed or is no longer drawn, the pointer falls back to the arrow.
PointerStyle SimWindowServer::pointerStyle() const {
    std::lock_guard guard(lock);
    if (!pointerWindow) return PointerStyle::arrow;
    auto found = windows.find(*pointerWindow);
    return found == windows.end() || !drawnLocked(found->second.state) ? PointerStyle::arrow : found->second.pointer;
}

// Picks the display showing the largest part of the window, and none when it lies off them all. A
// window 600 high with 300 points of its width on one display and 500 on the next scores 180000
// against 300000, so the second wins.
std::optional<std::uint32_t> SimWindowServer::displayOf(WindowNumber window) const {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end()) return std::nullopt;
    const Rect bounds = globalBounds(found->second.state.spec.frame);
    std::optional<std::uint32_t> best;
    double bestArea = 0;
    for (const auto& display : desktop.activeDisplays()) {
        const double area = overlapArea(bounds, display.bounds);
        // Strictly greater, so an equal split goes to the display listed first and an overlap of 0
        // never counts.
        if (area > bestArea) {
            bestArea = area;
            best = display.displayID;
        }
    }
    return best;
}

// A window on no display gets a scale of 1.
double SimWindowServer::backingScale(WindowNumber window) const {
    auto display = displayOf(window);
    if (!display) return 1;
    for (const auto& each : desktop.activeDisplays())
        if (each.displayID == *display) return each.backingScale;
    return 1;
}

void SimWindowServer::setContent(WindowNumber window, std::shared_ptr<const Bitmap> content) {
    change(window, [&](WindowSpec& spec) { spec.content = std::move(content); });
}

void SimWindowServer::setBackgroundColour(WindowNumber window, std::optional<WindowColour> colour) {
    change(window, [&](WindowSpec& spec) { spec.backgroundColour = colour; });
}

void SimWindowServer::setBackdrops(WindowNumber window, std::vector<WindowBackdrop> backdrops) {
    change(window, [&](WindowSpec& spec) { spec.backdrops = std::move(backdrops); });
}

// The answer is a copy that stays as it was when the window changes, apart from the layer and
// bitmap it shares by pointer.
std::optional<WindowState> SimWindowServer::window(WindowNumber window) const {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end()) return std::nullopt;
    return found->second.state;
}

// Builds what is drawn, front to back, without copying the windows' states. The result points into
// the window table and into `system`, so the caller must hold the lock and keep `system` alive and
// unchanged while it reads.
std::vector<SimWindowServer::Ranked> SimWindowServer::rankedLocked(std::vector<WindowState>& system) const {
    // Layers are ranked by (level, order within the level) and sorted as small keys.
    std::vector<Ranked> drawn;
    std::vector<std::tuple<int, std::size_t, std::size_t>> ranked;
    drawn.reserve(front.size() + 8);
    ranked.reserve(front.size() + 8);
    const auto rank = [&](int level, std::size_t order, Ranked layer) {
        ranked.emplace_back(level, order, drawn.size());
        drawn.push_back(layer);
    };
    const auto displays = desktop.activeDisplays();
    system.clear();
    // Room for a shield and a bar per display and the one hidden bar. `own` hands out pointers to
    // the elements, and a reallocation would leave the earlier ones dangling, so another kind of
    // system window must raise this number.
    system.reserve(2 * displays.size() + 1);
    const auto own = [&](WindowState state) { return &system.emplace_back(std::move(state)); };
    const double top = displays.empty() ? 0 : displays.front().bounds.maxY();
    // The index in the front list serves as the order within a level. Skipping windows that are
    // not drawn leaves gaps in it, which do no harm to the sort.
    for (std::size_t index = 0; index < front.size(); ++index) {
        const auto& state = windows.at(front[index]).state;
        if (!drawnLocked(state)) continue;
        rank(state.spec.level, index, {Layer::Kind::ordinary, &state, Displays::flipped(state.spec.frame, top), 0});
    }
    if (missionControl) {
        for (const auto& display : displays) {
            auto number = shieldWindows.find(display.displayID);
            // Shield numbers are made when Mission Control opens, so a display that turned up
            // since then has no shield to list.
            if (number == shieldWindows.end()) continue;
            WindowState state{number->second, 0, {}, true};
            state.spec.level = WindowLevel::popUpMenu + 1;
            state.spec.title = "ExposeShieldWindow";
            rank(state.spec.level, 0, {Layer::Kind::missionControl, own(std::move(state)), display.bounds, display.displayID});
        }
    }
    if (hiddenBarShown && !displays.empty()) {
        // The first display stands in if no active display carries the main display's number.
        auto main = displays.front();
        for (const auto& display : displays)
            if (display.displayID == desktop.mainDisplayID()) main = display;
        WindowState state{hiddenBarNumber, desktop.agentPID(), {}, true};
        state.spec.level = WindowLevel::status;
        rank(WindowLevel::status, behindTheLevel,
             {Layer::Kind::hiddenBar, own(std::move(state)),
              Rect::make(main.bounds.minX(), main.bounds.minY(), main.bounds.width(), 24), main.displayID});
    }
    for (const auto& display : displays) {
        if (desktop.drawsNoBar(display.displayID)) continue;
        WindowState state{systemNumber(display.displayID), 0, {}, true};
        state.spec.level = WindowLevel::mainMenu;
        state.spec.title = "Menubar";
        rank(WindowLevel::mainMenu, behindTheLevel,
             {Layer::Kind::menuBar, own(std::move(state)),
              Rect::make(display.bounds.minX(), display.bounds.minY(), display.bounds.width(),
                         desktop.barWindowHeight(display.displayID)),
              display.displayID});
    }
    // The highest level comes first, then the smallest order. Being stable, the sort keeps the
    // bars of several displays, which share both keys, in the order of the displays.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
        return std::get<1>(a) < std::get<1>(b);
    });
    std::vector<Ranked> ordered;
    ordered.reserve(ranked.size());
    for (const auto& entry : ranked) ordered.push_back(drawn[std::get<2>(entry)]);
    return ordered;
}

// Copies each state, so the layers remain valid once the lock is released. Index 0 is the
// frontmost.
std::vector<SimWindowServer::Layer> SimWindowServer::stack() const {
    std::lock_guard guard(lock);
    std::vector<WindowState> system;
    const auto ranked = rankedLocked(system);
    std::vector<Layer> layers;
    layers.reserve(ranked.size());
    for (const auto& entry : ranked) layers.push_back(Layer{entry.kind, *entry.state, entry.bounds, entry.displayID});
    return layers;
}

// Checks that the display is active before asking for a number, as `systemNumber` would make one
// for any id. A display that draws no bar still gets an answer.
std::optional<WindowNumber> SimWindowServer::barWindow(std::uint32_t displayID) const {
    std::lock_guard guard(lock);
    for (const auto& display : desktop.activeDisplays())
        if (display.displayID == displayID) return systemNumber(displayID);
    return std::nullopt;
}

// Takes the frontmost layer at the point whatever it is, including shields and windows that ignore
// the mouse. `mouseTargetAt` is the one that skips those.
std::optional<WindowNumber> SimWindowServer::windowNumberAt(Point global) const {
    for (const auto& layer : stack())
        if (layer.bounds.contains(global)) return layer.state.number;
    return std::nullopt;
}

std::optional<WindowNumber> SimWindowServer::mouseTargetAt(Point global) const {
    // Mission Control's shield takes no clicks in this model; the bar under it still does.
    for (const auto& layer : stack())
        if (layer.kind != Layer::Kind::missionControl && layer.bounds.contains(global) &&
            !layer.state.spec.ignoresMouseEvents)
            return layer.state.number;
    return std::nullopt;
}

// An unreadable list gives no value, which differs from a readable list with nothing on it. The
// entries run front to back, as `rankedLocked` returns them.
std::optional<std::vector<WindowInfo>> SimWindowServer::onScreenWindows() const {
    std::lock_guard guard(lock);
    // Counted before the readability test, so failed reads show up in `listReads` too.
    ++reads;
    if (!readable) return std::nullopt;
    std::vector<WindowInfo> list;
    std::map<std::int32_t, std::optional<std::string>> ownerNames;  // one lookup per process, not per window
    std::vector<WindowState> system;
    // Read in place, as the list is read often: no window's state is copied on the way.
    const auto layers = rankedLocked(system);
    list.reserve(layers.size());
    for (const auto& layer : layers) {
        const auto& state = *layer.state;
        WindowInfo info;
        info.number = state.number;
        info.layer = state.spec.level;
        info.ownerPID = state.ownerPID;
        info.alpha = state.spec.alpha;
        info.bounds = layer.bounds;
        info.name = state.spec.title;
        switch (layer.kind) {
        case Layer::Kind::menuBar: info.ownerName = "Window Server"; break;
        case Layer::Kind::hiddenBar: info.ownerName = "MenuBarAgent"; break;
        case Layer::Kind::missionControl: info.ownerName = "WindowManager"; break;
        case Layer::Kind::ordinary: {
            // A process with no running application keeps its empty name in the map, so its other
            // windows do not cause another lookup.
            auto [named, added] = ownerNames.try_emplace(state.ownerPID);
            if (added)
                if (auto app = desktop.runningApplication(state.ownerPID)) named->second = app->localizedName;
            info.ownerName = named->second;
            break;
        }
        }
        if (auto found = omitted.find(state.number); found != omitted.end()) dropFields(info, found->second);
        list.push_back(std::move(info));
    }
    return list;
}

void SimWindowServer::showHiddenBar(bool shown) {
    std::lock_guard guard(lock);
    hiddenBarShown = shown;
}

void SimWindowServer::setListReadable(bool isReadable) {
    std::lock_guard guard(lock);
    readable = isReadable;
}

// The number need not belong to an open window yet. The omission lasts until the window closes or
// all omissions are cleared.
void SimWindowServer::omitField(WindowNumber window, WindowField field) {
    std::lock_guard guard(lock);
    omitted[window].insert(field);
}

void SimWindowServer::clearOmittedFields() {
    std::lock_guard guard(lock);
    omitted.clear();
}

int SimWindowServer::listReads() const {
    std::lock_guard guard(lock);
    return reads;
}

// Unlike the list, this also answers for a window that is ordered out or not drawn, and says so in
// `isOnScreen`. Each call counts as a read.
std::optional<WindowInfo> SimWindowServer::windowInfo(std::uint32_t number) const {
    std::lock_guard guard(lock);
    ++reads;
    if (!readable) return std::nullopt;
    auto found = windows.find(number);
    if (found == windows.end()) {
        // Bars and shields have no entry in the table, so they are looked for in the drawn stack
        // and found only while they show.
        for (const auto& layer : stack())
            if (layer.state.number == number) {
                WindowInfo info;
                info.number = number;
                info.layer = layer.state.spec.level;
                info.ownerPID = layer.state.ownerPID;
                info.name = layer.state.spec.title;
                info.bounds = layer.bounds;
                info.alpha = 1.0;
                info.isOnScreen = true;
                return info;
            }
        return std::nullopt;
    }
    const auto& state = found->second.state;
    WindowInfo info;
    info.number = number;
    info.layer = state.spec.level;
    info.ownerPID = state.ownerPID;
    info.name = state.spec.title;
    info.alpha = state.spec.alpha;
    info.bounds = globalBounds(state.spec.frame);
    info.isOnScreen = drawnLocked(state);
    if (auto found = omitted.find(number); found != omitted.end()) dropFields(info, found->second);
    return info;
}

// An ordered-out window is on no space here, even if it remembers one. An entry without a space
// never equals the current one.
bool SimWindowServer::onActiveSpaceLocked(WindowNumber window) const {
    auto found = windows.find(window);
    if (found == windows.end()) return false;
    const auto& entry = found->second;
    if (!entry.state.onScreen) return false;
    if (entry.state.spec.collectionBehavior & WindowCollection::canJoinAllSpaces) return true;
    return entry.space == currentSpace;
}

bool SimWindowServer::isOnActiveSpace(WindowNumber window) const {
    std::lock_guard guard(lock);
    return onActiveSpaceLocked(window);
}

// Compares what is drawn before and after the switch, so only windows that really appear or vanish
// are recorded. Those that join all spaces stay as they were.
void SimWindowServer::setActiveSpace(std::int64_t space) {
    std::lock_guard guard(lock);
    if (space == currentSpace) return;
    std::map<WindowNumber, bool> drawnBefore;
    for (WindowNumber number : front) drawnBefore[number] = drawnLocked(windows.at(number).state);
    currentSpace = space;
    spacesSeen.insert(space);
    // The new space is already in force here, since `record` works out each stack index from the
    // current state.
    for (const auto& [number, was] : drawnBefore) {
        const bool now = drawnLocked(windows.at(number).state);
        if (now != was) record(number, now ? Change::Kind::backOnScreen : Change::Kind::offScreen);
    }
}

std::int64_t SimWindowServer::activeSpace() const {
    std::lock_guard guard(lock);
    return currentSpace;
}

// A window that joins all spaces reports those in `spacesSeen`, which grows as spaces become
// active, so its answer can get longer over time. Others report the one space they joined.
std::vector<std::int64_t> SimWindowServer::spacesOf(WindowNumber window) const {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end() || !found->second.state.onScreen) return {};
    if (found->second.state.spec.collectionBehavior & WindowCollection::canJoinAllSpaces)
        return {spacesSeen.begin(), spacesSeen.end()};
    if (!found->second.space) return {};
    return {*found->second.space};
}

// Being ordered in is not enough to be drawn: the window must also be on the active space, and
// while Mission Control shows it must be stationary. Lists, hit tests and occlusion build on this
// answer.
bool SimWindowServer::drawnLocked(const WindowState& state) const {
    if (!state.onScreen) return false;
    if (!onActiveSpaceLocked(state.number)) return false;
    if (!missionControl) return true;
    return (state.spec.collectionBehavior & WindowCollection::stationary) != 0;
}

bool SimWindowServer::isDrawn(WindowNumber window) const {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    return found != windows.end() && drawnLocked(found->second.state);
}

// Showing Mission Control takes the windows that are not stationary off the screen without
// ordering them out, so their places in the front list are still there when it ends.
void SimWindowServer::setMissionControl(bool shown) {
    std::lock_guard guard(lock);
    if (missionControl == shown) return;
    std::vector<WindowNumber> affected;
    for (WindowNumber number : front)
        if ((windows.at(number).state.spec.collectionBehavior & WindowCollection::stationary) == 0)
            affected.push_back(number);
    // The flag and the shield numbers are set before anything is recorded, because the stack index
    // in each record counts the shields. A display keeps its shield's number for the next time.
    missionControl = shown;
    if (shown)
        for (const auto& display : desktop.activeDisplays())
            if (!shieldWindows.contains(display.displayID)) shieldWindows[display.displayID] = nextNumber++;
    for (WindowNumber number : affected) record(number, shown ? Change::Kind::offScreen : Change::Kind::backOnScreen);
}

std::optional<std::int32_t> SimWindowServer::lastMouseTargetOwner() const {
    std::lock_guard guard(lock);
    return mouseTargetOwner;
}

bool SimWindowServer::missionControlShown() const {
    std::lock_guard guard(lock);
    return missionControl;
}

// Works out the deliveries under the lock and posts them after releasing it. A move is not put in
// the delivered events log, which only `routeMouse` fills.
void SimWindowServer::routeMove(const InputEvent& event) {
    // The window under the pointer tracks it; the one it just left sees it go (a point outside it).
    std::vector<std::pair<WindowMouseHandler, WindowMouseEvent>> deliveries;
    {
        std::lock_guard guard(lock);
        std::optional<WindowNumber> under;
        for (const auto& layer : stack())
            if (layer.kind != Layer::Kind::missionControl && layer.bounds.contains(event.location) &&
                !layer.state.spec.ignoresMouseEvents) {
                // A bar on top ends the search without naming a window, so the window beneath it
                // is treated as left.
                if (layer.kind == Layer::Kind::ordinary) under = layer.state.number;
                break;
            }
        const auto displays = desktop.activeDisplays();
        const double top = displays.empty() ? 0 : displays.front().bounds.maxY();
        const auto deliver = [&](WindowNumber number) {
            auto found = windows.find(number);
            if (found == windows.end() || !found->second.mouseHandler) return;
            WindowMouseEvent moved;
            moved.type = EventType::mouseMoved;
            moved.flags = event.flags;
            // Turns the event's y, which runs down, into one that runs up, then measures from the
            // frame's lower left corner. With a top of 900, an event at y 200 becomes 700, and in
            // a frame starting at y 600 that is 100.
            moved.location = {event.location.x, top - event.location.y};
            const Rect frame = found->second.state.spec.frame;
            moved.locationInWindow = {moved.location.x - frame.minX(), moved.location.y - frame.minY()};
            deliveries.emplace_back(found->second.mouseHandler, moved);
        };
        // The window being left is told before the one entered. A window closed in the meantime
        // has no entry, and `deliver` passes over it.
        if (pointerWindow && pointerWindow != under) deliver(*pointerWindow);
        if (under) deliver(*under);
        pointerWindow = under;
    }
    for (auto& [handler, moved] : deliveries)
        RunLoop::main().post([handler = std::move(handler), moved, alive = desktop.lifetime()] {
            // The desktop may be gone by the time the run loop gets here, so the handler runs only
            // while its lifetime token holds.
            if (!alive.expired()) handler(moved);
        });
}

// Works in global points, where y runs down. A normal title bar sits on top of the bounds, outside
// them, while a full-size content view has it inside along the upper edge. An untitled or empty
// window has none.
std::optional<Rect> SimWindowServer::titleBar(const WindowSpec& spec, Rect bounds) {
    if (!(spec.styleMask & WindowStyle::titled) || bounds.isEmpty()) return std::nullopt;
    const double top = (spec.styleMask & WindowStyle::fullSizeContentView) ? bounds.minY() : bounds.minY() - titleBarHeight;
    return Rect::make(bounds.minX(), top, bounds.width(), titleBarHeight);
}

Rect SimWindowServer::titleButtonFrame(Rect bar, TitleButton button) {
    const double diameter = 12, firstMiddle = 20, step = 20;
    // The button's enum value sets its place. In a bar starting at x 100, value 1 has its middle
    // at 100 + 20 + 20 = 140 and spans 134 to 146.
    const double middle = bar.minX() + firstMiddle + step * static_cast<double>(std::to_underlying(button));
    return Rect::make(middle - diameter / 2, bar.midY() - diameter / 2, diameter, diameter);
}

// A button whose style bit is missing is not found by the hit test, so a click there goes on like
// any other.
bool SimWindowServer::titleButtonEnabled(const WindowSpec& spec, TitleButton button) {
    switch (button) {
    case TitleButton::close: return (spec.styleMask & WindowStyle::closable) != 0;
    case TitleButton::miniaturize: return (spec.styleMask & WindowStyle::miniaturizable) != 0;
    case TitleButton::zoom: return (spec.styleMask & WindowStyle::resizable) != 0;
    }
    return false;
}

// Searches front to back for an enabled button under the point. The bar usually lies outside the
// window's bounds, so the buttons are tested before the bounds get to end the search.
std::optional<std::pair<WindowNumber, SimWindowServer::TitleButton>> SimWindowServer::titleButtonAtLocked(Point global) const {
    for (const auto& layer : stack()) {
        if (layer.kind != Layer::Kind::ordinary || layer.state.spec.ignoresMouseEvents) {
            // A bar or shield that takes the mouse covers the buttons behind it, while a layer
            // that ignores the mouse is looked through.
            if (layer.bounds.contains(global) && !layer.state.spec.ignoresMouseEvents) return std::nullopt;
            continue;
        }
        if (auto bar = titleBar(layer.state.spec, layer.bounds))
            for (auto button : {TitleButton::close, TitleButton::miniaturize, TitleButton::zoom})
                if (titleButtonEnabled(layer.state.spec, button) && titleButtonFrame(*bar, button).contains(global))
                    return std::pair{layer.state.number, button};
        // A window in front hides the buttons of those behind it.
        if (layer.bounds.contains(global)) return std::nullopt;
    }
    return std::nullopt;
}

void SimWindowServer::pressTitleButtonLocked(WindowNumber window, TitleButton button) {
    auto found = windows.find(window);
    if (found == windows.end()) return;
    switch (button) {
    case TitleButton::close:
        // The owner closes it as its own close does; a window nobody listens to just goes.
        if (found->second.noticeHandler) notifyLocked(window, WindowNotice::closeButton);
        else close(window);
        return;
    case TitleButton::miniaturize: miniaturize(window); return;
    case TitleButton::zoom: return;  // windows here keep the size their owner gives them
    }
}

// Looks for a resize grip in the strip just outside a titled, resizable window. A point inside a
// layer that takes the mouse ends the search, so no grip reaches over a window in front or into
// its own content.
std::optional<SimWindowServer::EdgeDrag> SimWindowServer::edgeAtLocked(Point global) const {
    for (const auto& layer : stack()) {
        const WindowSpec& spec = layer.state.spec;
        if (layer.bounds.contains(global) && !spec.ignoresMouseEvents) return std::nullopt;
        if (layer.kind != Layer::Kind::ordinary || spec.ignoresMouseEvents || !(spec.styleMask & WindowStyle::titled) ||
            !(spec.styleMask & WindowStyle::resizable))
            continue;
        // The strip runs along the left, right and bottom only. The top gets none, as the title
        // bar is there.
        const Rect outer = Rect::make(layer.bounds.minX() - edgeGrip, layer.bounds.minY(), layer.bounds.width() + 2 * edgeGrip,
                                      layer.bounds.height() + edgeGrip);
        if (!outer.contains(global)) continue;
        // A corner sets two flags and resizes both ways. For bounds from x 100 to 500, x 500
        // itself already counts as the right edge. The starting point and frame are kept for
        // `dragEdgeLocked`.
        EdgeDrag drag{layer.state.number, global.x < layer.bounds.minX(), global.x >= layer.bounds.maxX(),
                      global.y >= layer.bounds.maxY(), global, spec.frame};
        return drag;
    }
    return std::nullopt;
}

// Needs a drag in progress, as it reads `edgeDrag` unchecked. Each step is worked out from the
// starting frame and the whole distance travelled, so a spell at the minimum size leaves no offset
// when the pointer comes back.
void SimWindowServer::dragEdgeLocked(Point global) {
    auto found = windows.find(edgeDrag->window);
    if (found == windows.end()) return;
    const Rect start = edgeDrag->startFrame;
    const Size least = found->second.state.spec.minSize;
    const double dx = global.x - edgeDrag->from.x, dy = global.y - edgeDrag->from.y;
    double minX = start.minX(), width = start.width(), minY = start.minY(), height = start.height();
    if (edgeDrag->right) width = std::max(least.width, start.width() + dx);
    if (edgeDrag->left) {
        // The right edge stays put. From x 100 and width 400, a drag of 250 to the right with a
        // minimum of 200 gives width 200, and the origin becomes 500 - 200 = 300.
        width = std::max(least.width, start.width() - dx);
        minX = start.maxX() - width;
    }
    // Screen points run up: the bottom edge dragged down lowers the frame's origin.
    if (edgeDrag->bottom) {
        // The top edge stays put. From y 300 and height 400, a drag of 50 downwards gives height
        // 450 and an origin of 700 - 450 = 250.
        height = std::max(least.height, start.height() + dy);
        minY = start.maxY() - height;
    }
    const Rect next = Rect::make(minX, minY, width, height);
    // A drag held at the minimum size, or a release where the last drag ended, changes nothing and
    // so sends no resize notice.
    if (found->second.state.spec.frame == next) return;
    found->second.state.spec.frame = next;
    record(edgeDrag->window, Change::Kind::frame);
    notifyLocked(edgeDrag->window, WindowNotice::didResize);
}

// Offers the event to resize edges first, then to title buttons, then to the window under it. True
// means the server or a window took it; false leaves it to the caller, as with events on a bar or
// on empty desktop.
bool SimWindowServer::routeMouse(const InputEvent& event,
                                 std::function<std::optional<InputEvent>(InputEvent)> localMonitors) {
    // Called before any lock is taken here. A move then passes through the checks below and comes
    // out as false.
    if (event.type == EventType::mouseMoved) routeMove(event);
    {
        // An edge grabbed just outside a resizable window: the server resizes it; no window sees it.
        std::lock_guard guard(lock);
        if (event.type == EventType::leftMouseDown) {
            edgeDrag = edgeAtLocked(event.location);
            if (edgeDrag) return true;
        } else if (edgeDrag && (event.type == EventType::leftMouseDragged || event.type == EventType::leftMouseUp)) {
            // The release is applied as a last step of the drag before the drag ends, so the frame
            // finishes where the button came up.
            dragEdgeLocked(event.location);
            if (event.type == EventType::leftMouseUp) edgeDrag.reset();
            return true;
        }
    }
    if (event.type == EventType::leftMouseDown || event.type == EventType::leftMouseUp) {
        std::lock_guard guard(lock);
        if (event.type == EventType::leftMouseDown) {
            // The window server takes a click on a title-bar button; the window's content never sees it.
            pressedTitleButton = titleButtonAtLocked(event.location);
            if (pressedTitleButton) return true;
        } else if (auto pressed = std::exchange(pressedTitleButton, std::nullopt)) {
            // A button acts only if the release lands on the same button of the same window as the
            // press. Any other release is swallowed, and the exchange has already forgotten the
            // press.
            if (titleButtonAtLocked(event.location) == pressed) pressTitleButtonLocked(pressed->first, pressed->second);
            return true;
        }
    }
    const bool dragged = event.type == EventType::leftMouseDragged;
    const bool scroll = event.type == EventType::scrollWheel;
    if (!isMouseDown(event.type) && !isMouseUp(event.type) && !dragged && !scroll) return false;
    WindowMouseHandler handler;
    WindowMouseEvent delivered;
    WindowNumber target = 0;
    {
        std::lock_guard guard(lock);
        // The window the left button went down in follows it until it goes up.
        const bool captured = (dragged || event.type == EventType::leftMouseUp) && capturingWindow &&
                              windows.contains(*capturingWindow);
        // Captured drags and releases skip the hit test, so they reach the window even when the
        // pointer has left it or another window covers it.
        if (captured) {
            target = *capturingWindow;
        } else {
            // A drag that began on no window belongs to none, even if it passes over one.
            if (dragged) return false;
            std::optional<Layer> hit;
            for (const auto& layer : stack())
                if (layer.kind != Layer::Kind::missionControl && layer.bounds.contains(event.location) &&
                    !layer.state.spec.ignoresMouseEvents) {
                    hit = layer;
                    break;
                }
            // The bar windows hand the event to the agent.
            if (!hit || hit->kind != Layer::Kind::ordinary) {
                if (event.type == EventType::leftMouseUp) capturingWindow.reset();
                return false;
            }
            target = hit->state.number;
        }
        if (event.type == EventType::leftMouseDown) capturingWindow = target;
        if (event.type == EventType::leftMouseUp) capturingWindow.reset();
        auto found = windows.find(target);
        if (found == windows.end()) return false;
        const WindowState& state = found->second.state;
        handler = found->second.mouseHandler;
        // The owner is noted as soon as a target is found, whether or not the window has a
        // handler. `makeKeyLocked` then only posts notices and leaves the table alone, so `state`
        // stays valid below it.
        mouseTargetOwner = state.ownerPID;
        // A click makes a titled window of the program the key window; borderless windows and
        // panels (covers, catchers) never take the keyboard by a click.
        if (isMouseDown(event.type) && state.ownerPID == desktop.ownPID() && (state.spec.styleMask & WindowStyle::titled))
            makeKeyLocked(target);
        const auto displays = desktop.activeDisplays();
        const double top = displays.empty() ? 0 : displays.front().bounds.maxY();
        delivered.type = event.type;
        delivered.clickCount = event.clickCount;
        delivered.flags = event.flags;
        delivered.scrollDeltaX = event.scrollDeltaX;
        delivered.scrollDeltaY = event.scrollDeltaY;
        delivered.sourceUserData = event.sourceUserData;
        delivered.location = {event.location.x, top - event.location.y};
        const Rect frame = state.spec.frame;
        delivered.locationInWindow = {delivered.location.x - frame.minX(), delivered.location.y - frame.minY()};
        // Logged when routed, not when handled, so the log also has events for windows without a
        // handler and events a monitor goes on to stop.
        this->delivered.emplace_back(target, delivered);
    }
    // The program's local monitors see the buttons of its own windows go down and come up (a
    // tile held by its owner lets go on the release); drags reach only the window.
    const bool ownClick = (isMouseDown(event.type) || isMouseUp(event.type)) && ownWindow(target);
    // Without monitors or a handler nothing is posted at all, but the event still counts as taken.
    if (!ownClick) localMonitors = {};
    if (handler || localMonitors)
        RunLoop::main().post([this, handler = std::move(handler), delivered, target, event,
                              localMonitors = std::move(localMonitors), alive = desktop.lifetime()] {
            if (alive.expired()) return;
            // Set around both monitors and handler, so that `currentEventWindow` names this window
            // while they run and nothing afterwards.
            setHandling(target);
            // A monitor that returns no event stops the click before the window's handler. The
            // handler was copied when the event was routed, so one set later does not get this
            // event.
            const bool passed = !localMonitors || localMonitors(event).has_value();
            if (passed && handler) handler(delivered);
            setHandling(std::nullopt);
        });
    return true;
}

bool SimWindowServer::ownWindow(WindowNumber window) const {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    return found != windows.end() && found->second.state.ownerPID == desktop.ownPID();
}

void SimWindowServer::setHandling(std::optional<WindowNumber> window) {
    std::lock_guard guard(lock);
    handling = window;
}

std::optional<WindowNumber> SimWindowServer::currentEventWindow() const {
    std::lock_guard guard(lock);
    return handling;
}

// Posts the notice instead of calling the handler, since the lock is held and handlers may call
// back into the server. The handler is copied into the task, so a window being closed still hears
// that it lost its status.
void SimWindowServer::notifyLocked(WindowNumber window, WindowNotice notice) {
    auto found = windows.find(window);
    if (found == windows.end()) return;
    // Only key changes of the program's own windows also go to its notification centre. Without a
    // handler, other notices are dropped.
    const bool posted = (notice == WindowNotice::didResignKey || notice == WindowNotice::didBecomeKey) &&
                        found->second.state.ownerPID == desktop.ownPID();
    if (!found->second.noticeHandler && !posted) return;
    RunLoop::main().post([this, handler = found->second.noticeHandler, notice, window, posted,
                          alive = desktop.lifetime()] {
        if (alive.expired()) return;
        if (handler) handler(notice);
        // The program's own centre is the one part of the desktop the window server posts to.
        if (posted)
            const_cast<SimDesktop&>(desktop).defaultCenter().post(
                Notification{notice == WindowNotice::didBecomeKey ? WindowNotification::didBecomeKey
                                                                  : WindowNotification::didResignKey,
                             std::to_string(window), {}});
    });
}

// Moves key status and, for windows that may have it, main status. The old holder's notice is
// posted before the new one's, and a window that is already key gets none.
void SimWindowServer::makeKeyLocked(WindowNumber window) {
    auto found = windows.find(window);
    if (found == windows.end() || key == window) return;
    if (key) notifyLocked(*key, WindowNotice::didResignKey);
    key = window;
    notifyLocked(window, WindowNotice::didBecomeKey);
    const auto& spec = found->second.state.spec;
    // A non-activating panel takes the keyboard but leaves the main window as it is, so key and
    // main can be two different windows.
    if ((spec.styleMask & WindowStyle::nonActivatingPanel) || main == window) return;
    if (main) notifyLocked(*main, WindowNotice::didResignMain);
    main = window;
    notifyLocked(window, WindowNotice::didBecomeMain);
}

// Must run while the window is still in the table, or `notifyLocked` finds nothing to tell. No
// other window is chosen to take over; key and main stay empty until the next `makeKey` or click.
void SimWindowServer::loseStatusLocked(WindowNumber window) {
    if (key == window) {
        notifyLocked(window, WindowNotice::didResignKey);
        key.reset();
    }
    if (main == window) {
        notifyLocked(window, WindowNotice::didResignMain);
        main.reset();
    }
}

void SimWindowServer::makeKey(WindowNumber window) {
    std::lock_guard guard(lock);
    makeKeyLocked(window);
}

std::optional<WindowNumber> SimWindowServer::keyWindow() const {
    std::lock_guard guard(lock);
    return key;
}

std::optional<WindowNumber> SimWindowServer::mainWindow() const {
    std::lock_guard guard(lock);
    return main;
}

// The window leaves the front list but keeps its entry, and `orderFront` clears the mark again. A
// second call does nothing, so the notice is not repeated.
void SimWindowServer::miniaturize(WindowNumber window) {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end() || found->second.miniaturized) return;
    const bool wasIn = found->second.state.onScreen;
    found->second.miniaturized = true;
    detach(window);
    loseStatusLocked(window);
    if (capturingWindow == window) capturingWindow.reset();
    if (wasIn) record(window, Change::Kind::orderedOut);
    notifyLocked(window, WindowNotice::didMiniaturize);
    // A window that was already ordered out is not recorded above, yet being miniaturized now
    // makes it occluded, so the check is made here as well.
    tellOcclusionLocked();
}

namespace {

// What of `from` lies outside `hole`: at most four rectangles.
void subtract(Rect from, Rect hole, std::vector<Rect>& out) {
    const double x0 = std::max(from.minX(), hole.minX()), x1 = std::min(from.maxX(), hole.maxX());
    const double y0 = std::max(from.minY(), hole.minY()), y1 = std::min(from.maxY(), hole.maxY());
    // Rectangles that merely touch do not overlap, and the piece is kept whole.
    if (x0 >= x1 || y0 >= y1) {
        out.push_back(from);
        return;
    }
    // Drops strips with no area. Cutting 20 to 60 on both axes out of a 100 by 100 square leaves
    // strips of 2000, 4000, 800 and 1600, which is 10000 less the hole's 1600, with nothing
    // counted twice.
    auto keep = [&](double minX, double minY, double maxX, double maxY) {
        if (maxX > minX && maxY > minY) out.push_back(Rect::make(minX, minY, maxX - minX, maxY - minY));
    };
    keep(from.minX(), from.minY(), from.maxX(), y0);  // above the hole
    keep(from.minX(), y1, from.maxX(), from.maxY());  // below it
    keep(from.minX(), y0, x0, y1);                    // left of it
    keep(x1, y0, from.maxX(), y1);                    // right of it
}

Rect insetBy(Rect rect, double dx, double dy) {
    return Rect::make(rect.minX() + dx, rect.minY() + dy, rect.width() - 2 * dx, rect.height() - 2 * dy);
}

} // namespace

// Starts with the parts of the window the displays show and cuts away each opaque window in front;
// it is occluded when nothing remains. A drawn window lying off every display starts with nothing
// and so counts as occluded too.
bool SimWindowServer::occludedLocked(WindowNumber window) const {
    auto found = windows.find(window);
    if (found == windows.end()) return false;
    const Entry& entry = found->second;
    // Tested before the on-screen flag, because miniaturizing clears that flag and the window
    // would otherwise pass for one simply ordered out, which is not occluded.
    if (entry.miniaturized) return true;
    if (!entry.state.onScreen) return false;
    // Ordered in but not drawn means another space is active or Mission Control has put the window
    // away, and that counts as occluded.
    if (!drawnLocked(entry.state)) return true;
    // The window's shape (its title bar included), as far as the displays show it.
    auto shapeOf = [&](const WindowSpec& spec) {
        const Rect bounds = globalBounds(spec.frame);
        const auto bar = titleBar(spec, bounds);
        return bar && !(spec.styleMask & WindowStyle::fullSizeContentView)
                   ? Rect::make(bounds.minX(), bar->minY(), bounds.width(), bounds.height() + bar->height())
                   : bounds;
    };
    const Rect shape = shapeOf(entry.state.spec);
    std::vector<Rect> seen, next;
    // What each display shows of the shape.
    for (const auto& display : desktop.activeDisplays()) {
        const double x0 = std::max(shape.minX(), display.bounds.minX()), x1 = std::min(shape.maxX(), display.bounds.maxX());
        const double y0 = std::max(shape.minY(), display.bounds.minY()), y1 = std::min(shape.maxY(), display.bounds.maxY());
        if (x0 < x1 && y0 < y1) seen.push_back(Rect::make(x0, y0, x1 - x0, y1 - y0));
    }
    // Windows in front that paint every pixel of their shape hide what lies under it; a titled
    // window's rounded corners do not, so it hides its shape less those corners.
    for (WindowNumber number : front) {
        // The list runs front to back, so on reaching the window itself the rest lie behind it and
        // cannot cover it.
        if (number == window || seen.empty()) break;
        const WindowState& state = windows.at(number).state;
        const WindowSpec& spec = state.spec;
        // A background colour paints everything only when its top byte is full. Window alpha below
        // 1 or a backdrop rules the window out as a cover in any case.
        const bool paintsAll = spec.opaque || (spec.backgroundColour && (*spec.backgroundColour >> 24) == 0xFF);
        if (!drawnLocked(state) || spec.alpha < 1 || !spec.backdrops.empty() || !paintsAll) continue;
        const Rect cover = shapeOf(spec);
        const double corner = titleBar(spec, globalBounds(spec.frame)) ? 10 : 0;
        // Two overlapping holes form a cross that spares the corners. A cover of 400 by 300 is cut
        // as 380 by 300 and 400 by 280, leaving four corners of 10 by 10. Without a title bar both
        // holes are the full shape.
        for (const Rect hole : {insetBy(cover, corner, 0), insetBy(cover, 0, corner)}) {
            // A titled cover 20 points wide has nothing left in the first hole, as 20 - 2 * 10 is
            // 0.
            if (hole.isEmpty()) continue;
            next.clear();
            for (const Rect& part : seen) subtract(part, hole, next);
            seen.swap(next);
        }
    }
    return seen.empty();
}

bool SimWindowServer::isOccluded(WindowNumber window) const {
    std::lock_guard guard(lock);
    return occludedLocked(window);
}

// Tells the program which of its own windows have become covered or uncovered since they were last
// told. It compares every one of them, because a change to one window can alter what shows of
// others.
void SimWindowServer::tellOcclusionLocked() {
    std::vector<WindowNumber> changed;
    for (auto& [number, entry] : windows) {
        if (entry.state.ownerPID != desktop.ownPID()) continue;
        const bool now = occludedLocked(number);
        if (now == entry.toldOccluded) continue;
        // Marked as told under the lock, before the notice is delivered, so another check made
        // before the run loop turns does not announce the same change again.
        entry.toldOccluded = now;
        changed.push_back(number);
    }
    if (changed.empty()) return;
    RunLoop::main().post([this, changed, alive = desktop.lifetime()] {
        if (alive.expired()) return;
        for (WindowNumber number : changed)
            const_cast<SimDesktop&>(desktop).defaultCenter().post(
                Notification{WindowNotification::didChangeOcclusionState, std::to_string(number), {}});
    });
}

bool SimWindowServer::isMiniaturized(WindowNumber window) const {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    return found != windows.end() && found->second.miniaturized;
}

void SimWindowServer::setKeyHandler(WindowNumber window, WindowKeyHandler handler) {
    std::lock_guard guard(lock);
    if (auto found = windows.find(window); found != windows.end()) found->second.keyHandler = std::move(handler);
}

void SimWindowServer::setNoticeHandler(WindowNumber window, WindowNoticeHandler handler) {
    std::lock_guard guard(lock);
    if (auto found = windows.find(window); found != windows.end()) found->second.noticeHandler = std::move(handler);
}

// The target is fixed now, but its handler is looked up when the task runs. A window closed in
// between gets no key, and a handler replaced in between gets it in place of the old one.
bool SimWindowServer::routeKey(const InputEvent& event, std::function<std::optional<InputEvent>(InputEvent)> localMonitors) {
    if (event.type != EventType::keyDown && event.type != EventType::keyUp) return false;
    WindowNumber target = 0;
    {
        std::lock_guard guard(lock);
        // With no key window the event is not taken, and the caller learns so from the result.
        if (!key || !windows.contains(*key)) return false;
        target = *key;
    }
    // The application sees the key on its main run loop: its local monitors first, then the window
    // that was key when the key went down.
    RunLoop::main().post([this, target, event, localMonitors = std::move(localMonitors), alive = desktop.lifetime()] {
        if (alive.expired()) return;
        setHandling(target);
        std::optional<InputEvent> passed = event;
        if (localMonitors) passed = localMonitors(event);
        WindowKeyHandler handler;
        {
            std::lock_guard guard(lock);
            auto found = windows.find(target);
            // The handler is fetched only if the monitors let the event through. That is why
            // `passed` can be read without a test below, outside the lock.
            if (passed && found != windows.end()) handler = found->second.keyHandler;
        }
        if (handler) handler(*passed);
        setHandling(std::nullopt);
    });
    return true;
}

std::vector<std::pair<WindowNumber, WindowMouseEvent>> SimWindowServer::deliveredMouseEvents() const {
    std::lock_guard guard(lock);
    return delivered;
}

// Counts bars and shields as well as windows, with 0 at the front. A window that is not drawn has
// no index.
std::optional<std::size_t> SimWindowServer::stackIndexLocked(WindowNumber window) const {
    auto layers = stack();
    for (std::size_t index = 0; index < layers.size(); ++index)
        if (layers[index].state.number == window) return index;
    return std::nullopt;
}

// Logs the window as it stands after the change, so callers edit first and record last. An unknown
// number is not logged.
void SimWindowServer::record(WindowNumber window, Change::Kind kind) {
    // Done before the lookup, so the occlusion check runs even when there is no entry left to log.
    tellOcclusionLocked();
    auto found = windows.find(window);
    if (found == windows.end()) return;
    const auto& state = found->second.state;
    Change entry;
    entry.at = desktop.now();
    entry.window = window;
    entry.kind = kind;
    entry.frame = state.spec.frame;
    entry.alpha = state.spec.alpha;
    entry.level = state.spec.level;
    entry.ignoresMouse = state.spec.ignoresMouseEvents;
    entry.stackIndex = stackIndexLocked(window);
    changes.push_back(entry);
}

// Without a window the whole log is returned, in the order things happened.
std::vector<SimWindowServer::Change> SimWindowServer::timeline(std::optional<WindowNumber> window) const {
    std::lock_guard guard(lock);
    if (!window) return changes;
    std::vector<Change> own;
    for (const auto& entry : changes)
        if (entry.window == *window) own.push_back(entry);
    return own;
}

void SimWindowServer::clearTimeline() {
    std::lock_guard guard(lock);
    changes.clear();
}

// Reads what the window would show at a given time, now if none is given. Only the layer's opacity
// follows that time; frame, level and the rest are the current ones.
std::optional<SimWindowServer::Sample> SimWindowServer::sample(WindowNumber window, std::optional<double> at) const {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end()) return std::nullopt;
    const auto& state = found->second.state;
    Sample result;
    result.orderedIn = state.onScreen;
    result.drawn = drawnLocked(state);
    result.frame = state.spec.frame;
    result.alpha = state.spec.alpha;
    result.ignoresMouse = state.spec.ignoresMouseEvents;
    result.level = state.spec.level;
    result.stackIndex = stackIndexLocked(window);
    const double when = at.value_or(trelis::Layer::currentTime());
    // A bitmap or background colour counts as fully opaque whatever its own pixels hold. A layer
    // can raise the figure but not lower it.
    double picture = state.spec.content || state.spec.backgroundColour ? 1.0 : 0.0;
    if (const auto& layer = state.spec.contentLayer) {
        picture = std::max(picture, treeOpacity(*layer, when));
        result.masked = treeMasked(*layer);
    }
    // The window's alpha scales the whole picture: 0.5 over a layer tree that reaches 0.8 gives
    // 0.4, and a window with nothing to show gives 0.
    result.opacity = state.spec.alpha * picture;
    return result;
}

} // namespace trelis
