/*
 * Puts one owner's status items on the simulated desktop and turns button presses there back into
 * item actions. A changed state goes through `show`, which rebuilds the desktop item, then
 * `publishKeys`, which copies the keys and behaviours into `Shared` under its lock. The tap works
 * from that copy because it runs on the poster's thread, where `entries` must not be touched. It
 * decides whether a press was a click or a removal and posts the outcome to the main loop through
 * `onMain`. Changes of the bar and theme take the same route to `checkOcclusion` and
 * `checkAppearance`.
 */
#include "sim/SimStatusBar.h"

#include "platform/Displays.h"
#include "platform/EventMonitors.h"
#include "platform/EventSystem.h"
#include "platform/PNG.h"
#include "platform/RunLoop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimImagery.h"
#include "sim/SimNotificationCenter.h"
#include "platform/NotificationCenter.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <utility>
#include <mutex>

namespace trelis {

// What the tap thread shares with the owner's main loop.
struct SimStatusBar::Shared {
    // Guards `behaviors` and the gesture fields. `loop` needs no lock: it is set once, before the
    // tap exists.
    std::mutex lock;
    RunLoop* loop = nullptr;
    // Read and cleared on the main loop only (the bar is a main-thread object).
    SimStatusBar* bar = nullptr;
    std::map<SimItemKey, int> behaviors;  // the bar's items on the desktop
    // The gesture in progress.
    std::optional<SimItemKey> dragging;
    // Set by a ⌘-press even when it hits no item of this bar, and cleared by the next button-up,
    // so that this button-up is not taken for a click.
    bool commandDrag = false;  // a ⌘-drag of any item is under way
    std::optional<SimItemKey> lastClickKey;
    MouseButton lastClickButton = MouseButton::left;
    double lastClickAt = -1;
    int clickCount = 0;
};

namespace {

// Characters of a title as ICU decodes them; an ill-formed part counts as one.
std::size_t codePoints(const std::string& text) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::size_t count = 0;
    // `U8_NEXT` moves `index` on by at least one byte, ill-formed input included, so the loop
    // ends; the loop header only counts. A two-byte "é" adds 1.
    for (std::int64_t index = 0; index < length; ++count) {
        UChar32 c = 0;
        U8_NEXT(data, index, length, c);
    }
    return count;
}

// The autosave name wins over the accessibility title. With neither, the desktop item has no
// title, which `show` later takes as "not yet named".
std::optional<std::string> shownTitle(const StatusItemState& state) {
    if (!state.autosaveName.empty()) return state.autosaveName;
    if (!state.accessibilityTitle.empty()) return state.accessibilityTitle;
    return std::nullopt;
}

// Global points have y growing downwards, so a bar is the strip at the top of its display. With
// minY 0 and a bar height of 24, y = 23.9 is on the bar and y = 24 is off it.
bool onAnyBar(const std::vector<Display>& displays, Point at) {
    return std::any_of(displays.begin(), displays.end(), [&](const Display& d) {
        return d.bounds.contains(at) && at.y < d.bounds.minY() + d.barHeight;
    });
}

// Turns y round against the bottom edge of the first display: with maxY 1080, a global y of 10
// becomes 1070. Without displays y is merely negated.
Point toScreen(const std::vector<Display>& displays, Point global) {
    const double top = displays.empty() ? 0 : displays.front().bounds.maxY();
    return {global.x, top - global.y};
}

constexpr EventMask pressMask = eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::leftMouseUp) |
                                eventMaskBit(EventType::rightMouseDown) | eventMaskBit(EventType::rightMouseUp) |
                                eventMaskBit(EventType::otherMouseDown) | eventMaskBit(EventType::otherMouseUp);

bool isUp(EventType type) {
    return type == EventType::leftMouseUp || type == EventType::rightMouseUp || type == EventType::otherMouseUp;
}

