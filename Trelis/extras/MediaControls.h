#pragma once

// The extras manager as the program runs it: every extra of the settings becomes a status item of
// the program, kept in its section of the bar, shown or taken off by what it has to show, with its
// glyph, its click and its menus, and the status sources its kinds need. The hub makes one in its
// start step and keeps it for the life of the process; the manager holds the hub weakly.
//
// Extras are keyed by their spec's UUID text; an extra's identity on the bar is the program's own
// bundle identifier and its autosave name. Main thread only.

#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/extras/TrelisTimer.h"
#include "Trelis/sources/FocusStatus.h"
#include "TrelisEngine/EngineLog.h"
#include "core/logs/LiveActivities.h"
#include "core/model/ShortcutsListing.h"
#include "platform/DesktopServices.h"
#include "platform/Menu.h"
#include "platform/RunLoop.h"
#include "platform/StatusBar.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class AppState;
class Application;
class CameraMicMonitor;
class ExtraAnimator;
class ClockTimerStatus;
class LiveActivityStatus;
class SharePlayStatus;
class StatusSources;
class TimeMachineBackup;
class UserSwitching;

class MediaControls final : public ExtrasManager, public std::enable_shared_from_this<MediaControls> {
public:
    struct Services {
        DesktopServices desktop;
        StatusBar* statusBar = nullptr;
        Application* application = nullptr;
        std::shared_ptr<UserDefaults> defaults;
        LogSink log;
        // The hub's one set of status sources; the hub owns it.
        std::weak_ptr<StatusSources> sources;
    };

    enum class MediaKey { playPause = 0, next = 1, previous = 2 };

    // The extras of one spec the manager yielded for the chevron, and the width it had then.
    struct Yielded {
        std::string id;
        double width = 0;
        bool operator==(const Yielded&) const = default;
    };

    static std::shared_ptr<MediaControls> make(std::weak_ptr<AppState> appState, Services services);
    ~MediaControls() override;
    MediaControls(const MediaControls&) = delete;
    MediaControls& operator=(const MediaControls&) = delete;

    // --- The hub's questions (ExtrasManager) ------------------------------------------------
    void reconcile(const std::vector<ExtraItemSpec>& specs) override;
    void refresh(const std::map<ItemID, Section>& assignments, const std::set<Section>& revealedSections,
                 bool systemIndicatorShown) override;
    std::vector<ItemID> ownItemIDs(const std::vector<ExtraItemSpec>& specs) const override;
    std::optional<std::string> extraID(const ItemID& item) const override;
    bool isVisibleExtra(const ItemID& item) const override;
    bool isActive(const ItemID& item) const override;
    std::optional<WallClock::time_point> lastShownAt(const std::string& extraID) const override;
    std::uint8_t showCode(const ItemID& item) const override;
    std::uint8_t clickHandling(const ItemID& item, bool alternate) const override;
    bool press(const ItemID& item, bool alternate) override;
    std::vector<ItemID> preattach(const std::map<ItemID, Section>& assignments,
                                  const std::set<Section>& sections) override;
    std::vector<ItemID> attachForApply(const std::function<bool(const ItemID&)>& places) override;
    void detachAttachedForApply() override;
    void setHeldForLive(bool held) override;
    void markShownAlone(const std::set<ItemID>& items) override;
    void unmarkShownAlone(const std::set<ItemID>& items) override;
    std::string visibleGlyphSignature() const override;
    void updateLiveActivitySource() override;
    void learnLiveActivityNames(const std::vector<std::string>& pillTexts) override;

    // Chevron room.
    std::vector<ItemID> yieldedItemIDs() const override;
    std::optional<std::string> yieldForChevron() override;
    std::optional<std::string> yieldAnotherForChevron(double shortfall) override;
    std::optional<std::string> restoreYielded(double room, std::optional<double> shortRoom) override;
    void restoreAllYielded() override;

    // --- Live state ---------------------------------------------------------------------------
    bool cameraOrMicLive() const override;
    bool audioVideoPillLive() const;
    void postMediaKey(MediaKey key);

    // --- Clicks and menus -----------------------------------------------------------------------
    void handleClick(const ExtraItemSpec& spec, const std::string& id, const std::shared_ptr<StatusItem>& item,
                     bool alternate);
    // Shows the menu under the extra when it stands on the bar, else at the pointer.
    void showMenu(Menu menu, const std::shared_ptr<StatusItem>& item);
    Menu timerMenu(const TrelisTimer& timer);
    Menu timeMachineMenu();
    Menu shortcutsMenu(const ShortcutsLibrary& library);
    Menu liveActivityMenu();
    Menu userSwitchingMenu();
    // Made on first use; the login framework it opens stays open with it.
    UserSwitching& userSwitching();
    // The custom-duration dialog of the timer.
    void customTimer();

    // --- Launchers --------------------------------------------------------------------------------
    // The running copy first, else the installed one.
    std::optional<std::string> appPath(const ExtraItemSpec& launcher) const;
    void launchApp(const ExtraItemSpec& launcher) const;

    // What tests and other owners read.
    std::shared_ptr<StatusItem> item(const std::string& id) const;
    std::shared_ptr<TrelisTimer> timer() const { return trelisTimer; }
    const std::vector<Yielded>& yieldedEntries() const { return yielded; }
    bool mediaIsPlaying() const { return mediaPlaying; }
    bool hasSource(std::string_view name) const;
    std::shared_ptr<ExtraAnimator> animator(const std::string& id) const;
    std::shared_ptr<CameraMicMonitor> monitor() const { return cameraMicMonitor; }
    const FocusStatus::Panel& focusControlCenterPanel() const { return *focusPanel; }


private:
    MediaControls(std::weak_ptr<AppState> appState, Services services);

