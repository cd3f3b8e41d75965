#pragma once

// The hub of the application: it owns the menu-bar engine, the settings document and every manager,
// runs the start step, the engine event loop with the launch task and the stop step, and answers
// the small questions about the bar and the displays that the other subsystems share. Made once by
// the application delegate, which keeps the only strong reference; everything else holds it
// weakly. Main thread only.
//
// Owners of other subsystems fill their places here through the program's one assembly of the hub
// (`installOwners`, AppStateOwners.cpp), which names for every place its owner; a place whose owner
// is not built yet stays empty and answers as if that owner did not exist.

#include "Trelis/apply/ApplyPass.h"
#include "Trelis/automation/AutomationError.h"
#include "Trelis/bookkeeping/HelperHostsHub.h"
#include "Trelis/bookkeeping/OverflowToggle.h"
#include "Trelis/bookkeeping/CollateralTracker.h"
#include "Trelis/bookkeeping/UnhideableTracker.h"
#include "Trelis/Observed.h"
#include "Trelis/bookkeeping/SeparatorManager.h"
#include "Trelis/editor/EditorBoard.h"
#include "Trelis/press/ItemPress.h"
#include "Trelis/press/PressNeighbours.h"
#include "Trelis/reveal/HotkeyManager.h"
#include "Trelis/reveal/RevealPresenter.h"
#include "Trelis/settings/SettingsTab.h"
#include "TrelisEngine/EngineLog.h"
#include "TrelisEngine/EngineSnapshot.h"
#include "core/bar/ApplyCountHold.h"
#include "core/bar/FrameMemory.h"
#include "core/model/ExtraItemSpec.h"
#include "core/model/HotkeySpec.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/MovePlan.h"
#include "core/bar/OSTraits.h"
#include "core/bar/RehideStateMachine.h"
#include "core/bar/ChevronHosting.h"
#include "core/bar/ShortRoom.h"
#include "core/bar/StrayLedger.h"
#include "core/bar/RevealTarget.h"
#include "core/model/SettingsStore.h"
#include "platform/Application.h"
#include "platform/DesktopServices.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/StatusBar.h"
#include "platform/Task.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace trelis {

class AgentBarEngine;
struct Display;
struct EngineEvent;
class BlinkCover;
class ClockClickRelay;
class ItemPictures;
class MenuBarBandMonitor;
struct RunningApplication;
class TrelisStatusItem;
class ExtrasManager;
class LumetraBroadcast;
class HelperHosts;
struct HelperHostsSystem;
class SectionDividerOverlay;
class SectionGrouper;
class ShowRules;
class TransitionCoordinator;
class RecordingPill;
class AudioVideoPress;
class StatusSources;
class UserDefaults;
class CommandBarController;
class LiveMirror;
class AccessibilityMonitor;
class OnboardingController;

// Where the next reveal is shown.
struct RevealDecision {
    std::optional<std::uint32_t> display;
    std::optional<std::string> uuid;
    RevealTarget target = RevealTarget::menuBar;
    bool followsChoice = false;
    bool holdsOthers = false;
    bool operator==(const RevealDecision&) const = default;
};

// The platform facilities the hub reaches. Their owner (the program's entry, or a test) outlives
// the hub.
struct AppEnvironment {
    DesktopServices desktop;
    StatusBar* statusBar = nullptr;
    Application* application = nullptr;
    std::shared_ptr<UserDefaults> defaults;   // the program's own domain
    std::optional<std::string> shortVersion;  // "CFBundleShortVersionString" of the bundle
    LogSink log;                              // the program's log when empty
    double doubleClickInterval = 0.5;         // seconds, the system's setting
    // How the helper hosts start and reach the helper programs; null: no helper hosts are made
    // (a test hub must not launch helpers or take the application's link port).
    std::shared_ptr<const HelperHostsSystem> helpers;
};

class AppState final : public std::enable_shared_from_this<AppState> {
public:
    // Why a key combination cannot become an item's own shortcut.
    struct ItemHotkeyRefusal {
        struct Trelis {
            std::string title;
            bool operator==(const Trelis&) const = default;
        };
        struct Item {
            ItemID item;
            bool operator==(const Item&) const = default;
        };
        struct System {
            bool operator==(const System&) const = default;
        };
        struct OtherApp {
            bool operator==(const OtherApp&) const = default;
        };
        // A text-editing shortcut (⌘A, ⌘C, ⌘V, ⌘X, ⌘Z, ⌘⇧Z) that every text field needs.
        struct StandardEdit {
            bool operator==(const StandardEdit&) const = default;
        };
        std::variant<Trelis, Item, System, OtherApp, StandardEdit> value;
        bool operator==(const ItemHotkeyRefusal&) const = default;
    };

    // What is registered for one item shortcut; no slot: the system refused it.
    struct ItemHotkeyState {
        HotkeySpec spec;
        std::optional<std::uint32_t> slot;
        bool operator==(const ItemHotkeyState&) const = default;
    };

    // Gives every field its initial value and nothing else: no task, no observer, nothing shown.
    explicit AppState(AppEnvironment environment);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // --- Engine, configuration and grants ---------------------------------------------------
    const std::shared_ptr<AgentBarEngine> engine;
    Observed<SettingsStore> settings;
    Observed<std::optional<EngineSnapshot>> snapshot;
    Observed<bool> accessibilityGranted;
    Observed<bool> screenRecordingGranted;
    Observed<bool> engineCanHide{true};

    // --- Settings window and hot-key conflicts ----------------------------------------------
    Observed<SettingsTab> settingsTab{SettingsTab::general};
    Observed<bool> hotkeyConflict;
    Observed<bool> settingsHotkeyConflict;
    Observed<bool> alwaysHiddenHotkeyConflict;
    Observed<bool> alwaysHiddenOnlyHotkeyConflict;
    Observed<bool> notificationCenterHotkeyConflict;
    Observed<bool> searchHotkeyConflict;
    Observed<std::optional<std::string>> settingsFocusRow;
    Observed<std::vector<std::string>> pendingAliasItems;
    Observed<int> searchHistoryRevision;
    Observed<bool> settingsWindowVisible;
    Observed<std::optional<std::uint32_t>> settingsDisplay;

    // --- Presenters and reveal state --------------------------------------------------------
    std::optional<RevealDecision> revealDecision;
    std::map<Section, std::vector<ItemID>> lastDrawnOrder;
    Observed<RehideStateMachine> rehide{RehideStateMachine(RehidePolicy{true, 5.0, true})};
    std::set<ItemID> itemsInBar;
    RunLoop::Timer rehideTimer;
    Observed<bool> rehideDeferLogged;