// Tells `show` whether it can leave the desktop item alone. `show` decodes the picture anew each
// time, so two pictures are compared by content; comparing pointers would find a difference at
// every call and rebuild the item for nothing.
bool sameShown(const SimItemSpec& a, const SimItemSpec& b) {
    const bool samePicture = a.picture && b.picture ? *a.picture == *b.picture : a.picture == b.picture;
    return a.pid == b.pid && a.title == b.title && a.width == b.width && a.text == b.text && a.symbol == b.symbol &&
           a.symbolPointSize == b.symbolPointSize &&
           samePicture && a.pictureIsTemplate == b.pictureIsTemplate && a.accentDot == b.accentDot &&
           a.description == b.description;
}

// The bar follows the system's light or dark appearance.
std::string barAppearance(const SimDesktop& desktop) {
    return desktop.imagery().darkAppearance() ? "NSAppearanceNameVibrantDark" : "NSAppearanceNameVibrantLight";
}

// Runs `work` with the bar on its main loop, unless the bar is gone by then.
template <typename F> void onMain(const std::shared_ptr<SimStatusBar::Shared>& shared, F work) {
    // The job holds `Shared` weakly and also tests `bar`, because a tap callback still running can
    // keep `Shared` alive after the destructor has cleared `bar`.
    std::weak_ptr<SimStatusBar::Shared> weak = shared;
    shared->loop->post([weak, work = std::move(work)]() mutable {
        auto live = weak.lock();
        if (live && live->bar) work(*live->bar);
    });
}

} // namespace

// A length of zero or more is the width itself; one that is neither that nor `squareLength` is
// measured from the content.
double SimStatusBar::shownWidth(const StatusItemState& state) {
    if (state.length >= 0) return state.length;
    if (state.length == StatusItem::squareLength) return 22;
    // A variable-length button fits its picture (16 pt), its title, 3 pt between them, and 5 pt
    // on either side.
    const double title = state.title.empty() ? 0 : 7 * static_cast<double>(codePoints(state.title));
    // 29 is 5 + 16 + 3 + 5. A picture with a five-letter title takes 29 + 35 = 64, the title alone
    // 10 + 35 = 45.
    if (state.image) return title > 0 ? 29 + title : 22;
    if (state.title.empty()) return 4;
    return 10 + title;
}

