#pragma once

// Keeps the live bar grouped into its sections without the user pressing Apply: an item that lands
// on the wrong side of the chevron (a stray) is moved back after a quiet moment, at most twice per
// item and section, never against the user's own drag; with no strays, the order within each
// section is kept as stored. Waits whenever something else has the bar. One per hub (made on first
// use, given the hub weakly); main thread only. Lines go out as "group: " and "order: ".

#include "TrelisEngine/EngineSnapshot.h"
#include "core/bar/StrayBudget.h"
#include "core/bar/StrayLedger.h"
#include "core/model/Roster.h"
#include "core/model/Section.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Task.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

class AppState;
class UserDefaults;
class WindowList;
class Displays;

class SectionGrouper final {
public:
    static constexpr int attemptLimit = 2;

    explicit SectionGrouper(std::weak_ptr<AppState> appState);
    ~SectionGrouper();
    SectionGrouper(const SectionGrouper&) = delete;
    SectionGrouper& operator=(const SectionGrouper&) = delete;

    // "trelis.keepSectionsGrouped": on when absent or not a Boolean. Read afresh each time.
    static bool isEnabled(const UserDefaults& defaults);

    // Installs the menu-tracking, wake and unlock observers.
    void start();
    void rosterChanged(const Roster& roster);
    // The debounced entry of every trigger: 2 s after a change, at most 6 s after the first.
    void schedulePass();
    // A menu of this application began or ended tracking.
    void menuBegan();
    void menuEnded();
    bool menuTracking() const;
    // After wake or unlock: looks again when a pass was waiting for the bar.
    void lookAgain(const std::string& reason);
    // Items live mode found among the Hidden icons of one display.
    void noteLiveModeSightings(const std::vector<ItemID>& items, std::uint32_t display);
    void forgetCarried(const std::set<ItemID>& items);

    // The pass; runs to its end or to the apply pass it requested.
    Task<void> runPass();
    std::vector<ItemID> driftItems(AppState& hub, const EngineSnapshot& snapshot);
    std::vector<ItemID> withCarried(AppState& hub, const EngineSnapshot& snapshot, const std::vector<ItemID>& drift);
    Task<void> runOrderPass(std::shared_ptr<AppState> hub, std::vector<ItemID> candidates);

    std::weak_ptr<AppState> appState;
    TaskHandle<void> pending;
    std::optional<MonotonicInstant> changedSince;
    std::optional<Roster> lastRoster;
    StrayBudget budget{attemptLimit};
    StrayLedger ledger;
    std::set<ItemID> ownMoves;
    bool passRunning = false;
    std::string lastState;
    std::optional<std::string> lastWaiting;
    std::string lastDrift;
    std::map<ItemID, std::int32_t> driftPIDs;
    StrayBudget driftBudget{attemptLimit};
    std::optional<std::map<Section, std::vector<ItemID>>> driftTarget;
    struct DriftSeen {
        std::set<ItemID> ids;
        MonotonicInstant since;
    };
    std::optional<DriftSeen> driftSeen;
    std::optional<MonotonicInstant> lastDriftPass;
    std::optional<std::string> lastDriftWaiting;
    std::set<ItemID> seenAtFullReveal;
    std::map<std::uint32_t, std::set<ItemID>> seenInLiveMode;
    std::map<std::uint32_t, std::map<ItemID, WallClock::time_point>> liveModeInPlace;
    std::string lastCarried;
    std::optional<std::string> lastLiftWaiting;
    std::vector<std::pair<NotificationCenter*, NotificationCenter::Token>> observers;
    int menuDepth = 0;
    std::optional<MonotonicInstant> menuBeganAt;
    std::optional<MonotonicInstant> menuEndedAt;

private:
    void schedulePass(Duration after);
    void log(const std::string& line) const;
    // Writes `line` only when it differs from `field`, which then keeps it.
    void once(std::string& field, const std::string& line) const;
    void once(std::optional<std::string>& field, const std::string& line) const;
    bool enabled() const;
};

// The owner of the first on-screen pop-up menu window of another process; none when no menu shows
// or the window list cannot be read.
std::optional<std::string> openMenuOwner(const WindowList& windows, std::int32_t ownPID);
// The owner of the first on-screen window two levels above the pop-up menu level whose top-left
// corner lies in the menu-bar band of a display.
std::optional<std::string> barTooltipOwner(const WindowList& windows, const Displays& displays, std::int32_t ownPID);

} // namespace trelis
