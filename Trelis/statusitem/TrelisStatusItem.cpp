/*
 * Puts the chevron in the bar and turns its clicks into reveals, toggles or the status menu.
 * `make` wires callbacks that hold the item weakly, and they end in `clicked`,
 * `handleMiddleClick`, `setUpdateDot` or `droppedOffBar`. The picture is redrawn only when its
 * face key changes, so `warning` and `revealedFace` must be set before `applyImage` is called.
 * Left clicks share one time stamp that decides what counts as a double click. `remove` marks the
 * item first, so that late callbacks do not mistake its going for a drag by the user.
 */
#include "Trelis/statusitem/TrelisStatusItem.h"

#include "Trelis/AppState.h"
#include "Trelis/extras/LumetraBroadcast.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/settings/AccentStore.h"
#include "Trelis/statusitem/StatusMenu.h"
#include "Trelis/updates/UpdateController.h"
#include "core/bar/RevealTriggers.h"
#include "core/model/StatusIconStyle.h"

#include <algorithm>

namespace trelis {

namespace {

std::string_view boolText(bool value) { return value ? "true" : "false"; }

// The names are sorted as text, so the same sections give the same log text whatever the order of
// the enum.
std::string sectionsJoined(const std::set<Section>& sections) {
    std::vector<std::string> names;
    for (auto section : sections) names.emplace_back(toRaw(section));
    std::ranges::sort(names);
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : "+") + name;
    return joined;
}

// None means middle clicks are off, and a hub that is gone counts the same. The setting is read
// afresh on each call.
std::optional<std::set<Section>> middleClickSections(const AppState* hub) {
    if (!hub) return std::nullopt;
    return sections(hub->settings->revealTriggers.middleClick);
}

} // namespace

std::shared_ptr<TrelisStatusItem> TrelisStatusItem::make(AppState& hub) {
    RunLoop::assertMainThread();
    // The constructor is private and the object goes straight into a `shared_ptr`, which the weak
    // pointers taken below and `weak_from_this` depend on.
    std::shared_ptr<TrelisStatusItem> self(new TrelisStatusItem());
    self->appState = hub.weak_from_this();
    self->bar = hub.environment().statusBar;
    if (!self->bar) return self;  // no bar to stand on: the item stays without a button
    self->item = self->bar->statusItem(StatusItem::squareLength);
    self->item->setAutosaveName(std::string(autosaveName));
    self->item->setVisible(true);
    self->item->setBehavior(StatusItem::removalAllowed);
    // The item is owned by this object and its callbacks are kept by the item or its button, so a
    // strong capture would be a cycle that keeps the chevron alive.
    std::weak_ptr<TrelisStatusItem> weak = self;
    self->removalObservation = self->item->observeVisible([weak](bool) {
        // After the observation returns, never inside it (the removal call may be on the stack).
        RunLoop::main().post([weak] {
            if (auto strong = weak.lock()) strong->droppedOffBar();
        });
    });
    if (auto* button = self->item->button()) {
        // Left and right only at first. `installMiddleClickMonitors`, called further down,
        // replaces this action with one that also takes middle clicks when the setting asks for
        // them.
        button->setAction(
            [weak](const StatusItemClick& click) {
                if (auto strong = weak.lock()) strong->clicked(click);
            },
            eventMaskBit(EventType::leftMouseUp) | eventMaskBit(EventType::rightMouseUp));
        button->setAccessibilityTitle(std::string(autosaveName));
    }
    // The bar-ink broadcast watches this button's appearance.
    if (hub.lumetraBroadcast) hub.lumetraBroadcast->attach(self->item);
    // Set before `applyImage`, which puts it into the face key and picks the picture's colouring
    // by it.
    self->warning = !hub.accessibilityGranted.get();
    self->applyImage();
    self->installMiddleClickMonitors();
    self->setUpdateDot(UpdateController::shared().status().kind == UpdateController::UpdateStatus::Kind::available);
    // The dot takes the accent's tone again when the person picks another accent or the bar
    // turns dark or light.
    const auto recolour = [weak] {
        // The test for a shown dot matters: `setUpdateDot(true)` would otherwise put one up on a
        // mere change of colour.
        if (auto strong = weak.lock(); strong && strong->updateDot) strong->setUpdateDot(true);
    };
    auto& accent = AccentStore::shared();
    // The choice's token comes first and the custom colour's second; the destructor hands them
    // back in that order.
    self->accentTokens = {accent.choice.observe(recolour), accent.customHex.observe(recolour)};
    if (self->item) self->appearanceObservation = self->item->observeEffectiveAppearance(recolour);
    return self;
}