SimStatusBar::SimStatusBar(SimDesktop& desktop, std::int32_t ownerPID)
    : desktop(desktop), owner(ownerPID), shared(std::make_shared<Shared>()) {
    // Both are set before the tap and the observers are made, since their callbacks use them.
    shared->loop = &RunLoop::main();
    shared->bar = this;
    std::weak_ptr<Shared> weak = shared;
    SimDesktop* desk = &desktop;
    // Runs on the poster's thread: it reads the desktop and hands what it found to main.
    tap = desktop.events().createTap(TapLocation::session, pressMask, true, [weak, desk](const InputEvent& event) {
        // Every path returns the event unchanged, so the tap holds no press back.
        const std::optional<InputEvent> pass = event;
        auto state = weak.lock();
        if (!state) return pass;
        const auto displays = desk->activeDisplays();
        // Only keys in `behaviors` count, which leaves out the items of other processes. Where
        // frames overlap, the last one found wins.
        std::optional<SimItemKey> hit;
        // The desktop is read below with this lock held. Elsewhere the lock is taken only around
        // fields of `Shared`, with no desktop call inside; keep it so, or the two could wait for
        // each other.
        std::lock_guard guard(state->lock);
        for (const auto& display : displays)
            for (const auto& placed : desk->bar(display.displayID))
                if (placed.frame.contains(event.location) && state->behaviors.contains(placed.key)) hit = placed.key;
        if (event.type == EventType::leftMouseDown && (event.flags & EventFlags::command)) {
            state->dragging = hit;
            state->commandDrag = true;
            return pass;
        }
        if (!isUp(event.type)) return pass;
        // A ⌘-press that began off this bar's items must not click the item it is let go over.
        // With `dragging` set, the test fails and the branch below ends the drag.
        if (std::exchange(state->commandDrag, false) && !state->dragging) return pass;  // never a click
        if (state->dragging) {
            // A ⌘-drag never clicks; dropped off every bar it removes an item that allows it.
            const SimItemKey key = *state->dragging;
            state->dragging.reset();
            // Looked up at the drop, because the item may have been hidden or removed since the
            // press.
            auto behavior = state->behaviors.find(key);
            if (event.type == EventType::leftMouseUp && !onAnyBar(displays, event.location) &&
                behavior != state->behaviors.end() && (behavior->second & StatusItem::removalAllowed))
                onMain(state, [key](SimStatusBar& bar) { bar.dragOff(key); });
            return pass;
        }
        if (!hit) return pass;
        const double now = desk->now();
        // Each button-up is compared with the one before it, not with the first: at 10.0, 10.4 and
        // 10.8 s the counts are 1, 2 and 3, and one at 11.4 s starts again at 1.
        if (state->lastClickKey == hit && state->lastClickButton == event.button &&
            now - state->lastClickAt <= SimStatusBar::doubleClickInterval) {
            ++state->clickCount;
        } else {
            state->clickCount = 1;
        }
        state->lastClickKey = hit;
        state->lastClickButton = event.button;
        state->lastClickAt = now;
        StatusItemClick click{event.type, event.button, event.flags, state->clickCount,
                              toScreen(displays, event.location)};
        // The key travels, not a pointer: the item may be gone when the job runs, and
        // `deliverClick` then finds no entry.
        onMain(state, [key = *hit, click](SimStatusBar& bar) { bar.deliverClick(key, click); });
        return pass;
    });
    // Without a tap the items still show, but no click or drag reaches them.
    if (tap) tap->setEnabled(true);
    // Only posts, so the check runs after the change under way is complete. Checked at once, an
    // item that `show` is rebuilding could be seen between its removal and its return.
    barObserver = desktop.addBarObserver([weak] {
        auto state = weak.lock();
        if (state) onMain(state, [](SimStatusBar& bar) { bar.checkOcclusion(); });
    });
    themeObserver = desktop.distributedCenter().addObserver("AppleInterfaceThemeChangedNotification", [weak] {
        auto state = weak.lock();
        if (state) onMain(state, [](SimStatusBar& bar) { bar.checkAppearance(); });
    });
}

SimStatusBar::~SimStatusBar() {
    // The observers go first, so that taking the items off below queues no further checks.
    desktop.removeBarObserver(barObserver);
    desktop.distributedCenter().removeObserver(themeObserver);
    {
        std::lock_guard guard(shared->lock);
        // From here on, jobs already posted do nothing, and a tap callback still under way finds
        // no item to hit.
        shared->bar = nullptr;
        shared->behaviors.clear();
    }
    if (tap) tap->invalidate();
    for (auto& [pointer, entry] : entries) {
        if (entry.key) desktop.removeItem(*entry.key);
        if (auto item = entry.item.lock()) item->detach();
    }
}

std::shared_ptr<StatusItem> SimStatusBar::statusItem(double length) {
    RunLoop::assertMainThread();
    StatusItemState state;
    state.length = length;
    auto item = StatusBarBackendAccess::make(this, state);
    // Keyed by the item's address and holding it only weakly, since the program owns it. The entry
    // must therefore be erased when the item dies, before another item can get the same address.
    auto& entry = entries[item.get()];
    entry.item = item;
    entry.window = nextWindow++;
    show(entry, item->state());
    publishKeys();
    return item;
}

void SimStatusBar::removeStatusItem(StatusItem& item) {
    RunLoop::assertMainThread();
    auto found = entries.find(&item);
    if (found == entries.end()) return;
    if (found->second.key) desktop.removeItem(*found->second.key);
    // Erased before `detach`, so that a call back into this bar finds no entry and returns early.
    entries.erase(found);
    item.detach();
    publishKeys();
}

void SimStatusBar::itemDestroyed(StatusItem& item) {
    auto found = entries.find(&item);
    if (found == entries.end()) return;
    if (found->second.key) desktop.removeItem(*found->second.key);
    entries.erase(found);
    publishKeys();
}