    // --- Managers made by the start step, and the engine loop -------------------------------
    Observed<std::shared_ptr<TrelisStatusItem>> statusItem;
    Observed<bool> engineStarted;
    TaskHandle<void> eventTask;
    // Made by the start step; they hold the hub weakly through its hub interfaces.
    std::unique_ptr<HelperHosts> helperHosts;
    std::unique_ptr<SeparatorManager> separators;
    // The kept pictures of single items, loaded at start from the last launch's file.
    std::shared_ptr<ItemPictures> itemPictures;

    // --- Items and processes seen on the bar ------------------------------------------------
    Observed<std::set<std::string>> absentBundles;
    Observed<std::map<ItemID, WallClock::time_point>> lastSeenAt;
    Observed<std::map<std::string, std::int32_t>> lastSeenPID;
    bool launchBaselineApplied = false;
    Observed<bool> terminationReplied;

    // --- Item shortcuts ----------------------------------------------------------------------
    Observed<std::uint32_t> nextItemHotkeySlot{100};
    Observed<std::optional<HotkeySpec>> registeredHotkey;
    Observed<std::optional<HotkeySpec>> registeredSettingsHotkey;
    Observed<std::optional<HotkeySpec>> registeredAlwaysHiddenHotkey;
    Observed<std::optional<HotkeySpec>> registeredAlwaysHiddenOnlyHotkey;
    Observed<std::optional<HotkeySpec>> registeredNotificationCenterHotkey;
    Observed<std::optional<HotkeySpec>> registeredSearchHotkey;

    // --- Relays and Live Activities ---------------------------------------------------------
    Observed<WallClock::time_point> panelOpenedAt;  // the distant past
    Observed<bool> clockBlinkInFlight;
    Observed<bool> liveMirrorsSystemPill;
    Observed<OSTraits> osTraits;
    Observed<bool> audioVideoRelayActive;
    Observed<int> audioVideoRelayGeneration;
    Observed<bool> debugForceChevronRehost;
    // The display of the last mouse-down the clock relay's tap saw, read under the relay's lock;
    // the clock relay installs it. Unset: there is no relay.
    std::function<std::optional<std::uint32_t>()> clockRelayMouseDownDisplay;
    // The clock click relay, made by the start step and never replaced.
    std::shared_ptr<ClockClickRelay> clockRelay;
    // The handling of one clock click: the relay's (`viaShortcut` false) or the clock shortcut's.
    Task<void> relayClockClickAt(Point target, bool option, Point location, bool viaShortcut);
    Task<void> confirmClockPanelClosed();
    Task<void> shadeClockCoverAfterDelay(std::shared_ptr<BlinkCover> cover);
    Task<void> checkClockPanelAfterReacquire(WallClock::time_point pressedAt);
    // fn-C while the assertion holds: presses the agent's Control Center item.
    Task<void> openControlCenterWithHotkey();
    // What live mode tells the bar's other users: whether it is changing the bar now and how many
    // changes it has made to it. Live mode installs it; unset, live mode is absent.
    struct LiveMirrorFacts {
        bool entering = false;
        bool exiting = false;
        bool handingOver = false;
        bool retaking = false;
        int changes = 0;
        bool changingBar() const { return entering || exiting || handingOver || retaking; }
    };
    std::function<LiveMirrorFacts()> liveMirrorFacts;

    // --- Status sources and the recording pill ------------------------------------------------
    // The status sources the extras and live mode read; made by the assembly, each started by
    // the reader that needs it.
    std::shared_ptr<StatusSources> statusSources;
    // The screen-recording watcher: made by the assembly, handed each launch of the screen-capture
    // application (and a running one at start).
    std::shared_ptr<RecordingPill> recordingPill;
    void watchRecordingPill(const RunningApplication& app);
    void recordingStarted();
    Task<void> adoptRecordingPill();
    Task<void> placeRecordingPill();
    void recordingIconsChanged(int count);
    void recordingEnded();

    // --- Camera and microphone relay ------------------------------------------------------------
    // Relays a click of the own camera and microphone extra to the system's indicator under a
    // blink; true when a panel opened, or when a blink in flight made it ignore the click.
    Task<bool> relayAudioVideoPress(std::vector<std::string> patterns, Point at);
    void finishAudioVideoRelay(int generation);
    Task<void> waitForAudioVideoBar(int generation);
    static bool audioVideoBarSettled(const EngineSnapshot& snapshot, double screenMaxX);
    // The system indicator's finder and presser, with its panel watch; made by the assembly.
    std::shared_ptr<AudioVideoPress> audioVideoPress;

    // --- OS traits and pill names -----------------------------------------------------------
    void noteSystemPillSurvivesAssertion(bool answer, const std::string& reason);
    // Live mode mirrors the system's own pill (or stops): the trait is noted and the extras follow.
    void setLiveMirrorsSystemPill(bool mirrors);
    Observed<std::vector<std::string>> liveActivityNames;
    void learnLiveActivityNames(const std::vector<std::string>& names);

    // --- Live Activity lift and press -------------------------------------------------------
    // What a lift presses once a pill is back: nothing (`press` false), the pill of that name, or
    // (no name) the only pill on the main display.
    struct LiveActivityPressTarget {
        bool press = false;
        std::optional<std::string> name;
        bool operator==(const LiveActivityPressTarget&) const = default;
    };
    Observed<bool> liftStarting;
    void requestOpenLiveActivity(std::optional<std::string> name);
    void openLiveActivity(LiveActivityPressTarget target);
    Task<void> liftLiveActivities(std::set<Section> sections, LiveActivityPressTarget target);
    Task<void> pressLiveActivityPill(std::optional<std::string> name);
    Task<void> checkLiftBroughtPillBack(LiveActivityPressTarget target);
    Task<std::string> livePressStep(std::optional<std::string> name);
    void dropLiveActivitiesFromBefore();
    // Live mode's pills, as live mode answers for them; unset, live mode is absent.
    struct LivePills {
        std::function<bool()> isActive;
        std::function<bool()> handingOver;
        // Switches live mode's covers between lifted and back.
        std::function<void(std::string reason)> setCoverLifted;
        // The names of the Live Activity pills on the bar (not the system's), in bar order.
        std::function<Task<std::vector<std::string>>()> namesOnBar;
        // How many pills the main display's bar shows.
        std::function<Task<int>()> countOnMainDisplay;
        // Presses the pill of that name (none: the first) on the main display; the outcome text.
        std::function<Task<std::string>(std::optional<std::string>)> press;
    };
    LivePills livePills;

    // --- Own items, apply pass, trackers ----------------------------------------------------
    Observed<std::optional<MonotonicInstant>> ownItemsAdoptedAt;
    Observed<bool> applying;
    ApplyCountHold applyCountHold{std::chrono::milliseconds(300)};
    Observed<FrameMemory> frameMemory;
    std::optional<std::set<Section>> picturePassSections;
    Observed<UnhideableTracker> unhideableTracker;
    Observed<CollateralTracker> collateralTracker;
    Observed<std::set<std::string>> bundlelessHosts;
    std::set<std::string> immovableBundles;
    bool bouncesCount = true;
    // Closes the count of open screen captures and waits at most that many seconds for them;
    // true when all closed. The ghost overlay installs it; unset, nothing is open.
    std::function<Task<bool>(double)> closeCapturesAndWait;

