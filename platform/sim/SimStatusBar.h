#pragma once

// The status bar of one process on the simulated desktop: its visible items are items of that
// process on the agent's bar (so the engine reads and conceals them like any other), titled by
// their autosave name, so their identity reads "status:<bundle>::<autosave name>".
//
// The user's hand reaches the items through the desktop's event pipeline: a listen-only session
// tap, created with the bar, sees every button press that the earlier taps let through. A
// button-up on an item sends its action on the owner's main loop (two within 0.5 s on the same
// item with the same button make a double click); a ⌘-press on an item that is dropped off every
// bar takes a removal-allowed item off the bar and turns it invisible; other ⌘-drags are the
// agent's moves and send nothing. Create the bar before the program's own taps, so that they
// run ahead of it as they would ahead of the agent.
//
// The agent keeps a hidden item's place: shown again, it returns left of the item that was its
// right neighbour. Each item has a window of its own, whose number stays with the item; when it
// goes behind the bar's overflow toggle or comes out again (items added, moved or concealed, the
// room changed), the program's own centre hears "NSWindowDidChangeOcclusionStateNotification" with
// that number. When the system's appearance turns dark or light, every item on a bar hears that
// its button's effective appearance changed.

#include "platform/StatusBar.h"
#include "sim/SimDesktop.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace trelis {

class RunLoop;

class SimStatusBar final : public StatusBar, private StatusBarBackend {
public:
    static constexpr double doubleClickInterval = 0.5;

    // Items become items of process `ownerPID`, which the desktop must know.
    SimStatusBar(SimDesktop& desktop, std::int32_t ownerPID);
    // The items leave the bar; they keep their values and show nowhere.
    ~SimStatusBar() override;
    SimStatusBar(const SimStatusBar&) = delete;
    SimStatusBar& operator=(const SimStatusBar&) = delete;

    std::shared_ptr<StatusItem> statusItem(double length) override;
    void removeStatusItem(StatusItem& item) override;

    std::int32_t ownerPID() const { return owner; }
    // The item's place on the desktop while it is on the bar.
    std::optional<SimItemKey> desktopKey(const StatusItem& item) const;
    // The width the agent gives an item of that state.
    static double shownWidth(const StatusItemState& state);

    struct Shared;

private:
    struct Entry {
        std::weak_ptr<StatusItem> item;
        std::optional<SimItemKey> key;
        // Where a hidden item goes back: left of this key, or at the right end when none.
        std::optional<std::optional<SimItemKey>> place;
        std::uint32_t window = 0;
        std::optional<bool> seenVisible;  // the occlusion state last told; none: never told, so shown
        std::optional<std::string> seenAppearance;  // the effective appearance last told
    };

    void itemChanged(StatusItem& item) override;
    std::optional<Rect> windowFrame(const StatusItem& item) const override;
    std::optional<bool> windowVisible(const StatusItem& item) const override;
    std::optional<std::uint32_t> windowNumber(const StatusItem& item) const override;
    // Tells the program's centre of every item whose window was covered or uncovered.
    void checkOcclusion();
    // Tells every item whose button's effective appearance differs from the one last told.
    void checkAppearance();
    std::optional<std::string> effectiveAppearance(const StatusItem& item) const override;
    void itemDestroyed(StatusItem& item) override;
    void show(Entry& entry, const StatusItemState& state);
    void takeOff(Entry& entry);
    void publishKeys();
    void deliverClick(SimItemKey key, const StatusItemClick& click);
    void dragOff(SimItemKey key);

    SimDesktop& desktop;
    std::int32_t owner;
    std::map<const StatusItem*, Entry> entries;
    std::shared_ptr<Shared> shared;
    std::unique_ptr<EventTap> tap;
    int barObserver = 0;
    int themeObserver = 0;
    std::uint32_t nextWindow = 0x7000'0000;  // apart from the window server's numbers
};

} // namespace trelis