// None both for an item this bar does not know and for one that is hidden.
std::optional<SimItemKey> SimStatusBar::desktopKey(const StatusItem& item) const {
    auto found = entries.find(&item);
    if (found == entries.end()) return std::nullopt;
    return found->second.key;
}

void SimStatusBar::itemChanged(StatusItem& item) {
    auto found = entries.find(&item);
    if (found == entries.end()) return;
    show(found->second, item.state());
    // Needed even when `show` found nothing to change: the behaviour may be what changed, and the
    // tap reads it from the published copy.
    publishKeys();
}

// An item has a window only while it is on the bar with a frame on the main display. The other
// window queries and `effectiveAppearance` call this as their test for that.
std::optional<Rect> SimStatusBar::windowFrame(const StatusItem& item) const {
    auto key = desktopKey(item);
    if (!key) return std::nullopt;
    auto frame = desktop.frameOnMain(*key);
    auto displays = desktop.activeDisplays();
    if (!frame || displays.empty()) return std::nullopt;
    return Displays::flipped(*frame, displays.front().bounds.maxY());
}

std::optional<bool> SimStatusBar::windowVisible(const StatusItem& item) const {
    auto key = desktopKey(item);
    if (!key || !windowFrame(item)) return std::nullopt;
    return !desktop.isBehindOverflow(*key);
}

std::optional<std::uint32_t> SimStatusBar::windowNumber(const StatusItem& item) const {
    auto found = entries.find(&item);
    if (found == entries.end() || !windowFrame(item)) return std::nullopt;
    return found->second.window;
}

void SimStatusBar::checkOcclusion() {
    // Collected first and posted after the loop, because an observer may add or remove items and
    // so upset the iteration over `entries`.
    std::vector<std::uint32_t> changed;
    for (auto& [pointer, entry] : entries) {
        // A window that comes onto a bar shows; only a change from what was last told is told, so
        // a window that left the bar covered and comes back in view is told so.
        const auto now = windowVisible(*pointer);
        if (!now || *now == entry.seenVisible.value_or(true)) continue;
        entry.seenVisible = now;
        changed.push_back(entry.window);
    }
    for (auto window : changed)
        desktop.defaultCenter().post(Notification{WindowNotification::didChangeOcclusionState, std::to_string(window), {}});
}

void SimStatusBar::checkAppearance() {
    // Holds the items strongly until they are told, after the loop, as their observers may change
    // `entries`. An item without a window is passed over and keeps its old `seenAppearance` for a
    // later comparison.
    std::vector<std::shared_ptr<StatusItem>> changed;
    for (auto& [pointer, entry] : entries) {
        auto item = entry.item.lock();
        const auto now = effectiveAppearance(*pointer);
        if (!item || !now || now == entry.seenAppearance) continue;
        entry.seenAppearance = now;
        changed.push_back(std::move(item));
    }
    for (const auto& item : changed) item->systemAppearanceChanged();
}

std::optional<std::string> SimStatusBar::effectiveAppearance(const StatusItem& item) const {
    if (!windowFrame(item)) return std::nullopt;
    return barAppearance(desktop);
}

