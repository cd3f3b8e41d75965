#pragma once

// Live mode: the engine lets go of its concealing assertion so that the system's Live Activity
// pills keep working in the real bar, while the Hidden section's icons, now in the real bar too,
// stay out of sight under a cover per display: a still picture of the concealed bar with a mirror
// of every pill drawn on it. One main-thread object, made by the hub's assembly and kept for the
// life of the process; it holds the hub weakly.
//
// The controller's work (when to start, the entry, the loop, reveals, hand-over, exit, hold-offs,
// watchers) is here in full. Where it needs the covers' own work (building, stacking, patching and
// filming) or the pill mirrors' own work (finding, measuring and drawing pills), it calls narrow
// members marked "covers' part" or "mirrors' part" below: each does the least the controller needs
// and is where that work grows.

#include "Trelis/DistantPast.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/live/GapPlan.h"
#include "Trelis/live/PillMirrorReading.h"
#include "core/logs/ClockState.h"
#include "core/bar/RehideStateMachine.h"
#include "core/logs/PillSettle.h"
#include "core/logs/PillsOffStandDown.h"
#include "core/model/Section.h"
#include "platform/Clock.h"
#include "platform/Bitmap.h"
#include "platform/Captures.h"
#include "platform/Displays.h"
#include "platform/FileWatch.h"
#include "platform/NotificationCenter.h"
#include "platform/Task.h"
#include "platform/WindowList.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ranges>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class AppState;

class LiveMirror final : public std::enable_shared_from_this<LiveMirror> {
public:
    using DisplayID = std::uint32_t;
    using Date = WallClock::time_point;
    using GhostSet = ConcealGhostOverlay::GhostSet;
    using BarSnapshot = ConcealGhostOverlay::BarSnapshot;

    // How a deferred reveal is replayed.
    enum class Replay { toggle, reveal, toggleAll };

    // The Hidden section brought out under live mode.
    struct HiddenOut {
        RevealReason reason = RevealReason::hover;
        std::optional<Date> outSince;
        std::set<DisplayID> displays;
        bool operator==(const HiddenOut&) const = default;
    };

    struct PendingReveal {
        RevealReason reason = RevealReason::hover;
        std::set<Section> sections;
        Replay how = Replay::reveal;
        bool operator==(const PendingReveal&) const = default;
    };

    // One pill's mirror on a cover (the mirrors' part keeps it). Its picture and texts are layers:
    // `base` (the still) and the text layers inside `container`, which the layout places on the
    // cover's first overlay and which carries the fades and shifts. A copy shares its layers.
    struct PillMirror {
        PillMirror();
        std::string key;    // the pill's element identifier
        std::string name;   // the activity's name, as the pills-off setting lists it
        std::vector<std::string> texts;
        bool provisional = false;
        bool dropped = false;
        bool hidden = false;  // turned off by the user
        int misses = 0;
        bool system = false;  // the system's own pill
        std::shared_ptr<Layer> container;
        std::shared_ptr<Layer> base;
        std::vector<std::shared_ptr<Layer>> textLayers;
        // What each text layer was last drawn from and the picture it got: a read that brings the
        // same text in the same place draws nothing again.
        struct DrawnText {
            TextBit bit;
            Rect visual;
            double scale = 0;
            std::string shown;
            Rect frame;
            std::shared_ptr<const Bitmap> picture;
        };
        std::vector<DrawnText> drawnTexts;
        bool attached = false;  // the container is on the cover
        bool shown = false;     // faded in
        Date firstSeen;         // the layout drops the oldest first
        bool containerHidden() const { return !container || container->isHidden(); }
        std::optional<Rect> global;  // its frame on screen (bottom-left based)
        bool lookCandidate = false;
        bool placeCandidate = false;
        // Pill mirrors: the pill's latest sighting and tree, its texts as last read and when, its
        // clock, and how many discoveries in a row missed it.
        std::optional<PillCopy> copy;
        std::optional<PillTree> tree;
        std::vector<std::string> values;
        std::vector<TextBit> bits;
        std::optional<WallClock::time_point> lastRead;
        std::optional<WallClock::time_point> textChangedAt;
        ClockState clock;
        int absent = 0;
        std::optional<Rect> visual;  // the pill's visual frame, global, top-left based
        WallClock::time_point textLoggedAt{};  // text changes are logged at most every 10 s
        int textHeld = 0;                      // changes not logged since
        bool reading = false;                  // a quick read of its pill for the clock loop is in flight
        // Its still: the picture drawn under its texts, the texts and looks it was cut with, and the
        // candidates that wait for the pill to stand still before a new one is taken (their data
        // counts only while `lookCandidate` / `placeCandidate` is set).
        std::shared_ptr<const Bitmap> still;
        std::optional<std::vector<std::string>> snapTexts;
        std::optional<PillTree::Look> look;
        std::optional<std::vector<std::string>> tickTexts;
        PillSettle settle;
        struct LookSeen {
            PillTree::Look look;
            WallClock::time_point since;
        };
        std::optional<LookSeen> lookSeen;
        struct PlaceSeen {
            Rect frame;
            WallClock::time_point since;
            WallClock::time_point first;
        };
        std::optional<PlaceSeen> placeSeen;
        // Read often while its texts change and its clock has no next step, or a change waits.
        bool isUnsettled(WallClock::time_point now) const {
            if (provisional) return false;
            const bool changing = !clock.next && textChangedAt && now - *textChangedAt < std::chrono::seconds(5);
            return changing || lookCandidate || placeCandidate || settle.isWaiting();
        }
        // Not provisional, and its pill still seen.
        bool counted() const { return !provisional && misses <= 2; }
        bool tracked() const { return !(dropped && !hidden) && misses <= 2; }
    };