    // --- Item press -------------------------------------------------------------------------
    // The one item press, made on first use.
    ItemPress& press();
    // Opens another application's item for the user: every surface's way to the item press. A
    // primary press of the clock goes to its shortcut; while a picture pass has the bar the press
    // waits for it to end.
    void pressItem(const ItemID& item, ItemPress::Button click, std::optional<std::uint32_t> display);
    // Brings the item out: an own item on its own, another's by revealing Hidden (and Always
    // Hidden for an Always Hidden item); after a running picture pass when one has the bar
    // (`afterWait`: this is the call after that wait). Returns at once.
    void showItem(const ItemID& item, bool afterWait);
    // Waits until the engine has made no assertion swap for `quiet` seconds, checking at once and
    // then every `every` seconds, for at most `limit` seconds or until cancelled.
    Task<void> waitUntil(double limit, double every, double quiet);
    // True around the press's synthetic click: no hover reveal starts meanwhile.
    Observed<bool> pressHoldsPointer;
    PressNeighbours pressNeighbours;
    // --- Bar bookkeeping: the snapshot intake and its trackers -----------------------------
    Observed<std::optional<WallClock::time_point>> lastRestWalkAt;
    std::optional<EngineSnapshot> chevronRoomWalk;
    std::set<ItemID> ownItemsBehindOverflow;
    Observed<std::vector<std::string>> lastAloneLine;
    Observed<std::vector<std::string>> lastBundlelessIDs;
    Observed<std::set<ItemID>> unhideableKeys;
    Observed<std::set<ItemID>> destroyedKeys;
    Observed<std::map<std::string, int>> bundlelessStreak;
    Observed<std::map<std::string, int>> bundleCounts;
    Observed<std::set<ItemID>> ownItemsAddedByUser;
    std::shared_ptr<ExtrasManager> extras;  // none until the extras exist
    // Tells other processes the bar's ink, from the chevron's button; made with the extras.
    std::shared_ptr<LumetraBroadcast> lumetraBroadcast;
    // Makes the extras manager and fills the places it owns; the program's assembly calls it.
    void installExtras();
    // Hands the extras to host (as the Screen Recording grant allows) to the extras manager.
    void reconcileExtras();
    // Attaches, invisibly, the idle extras and the separators of the sections a reveal brings out,
    // and gives the system a moment to place them, so they come out with them; the next refresh
    // fades them in or lets them go.
    Task<void> preattachOwnItemsAsync(std::set<Section> sections);
    // The show-when rules of the system's Battery and Wi-Fi items; none until the launch step.
    std::shared_ptr<ShowRules> showRules;

    // --- Bar bookkeeping: System Settings, system events, running applications -------------
    Observed<std::map<ItemID, bool>> appleMenuBarSwitches;
    TaskHandle<void> systemSettingsWalk;
    std::vector<std::function<void()>> chevronHostObservers;  // each removes one observer
    std::vector<std::function<void()>> workspaceObservers;    // each removes one observer
    Observed<std::map<std::string, MonotonicInstant>> lastRelaunchQueue;
    Observed<std::set<std::string>> siblingLaunchLogged;
    // System agents found running from the core-services folder, at start and as they launch.
    MenuBarPolicy::LearnedHosts learnedSystemHosts;

    // --- Bar bookkeeping: the chevron's hosting and the follow-ups of system events --------
    TaskHandle<void> chevronHostCheck;
    Observed<std::vector<MonotonicInstant>> chevronRehosts;
    Observed<bool> rehostingChevron;
    std::optional<std::string> chevronHostNote;
    TaskHandle<void> anchorCheck;
    bool rewalkForNewPrimary = false;
    struct ChevronRoomCopies {
        WallClock::time_point walk;
        std::map<ItemID, std::vector<Rect>> copies;
    };
    std::optional<ChevronRoomCopies> chevronRoomCopies;
    std::optional<ShortRoom> shortRoom;
    std::unique_ptr<SectionDividerOverlay> sectionDivider;
    TaskHandle<void> sectionDividerRefresh;

    // --- Bar bookkeeping: the system's overflow, the trapped chevron and its room ----------
    Observed<int> overflowTrappedCount;
    std::vector<ItemID> overflowTrappedItems;
    Observed<int> lastOverflowRead;
    Observed<int> overflowNoticeCount;
    TaskHandle<void> overflowNoticeTask;
    TaskHandle<void> bootOverflowRead;  // never cleared once set
    std::optional<std::string> overflowSkipLogged;
    bool overflowReadPending = false;
    Observed<bool> chevronTrapped;
    std::optional<Rect> chevronTrapToggle;
    TaskHandle<void> chevronTrapCheck;
    TaskHandle<void> chevronTrapRetry;
    Observed<std::vector<ItemID>> chevronYielded;
    TaskHandle<void> chevronYield;
    std::optional<MonotonicInstant> chevronYieldedAt;
    struct ChevronRestore {
        double room = 0;
        MonotonicInstant at;
        bool unread = true;
    };
    std::optional<ChevronRestore> chevronRestore;
    TaskHandle<void> chevronRestoreLater;
    TaskHandle<void> chevronRestoreCheck;
    TaskHandle<void> chevronRoomCopiesFetch;
    std::string lastBehindChevronLine;

    // --- Start, event loop, launch and stop -------------------------------------------------
    void start();
    void accessibilityChanged(bool granted);
    void handleEngineEvent(const EngineEvent& event);
    void reflowCompanionFired(const std::set<Section>& revealed);
    Task<void> launchTask();
    Task<void> adoptOwnItemsAtStart();
    void launchPass(const EngineSnapshot& second, const EngineSnapshot& first);
    void rememberPreAssertionFrames(const EngineSnapshot& first);
    std::vector<ItemID> registerSystemHosts(const EngineSnapshot& snapshot);
    void noteDrawnOrder(const EngineSnapshot& snapshot, const std::set<Section>& sections);
    bool isRevealed() const;
    bool audioVideoPillShowing() const;
    bool anchorScreenAvailable() const;
    // Answers the pending quit request later, exactly once.
    void stop();

    // Writes the whole settings document; a failure is logged.
    void saveSettings();
    // Writes the changes a failed save left waiting, on a timer, until the user defaults take them.
    void retryUnwrittenDefaults();
    // Pushes the settings into their owners, then re-reads the bar and conceals it again.
    void applySettings();
    // The same for an edit made in the open panel itself (its columns, names, closed apps, fold,
    // layout): the commit does not conceal, so the panel the user is working in stays open.
    void applySettingsKeepingPanel();
    // Re-reads the Screen Recording grant; a change is logged and re-applies what depends on it.
    void refreshScreenRecordingGranted();
    // Asks the system for the Screen Recording grant, at most once for an installation.
    void requestScreenRecordingAccess();
    // Takes one snapshot into the hub's bookkeeping.
    void processSnapshot(const EngineSnapshot& snapshot);

