#pragma once

// The application's own item in the menu bar, the chevron: a left click toggles the Hidden section,
// an option-click (or a double click, when the user asked for it) brings out Always Hidden too, a
// middle click reveals or conceals when that is on, and a right click opens the status menu. Its
// face shows the icon style, whether hidden icons are out, a missing Accessibility grant and a
// waiting update. A ⌘-drag off the bar switches the chevron off. Main thread only; the hub keeps
// at most one in `AppState::statusItem`.

#include "base/Geometry.h"
#include "platform/StatusBar.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace trelis {

class AppState;
enum class Section;

class TrelisStatusItem final : public std::enable_shared_from_this<TrelisStatusItem> {
public:
    static constexpr std::string_view autosaveName = "Trelis.StatusItem";

    // Puts the chevron into the bar and wires it.
    static std::shared_ptr<TrelisStatusItem> make(AppState& appState);
    ~TrelisStatusItem();
    TrelisStatusItem(const TrelisStatusItem&) = delete;
    TrelisStatusItem& operator=(const TrelisStatusItem&) = delete;

    // Takes the chevron out of the bar for good.
    void remove();
    // Puts the face that the style, `revealedFace` and `warning` call for on the button.
    void applyImage();
    // Makes the middle-click handling match the setting.
    void installMiddleClickMonitors();
    // The frame of the chevron's window, screen coordinates; none off every bar.
    std::optional<Rect> buttonScreenFrame() const;
    // The visible flag of that window's occlusion state: true while any of it can be seen, false
    // when the window server has it wholly covered (the chevron is occluded); none without a window.
    std::optional<bool> isOccluded() const;
    // Shows or takes away the update dot, the accent-coloured dot in the button's top-right corner.
    void setUpdateDot(bool visible);

    // The button's action.
    void clicked(const StatusItemClick& click);
    bool handleMiddleClick(Point at);
    // Where a menu opened away from the chevron hangs: under the bar of the pointer's display.
    Point menuAnchor(Point at) const;

    // The face key: "<style> <revealed> <warning>".
    std::string faceKey() const;

    std::shared_ptr<StatusItem> item;
    std::weak_ptr<AppState> appState;
    StatusItem::Observation removalObservation;
    bool middleClickMonitors = false;
    bool removed = false;
    bool revealedFace = false;
    bool warning = false;
    std::optional<std::string> appliedImage;
    std::optional<double> lastLeftClickAt;
    std::optional<StatusButtonDot> updateDot;  // the update dot while it is shown
    StatusItem::Observation appearanceObservation;
    std::pair<std::uint64_t, std::uint64_t> accentTokens;  // the accent's choice and custom colour
    int imagesSet = 0;  // how often a new face went on the button

private:
    TrelisStatusItem() = default;
    StatusBar* bar = nullptr;  // outlives the item (the hub's environment)
    void openMenu(Point pointer);
    void droppedOffBar();
};

} // namespace trelis
