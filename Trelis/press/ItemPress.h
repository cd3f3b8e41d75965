#pragma once

// Presses another application's menu-bar item for the user: finds the item's copy on the live bar,
// brings it within reach when it is concealed (revealed alone) or stacked behind the system's
// overflow toggle «, clicks it with a synthetic click, watches the menu that opens and puts the bar
// back. One press runs at a time: a newer press makes the running one yield and starts once it
// has ended; presses are never cancelled. Every step writes one "press: " line. Made once by the
// hub (`AppState::press`). Main thread only, except the window reads.

#include "TrelisEngine/EngineSnapshot.h"
#include "TrelisEngine/ObservedItem.h"
#include "core/bar/PressAim.h"
#include "core/model/ItemID.h"
#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "platform/Task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class AppState;
struct WindowInfo;

class ItemPress final : public std::enable_shared_from_this<ItemPress> {
public:
    enum class Button { primary, secondary };

    // One press: whether a newer one asked it to yield, and the task that runs it.
    class Run {
    public:
        void yield();
        bool hasYielded() const { return yieldedAt.has_value(); }
        // The deadline, or at most 0.8 s after the yield once the run has yielded.
        MonotonicInstant deadline(MonotonicInstant capped) const;
        std::optional<MonotonicInstant> yieldedAt;
        TaskHandle<void> task;
    };

    // What a press opened.
    enum class MenuOutcome : std::uint8_t { window = 0, ownWindow = 1, appInFront = 2, nothing = 3 };

    // A window near the press that a read did not count, for the log.
    struct TurnedDown {
        int layer = 0;
        double x = 0, y = 0, width = 0, height = 0;
        std::string owner;
        bool operator==(const TurnedDown&) const = default;
        std::string summary(double bandTop, double bandHeight, double clickX) const;
    };
    // One read of the window list near the press.
    struct WindowRead {
        std::set<std::int64_t> counted;       // menus, popovers, panels
        std::set<std::int64_t> ownerWindows;  // the item's application's, taller than 40 pt
        std::map<std::int64_t, TurnedDown> turnedDown;
        bool operator==(const WindowRead&) const = default;
    };
    // Where a menu is expected under the clicked copy.
    struct MenuBand {
        double top = 0;
        double height = 24;
        double x = 0;
        bool operator==(const MenuBand&) const = default;
    };
    // An aim and whether the press display's bar has any recorded copy.
    struct AimAnswer {
        PressAim aim;
        bool displayHasCopies = false;
    };
    struct SettledCopy {
        ObservedItem copy;
        EngineSnapshot snapshot;
        PressAim aim;
        int reads = 0;
        bool agreed = false;
    };
    struct AimElsewhere {
        PressAim aim;
        std::uint32_t display = 0;
    };

    explicit ItemPress(std::weak_ptr<AppState> appState);

    // The only entry, from `AppState::pressItem`; returns at once.
    void press(const ItemID& item, Button click, std::optional<std::uint32_t> display);

    // True from the moment a press has the « expanded until that press's finish.
    static bool holdsOverflowOpen;

    std::weak_ptr<AppState> appState;
    std::shared_ptr<Run> current;
    bool lastWalkEmpty = false;

    static int elapsedMilliseconds(MonotonicInstant since);
    static const char* buttonName(Button click) { return click == Button::secondary ? "secondary" : "primary"; }

    // --- Targeting ------------------------------------------------------------------------
    std::optional<ObservedItem> pickCopy(const ItemID& key, const EngineSnapshot& snapshot) const;
    Task<std::optional<AimAnswer>> aim(std::optional<ObservedItem> copy, std::optional<std::uint32_t> display);
    Task<std::optional<SettledCopy>> settledCopy(ItemID key, std::optional<std::uint32_t> display,
                                                 std::shared_ptr<Run> run);
    Task<std::optional<AimElsewhere>> aimElsewhere(std::optional<ObservedItem> copy,
                                                   std::optional<std::uint32_t> display);
    std::vector<Rect> otherCopies(const ItemID& item, const std::map<ItemID, std::vector<Rect>>& frames,
                                  const Rect& besides) const;
    static std::optional<Rect> frame(Point centredAt, const std::vector<Rect>& frames);
    std::string axRole(Point at) const;
    static std::string displayPhrase(std::uint32_t display, bool onDisplay);
    static std::string barCameDownPhrase(int milliseconds);

    // --- Opened-menu watch ----------------------------------------------------------------
    MenuBand menuBand(const Rect& under) const;
    Task<WindowRead> readWindows(std::int32_t ownerPID, double bandTop, double bandHeight) const;
    // The classification of one list; `ownPID` is this process's.
    static WindowRead classify(const std::vector<WindowInfo>& windows, std::int32_t ownPID, std::int32_t ownerPID,
                               double bandTop, double bandHeight);
    Task<MenuOutcome> waitForMenu(WindowRead baseline, std::int32_t ownerPID, bool frontCounts,
                                  std::shared_ptr<Run> run, MenuBand band);
    static std::string outcomePhrase(MenuOutcome outcome);
    static std::vector<std::string> summaries(const std::map<std::int64_t, TurnedDown>& windows, double bandTop,
                                              double bandHeight, double clickX);
    Task<bool> watchMenuGone(std::string key, MenuOutcome outcome, std::int32_t ownerPID,
                             std::set<std::int64_t> baselineCounted, std::set<std::int64_t> baselineOwnerWindows,
                             double bandTop, double bandHeight, std::shared_ptr<Run> run,
                             std::function<int()> elapsed);
    void reholdAfterPress(bool lifted);

    // --- Own items ------------------------------------------------------------------------
    Task<void> ownAction(std::string key, std::uint8_t mode, Button click, MonotonicInstant startedAt,
                         std::shared_ptr<Run> run);

private:
    struct RunState;
    Task<void> run(ItemID key, Button click, std::optional<std::uint32_t> display, MonotonicInstant startedAt,
                   std::shared_ptr<Run> run);
    Task<void> clickStep(RunState& state);
    Task<void> finish(RunState& state, bool menuDone);
    Task<void> transitionWait(std::shared_ptr<Run> run);
    // Reveals the item's section, then waits out the transition and the engine's swaps.
    Task<void> showAndSettle(ItemID item, std::shared_ptr<Run> run);
    bool behindOverflow(const ItemID& key, const EngineSnapshot& snapshot) const;
    void endPressHold();
    void log(const std::string& line) const;
    const DesktopServices* desktop() const;
};

} // namespace trelis