    // --- Bar bookkeeping -----------------------------------------------------------------------
    // The section grouper, made on first use.
    SectionGrouper& grouper();
    TransitionCoordinator& transitions();
    // Hands the settings' assignments to the grouper as its roster.
    void rosterToGrouper();
    void readOverflowAfterHold();
    void afterPictureHold();
    static std::map<std::string, int> countItemsByOwner(std::map<std::string, int> counts,
                                                        const std::vector<ObservedItem>& items);
    void markBundlelessHosts(const std::vector<ObservedItem>& items);
    void noteDestroyed(const std::set<ItemID>& confirmed);
    static bool isClockItem(const ItemID& item);
    void afterItemsMoved(const EngineSnapshot& snapshot);
    void rememberFrames(const EngineSnapshot& walk);
    // Remembers where the walk that saw the bar change found the items the memory has no frame for.
    void rememberFirstSightings(const EngineSnapshot& walk);
    // An item as a log line names it with its state in `frames`: parked at its place, without a
    // frame, or absent.
    static std::string itemStateWords(const ItemID& item, const std::map<ItemID, std::optional<Rect>>& frames);
    void addExtra(const ExtraItemSpec& spec, std::optional<Section> section);
    void dropEditsOfRemovedOwnItems();
    // Drops pending edits that a layout link's pass carried when the last run ended before it.
    void dropEditsALinkLeft();
    // The items of the extras and separators their managers list now.
    std::set<ItemID> ownItemIDs() const;

    // System Settings' Menu Bar switches, system events and the recording pill.
    void readMenuBarSwitches();
    void systemSettingsDeactivated();
    Task<void> walkAfterSystemSettings();
    void installSystemObservers();
    void installWorkspaceObservers();

    // Running applications and relaunches.
    void observeRunningApps(const std::vector<RunningApplication>& added, const std::vector<RunningApplication>& removed);
    void queueRelaunchAdoption(const std::string& bundle);
    Task<void> adoptWindow(std::string bundle, WallClock::time_point noted);

    // The chevron's hosting after system events.
    void scheduleChevronHostCheck(const std::string& reason);
    Task<void> checkChevronHosting(std::string reason);
    struct HostingVerdict {
        ChevronHosting::Verdict verdict;
        std::string detail;
    };
    Task<HostingVerdict> chevronHostingVerdict();
    Task<void> rehostChevron(std::string reason, std::string detail);
    void afterWake(const std::string& reason);
    void afterScreenUnlock();
    void afterDisplayChange();
    void afterSpaceChange();
    void scheduleAnchorCheck(const std::string& reason);
    // A window's occlusion changed (its number as text, as the notice carries it).
    void statusItemOcclusionChanged(const std::optional<std::string>& window);

    // The section divider.
    void scheduleDividerRefresh(std::optional<EngineSnapshot> snapshot);
    std::optional<double> inkWidth(const ItemID& item, std::optional<double> chevronInk) const;

    // The system's overflow.
    void readOverflow(const EngineSnapshot& snapshot);
    std::function<bool(const ItemID&)> overflowItemFilter(const EngineSnapshot& snapshot) const;
    static std::string overflowItemLabel(const ItemID& item, const std::vector<ObservedItem>& items);
    void checkChevronTrap();
    Task<std::optional<Rect>> readOverflowToggleFrame();
    bool chevronTrappedNow(std::optional<Rect> toggle) const;
    void setChevronTrapped(bool trapped, std::optional<Rect> toggle);
    void startChevronYield(std::optional<double> shortfall);
    std::optional<std::string> chevronHoldReason() const;
    void noteShortRoom(double room);
    std::set<ItemID> expectedBar(const EngineSnapshot& walk) const;
    void reviewYieldedExtras();
    double chevronRoom(const Display& screen, const EngineSnapshot& walk,
                       const std::optional<std::map<ItemID, std::vector<Rect>>>& copies, const Rect& chevronFrame,
                       double areaMinX) const;
    void fetchChevronRoomCopies(WallClock::time_point walkTakenAt);
    void restoreAllYieldedExtras();
    void startRestoreCheck(double room);
    OverflowToggle::Context overflowContext() const;
    // The toggle's labels in every language of the agent's table, read once.
    mutable std::once_flag overflowLabelsRead;
    mutable OverflowToggle::Labels overflowLabels;
    // The chevron's window in screen coordinates and whether it shows; none without one.
    std::optional<Rect> chevronWindowFrame() const;
    std::optional<bool> chevronWindowVisible() const;

    // --- The apply pass ---------------------------------------------------------------------
    // Runs one pass of `scope`: reveals when the moves need it, reads and plans, waits for the
    // bar and the pointer, drags, verifies and reports. `behindOverflow`: items the caller wants
    // brought out from behind the system's «; `quiet`: a quiet Apply. The caller sets and clears
    // `applying` and keeps the report; the pass never checks either.
    Task<ApplyReport> runApplyPass(ApplyPass::Scope scope, std::set<ItemID> behindOverflow = {}, bool quiet = false);
    // A scoped pass for the grouper: `mode` is one of `ApplyPass::relocate`, `keepOrder` and
    // `seedOrder` (`sections` only for that one). Below them, or while a pass runs: none.
    Task<std::optional<ApplyReport>> applyPassForItems(std::set<ItemID> items, int mode, std::set<Section> sections = {});
    // The bar order, assignments, chevron and pinned keys of a pass; `full`: with the remembered
    // frames of concealed icons; `keeping`: system-agent keys kept although they name no known
    // system item.
    ApplyScope applyScope(const EngineSnapshot& snapshot, bool full, const std::set<ItemID>& keeping = {}) const;
    // The keys of `order` (the chevron aside) that their section's stored order does not list.
    std::set<ItemID> unlistedKeys(const std::vector<ItemID>& order, const std::map<ItemID, Section>& assignments,
                                  const std::optional<ItemID>& chevron) const;
    // Whether a pass may drag the item: not an immovable application's, the system UI server's, the
    // clock or Control Center. The pass's pins, the editor's fixed tail and the panel's fixed tiles
    // all ask this.
    bool isMovable(const ItemID& item) const;
    // After a pass that revealed for itself: drops live mode's pending preview reveal and hands the
    // bar back to the display policy.
    void endPassReveal(bool revealedByPass);
    // Attaches the idle own extras the layout places, ahead of a pass; the ones attached.
    std::vector<ItemID> preattachOwnItems();
    // The first screen's right edge; the greatest finite double without a screen.
    double firstScreenWidth() const;

