/*
 * Keeps the state of a status bar item and tells a backend when it changes. Setters compare first,
 * then store and call changed(), so setting an equal value never reaches the backend.
 * systemSetVisible, systemAppearanceChanged and deliverClick go the other way: they run observers
 * or the click action without calling changed(). Observers sit in a shared table, from which an
 * Observation removes its entry when destroyed. Without a backend the state still changes, and the
 * window and appearance queries return nullopt.
 */
#include "platform/StatusBar.h"

#include <memory>
#include <utility>
#include <vector>

namespace trelis {

// Both tables take ids from one counter, so an id is in at most one of them and an Observation can
// erase from both without knowing its kind. Ids start at 1, which leaves 0 for a moved-from
// Observation.
struct StatusItem::Observers {
    std::map<std::uint64_t, std::function<void(bool)>> callbacks;
    std::map<std::uint64_t, std::function<void()>> appearanceCallbacks;
    std::uint64_t nextID = 1;
};

StatusItem::StatusItem(Key, StatusBarBackend* backend, StatusItemState initial)
    : backend(backend), current(std::move(initial)), buttonPart(std::make_unique<Button>(*this)),
      observers(std::make_shared<Observers>()) {}

StatusItem::~StatusItem() {
    if (backend) backend->itemDestroyed(*this);
}

std::shared_ptr<StatusItem> StatusBarBackendAccess::make(StatusBarBackend* backend, StatusItemState initial) {
    return std::make_shared<StatusItem>(StatusItem::Key{}, backend, std::move(initial));
}

void StatusItem::changed() {
    if (backend) backend->itemChanged(*this);
}

void StatusItem::setLength(double length) {
    if (current.length == length) return;
    current.length = length;
    changed();
}

void StatusItem::setAutosaveName(std::string name) {
    if (current.autosaveName == name) return;
    current.autosaveName = std::move(name);
    changed();
}

void StatusItem::setBehavior(int behavior) {
    if (current.behavior == behavior) return;
    current.behavior = behavior;
    changed();
}

void StatusItem::setVisible(bool visible) {
    if (current.visible == visible) return;
    current.visible = visible;
    changed();
    // The backend hears of the change before the observers do.
    systemSetVisible(visible);
}

namespace {

// Calls every callback of one table of `observers` with `arguments`. A callback may drop its own
// or another observation: the ids are copied first and each looked up again, and the tables are
// held for the whole round.
template <typename Observers, typename Table, typename... Arguments>
void callEach(std::shared_ptr<Observers> observers, Table Observers::*table, const Arguments&... arguments) {
    auto& entries = (*observers).*table;
    std::vector<std::uint64_t> ids;
    for (const auto& [id, callback] : entries) ids.push_back(id);
    for (auto id : ids) {
        auto found = entries.find(id);
        // Skips an entry that an earlier callback of this round erased. One added during the round
        // is not in ids and waits for the next round.
        if (found == entries.end()) continue;
        // The copy keeps the callable alive if the callback erases its own entry while running.
        auto callback = found->second;
        callback(arguments...);
    }
}

} // namespace

// Makes no comparison, so observers are called even when the value is the one already stored.
void StatusItem::systemSetVisible(bool visible) {
    current.visible = visible;
    callEach(observers, &Observers::callbacks, visible);
}

void StatusItem::systemAppearanceChanged() { callEach(observers, &Observers::appearanceCallbacks); }

void StatusItem::deliverClick(const StatusItemClick& click) {
    // The action runs only if the bit for this click's type is set in sendActionOn.
    if (!action || !(current.sendActionOn & eventMaskBit(click.type))) return;
    auto copy = action;  // the action may replace itself
    copy(click);
}

void StatusItem::replaceState(StatusItemState state) {
    if (current == state) return;
    current = std::move(state);
    changed();
}

// The caller must keep the returned Observation, since dropping it unregisters the callback.
StatusItem::Observation StatusItem::observeVisible(std::function<void(bool)> callback) {
    auto id = observers->nextID++;
    observers->callbacks.emplace(id, std::move(callback));
    return Observation(observers, id);
}

StatusItem::Observation StatusItem::observeEffectiveAppearance(std::function<void()> callback) {
    auto id = observers->nextID++;
    observers->appearanceCallbacks.emplace(id, std::move(callback));
    return Observation(observers, id);
}

std::optional<Rect> StatusItem::windowFrame() const {
    if (!backend) return std::nullopt;
    return backend->windowFrame(*this);
}

std::optional<std::string> StatusItem::effectiveAppearance() const {
    if (!backend) return std::nullopt;
    return backend->effectiveAppearance(*this);
}

std::optional<std::uint32_t> StatusItem::windowNumber() const {
    if (!backend) return std::nullopt;
    return backend->windowNumber(*this);
}

std::optional<bool> StatusItem::windowVisible() const {
    if (!backend) return std::nullopt;
    return backend->windowVisible(*this);
}

void StatusItem::Button::setTitle(std::string title) {
    if (item.current.title == title) return;
    item.current.title = std::move(title);
    item.changed();
}

void StatusItem::Button::setImage(std::optional<StatusImage> image) {
    if (item.current.image == image) return;
    item.current.image = std::move(image);
    item.changed();
}

void StatusItem::Button::setAlpha(double alpha) {
    if (!(alpha >= 0)) alpha = 0;  // NaN too
    if (alpha > 1) alpha = 1;
    // Compares after clamping: 1.5 becomes 1, so setting it on an opaque item changes nothing.
    if (item.current.alpha == alpha) return;
    item.current.alpha = alpha;
    item.changed();
}

void StatusItem::Button::setAccessibilityTitle(std::string title) {
    if (item.current.accessibilityTitle == title) return;
    item.current.accessibilityTitle = std::move(title);
    item.changed();
}

void StatusItem::Button::setAppearsDisabled(bool disabled) {
    if (item.current.appearsDisabled == disabled) return;
    item.current.appearsDisabled = disabled;
    item.changed();
}

void StatusItem::Button::setAccentDot(std::optional<StatusButtonDot> dot) {
    if (item.current.accentDot == dot) return;
    item.current.accentDot = dot;
    item.changed();
}

void StatusItem::Button::setContentTint(std::optional<std::string> tint) {
    if (item.current.contentTint == tint) return;
    item.current.contentTint = std::move(tint);
    item.changed();
}

void StatusItem::Button::setAction(std::function<void(const StatusItemClick&)> action, EventMask sendOn) {
    // Functions cannot be compared, so the action is replaced each time; the backend is told only
    // when the mask differs.
    item.action = std::move(action);
    if (item.current.sendActionOn == sendOn) return;
    item.current.sendActionOn = sendOn;
    item.changed();
}

// Runs the action without consulting sendActionOn. The location is the centre of the window frame,
// or stays at its default when no frame is known.
void StatusItem::Button::performClick() {
    StatusItemClick click;
    if (auto frame = item.windowFrame()) click.location = {frame->midX(), frame->midY()};
    if (!item.action) return;
    auto copy = item.action;
    copy(click);
}

StatusItem::Observation::~Observation() {
    // The lock fails once the item and its table are gone, so an Observation may outlive its item.
    if (auto live = table.lock()) {
        live->callbacks.erase(id);
        live->appearanceCallbacks.erase(id);
    }
}

StatusItem::Observation::Observation(Observation&& other) noexcept
    : table(std::exchange(other.table, {})), id(std::exchange(other.id, 0)) {}

StatusItem::Observation& StatusItem::Observation::operator=(Observation&& other) noexcept {
    // Without this check a self-move would erase the registration it is meant to keep.
    if (this != &other) {
        if (auto live = table.lock()) {
            live->callbacks.erase(id);
            live->appearanceCallbacks.erase(id);
        }
        table = std::exchange(other.table, {});
        id = std::exchange(other.id, 0);
    }
    return *this;
}

} // namespace trelis