    // Covers: an item of a walk, a plan and when it was seen, a gap shown with its film.
    struct Walked {
        ItemID id;
        Rect frame;
        bool operator==(const Walked&) const = default;
    };
    struct ClosedSpan {
        double lower = 0;
        double upper = 0;
        bool operator==(const ClosedSpan&) const = default;
    };
    struct SeenPlan {
        GapPlan plan;
        Date at;
    };
    struct ShownGap {
        GapPlan plan;
        std::shared_ptr<Layer> layer;
        Date filmedAt;
    };
    // The Hidden icons standing on the real bar under a cover, cut out of a still of it: where the
    // Hidden run began and where the chevron stood when they were filmed, the backdrop generation
    // and whether Hidden was out then.
    struct IconsPicture {
        BarSnapshot picture;
        double edge = 0;
        double chevron = 0;
        int generation = 0;
        bool out = false;
    };
    // One icon shown on its own beside the chevron: its identifier, its left edge from the start of
    // their run, its width and what it said when last read.
    struct AloneItem {
        std::string id;
        double x = 0;
        double width = 0;
        std::string said;
        bool operator==(const AloneItem&) const = default;
    };

    // What live mode keeps per covered display.
    struct Side {
        Side(DisplayID id, Screen screen, ShareableDisplay scDisplay);
        DisplayID id;
        Screen screen;
        // The display as the capture service lists it: what stills of this side are taken of.
        ShareableDisplay scDisplay;
        bool showsAll = false;
        std::optional<double> runEdge;
        double coverMinX = 0;
        double coverMaxX = 0;
        double menusRight = 0;
        std::optional<GhostSet> cover;
        std::optional<GhostSet> patch;
        // The spans the patch covers and the picture time it was cut from; the spans text last
        // logged; the walk last told to the section grouper.
        std::vector<ClosedSpan> patchSpans;
        Date patchPictureAt;
        std::string strayNote;
        int toldWalk = 0;
        std::optional<BarSnapshot> picture;
        Date pictureAt;
        int pictureGeneration = 0;
        std::vector<PillMirror> mirrors;
        TaskHandle<void> trailing;
        bool needsDiscovery = false;
        bool aloneFresh = false;
        int snapshots = 0;
        std::optional<double> predictedRight;
        int walks = 0;
        Date walkedAt;
        // Covers.
        std::optional<ClosedSpan> alwaysRun;
        std::string runNote;  // the always-shows note last logged
        std::vector<Rect> alwaysDrawn;
        std::vector<ItemID> alwaysDrawnIDs;
        std::optional<double> drawnHiddenEdge;
        std::vector<Walked> walked;
        std::optional<double> walkChevron;
        std::optional<GapPlan> gapWanted;
        std::optional<SeenPlan> gapSeen;
        std::optional<ShownGap> gap;
        std::optional<ShownGap> gapKept;
        std::optional<SeenPlan> gapFailed;
        bool gapFilming = false;
        std::string gapNote;
        std::shared_ptr<Layer> gapAttached;
        bool gapShrink = false;
        bool gapMoved = false;
        std::optional<Date> endArrives;
        // The identifier of the icon the cover shows slid beside a stray at x, when the gap's film is
        // attached and showing.
        std::optional<ItemID> slidIcon(double x) const;
        std::string offRankNote;  // pill mirrors: the last "off bar order" note logged
        // Pill stills: one snapshot at a time; when the last succeeded; a still a card held back;
        // when the pills' own texts last moved; pills seen moving on screen since; the rate-limit
        // window already logged.
        bool snapping = false;
        Date lastSnapshotAt = WallClock::now();
        bool activeAtSnapshot = false;
        std::optional<std::string> owedStill;
        Date textMovedAt = WallClock::now();
        bool quietRefreshed = false;
        std::optional<Date> screenMovingSince;
        std::optional<Date> skippedWindow;
        // The mirrors' layout: the icons shown on their own (the covers' layer) that the mirrors end
        // left of, held visible for a moment while Hidden comes out; the gap's film hidden until a
        // time; and the last notes of dropped and placed mirrors logged.
        std::shared_ptr<Layer> alone;
        bool aloneAttached = false;
        std::optional<Date> aloneHeldUntil;
        std::optional<Date> gapHeldUntil;
        std::string droppedNote;
        std::string placedNote;
        // What each slid icon of the shown gap said when it was filmed (the agent item's
        // identifier → its text).
        std::map<std::string, std::string> gapSaid;
        // Covers: the icons under the cover as last filmed, their filming task and whether one runs,
        // and their layer sliding away as Hidden goes back; the run of the icons shown on their own
        // with each icon, when they were last redrawn; the left edge of the system's own pill where
        // it stands inside the cover's stretch.
        std::optional<IconsPicture> icons;
        TaskHandle<void> iconsTask;
        bool filming = false;
        std::shared_ptr<Layer> leavingIcons;
        std::optional<ClosedSpan> aloneRun;
        std::vector<AloneItem> aloneItems;
        Date aloneDrawnAt = distantPast();
        std::optional<double> systemPillEdge;