    // The last pass's report, for the layout editor.
    Observed<std::optional<ApplyReport>> applyReport;
    // Hidden items the bookkeeping found stacked behind the system's «.
    Observed<std::set<ItemID>> hiddenBehindOverflow;
    // The settings window as the apply pass holds it above its drags; the settings window fills
    // in `window` and `isKey`.
    struct SettingsWindowHold {
        std::optional<WindowNumber> window;
        bool isKey = false;
        int dragHolds = 0;
    };
    SettingsWindowHold settingsWindowHold;
    // Live mode's pending reveal (its reason), and dropping it; live mode installs both.
    std::function<std::optional<RevealReason>()> livePendingReveal;
    std::function<void()> dropLivePendingReveal;
    // The extras attached for a pass and their release; the extras manager installs both.
    std::function<std::vector<ItemID>()> attachExtrasForApply;
    std::function<void()> detachExtrasForApply;
    std::set<ItemID> layoutItems(const ApplyScope& scope) const;
    // What the order planning of a snapshot reads: the stored layout, the edits and the chevron.
    LayoutContext planContext(const EngineSnapshot& snapshot) const;
    std::map<ItemID, Rect> framesInPlace(const EngineSnapshot& snapshot) const;
    // The frames a walk read where the items stand (neither concealed nor shown alone) and the
    // chevron's middle, as the frame memory takes them.
    std::pair<std::map<ItemID, Rect>, std::optional<double>> readableFrames(const EngineSnapshot& walk) const;
    std::vector<StrayLedger::Sighting> grouperApplyView(const EngineSnapshot& snapshot) const;

    // --- Items the helpers host, and separators ---------------------------------------------
    // The follow-up for an item a helper reports hosted: the engine is told of it and, when it
    // takes it, the bar is read again.
    Task<void> separatorSnapshotStep(std::string bundle, std::string title);
    void hostedItemClicked(const std::string& title, bool rightButton, double x, double y);
    void separatorDraggedOff(const std::string& title);
    // Drops the separator's spec and runs the apply-settings step, which takes its item away.
    void removeSeparator(const std::string& id);
    // Builds the status menu and pops it up at `at` (screen coordinates), on no item.
    void popUpStatusMenu(Point at);

    // --- Reveal control: entries, effects, the rehide timer and the band ------------------------
    std::unique_ptr<MenuBarBandMonitor> bandMonitor;
    std::unique_ptr<HotkeyManager> hotkey;
    std::shared_ptr<RevealPresenter> revealPresenter;
    // The hidden-icons panel installs its presenter here; without one every reveal goes to the bar.
    std::shared_ptr<RevealPresenter> panelPresenter;
    Observed<std::optional<MonotonicInstant>> hoverRevealStartedAt;
    Observed<std::map<ItemID, ItemHotkeyState>> itemHotkeyState;
    TaskHandle<void> settingsApplyWork;
    // An edit since the last settings commit asked for the bar to be concealed again.
    bool settingsCommitConceals = false;
    Observed<bool> dropAdoptionInFlight;
    // The clock relay's press at a point (with the pointer position to restore), and the opening of
    // Control Center for its hot key; the system item relays install them.
    std::function<void(Point, std::optional<Point>)> relayClockClick;
    std::function<void()> openControlCenterFromHotkey;

    void reveal(const std::set<Section>& sections, RevealReason source);
    void toggle(const std::set<Section>& sections, RevealReason source);
    void toggleAll(RevealReason source);
    void revealOrToggle(const std::set<Section>& sections, RevealReason source);
    void heldClick(std::optional<std::uint32_t> display, int count);
    void heldRightClick(Point at);
    std::vector<Rect> heldPassThroughFrames() const;
    Task<void> refreshAfterHeldCover();
    // Installs the ghost overlay's class-level hooks (clicks on held bars, the items' frames, a
    // fresh reading of the bar) and its neighbours' views of the ghosts; each holds the hub weakly.
    void installGhostHooks();
    void revealBySource(RevealReason source);
    void clockShortcut();
    void controlCenterShortcut();

    void concealNow();
    void putAway(const std::set<Section>& sections);
    void perform(const std::vector<RehideEffect>& effects);
    void transitionFollowUps();
    void handleRevealSettled();
    void concealSettled();
    void handleNothingRevealed();
    void updateAnchor(const std::string& reason);
    BarPresenter& barPresenter();

    void rearmRehideTimer(Instant at);
    void rehideTimerFired();
    void rehideTrigger(RehideTrigger trigger);
    void pointerBandEvent(const RehideEvent& event);

    // The display a reveal goes to (pointer-based: the pointer's display wins), the per-display
    // choice, and the bar's return to each display's policy.
    std::optional<Display> targetDisplay(bool pointerBased) const;
    RevealDecision displayRevealChoice(RevealReason reason) const;
    DisplayBehavior pointerDisplayBehavior() const;
    void displaysPassOver();
    void displayBehaviorEdited();

    std::set<Section> revealedSections() const;
    // The sections whose own extras and separators show beside their icons: the revealed ones, and
    // Hidden while live mode has it out under its covers.
    std::set<Section> sectionsWithOwnItemsOut() const;
    std::set<Section> sectionsOut() const;
    void showItemAlone(const ItemID& item, Section section, bool afterWait);
    // The coordinator's single-item effects on a task of their own.
    void revealItemsOnBar(std::set<ItemID> items, bool settles, std::shared_ptr<PerfTrace> trace);
    void concealItemsOnBar(std::set<ItemID> items, std::shared_ptr<PerfTrace> trace);
    void releaseHeldItems();
    // Held items that left the bar by themselves (their application quit).
    void noteItemsLeftBar(const std::set<ItemID>& items);
    // The displays that stay covered while icons are out; `windowList` caches one read per caller.
    std::set<std::uint32_t> displaysToHold(std::optional<std::vector<WindowInfo>>& windowList) const;
    bool pressRelayHoldsOpen() const;
    // The transition coordinator's anchor; off until the coordinator can hold sections out.
    bool coordinatorAnchored() const;
    std::set<Section> anchoredSections() const;
    // Owners of another application's open menu, or of a tooltip over a bar, from the window list.
    std::optional<std::string> menuWindowOwner() const;
    std::optional<std::string> tooltipWindowOwner() const;

    // --- Hot keys and item shortcuts ------------------------------------------------------------
    void registerHotkeysAtStart();
    void reregisterChangedHotkeys();
    void registerItemShortcuts();
    std::optional<ItemHotkeyRefusal> setItemShortcut(const std::optional<HotkeySpec>& spec, const ItemID& item);
    void setItemAlias(const std::string& alias, const ItemID& item);
    void openShortcutSettings(const ItemID& item);
    void hotkeyFired(HotkeyManager::Slot slot);
    void itemShortcutFired(std::uint32_t slot);

