#pragma once

// Status items: the program's own icons in the menu bar. A `StatusBar` makes them; each
// `StatusItem` carries what the owner set (autosave name, length, behaviour, visibility, and its
// button's title or image, opacity, accessibility title and action) and hears back from the
// system: clicks on its button and a user's ⌘-drag off the bar, which turns it invisible.
//
//   auto item = statusBar.statusItem(StatusItem::variableLength);
//   item->setAutosaveName("Trelis.Separator.…");          // also its identity on the bar
//   item->button()->setTitle("|");
//   item->button()->setAction([](const StatusItemClick& click) { … },
//                             eventMaskBit(EventType::leftMouseUp) | eventMaskBit(EventType::rightMouseUp));
//   auto watch = item->observeVisible([](bool visible) { … });
//   statusBar.removeStatusItem(*item);
//
// Items are main-thread objects. The bar that made an item keeps it up to date on the desktop
// while both live; an item whose bar went away keeps its values and shows nowhere. Clicks and
// system visibility changes arrive on the main run loop.

#include "base/Geometry.h"
#include "platform/EventSystem.h"
#include "platform/view/ViewStyle.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

// A button picture: a named symbol, or PNG bytes drawn at two pixels a point (the name then only
// tells pictures apart). Template pictures take the bar's ink colour.
struct StatusImage {
    std::string symbolName;
    std::optional<std::vector<std::uint8_t>> png;
    bool isTemplate = false;
    // What assistive readers say for the picture; empty: nothing.
    std::string accessibilityDescription = {};
    // A symbol configured to a size in points and a weight; none: the bar's own size and weight.
    std::optional<double> pointSize = std::nullopt;
    std::optional<FontWeight> weight = std::nullopt;
    bool operator==(const StatusImage&) const = default;
};

// A dot filled with the accent colour on a button (a layer-backed subview): `size` points square,
// its top-right corner `inset` points in from the button's top-right corner, where its flexible
// left and bottom margins keep it when the button changes size.
struct StatusButtonDot {
    double size = 5;
    double inset = 3;
    std::uint32_t colour = 0;  // opaque 0xAARRGGBB; 0: the system's accent colour
    bool operator==(const StatusButtonDot&) const = default;
};

// One click on a status item's button, as its action sees it.
struct StatusItemClick {
    EventType type = EventType::leftMouseUp;  // the event that sent the action
    MouseButton button = MouseButton::left;
    std::uint64_t modifierFlags = 0;          // EventFlags
    int clickCount = 1;                       // 2 for the second click of a double click
    Point location;                           // the pointer, screen coordinates (origin bottom left)
    bool operator==(const StatusItemClick&) const = default;
};

// Everything the owner sets on an item; what a bar needs to show it.
struct StatusItemState {
    std::string autosaveName;
    double length = -1;  // StatusItem::variableLength
    int behavior = 0;    // StatusItem::Behavior bits
    bool visible = true;
    // The button.
    std::string title;
    std::optional<StatusImage> image;
    double alpha = 1;
    std::string accessibilityTitle;
    bool appearsDisabled = false;
    EventMask sendActionOn = eventMaskBit(EventType::leftMouseUp);
    std::optional<StatusButtonDot> accentDot;
    // A system colour the button's content is tinted with ("systemGreen", "systemOrange"); none: the bar's ink.
    std::optional<std::string> contentTint;
    bool operator==(const StatusItemState&) const = default;
};

class StatusItem;

// What a bar implementation does for its items.
class StatusBarBackend {
public:
    virtual ~StatusBarBackend() = default;
    // The owner changed the item's state.
    virtual void itemChanged(StatusItem& item) = 0;
    // The frame of the item's window in screen coordinates; none when it is on no bar.
    virtual std::optional<Rect> windowFrame(const StatusItem& item) const = 0;
    // Whether the window server reports the item's window visible (its occlusion state); none
    // without a window. A window on a bar can still be hidden, behind the system's overflow «.
    virtual std::optional<bool> windowVisible(const StatusItem& item) const {
        if (!windowFrame(item)) return std::nullopt;
        return true;
    }
    // The number of the item's window, which the window's notifications carry as their object;
    // none without a window.
    virtual std::optional<std::uint32_t> windowNumber(const StatusItem& item) const {
        (void)item;
        return std::nullopt;
    }
    // The owner let go of the item without removing it: it leaves the bar.
    virtual void itemDestroyed(StatusItem& item) = 0;
    // The name of the appearance the item's button draws in on its bar (the vibrant dark or light
    // one over a bar); none without a window.
    virtual std::optional<std::string> effectiveAppearance(const StatusItem& item) const {
        (void)item;
        return std::nullopt;
    }
};