        // The cover, then the patch's set; those that exist.
        std::vector<GhostSet> ghostSets() const;
        // A frame's minX found on the first of `screens` that holds its middle (this side's own
        // when none does), placed on this side's screen (right edges aligned).
        double alignedMinX(const Rect& frame, const std::vector<Screen>& screens) const;
        bool foundPills() const;
        bool complete() const;
    };

    struct KeptPicture {
        BarSnapshot picture;
        int generation = 0;
        Date at;
    };

    // Whether the covers are up over the bars, process-wide.
    static bool liveCoversUp() { return ConcealGhostOverlay::liveCoversUp; }

    explicit LiveMirror(std::weak_ptr<AppState> hub);
    ~LiveMirror();
    LiveMirror(const LiveMirror&) = delete;
    LiveMirror& operator=(const LiveMirror&) = delete;

    // --- State ------------------------------------------------------------------------------
    std::weak_ptr<AppState> appState;
    std::vector<Side> sides;
    bool isActive = false;
    bool entering = false;
    bool exiting = false;
    bool wanted = false;
    bool quitting = false;
    struct Reported {
        bool running = false;
        int count = 0;
    } reported;
    std::optional<PillsOffStandDown> pillsOff;
    PillsOffStandDown::Clock allOffClock;
    TaskHandle<void> loop;
    std::optional<Rect> lastChevron;
    bool coverLifted = false;
    std::optional<HiddenOut> hiddenOut;
    TaskHandle<void> liftedReturn;
    std::string lastBlockedWhy;
    Date lastSummaryAt;
    int tickCount = 0;
    int activityCount = 0;
    Date lookEagerlyUntil;
    std::optional<NotificationCenter::Token> screenObserver;
    std::optional<NotificationCenter::Token> spaceObserver;
    TaskHandle<void> orderKeeper;
    std::optional<PendingReveal> pendingReveal;
    std::optional<NotificationCenter::Token> themeObserver;
    std::unique_ptr<FileWatch> wallpaperWatch;
    // Where the watch looks, found once: a pass retries the watch while the index is missing.
    std::filesystem::path wallpaperIndex;
    TaskHandle<void> dimRetake;
    bool dimRetakeWaiting = false;  // the dim retake's pause runs: focus changes meanwhile join it
    TaskHandle<void> retakingDim;   // an earlier dim retake still retaking when a later one began
    std::optional<NotificationCenter::Token> activateObserver;
    bool assertionDropped = false;
    bool standDown = false;
    bool displaysChangedWhileEntering = false;
    std::optional<Date> noPillSince;
    int emptyStrikes = 0;
    std::set<std::string> appliedHidden;
    int noPillStrikesAwake = 0;
    Date retryNotBefore;
    std::string holdOffWhy;
    int abortStrikes = 0;
    std::set<DisplayID> barlessDisplays;
    Date barlessReadAt;
    std::set<DisplayID> barsBack;
    std::optional<Date> barsBackSince;
    std::set<DisplayID> stoodAside;
    TaskHandle<void> asideWatch;
    std::optional<DisplayID> asideHit;
    Date lastSpaceChange;
    struct FullScreenHint {
        DisplayID display = 0;
        Date at;
    };
    std::optional<FullScreenHint> fullScreenHint;
    TaskHandle<void> barWatch;
    bool handingOver = false;
    bool kicking = false;
    bool released = false;
    TaskHandle<void> handOverWatchdog;
    Date lastHoverNote;
    int backdropGeneration = 0;
    std::optional<std::vector<std::int64_t>> lastSurface;
    Date surfaceCheckedAt;
    bool mirrorsLeaving = false;
    TaskHandle<void> clockLoop;
    bool retaking = false;
    int changes = 0;
    // The mirrors last drawn on a display, kept at a hand-over so that the next entry draws them at
    // once: where they ended (the chevron, or the gap's run) and each pill with its texts (frames
    // relative to its visual frame) and clock.
    struct Remembered {
        std::string key;
        std::string name;
        bool system = false;
        Rect visual;
        std::vector<TextBit> bits;
        ClockState clock;
    };
    struct Memory {
        double chevronMinX = 0;
        std::vector<Remembered> pills;
    };
    std::map<DisplayID, Memory> remembered;
    std::map<DisplayID, KeptPicture> keptPictures;
    std::map<DisplayID, IconsPicture> keptIcons;
    // A pill's still kept between entries, under "<display id>|<pill key>".
    struct KeptStill {
        PillTree::Look look;
        std::shared_ptr<const Bitmap> image;
        Date at;
        std::vector<std::string> texts;
    };
    std::map<std::string, KeptStill> kept;
    std::map<DisplayID, Date> textSnapAt;
    std::optional<NotificationCenter::Token> playbackToken;
    bool noPillHold = false;
    bool playbackTry = false;
    bool appliedSystemPill = false;
    bool missionControlUp = false;
    bool pressPassesClicks = false;