    // --- Developer triggers (observed only while their switch is set at start) ----------------
    void installDeveloperTriggers();
    void debugPress(const std::optional<std::string>& name, bool secondary, bool show);
    void revealAtPointer();
    // Opens the one settings window on a tab and brings the application forward.
    void showSettingsWindow(SettingsTab tab);
    // Where hidden icons show, for one display or (none) for all.
    void setRevealLayout(RevealTarget target, std::optional<std::uint32_t> display);
    bool applyingInSettingsWindow() const;

    // --- Layout editing: pending edits and their entry points, the Apply count, busy reasons,
    // drags adopted from the bar and the queries about where icons stand ---------------------
    // Whether the bar draws an item now, for one snapshot.
    using DrawnTest = std::function<bool(const ItemID&)>;
    struct BusyReason {
        std::string reason;
        bool lookAgain = true;
    };

    Observed<std::string> lastPendingLine;
    Observed<std::optional<std::string>> newlyAddedSeparatorID;
    TaskHandle<void> applyCountCommit;
    std::optional<MonotonicInstant> applyCountCommitDue;
    Observed<int> applyCountTick;
    Observed<int> seedPasses;
    // The adoption of the user's own drags on the bar.
    Observed<bool> adoptionInFlight;
    Observed<std::optional<double>> queuedDragEndX;
    Observed<std::optional<Rect>> queuedDropDisplay;
    Observed<std::optional<std::string>> queuedDraggedBundle;
    Observed<std::optional<std::string>> lastDropBundle;
    Observed<std::optional<WallClock::time_point>> lastUserDragEndedAt;
    Observed<std::map<std::string, Section>> lastAdoptionZones;
    Observed<std::optional<double>> lastAdoptionChevronX;
    Observed<std::map<std::string, double>> lastAdoptionPositions;
    Observed<std::map<std::string, Section>> lastAdoptionPending;
    std::map<ItemID, int> bounces;  // per roster key; starts empty every launch
    // The placement passes of the application's own items.
    std::map<ItemID, TaskHandle<void>> ownItemPassLeads;
    Observed<std::set<ItemID>> ownItemsAwaitingReveal;
    Observed<std::set<ItemID>> ownItemsWaitingForBar;
    Observed<std::set<ItemID>> ownItemsRetried;
    std::map<ItemID, int> ownItemMisses;

    // Places of owners not built yet; unset, each answers as if its owner did not exist.
    // The layout editor's item builder: the sections' items with the pending edits applied, every
    // section's or only one's (the others left empty).
    std::function<EditorBoard(const DrawnTest&, std::optional<Section> only)> editorItemsBuilder;
    std::function<bool()> panelIsOpen;
    std::function<bool()> panelTileDragInFlight;
    std::function<void()> panelPlaceAndShow;  // places the open panel again and asks for fresh pictures
    // The open panel takes the keyboard (a reveal or toggle other than a hover); and whether a
    // hover-opened panel holds off the rehide. The hidden-icons panel installs both.
    std::function<void()> panelMakeDeliberate;
    std::function<bool()> panelKeepsHoverOpen;
    // The panel has shown or closed: the reveal state machine settles.
    void panelClosed();
    std::function<bool()> commandBarIsOpen;
    // The command bar (floating) and the Search pane's demonstration (embedded), made on first use.
    CommandBarController& commandBar();
    CommandBarController& searchDemo();
    // The search hot key: the embedded bar when its field is key, else the floating bar opens or closes.
    void searchHotkeyPressed();
    std::function<bool()> editorDragInFlight;
    std::function<bool()> onboardingShowing;
    // The onboarding window's one controller; the assembly makes it, the start step shows it.
    std::shared_ptr<OnboardingController> onboarding;
    // The one Accessibility monitor, made on first use with the trust state of that moment; its
    // changes reach `accessibilityChanged`.
    AccessibilityMonitor& accessibility();
    // Opens the floating command bar with a source ("link", "action") and an optional query.
    std::function<void(const std::string& source, const std::optional<std::string>& query)> openCommandBar;
    // The relays of the system's own Siri and Time Machine items: shows or hides one, true on success.
    std::function<bool(bool visible, ExtraKind kind)> setAppleStatusMenuVisible;
    std::function<std::optional<bool>()> isSiriStatusMenuVisible;
    // The transition coordinator has lifted the Live Activities, is ending a lift, or live mode runs.
    std::function<bool()> liftHoldsBar;