// Brings the desktop item in line with the state. A rebuilt item gets its key from `addItem`, so
// callers must follow with `publishKeys`, or the tap would go on looking for the old key.
void SimStatusBar::show(Entry& entry, const StatusItemState& state) {
    if (!state.visible) {
        takeOff(entry);
        return;
    }
    SimItemSpec spec;
    spec.pid = owner;
    spec.shape = SimItemSpec::Shape::button;
    spec.title = shownTitle(state);
    spec.width = shownWidth(state);
    if (!state.title.empty()) spec.text = state.title;
    if (state.image && !state.image->symbolName.empty()) {
        spec.symbol = state.image->symbolName;
        spec.symbolPointSize = state.image->pointSize;
    }
    if (state.image && !state.image->accessibilityDescription.empty()) spec.description = state.image->accessibilityDescription;
    // A picture the agent cannot read shows as if the button had none.
    if (state.image && state.image->png)
        if (auto decoded = PNG::decode(*state.image->png); decoded && !decoded->isEmpty()) {
            spec.picture = std::make_shared<const Bitmap>(std::move(*decoded));
            spec.pictureIsTemplate = state.image->isTemplate;
        }
    spec.accentDot = state.accentDot;
    // An item that gets its autosave name now (set just after it was made) is placed where the
    // agent remembers that name, as if it had come with it.
    bool named = false;
    if (entry.key) {
        auto current = desktop.item(*entry.key);
        if (current && sameShown(*current, spec)) return;
        named = current && !current->title && spec.title && !state.autosaveName.empty();
    }
    // The desktop has no in-place change: the item is put back where it stood.
    auto order = desktop.order();
    std::optional<std::size_t> index;
    if (entry.key) {
        // In the order A, X, B the item X has index 1; once it is rebuilt and lifted out of the
        // new order, inserting at 1 gives A, X, B again. A key that is not found yields the size,
        // which the `min` below turns into the right end.
        if (!named) index = static_cast<std::size_t>(std::find(order.begin(), order.end(), *entry.key) - order.begin());
        desktop.removeItem(*entry.key);
    }
    const SimItemKey key = desktop.addItem(spec);
    entry.key = key;
    if (!entry.seenAppearance) entry.seenAppearance = barAppearance(desktop);
    // Used up by the first showing after a hide; later changes go by `index`.
    auto place = std::exchange(entry.place, std::nullopt);
    if (!index && !place) return;  // a new item: where the agent puts new items
    auto now = desktop.order();
    std::erase(now, key);
    // The right end, which stands when the item had no right neighbour as it was hidden.
    std::size_t at = now.size();
    if (index) {
        at = std::min(*index, now.size());
    } else if (*place) {
        auto neighbour = std::find(now.begin(), now.end(), **place);
        if (neighbour == now.end()) return;  // the neighbour left: stay where the agent put it
        at = static_cast<std::size_t>(neighbour - now.begin());
    }
    now.insert(now.begin() + static_cast<std::ptrdiff_t>(at), key);
    desktop.setOrder(now);
}

void SimStatusBar::takeOff(Entry& entry) {
    if (!entry.key) return;
    auto order = desktop.order();
    auto at = std::find(order.begin(), order.end(), *entry.key);
    // The neighbour is remembered rather than an index, since other items may come and go
    // meanwhile. Hidden from A, X, B, the item X returns left of B even if C has joined at the
    // left.
    std::optional<SimItemKey> right;
    if (at != order.end() && at + 1 != order.end()) right = *(at + 1);
    entry.place = right;
    desktop.removeItem(*entry.key);
    entry.key.reset();
}

// Must follow every change to `entries`, to a key or to a behaviour. Hidden items have no key and
// so drop out of what the tap can hit.
void SimStatusBar::publishKeys() {
    std::map<SimItemKey, int> keys;
    for (const auto& [pointer, entry] : entries)
        if (entry.key) keys[*entry.key] = pointer->behavior();
    std::lock_guard guard(shared->lock);
    shared->behaviors = std::move(keys);
}

void SimStatusBar::deliverClick(SimItemKey key, const StatusItemClick& click) {
    for (auto& [pointer, entry] : entries) {
        if (entry.key != key) continue;
        if (auto item = entry.item.lock()) item->deliverClick(click);
        // Leaves at once: the action may have added or removed items, this one included, so the
        // iteration cannot go on.
        return;
    }
}

void SimStatusBar::dragOff(SimItemKey key) {
    for (auto& [pointer, entry] : entries) {
        if (entry.key != key) continue;
        auto item = entry.item.lock();
        takeOff(entry);
        publishKeys();
        // Told last, when entry and published keys already agree that the item is off the bar. Its
        // observers may remove it, so `entry` is not used afterwards.
        if (item) item->systemSetVisible(false);
        return;
    }
}

} // namespace trelis