class StatusItem {
public:
    static constexpr double variableLength = -1;
    static constexpr double squareLength = -2;

    enum Behavior : int {
        none = 0,
        removalAllowed = 2,  // the user may ⌘-drag it off the bar
    };

    class Button;
    class Observation;

    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    double length() const { return current.length; }
    void setLength(double length);
    const std::string& autosaveName() const { return current.autosaveName; }
    void setAutosaveName(std::string name);
    int behavior() const { return current.behavior; }
    void setBehavior(int behavior);
    bool isVisible() const { return current.visible; }
    // Tells the visibility observers when the value changes.
    void setVisible(bool visible);

    // May be absent on the platform; the bars here always give one.
    Button* button() { return buttonPart.get(); }

    // Calls `changed` with the new value after every change of `isVisible`, the owner's and the
    // system's. Ends when the observation is dropped.
    [[nodiscard]] Observation observeVisible(std::function<void(bool)> changed);
    // Calls `changed` after every change of the button's effective appearance (the bar it stands
    // on turned dark or light). Ends when the observation is dropped.
    [[nodiscard]] Observation observeEffectiveAppearance(std::function<void()> changed);

    std::optional<Rect> windowFrame() const;
    std::optional<bool> windowVisible() const;
    std::optional<std::uint32_t> windowNumber() const;
    std::optional<std::string> effectiveAppearance() const;
    const StatusItemState& state() const { return current; }

    // For bar implementations only.
    struct Key {
    private:
        Key() = default;
        friend class StatusBarBackendAccess;
    };
    StatusItem(Key, StatusBarBackend* backend, StatusItemState initial);
    // The system changed the visibility (a drag off the bar): observers hear it, the bar is not
    // told again.
    void systemSetVisible(bool visible);
    // The button's effective appearance changed: its observers hear it.
    void systemAppearanceChanged();
    // Sends the button's action when the click's event is one it acts on.
    void deliverClick(const StatusItemClick& click);
    // The owner's whole state at once (a mirror of another process's item); observers not told.
    void replaceState(StatusItemState state);
    void detach() { backend = nullptr; }

private:
    friend class Button;
    struct Observers;
    void changed();

    StatusBarBackend* backend;
    StatusItemState current;
    std::function<void(const StatusItemClick&)> action;
    std::unique_ptr<Button> buttonPart;
    std::shared_ptr<Observers> observers;
};

class StatusItem::Button {
public:
    explicit Button(StatusItem& item) : item(item) {}

    const std::string& title() const { return item.current.title; }
    void setTitle(std::string title);
    const std::optional<StatusImage>& image() const { return item.current.image; }
    void setImage(std::optional<StatusImage> image);
    double alpha() const { return item.current.alpha; }
    void setAlpha(double alpha);
    const std::string& accessibilityTitle() const { return item.current.accessibilityTitle; }
    void setAccessibilityTitle(std::string title);
    bool appearsDisabled() const { return item.current.appearsDisabled; }
    void setAppearsDisabled(bool disabled);
    // The accent dot subview; none takes it off the button.
    const std::optional<StatusButtonDot>& accentDot() const { return item.current.accentDot; }
    void setAccentDot(std::optional<StatusButtonDot> dot);
    const std::optional<std::string>& contentTint() const { return item.current.contentTint; }
    void setContentTint(std::optional<std::string> tint);
    // `sendOn` is a mask of the mouse-up (or down) events that send it (eventMaskBit).
    void setAction(std::function<void(const StatusItemClick&)> action, EventMask sendOn);
    EventMask sendActionOn() const { return item.current.sendActionOn; }
    // Sends the action as a left click at the item, as the platform's perform-click does.
    void performClick();

private:
    StatusItem& item;
};

class StatusItem::Observation {
public:
    Observation() = default;
    ~Observation();
    Observation(Observation&& other) noexcept;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

private:
    friend class StatusItem;
    Observation(std::weak_ptr<Observers> table, std::uint64_t id) : table(std::move(table)), id(id) {}
    std::weak_ptr<Observers> table;
    std::uint64_t id = 0;
};

// Makes items for bar implementations (the key keeps others from constructing them).
class StatusBarBackendAccess {
public:
    static std::shared_ptr<StatusItem> make(StatusBarBackend* backend, StatusItemState initial);
};

class StatusBar {
public:
    virtual ~StatusBar() = default;
    // A new visible item of that length (variableLength, squareLength or points).
    virtual std::shared_ptr<StatusItem> statusItem(double length) = 0;
    // Takes the item off the bar for good.
    virtual void removeStatusItem(StatusItem& item) = 0;
};

} // namespace trelis