    // --- Small operations on the state --------------------------------------------------------
    // Every side's mirrors in turn, read in place (checked on every pass of the loop).
    static auto allMirrors(const std::vector<Side>& of) { return of | std::views::transform(&Side::mirrors) | std::views::join; }
    // After every assignment of `hiddenOut`, with the value before it.
    void setHiddenOut(const std::optional<HiddenOut>& previous);
    void updateExtrasHold(bool dropped);
    bool hasSide(DisplayID display) const;

    // --- Start conditions, the immediate attempt and the loop ---------------------------------
    Task<std::optional<std::string>> startBlockedWhy();
    // A conceal settled: one start attempt now rather than at the loop's next turn.
    void kickLoop();
    std::optional<std::string> checkBarsDrawn(double maxAge, std::optional<double> pointerBand, bool skipPointer = false);
    void idle();
    // The program quits: the covers, patches and mirrors go at once and nothing of live mode keeps
    // running, so nothing outlives the windows it draws into. Live mode does not start again.
    void quit();

    // --- Reveals --------------------------------------------------------------------------------
    // True: live mode took the request and the hub does nothing more.
    bool revealAsked(RevealReason reason, const std::set<Section>& sections, Replay how);
    void dropPendingReveal();
    Task<bool> letPressClickThrough();
    // The press clicked: the covers take clicks again.
    void pressDone();
    void handOver(std::optional<RevealReason> reason);
    Task<void> revealHiddenOut(RevealReason reason);
    Task<void> hiddenBack(std::string why);
    Task<void> walk(std::size_t side, bool refresh, bool measure);
    // The frames of the system's own overflow toggles whose middle lies within `bounds`, read
    // through Accessibility off the main thread.
    Task<std::vector<Rect>> overflowToggleFrames(Rect bounds);
    std::optional<std::size_t> sideUnderPointer() const;
    bool revealGoesOffBar(std::optional<RevealReason> reason) const;
    // The coordinator's reveal effect, around the engine's reveal while live mode has the bar.
    Task<void> revealTakesBar();
    Task<void> revealLanded();
    // A show rule changed the bar: the covers' pictures are retaken.
    Task<void> retakeForShowRule();

    // --- Activities, settings and playback ------------------------------------------------------
    void activityChanged(bool running, int count);
    void pillsSettingChanged();
    void applyActivities(bool running, int count, const std::string& why);
    void applyPillSettings();
    void watchPlayback();
    void playbackChanged();

    // --- Exit ------------------------------------------------------------------------------------
    Task<void> exit(std::string why);

    // --- Watchers, stand-down and bar-less displays ---------------------------------------------
    void startWatchers();
    void standDownPillsOff();
    std::set<DisplayID> readBarlessDisplays(double maxAge);
    bool barIsOut() const;
    static bool isFullScreenWindow(const WindowInfo& window, const Rect& displayBounds, std::int32_t ownPID);
    void dropBarlessCovers(const std::string& why);
    void startBarWatch();
    // The display a process's focused window fills in full screen, read through Accessibility
    // (none when it has no such window); any thread.
    static std::optional<DisplayID> frontmostFullScreenDisplay(Accessibility& accessibility, Displays& displays,
                                                               std::int32_t pid);