    // Edits and starting an apply.
    std::optional<TaskHandle<ApplyReport>> startApply(bool quiet, bool overflowed, bool fromAutomation);
    Task<ApplyReport> applyTask(bool quiet, bool overflowed, bool fromAutomation);
    Task<ApplyReport> applyPassTail(bool overflowed, bool fromAutomation);
    void refreshOpenPanel();
    std::optional<TaskHandle<ApplyReport>> requestMove(const ItemID& item, Section to, bool quiet, bool fromAutomation);
    void editorDrop(const ItemID& item, Section to, const std::optional<ItemID>& before, bool commit);
    void commitEditorEdit();
    static std::string newIdentifier();
    // The apply pass's frames of a snapshot as the layout code reads them: live (without icons
    // stacked behind the «), full (with remembered frames of concealed icons), and a map's keys
    // left to right.
    std::map<ItemID, Rect> layoutLiveFrames(const EngineSnapshot& snapshot) const;
    std::map<ItemID, Rect> layoutFullFrames(const EngineSnapshot& snapshot) const;
    static std::vector<ItemID> layoutBarOrder(const std::map<ItemID, Rect>& frames);
    // Separators.
    void addSeparator();
    void dropSeparatorEverywhere(const std::string& id);
    // Moves asked outside the editor and the drawn order.
    std::vector<ObservedItem> editorItems(Section section) const;
    // The three lists of `editorItems` at once, for callers that read every section.
    EditorBoard editorBoard() const;
    std::vector<ItemID> pendingEditItemIDs(Section section) const;
    bool hasPendingWork();
    std::set<ItemID> trappedHiddenItems(const EngineSnapshot& snapshot) const;
    void moveInDrawnOrder(const ItemID& item, Section to);
    // Where a positioned drop that a row break follows lands: in front of the separators that end
    // the group it was dropped into (before the first of them), not after them. Without the break
    // the given item is kept.
    std::optional<ItemID> barBefore(const std::optional<ItemID>& before, bool afterBreak, Section section,
                                    const ItemID& dragged) const;
    void copyModelOrderToDrawnOrder(const std::vector<Section>& sections);
    // Drops between the bar and the panel.
    struct BarDrop {
        std::optional<ItemID> item;
        std::optional<std::string> bundle;
        Section section = Section::hidden;
        Point press;
    };
    void barDropFromDrag(BarDrop drop);
    Task<void> barDropTask(BarDrop drop);
    // The Shortcuts actions that change the layout.
    struct AutomationStart {
        ItemID separator;
        std::optional<TaskHandle<ApplyReport>> pass;
    };
    Task<std::expected<AutomationStart, AutomationError>> automationAddSeparator(Section section,
                                                                               std::optional<ItemID> before);
    // Per section the entries to draw, left to right; none marks a new separator.
    Task<std::expected<std::optional<TaskHandle<ApplyReport>>, AutomationError>> automationSetLayout(
        std::map<Section, std::vector<std::optional<ItemID>>> layout, std::vector<std::string> notHere);
    // The Move action: waits for a running pass as the other actions do, then asks the move.
    Task<std::expected<std::optional<TaskHandle<ApplyReport>>, AutomationError>> automationMove(ItemID item,
                                                                                                Section to);
    Task<bool> automationVerifyPass(std::optional<TaskHandle<ApplyReport>> pass, std::optional<ItemID> item,
                                    bool overflowed);
    bool automationRemoveSeparator(const ItemID& id);
    // True when a pass still runs after the wait.
    Task<bool> awaitRunningPass();
    Task<void> awaitNewSeparators(std::vector<ItemID> ids);
    // Own-item placement passes.
    void restartOwnItemLead(const ItemID& item, Duration delay);
    Task<void> placeOwnItem(ItemID item);
    Task<void> placeOwnItems(std::set<ItemID> items);
    bool ownItemSectionIsOut(const ItemID& item, const std::set<Section>& sections) const;
    void markOwnItemAwaitingReveal(const ItemID& item);
    void forgetOwnItem(const ItemID& item);
    void noteOwnItemsShownToEngine();
    // After a reveal: the waiting own items whose section came out are passed one after another.
    void passOwnItemsAfterReveal();
    bool panelItemFixed(const ItemID& item) const;
    // Extras edits and the system's own Siri and Time Machine items.
    bool addLauncher(const std::string& bundleID, const std::string& appName, std::optional<Section> section);
    std::set<std::string> menuBarAppBundles() const;
    void removeExtras(ExtraKind kind);
    std::vector<ExtraKind> replaceableAppleExtras() const;
    void addOwnAppleExtras();
    void hideAppleExtra(ExtraKind kind);
    Task<void> awaitAppleExtraGone();
    void checkDeadSystemUISlot(const EngineSnapshot& snapshot);
    void dropDeadSlot();
    void restoreDeadSlot();
    // Clearing satisfied edits.
    void clearSatisfiedEdits();
    // Layout context, pending count and order reports.
    DrawnTest layoutContext(const EngineSnapshot& snapshot) const;
    // The same test reading the hub's settings and sets where they lie instead of copies: only for
    // a caller that is done with it before the hub changes (the editor's lists).
    DrawnTest layoutContextInPlace(const EngineSnapshot& snapshot) const;
    DrawnTest trappedTest(const EngineSnapshot& snapshot) const;
    DrawnTest concealedTest(const EngineSnapshot& snapshot) const;
    int pendingCount();
    // The plan an apply pass of the pending edits would make now, and the keys stacked behind the «.
    MovePlan::Plan pendingPlan(const EngineSnapshot& snapshot) const;
    std::set<ItemID> stackedKeys(const EngineSnapshot& snapshot) const;
    std::string listsReport(const ItemID& item, const EngineSnapshot& snapshot) const;
    void orderBehindChevron(const EngineSnapshot& snapshot);
    // The Apply button's count.
    int updateApplyButtonCount(MonotonicInstant now);
    void resetApplyCount();
    bool applyHasWork();
    // Landed slots and the settled order.
    std::vector<ItemID> settledOrder(const EngineSnapshot& snapshot) const;
    std::vector<ItemID> slotLandedItems(const EngineSnapshot& snapshot, const std::set<ItemID>& leftAlone);
    // Seeded order, stored-order migration.
    void seedOrderFromBar(const std::set<Section>& sections, const EngineSnapshot& snapshot);
    void migrateStoredOrder(const EngineSnapshot& snapshot);
    void groupEditSatisfied(const std::vector<ItemID>& applied);
    // Busy reasons.
    std::optional<std::string> barBusyReason() const;
    std::optional<std::string> barStateReason() const;
    std::optional<BusyReason> busyReasons() const;
    bool ownItemsSettled() const;
    bool mainDisplayAsleep() const;
    double secondsSinceAnyInput() const;
    // Adoption of user drags.
    void adoptUserDrag(int retry, std::optional<double> dropX, std::optional<Rect> display,
                       std::optional<std::string> bundle);
    void adoptFromBar(const EngineSnapshot& snapshot, const std::vector<ObservedItem>& frames,
                      std::optional<double> dropX, bool onDisplay);
    void finishAdoption();
    Task<void> adoptionAttempt(int retry, std::optional<double> dropX, std::optional<Rect> display);
    bool noteBounce(const ItemID& item, double x);
    void markImmovable(const std::string& bundle, bool immovable);
    // Queries for the editor, the show-when rules, the extras and the divider.
    bool sitsAcrossChevron(const ItemID& item) const;
    bool showWhenItemPresent(const ItemID& item) const;
    std::optional<WallClock::time_point> showWhenGraceEnd(const ItemID& item) const;
    bool systemIndicatorShown() const;
    // The bundles of the snapshot's concealed items, less those with an item filed under a section
    // out now: the applications whose absence from the bar the concealment explains.
    std::set<std::string> concealedBundlesOutsideReveal(const EngineSnapshot& snapshot) const;
    std::optional<RunningApplication> runningApp(const std::string& bundle,
                                                 std::map<std::string, std::optional<RunningApplication>>& cache) const;
    bool isFrontmostApplication(const RunningApplication& app) const;

    // --- Screens, items and titles ----------------------------------------------------------
    std::optional<ObservedItem> ownStatusItemInSnapshot(const EngineSnapshot& snapshot) const;
    std::optional<ItemID> itemUnderPoint(Point point, const std::vector<ObservedItem>& items,
                                         const std::optional<std::string>& preferring) const;
    // The display whose screen frame holds the rectangle's centre (bottom-left based, like the
    // rectangle), with the left edge of the area right of its camera housing; none when no display
    // holds it or that display has no housing.
    std::optional<std::pair<Display, double>> screenOfFrame(Rect rect) const;
    std::vector<ObservedItem> screenFramesForItems(const EngineSnapshot& snapshot,
                                                   const std::map<ItemID, std::vector<Rect>>& copies,
                                                   std::optional<Rect> display) const;
    static std::vector<ObservedItem> placedItems(const std::vector<ObservedItem>& items);
    static std::vector<ObservedItem> placedItemsWithoutModules(const std::vector<ObservedItem>& items);
    static void sortLeftToRight(std::vector<ObservedItem>& items);
    bool seenRecently(const ItemID& item) const;
    std::optional<ItemHotkeyRefusal> hotkeyRefusal(std::uint32_t keyCode, std::uint32_t modifiers,
                                                   const std::string& key) const;