// The accent store is shared and outlives the chevron, so both observers are taken out by hand.
TrelisStatusItem::~TrelisStatusItem() {
    auto& accent = AccentStore::shared();
    accent.choice.removeObserver(accentTokens.first);
    accent.customHex.removeObserver(accentTokens.second);
}

// Holds everything `applyImage` picks a picture by. A new input to the picture must go in here
// too, or a change of it alone would be skipped as already applied.
std::string TrelisStatusItem::faceKey() const {
    auto hub = appState.lock();
    auto style = hub ? hub->settings->statusIconStyle : StatusIconStyle::chevron;
    return std::string(toRaw(style)) + " " + std::string(boolText(revealedFace)) + " " +
           std::string(boolText(warning));
}

void TrelisStatusItem::applyImage() {
    auto hub = appState.lock();
    auto style = hub ? hub->settings->statusIconStyle : StatusIconStyle::chevron;
    auto key = faceKey();
    auto* button = item ? item->button() : nullptr;
    // The key alone is not enough: it is recorded even while there is no button, so a button that
    // has no picture yet is still given one.
    if (appliedImage == key && button && button->image()) return;
    appliedImage = key;
    if (!button) return;
    StatusImage image;
    if (style == StatusIconStyle::wideChevron) {
        // The drawn 8 × 16 chevron; its stroke is orange with the warning, else the bar's ink.
        image.symbolName = revealedFace ? "trelis.wideChevron.right" : "trelis.wideChevron.left";
    } else {
        image.symbolName = std::string(symbolName(style, revealedFace));
        // The two dots are one symbol configured to two sizes.
        if (style == StatusIconStyle::dot || style == StatusIconStyle::smallDot) {
            // The larger dot is set at 9 points and the small one at 5; other styles keep the
            // default size.
            image.pointSize = style == StatusIconStyle::dot ? 9 : 5;
            image.weight = FontWeight::regular;
        }
    }
    // The warning face is drawn in system orange, which only a non-template picture keeps.
    image.isTemplate = !warning;
    image.accessibilityDescription = "Ambrel";
    button->setImage(image);
    ++imagesSet;
}

// `middleClickMonitors` remembers which action is installed, so a call that finds the setting
// unchanged does nothing. Only on or off matters here: which sections to move is read at the
// click, so changing them needs no new action.
void TrelisStatusItem::installMiddleClickMonitors() {
    auto wanted = middleClickSections(appState.lock().get());
    auto* button = item ? item->button() : nullptr;
    if (!wanted && middleClickMonitors) {
        middleClickMonitors = false;
        // Setting an action replaces the former one, so going back to the two-button mask is what
        // stops middle clicks from arriving.
        if (button && !removed)
            button->setAction(
                [weak = weak_from_this()](const StatusItemClick& click) {
                    if (auto strong = weak.lock()) strong->clicked(click);
                },
                eventMaskBit(EventType::leftMouseUp) | eventMaskBit(EventType::rightMouseUp));
    } else if (wanted && !middleClickMonitors) {
        middleClickMonitors = true;
        // The bar hands this button its middle clicks too; they go to the middle-click handler.
        if (button)
            button->setAction(
                [weak = weak_from_this()](const StatusItemClick& click) {
                    auto strong = weak.lock();
                    if (!strong) return;
                    if (click.type == EventType::otherMouseUp) {
                        // The middle of the frame stands in for the click's own position, so the
                        // bounds test in `handleMiddleClick` passes whenever the chevron has a
                        // frame. Without a frame the handler turns the click down.
                        auto frame = strong->buttonScreenFrame();
                        strong->handleMiddleClick(frame ? Point{frame->midX(), frame->midY()} : click.location);
                    } else {
                        strong->clicked(click);
                    }
                },
                eventMaskBit(EventType::leftMouseUp) | eventMaskBit(EventType::rightMouseUp) |
                    eventMaskBit(EventType::otherMouseUp));
    }
}