    ItemID identity(const ExtraItemSpec& spec) const;
    std::optional<std::pair<std::string, std::shared_ptr<StatusItem>>> entry(const ItemID& item) const;
    std::shared_ptr<StatusItem> makeStatusItem(const ExtraItemSpec& spec);
    void setButtonImage(StatusItem& item, const ExtraItemSpec& spec);
    void registerPicture(const ExtraItemSpec& spec);
    void reconcileSources();
    void refreshFromAppState();
    void draggedOff(const ExtraItemSpec& spec);

    // Refresh steps.
    bool sectionShown(const std::string& id, const ExtraItemSpec& spec, const std::map<ItemID, Section>& assignments,
                      const std::set<Section>& revealed) const;
    bool decide(const std::string& id, const ExtraItemSpec& spec, StatusItem& item, bool sectionShown,
                bool systemIndicatorShown);
    bool cameraDecision(const std::string& id, const ExtraItemSpec& spec, StatusItem& item, bool systemIndicatorShown);
    bool conditionalShow(const std::string& id, const ExtraItemSpec& spec, bool active, bool sectionShown);
    bool joinsUnderHold(const ExtraItemSpec& spec) const;
    bool hasLiveContent(const ExtraItemSpec& spec) const;
    bool mayYield(const std::string& id) const;
    void applyShown(bool shown, const std::string& id, const std::shared_ptr<StatusItem>& item);
    bool stillCurrent(const std::string& id, bool shown) const;
    void attachAhead(const ExtraItemSpec& spec, StatusItem& item);
    bool hiddenBySection(const std::string& id, const ExtraItemSpec& spec) const;
    bool appRunning(const std::optional<std::string>& bundleID) const;
    bool timerActive() const;
    bool backupRunning() const;
    bool focusActive() const;
    bool liveActivityActive() const;
    void lead(const ItemID& item);
    void await(const ItemID& item);
    void forget(const ItemID& item);

    // Glyph updates.
    void applyGlyph(StatusItem& item, const std::string& id, const std::string& key, StatusImage image);
    void applyMediaGlyph(StatusItem& item, const ExtraItemSpec& spec);
    void applyCameraGlyph(StatusItem& item, const ExtraItemSpec& spec);
    void applyAirDropGlyph(StatusItem& item, const ExtraItemSpec& spec);
    void applyTimerGlyph(StatusItem& item, const ExtraItemSpec& spec);
    void applyTimeMachineGlyph(StatusItem& item);
    void applyFocusGlyph(StatusItem& item, const ExtraItemSpec& spec);
    void applyLiveActivityGlyph(StatusItem& item, const ExtraItemSpec& spec);
    std::optional<std::pair<std::string, std::shared_ptr<StatusItem>>> firstOfKind(ExtraKind kind) const;
    // The activity's application name here, else the name learned from its pill.
    std::optional<std::string> liveActivityName(const LiveActivity& activity) const;

    // The running sources of the hub's set, or null.
    ClockTimerStatus* clockTimerStatus() const;
    TimeMachineBackup* backupStatus() const;
    FocusStatus* focusStatus() const;
    SharePlayStatus* sharePlayStatus() const;
    LiveActivityStatus* liveActivityStatus() const;

    // Source callbacks.
    void timerChanged();
    void clockTimersChanged();
    void timeMachineChanged();
    void focusChanged();
    void liveActivitiesChanged();
    void monitorChanged();
    bool monitorWanted() const;

    // Clicks.
    void clicked(const std::string& id, const StatusItemClick& click);
    void schedulePlayingCheck(const std::shared_ptr<StatusItem>& item, const ExtraItemSpec& spec);
    void scheduleAirDropShortcut(int attempt);
    void postAirDropShortcut(int attempt);
    void relayCameraPress(const std::shared_ptr<StatusItem>& item);
    Menu smallMenu(std::vector<std::pair<std::string, std::function<void()>>> entries);
    MenuItem actionItem(std::string title, std::string action, std::function<void()> body);
    static MenuItem disabledItem(std::string title);

    std::weak_ptr<AppState> appState;
    Services services;
    std::map<std::string, std::shared_ptr<StatusItem>> items;
    std::map<std::string, std::string> glyphKeys;
    std::map<std::string, std::shared_ptr<ExtraAnimator>> animators;
    std::map<std::string, ExtraItemSpec> specs;
    std::map<std::string, bool> lastVisible;
    std::map<std::string, WallClock::time_point> shownAt;
    std::map<std::string, StatusItem::Observation> removalObservations;
    std::set<std::string> preattached;
    bool heldForLive = false;
    std::shared_ptr<TrelisTimer> trelisTimer;
    bool lastTimerActive = false;
    bool lastBackupRunning = false;
    bool lastFocusActive = false;
    std::shared_ptr<FocusStatus::Panel> focusPanel = std::make_shared<FocusStatus::Panel>();
    std::shared_ptr<CameraMicMonitor> cameraMicMonitor;
    std::unique_ptr<UserSwitching> userSwitcher;
    bool lastLiveActivityActive = false;
    TaskHandle<void> grantWait;
    bool mediaPlaying = false;
    bool lastAudioOutputActive = false;
    bool lastCameraIndicatorVisible = false;
    TaskHandle<void> cameraPlacementDebounce;
    bool cameraGracePassed = false;
    TaskHandle<void> cameraShowGrace;
    std::map<std::string, bool> lastRunning;
    int runningAppsObservation = 0;
    std::set<std::string> attachedForApply;
    std::vector<Yielded> yielded;
    std::optional<Yielded> lastRestored;
    std::set<std::string> shownAlone;
};

} // namespace trelis