    // --- Entry ------------------------------------------------------------------------------------
    Task<void> enter();
    std::optional<std::string> enterAbortReason();
    Task<void> abortEnter(std::string why, bool restoreAssertion, bool strike);
    void patchStraysUnlessHandingOver();
    Task<void> leaveIfDisplaysChanged();
    bool backdropChanged();
    Task<std::optional<MonotonicInstant>> waitForConcealedBar(bool again);
    void startAsideWatchIfNeeded();
    double coverStartX(const Side& side, double end) const;

    // --- The covers' part ---------------------------------------------------------------------------
    // Builds or rebuilds one display's cover over [from, to] (screen points) from its picture;
    // false when it cannot stand (no bar drawn there, no picture, or too narrow).
    bool buildCover(Side& side, const std::string& why, bool fromExit, double from, double to);
    void handOverPictures();
    // On a display that shows all its icons: what its cover hides (the Always Hidden icons only),
    // logged whenever the cover's span, the Always Hidden run or the Hidden run's start changed.
    void noteAlwaysRun(Side& side);
    void fadePatchesOut();
    void resetRunState();
    void layOutMirrors(Side& side);
    bool pointerNearTopOfScreen() const;
    Task<void> retakeCovers(std::string why);

    // --- The mirrors' part ---------------------------------------------------------------------------
    // Finds the display's pills on the real bar and matches them to its mirrors.
    Task<void> discoverPills(std::size_t side);
    Task<void> remeasurePills(std::size_t side, std::string why, bool full);
    // Shows or hides one mirror with a move; none: the entrance or exit of the reveal animation.
    void fadeMirror(PillMirror& mirror, bool in, std::optional<AnimationRecipe::Move> move = std::nullopt);
    // The mirrors' motion for the user's reveal animation (the smooth one once the hub is gone).
    AnimationRecipe mirrorRecipe() const;
    // How mirrors that move in a layout slide to their new place.
    struct MirrorShift {
        double duration = 0.22;
        TimingCurve curve;
    };
    // Lays one side's mirrors out with a shift (none: the default slide) and a hold of the icons
    // shown on their own while Hidden comes out (0: none).
    void layOutMirrors(Side& side, std::optional<MirrorShift> shift, double aloneHold);
    void noteSystemPillMirrored(bool mirrored);
    void drawMirrorsFromMemory(Side& side);

private:
    // Holds the controller only between its awaits, so that the loop never keeps it alive.
    static Task<void> loopTask(std::weak_ptr<LiveMirror> weak);
    Task<void> kickTask();
    Task<void> remeasure();
    Task<bool> noPillStep();
    bool standDownCheck();
    std::optional<std::string> barsDrawnAt(const std::set<DisplayID>& barless, std::optional<double> pointerBand,
                                           bool skipPointer);
    // With `retake` the bar is pictured again under standing covers: nothing kept from before (no
    // picture, no mirror from memory) is used, and a display that shows all its icons is walked
    // before its cover's span is measured.
    Task<void> takeEntryPictures(Date quietTime, MonotonicInstant quietAt, bool retake, Rect chevron);
    Task<void> settle(MonotonicInstant quietAt, long long assertionDown, Rect chevron,
                      std::map<ItemID, std::vector<Rect>> copiesBefore);
    Task<void> runPendingReveal(std::string why);
    Task<void> displaysChangedTask();
    void spaceChanged();
    Task<void> watchdogTask();
    std::vector<Screen> screens() const;
    double firstScreenMaxX() const;
    // The chevron's left edge placed on a side's screen.
    double chevronOn(const Side& side, const Rect& chevron) const { return side.alignedMinX(chevron, screens()); }
    std::optional<Point> pointer() const;  // bottom-left based
    std::optional<Rect> chevronFrame() const;
    void log(const std::string& line) const;
    std::shared_ptr<AppState> hub() const { return appState.lock(); }

public:
    // Covers.
    // Corrections of the overlays' stacking since the last summary line, and when that line was
    // written (the distant past before the first).
    int orderFixes = 0;
    Date orderLoggedAt = distantPast();
    // One stacking check of every live overlay; corrections are summed into at most one line per 5 s.
    void keepCoverOrder(const std::string& reason);
    void keepCoverOrder(const std::string& reason, const std::optional<std::vector<WindowInfo>>& windowList);
    // A check a click on a cover asked for, `milliseconds` after it; nothing once live mode is gone.
    static void checkCoverOrderAfterClick(const std::weak_ptr<LiveMirror>& weak, int milliseconds);
    // A new overlay went up: checks at 0, 40 and 120 ms while live mode runs, enters or hands over.
    void checkNewCoverOrder();
    static Task<void> newCoverOrderChecks(std::weak_ptr<LiveMirror> weak);
    // Starts the order keeper and the new-cover hook, unless a keeper runs.
    void startOrderKeeper();
    static Task<void> orderKeeperTask(std::weak_ptr<LiveMirror> weak);
    // Mission Control on screen: the mirrors step aside, the covers stay.
    void checkMissionControl(const std::optional<std::vector<WindowInfo>>& list);
    static bool isMissionControlWindow(const WindowInfo& window);
    // The slides that close the blank beside the strays of a walk; none when the stretch is not tight.
    static std::optional<GapPlan> planGap(const std::vector<Walked>& walked, const std::vector<ItemID>& strays,
                                          double edge);
    // The Always Hidden icons drawn on the bar that end more than 4 pt right of `edge`.
    static std::vector<ItemID> strayIDs(const Side& side, double edge);
    // "trelis.closeStrayGap", true unless set to false.
    bool closeStrayGap() const;
    // After every recorded walk: the plan wanted, when it was first seen, and what becomes of a shown gap.
    void noteWalk(Side& side, bool follow);
    // A plan seen unchanged for a second of walks, with nothing holding films back.
    bool gapIsSteady(const Side& side, const GapPlan& plan) const;
    bool walkChevronHolds(const Side& side) const;
    // The side's gap while it still fits: Hidden shows there and the run still starts at the plan's.
    std::optional<ShownGap> currentGap(const Side& side) const;
    // Where the side's cover must end: the Hidden run's start (past a shown gap) where Hidden shows,
    // else the chevron's left edge placed on the side's screen.
    double hiddenRunStart(const Side& side, const Rect& chevron) const;
    // Where a click on a cover goes: an icon slid beside a stray, a pill's mirror, or the empty bar.
    void routeClick(DisplayID display, const WindowMouseEvent& event, Point at);
    // The order checks 0, 20, 60 and 120 ms after a left click on a cover.
    void scheduleClickOrderChecks();
    // Retakes every cover's picture under the concealing assertion, brought back for it, and drops
    // the assertion again the way an entry does.
    Task<void> retakePictures();
    // One dim retake half a second after the first change of a display's focus; later changes
    // meanwhile join it.
    void scheduleDimRetake();
    static Task<void> dimRetakeTask(std::weak_ptr<LiveMirror> weak);
    // Every display's cover and its stray patches shown over the bar in their stacking order, or
    // ordered out without standing down.
    void orderCovers(bool shown, const std::string& why);
    // Puts one overlay over the bar and says where it now stands.
    void checkCoverOrder(ConcealGhostOverlay& overlay, const std::string& why);
    // Lifts the covers so the real bar shows, or puts them back; a lift returns by itself after 10 s.
    void toggleCoverLifted(const std::string& why);
    // Watches the wallpaper store's index anew (none when it cannot be opened).
    void watchWallpaper();
    // The store changed: watched again after a delete or rename, and the covers retaken when the
    // backdrop really changed.
    void wallpaperStoreChanged(FileWatch::Events events);
    // Where the application owning the menu bar ends its menus on a display (0: none there).
    Task<void> readMenusRight(DisplayID display);
    // Another application came to the front: a cover its menus reach under starts right of them.
    Task<void> menusCheck();
    // Pill mirrors.
    // The pill readers over the hub's services (nothing to read with once the hub is gone).
    std::optional<PillReader> pillReader() const;
    // The reads, each off the main thread; they hand their results back to the caller's executor.
    Task<std::vector<PillCopy>> readPillCopies(Rect bounds, std::vector<AXElement> held);
    Task<std::vector<std::optional<PillTree>>> readPillTrees(std::vector<AXElement> elements,
                                                             std::vector<std::optional<PillTree>> previous, bool full);
    Task<PillCards> readCardWindows();
    Task<std::vector<PillCopy>> readSidePills(DisplayID display);
    // Presses the pill of a mirror (by key, else by its copy's name, else the first) on a side
    // (none: the first side with mirrors); the press's text and the milliseconds it took.
    Task<std::string> openCard(std::string reason, std::optional<DisplayID> display, std::optional<std::string> key);
    // A click on a mirror, made to act as a click on the real pill would: closes an open card or
    // presses the pill, and watches the card come or go.
    Task<void> clickMirror(std::string name, DisplayID display, std::string key);
    Task<void> watchCardClose(MonotonicInstant after, DisplayID display, std::string key, std::string name);
    // Every text shown on a mirror passes here: it stores the pill's reading and learns its clock.
    void applyTexts(PillMirror& mirror, const std::vector<TextBit>& bits, DisplayID display, const std::string& why,
                    Date at, bool carried);
    // Puts the kept texts on a mirror as its text layers (one per text, over its still) and returns
    // the strings shown, each fitted to its frame.
    std::vector<std::string> drawTexts(PillMirror& mirror, const std::vector<TextBit>& bits, DisplayID display);
    // The Live Activity extra's reads and press of the pills on the bar.
    Task<std::vector<std::string>> pillNamesOnBar();
    Task<int> pillCountOnMainDisplay();
    Task<std::string> pressPillOnMainDisplay(std::optional<std::string> name);
    std::optional<Rect> displayBounds(DisplayID display) const;
    Side* side(DisplayID display);
    // The clock loop: steps every mirror whose clock has a next step, reading present pills with the
    // quick probe and carrying on the clocks of mirrors drawn from memory; it ends itself when no
    // mirror has a step pending.
    void setClock(PillMirror& mirror, ClockState clock);
    void startClockLoop();
    // A locked clock's next step put on the first whole second of it after `now`, its loop running.
    void rephaseClock(PillMirror& mirror, Instant now);
    // A pill's card left open is pressed closed; the press is awaited, the card's going is not.
    Task<void> closeOpenCard(std::string why);
    static Task<void> runClockLoop(std::weak_ptr<LiveMirror> weak);
    Task<void> tickClock(DisplayID display, std::string key);
    Task<PillProbe::Quick> quickRead(PillTree tree, AXElement element);
    // The earliest next step of a mirror that is not dropped, and the loop's wait until it.
    std::optional<Instant> earliestClockStep() const;
    static double clockLoopWait(std::optional<Instant> earliest, Instant now);
    // Pills that are off by default are turned off in the settings the first time one is seen.
    void pillsOffByDefault();
    // While the entry waits for the bar to settle: each display that shows all its icons is walked
    // again whenever the engine's frames of the bar change, checked every 0.1 s.
    TaskHandle<void> enterBarWatch;
    static Task<void> watchBarWhileEntering(std::weak_ptr<LiveMirror> weak, std::map<ItemID, std::vector<Rect>> last);
    // Pill stills. A pair is a mirror (by key) with the tree just read for its pill.
    using PillPair = std::pair<std::string, PillTree>;
    // The text-change reason for a snapshot, at most one per display per 30 s; a change inside the
    // window leaves one trailing re-measure for its end.
    std::optional<std::string> textSnapshotReason(Side& side, const std::vector<PillPair>& pairs);
    static Task<void> trailingSnapshotTask(std::weak_ptr<LiveMirror> weak, DisplayID display, double delay);
    // Takes a snapshot of the pairs' pills and cuts their stills; false when it failed or was
    // dropped because the pills moved.
    Task<bool> snapshotPills(DisplayID display, std::vector<PillPair> pairs, std::string why);
    // The windows a still of `rect` on a display leaves out (none: a cover window went unlisted).
    Task<std::optional<std::vector<WindowNumber>>> coverWindowsOver(DisplayID display, Rect rect);
    // Covers: stills of the real bar under them.
    // What a still of `rect` (global, top-left based) must leave out: the program's own windows,
    // the surfaces over the strip, other programs' ordinary windows and, with a stand-in pill host,
    // what else stands over the strip at the menu level.
    struct StillExclusionRules {
        Rect rect;
        std::int32_t ownPID = 0;
        std::set<WindowNumber> surfaces;
        std::optional<std::string> pillHost;
    };
    static std::vector<WindowNumber> exclusionsFrom(const ShareableContent& content, const StillExclusionRules& rules);
    // Reads the shareable content, up to twelve times 0.06 s apart, until every cover window is
    // listed among the windows to leave out; none when one never is, so that no caller films its
    // own cover as the bar.
    Task<std::optional<std::vector<WindowNumber>>> stillExclusions(DisplayID display, Rect rect);
    // Covers: readers of the screens and the window list.
    struct DisplayFrame {
        DisplayID display = 0;
        Rect frame;  // bottom-left based
    };
    // The screens whose display is in the set, in the screens' order.
    std::vector<DisplayFrame> screenFrames(const std::set<DisplayID>& displays) const;
    // The first display whose frame holds `point` (bottom-left based) within `band` of its top.
    static std::optional<DisplayID> displayAtTop(const std::vector<DisplayFrame>& frames, Point point, double band);
    // The display holding most of the frontmost application's front window; a reading holds 0.2 s.
    std::optional<DisplayID> frontWindowDisplay();
    struct FrontWindowRead {
        std::optional<DisplayID> display;
        MonotonicInstant at;
    };
    std::optional<FrontWindowRead> frontWindowRead;
    // Covers: stray patches.
    // The spans of the Always Hidden icons drawn more than 4 pt right of a cover's end: frames
    // less than 2 pt apart make one span, and every span is at least 24 pt wide.
    static std::vector<ClosedSpan> strayPatchSpans(const std::vector<Rect>& drawn, double coverMaxX);
    // Lays patches of the side's picture over its strays, carries out what the last walk asked of
    // a shown gap and tells the grouper of strays; `force` only fits the patch.
    void patchStrays(Side& side, bool force);
    // Covers: the gap beside a stray closed and filmed.
    // Puts a shown gap on the cover, stretching the cover over the slid icons (animated from the
    // blank); true when it rebuilt the cover or gave the gap up.
    bool closeGap(Side& side, bool animate);
    // The stray patches run a moment after a walk asked something of a shown gap (after the cover's
    // end has arrived).
    void schedulePatch(Side& side);
    // Films the icons slid beside a stray and shows the film as the side's gap, or says why not.
    static Task<void> filmGap(std::weak_ptr<LiveMirror> weak, DisplayID display, GapPlan plan);
    // The film: two stills of the run (with the icons, and of the empty bar), the glyphs cut out of
    // them and laid at their slid places; none, with the reason logged, when it cannot be made.
    Task<std::optional<Bitmap>> filmBesideStray(DisplayID display, GapPlan plan);
    // What the menu-bar agent's items that go by these names say and where they stand (global,
    // top-left based), read off the main thread; the first element of a name wins.
    struct AgentItemRead {
        std::string text;
        Rect frame;
    };
    Task<std::map<std::string, AgentItemRead>> readAgentItems(std::set<std::string> titles);
    // Covers: a card left open at a hand-over is closed (by the click that brought the reveal, else
    // by a press of its pill) and watched for 1.4 s.
    static Task<void> closeCardAfterHandOver(std::shared_ptr<LiveMirror> live, std::string why, bool clickCloses);
    // Covers: the icons under the cover. A filming 1.2 s after the last request (at once with Hidden
    // out), none while one runs; after it the gap beside a stray gets its chance to be filmed.
    void scheduleIconFilming(Side& side, bool out);
    static Task<void> iconFilmingTask(std::weak_ptr<LiveMirror> weak, DisplayID display, bool out);
    Task<void> filmIcons(DisplayID display, bool out);
    Task<void> filmGapIfReady(DisplayID display);
    // Whether a concealing side may film the gap its strays want now.
    bool mayFilmGap(const Side& side) const;
    // The icons' picture for the stretch from…to of a cover's first overlay, placed in its window;
    // none (the picture dropped when it went stale) when it cannot serve.
    std::shared_ptr<Layer> iconsLayer(Side& side, const ConcealGhostOverlay& cover, double from, double to);
    // How icons coming out (or going back) move with the cover's end; none: at once.
    struct IconsMotion {
        bool slide = true;  // a fade otherwise
        double distance = 0;
        double duration = 0;
        TimingCurve curve;
    };
    std::optional<IconsMotion> iconsMotion(bool out) const;
    // The icons layer that slid away is gone from the cover.
    void dropLeavingIcons(const std::shared_ptr<Layer>& layer, DisplayID display);
    // A still of the bare bar under a side's cover in place of its stale picture, for a retake.
    Task<void> standInPicture(DisplayID display);
    // The end of a side's cover moved left in place, with the icons' motion for Hidden coming out.
    void endCoverInPlace(Side& side, const std::string& why, double to);
    // A cover rebuilt as Hidden goes back opens the stretch it adds with the icons' motion (the
    // icons slide away on it, or it fades in); the mirrors' motion to go with it, if any.
    std::optional<MirrorShift> openForHiddenBack(Side& side, ConcealGhostOverlay& fresh, double oldMinX, double oldMaxX);
    // One pass of the order keeper's checks over one read of the window list: Mission Control while
    // live mode runs, and the covers' stacking when `orderDue`.
    void keeperChecks(bool orderDue, const std::string& reason);
    // A strip of a shown gap's film for a cover window: the slid icons right of the blank.
    static std::shared_ptr<Layer> gapStripLayer(const ShownGap& gap, const Rect& windowFrame);
    // Covers: the icons the engine shows on their own beside the chevron, measured at entry between
    // the cover's start and the Hidden run, and redrawn from the live bar when one of them changed.
    Task<void> measureAlone(DisplayID display, double from, double to);
    Task<void> drawAloneIcons(DisplayID display);
    // The icons' new left edges (from the run's start) once each takes its new width, keeping their
    // order, their gaps and the right end of the last; their old places when the counts differ.
    static std::vector<double> packAloneItems(const std::vector<AloneItem>& items, const std::vector<double>& widths);
    // The entry's new picture of a side: the icons on their own cut into their own layer, and the
    // picture painted over with bare bar from them (or from the system's pill) to its right end.
    void prepareEntryPicture(Side& side, double end);
    // Covers: the slid icons beside a stray filmed again when one of them changed or the film grew
    // old; and the system's own pill found on the bare bar inside a cover's stretch at entry.
    Task<void> refilmSlidIcons(DisplayID display);
    Task<void> readSystemPill(DisplayID display, double from, double to);
};

} // namespace trelis