std::optional<Rect> TrelisStatusItem::buttonScreenFrame() const {
    if (!item) return std::nullopt;
    auto frame = item->windowFrame();
    // An empty frame is treated like none, so callers need not test for a chevron without area:
    // middle clicks are refused and the menu opens at the pointer's anchor.
    if (!frame || frame->width() <= 0 || frame->height() <= 0) return std::nullopt;
    return frame;
}

std::optional<bool> TrelisStatusItem::isOccluded() const {
    if (!item || !item->button()) return std::nullopt;
    // The window's occlusion state as the window server tells it: true while any of it shows.
    return item->windowVisible();
}

void TrelisStatusItem::setUpdateDot(bool visible) {
    auto* button = item ? item->button() : nullptr;
    if (!button) return;
    if (!visible) {
        // Nothing shown, nothing to clear: the button is left alone.
        if (!updateDot) return;
        button->setAccentDot(std::nullopt);
        updateDot.reset();
        return;
    }
    // 5 × 5 pt, 3 pt in from the top-right corner, which it keeps when the button resizes; in the
    // accent's tone for the bar's appearance.
    const bool dark = item->effectiveAppearance().value_or("").find("Dark") != std::string::npos;
    const StatusButtonDot dot{5, 3, AccentStore::shared().accent(dark ? ColourScheme::dark : ColourScheme::light)};
    // The dot includes its colour, so a recolour that comes to the same tone stops here. An empty
    // `updateDot` equals no dot, so a first showing goes on.
    if (updateDot == dot) return;
    updateDot = dot;
    button->setAccentDot(updateDot);
}

void TrelisStatusItem::clicked(const StatusItemClick& click) {
    auto hub = appState.lock();
    if (!hub) return;
    bool option = (click.modifierFlags & EventFlags::option) != 0;
    double now = UptimeClock::seconds();
    // With an interval of 0.5 s, clicks at 10.0 and 10.3 make a double, as 0.5 is at least 0.3.
    bool isDouble = lastLeftClickAt && hub->environment().doubleClickInterval >= now - *lastLeftClickAt;
    hub->log("statusItem clicked: type=" + std::to_string(static_cast<std::uint32_t>(click.type)) +
             " option=" + std::string(boolText(option)) + " count=" + std::to_string(click.clickCount) +
             " double=" + std::string(boolText(isDouble)));
    if (click.type == EventType::rightMouseUp) {
        // A right click ends a pending double, so left, right, left in quick succession are two
        // single clicks.
        lastLeftClickAt.reset();
        openMenu(click.location);
        return;
    }
    // A completed double clears the stamp, so a third quick click starts a new count and does not
    // make a second double with the one before.
    lastLeftClickAt = isDouble ? std::nullopt : std::optional<double>(now);
    if (option) {
        hub->reveal({Section::hidden, Section::alwaysHidden}, RevealReason::statusItem);
    } else if (isDouble && hub->settings->revealTriggers.doubleClickForAlwaysHidden) {
        hub->reveal({Section::hidden, Section::alwaysHidden}, RevealReason::statusItem);
    } else {
        hub->toggle({Section::hidden}, RevealReason::statusItem);
    }
}