    // --- Applications, bundles and sections -------------------------------------------------
    std::string extrasBarCheck(const ItemID& item) const;
    static std::set<std::string> coreServicesBundleIDs(const std::vector<RunningApplication>& apps);
    // Whether the process runs the executable its bundle declares; true when that cannot be told.
    static bool runsBundleExecutable(const RunningApplication& app);
    bool runsOutsideApplicationFolders(const ItemID& item) const;
    bool isPrereleaseVersion() const;
    static std::vector<ItemID> manageableForeignItems(const std::vector<ItemID>& items,
                                                      const MenuBarPolicy::LearnedHosts& learned);
    static std::vector<ItemID> itemsOfOwner(const std::string& bundle, const std::map<ItemID, Section>& assignments,
                                            const std::set<std::string>& knownBundles,
                                            const MenuBarPolicy::LearnedHosts& learned);
    static std::set<std::string> markSystemHostsKnown(const std::vector<ItemID>& items, SectionModel& model,
                                                      const MenuBarPolicy::LearnedHosts& learned);
    std::set<Section> unseededSections() const;
    // A section's order (`order`: the section model's order table, else the editor's list) with
    // the apply pass's full plan of the current snapshot laid over it: where the editor's drops,
    // moves and new separators start from.
    std::vector<ItemID> plannedSectionOrder(Section section, const std::map<Section, std::vector<ItemID>>& order) const;
    // After an apply pass's synthetic drags: gives the front back to `app` when one of the dragged
    // processes took it, and logs how that ended.
    Task<void> handFocusBack(RunningApplication app, std::set<std::int32_t> draggedPIDs);

    // The platform around the hub.
    const AppEnvironment& environment() const { return env; }
    void log(std::string_view line) const;
    // The display under the pointer (global coordinates); its identity is `DisplayUUID`'s.
    std::optional<std::uint32_t> displayUnderPointer() const;

    // --- Live mode ------------------------------------------------------------------------------
    // The one live-mode controller, made by the assembly and kept for the life of the hub.
    std::shared_ptr<LiveMirror> liveMirror;

private:
    // Pushes the settings into their owners and commits them a moment later.
    void commitSettings();
    // A section's list without the editor's builder: the pending list (else the stored order),
    // then the section's other items on the bar, left to right.
    std::vector<ObservedItem> pendingOrBarItems(Section section) const;
    // The hub interfaces of the helper hosts and the separator manager. Their member names clash
    // with the hub's own fields (`settings`, `engineStarted`), so this forwarder implements them;
    // it is handed out under the hub's own reference count, so holding it weakly holds the hub.
    class HubLink final : public HelperHostsHub, public SeparatorManagerHub {
    public:
        explicit HubLink(AppState& app) : app(app) {}
        bool engineStarted() const override;
        void separatorSnapshotStep(const std::string& bundle, const std::string& title) override;
        void hostedItemClicked(const std::string& title, bool rightButton, double x, double y) override;
        void separatorDraggedOff(const std::string& title) override;
        const SettingsStore& settings() const override;
        std::set<Section> revealedSections() const override;
        HelperHosts* helperHosts() override;
        void removeSeparator(const std::string& id) override;
        void popUpStatusMenuAtPointer() override;
        void storeItemPicture(const std::string& autosaveName, const StatusImage& picture) override;

    private:
        AppState& app;
    };

    void runRepairsAndMigrations();
    // The program's assembly: fills every place of the hub whose owner is built.
    void installOwners();
    // Gives the ghost overlay's captures their facilities and the count of open captures.
    void installCaptures();
    void installUpdateHooks();
    // The item press reaches behind the system's « through the overflow toggle.
    void installOverflowPressHooks();
    // The system item relays: the clock's, Control Center's hot key, the Apple extras' toggles.
    void installRelays();
    // Live mode, and the places of the hub it fills.
    void installLiveMirror();
    // The hidden-icons panel's presenter and its places.
    void installPanel();
    // The show-when rules' watcher, made by the launch step and given the settings' rules.
    void installShowRules();
    // The status sources and the recording pill's watcher.
    void installStatusSources();
    // The onboarding window's controller and the place that asks whether it shows.
    void installOnboarding();
    // Makes the clock relay when there is none, enables it and starts its tap when it has none.
    void startClockRelay();
    // The grant as the system's preflight tells it, unless the developer switch denies it.
    bool screenRecordingPreflight() const;
    void makeHelperHostsAndSeparators();
    void repairOwnItemSlots();
    void refreshOwnItemsFaces();
    void feed(const RehideEvent& event);
    void panelClosedOnAllIconsDisplay();
    bool anchorCovers(const std::set<Section>& sections, RevealReason source) const;
    Task<void> runEngineEventLoop();
    Task<void> itemsChangedRefresh();
    Task<void> restRefresh();
    Task<void> assertionRetake();
    Task<void> awaitCapturesAndReply();
    void replyToTermination();

    AppEnvironment env;
    std::unique_ptr<SettingsStore::Kept> kept;
    bool damagedSettingsUnkept = false;  // damaged settings that could not be copied aside are not saved over
    RunLoop::Timer defaultsRetry;
    std::vector<TaskHandle<void>> running;  // refresh and transition tasks, cancelled with the hub
    std::shared_ptr<AccessibilityMonitor> accessibilityMonitor;
    RunLoop::Timer terminationFallback;
    std::shared_ptr<BarPresenter> barPresenterInstance;
    std::vector<std::pair<NotificationCenter*, NotificationCenter::Token>> developerObservers;
    HubLink hubLink{*this};
    std::shared_ptr<ItemPress> itemPress;
    std::shared_ptr<CommandBarController> commandBarInstance;
    std::shared_ptr<CommandBarController> searchDemoInstance;
    RunLoop::Timer commandBarWarmUp;
    void installCommandBar();
    TaskHandle<void> pressAfterPass;
    // Starts `step(hub)` on the main loop; until it begins the task holds the hub weakly only.
    template <typename Step> TaskHandle<void> spawnStep(Step step) {
        return spawn(RunLoop::main(), [weak = weak_from_this(), step = std::move(step)]() -> Task<void> {
            auto self = weak.lock();
            if (!self) co_return;
            AppState* hub = self.get();
            self.reset();
            auto running = step(*hub);
            co_await std::move(running);
        });
    }
    std::unique_ptr<SectionGrouper> grouperObject;
    std::shared_ptr<TransitionCoordinator> transitionsObject;
};

// Whether the session's screen is locked; any thread.
bool isScreenLocked(const SessionState& session);
// A window-list entry of Control Center's open panel: an entry of "com.apple.controlcenter" over
// 100 pt tall.
bool isControlCenterPanelWindow(const WindowInfo& entry, const Workspace* workspace);

} // namespace trelis