// Returns whether the click was used: false without a hub, after `remove`, with the setting off,
// or when the point lies outside the chevron's frame, edges included.
bool TrelisStatusItem::handleMiddleClick(Point at) {
    auto hub = appState.lock();
    if (!hub || removed) return false;
    auto wanted = middleClickSections(hub.get());
    if (!wanted) return false;
    auto frame = buttonScreenFrame();
    if (!frame || !(at.x >= frame->minX() && at.x <= frame->maxX() && at.y >= frame->minY() && at.y <= frame->maxY()))
        return false;
    // A middle click also breaks up a pending double click.
    lastLeftClickAt.reset();
    auto out = hub->revealedSections();
    // Serves the log line only; `revealOrToggle` is given the sections and not this result. With
    // just one of two sections out, the log says "show".
    bool areOut = std::ranges::all_of(*wanted, [&](Section section) { return out.contains(section); });
    hub->log("statusItem middle-click → " + std::string(areOut ? "conceal" : "show") + " " + sectionsJoined(*wanted));
    hub->revealOrToggle(*wanted, RevealReason::statusItem);
    return true;
}

// Keeps x and moves y to the lower edge of the bar. On a screen from y 0 to 900 with a bar of 24,
// a point at (300, 890) becomes (300, 876). A point on no display comes back unchanged, and on a
// shared edge the first display listed wins.
Point TrelisStatusItem::menuAnchor(Point at) const {
    auto hub = appState.lock();
    if (!hub || !hub->environment().desktop.displays) return at;
    const auto* displays = hub->environment().desktop.displays;
    for (const auto& display : displays->activeDisplays()) {
        // Display bounds are converted first, because the point is in screen coordinates, where y
        // grows upwards and the bar lies at `maxY`.
        const Rect screen = displays->screenRect(display.bounds);
        if (at.x >= screen.minX() && at.x <= screen.maxX() && at.y >= screen.minY() && at.y <= screen.maxY())
            return {at.x, screen.maxY() - display.barHeight};
    }
    return at;
}

void TrelisStatusItem::openMenu(Point pointer) {
    auto hub = appState.lock();
    if (!hub || !hub->environment().application) return;
    Application* app = hub->environment().application;
    Menu menu = buildStatusMenu(*hub);
    // Under the chevron when the pointer is on the chevron's display, else under that display's
    // bar at the pointer.
    Point at = menuAnchor(pointer);
    if (auto frame = buttonScreenFrame()) {
        // The lower left corner of the chevron, since y grows upwards.
        Point under{frame->minX(), frame->minY()};
        if (menuAnchor(under).y == at.y) at = under;
    }
    // `openMenu` returns without waiting for the menu; the closing time is written only once
    // `popUpMenu` has completed.
    spawnDetached(RunLoop::main(), [app, menu = std::move(menu), at]() mutable -> Task<void> {
        co_await app->popUpMenu(std::move(menu), at);
        // Pictures of the bar wait for the menu's fade-out from here.
        ConcealGhostOverlay::menuClosedAt = MonotonicClock::now();
    });
}

void TrelisStatusItem::droppedOffBar() {
    auto hub = appState.lock();
    // The call was posted, so everything is checked again: the item may be visible once more,
    // `remove` may have run, or the setting may already be off. Only a chevron that is still
    // wanted but gone from the bar counts as dragged off.
    if (!item || item->isVisible() || removed || !hub || !hub->settings->showStatusItem) return;
    hub->log("status: chevron dragged off the bar → hide Trelis icon");
    // The setting is changed before saving and applying, so the chevron stays off after a restart
    // too.
    hub->settings.modify([](SettingsStore& settings) { settings.showStatusItem = false; });
    hub->saveSettings();
    hub->applySettings();
}

// The flag goes up first, so a `droppedOffBar` already posted finds it and returns.
void TrelisStatusItem::remove() {
    removed = true;
    if (auto hub = appState.lock(); hub && hub->lumetraBroadcast) hub->lumetraBroadcast->detach();
    // Dropped before the item leaves the bar, so that the loss of visibility caused here is not
    // reported as a drag.
    removalObservation = {};
    middleClickMonitors = false;
    if (item && bar) bar->removeStatusItem(*item);
}

} // namespace trelis
