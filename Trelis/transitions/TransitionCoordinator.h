#pragma once

// The sequencer of every visible change of the real menu bar: reveals, conceals and narrowings on
// the bar behind covers, single-item reveals, covers for relayed presses, Live Activities lifts and
// quiet applies, the bars held concealed on other displays, the reveal anchor, and the pictures of
// the bar that every cover shows (the idle picture, the revealed strip, the picture pass). Made by
// the hub on first use and kept for the life of the process. Main thread only.
//
// Its state lives in small records, each owned by the operations of one concern below and each
// with its one drop step; the counters that tell stale work apart are `pressEpoch`,
// `heldBars.heldDropEpoch`, `precapture.precaptureGeneration` and `lift.liftEndGeneration`.

#include "Trelis/apply/ApplyReport.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/press/ItemPictures.h"
#include "Trelis/reveal/BackdropWatch.h"
#include "Trelis/reveal/PerfTrace.h"
#include "Trelis/transitions/AnimationRecipe.h"
#include "Trelis/transitions/BlinkCover.h"
#include "TrelisEngine/EngineSnapshot.h"
#include "base/ClosedRange.h"
#include "base/Geometry.h"
#include "core/model/ItemID.h"
#include "core/model/MenuBarPolicy.h"
#include "core/bar/RevealAnimation.h"
#include "core/model/Section.h"
#include "platform/Clock.h"
#include "platform/Displays.h"
#include "platform/Task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace trelis {

class AppState;
class AgentBarEngine;

class TransitionCoordinator final : public std::enable_shared_from_this<TransitionCoordinator> {
public:
    using BarSnapshot = ConcealGhostOverlay::BarSnapshot;
    using GhostSet = ConcealGhostOverlay::GhostSet;
    using Run = ClosedRange<double>;
    using DisplayID = std::uint32_t;
    using BlinkCover = trelis::BlinkCover;

    // Holds the hub weakly and the engine strongly; makes and starts the backdrop watch.
    TransitionCoordinator(std::weak_ptr<AppState> appState, std::shared_ptr<AgentBarEngine> engine);
    ~TransitionCoordinator();
    TransitionCoordinator(const TransitionCoordinator&) = delete;
    TransitionCoordinator& operator=(const TransitionCoordinator&) = delete;

    // =========================================================================================
    // Core: the bar hold, the busy reason, the presenter's entries, the settle callbacks
    // (TransitionCoordinator.cpp, TransitionCoordinatorWaits.cpp)
    // =========================================================================================

    // Which long job holds the bar.
    enum class BarHold { picturePass, quietApply };

    std::weak_ptr<AppState> appState;
    const std::shared_ptr<AgentBarEngine> engine;
    // Cover lifts started and not yet finished; never below 0.
    int liftsInFlight = 0;
    std::optional<BarHold> barHold;
    // Somebody waits for the job that holds the bar.
    bool passHasWaiter = false;
    // Set once by the hub's start step; each holds the hub weakly.
    std::function<void()> onRevealSettled;
    std::function<void()> onConcealSettled;
    std::function<void()> onNothingRevealed;
    // Live mode has the bar; live mode sets and clears it.
    bool liveModeActive = false;
    // Holds of the bar (item presses and the bar hold) and their generation.
    int pressHolds = 0;
    int pressEpoch = 0;

    // The bar presenter's present and dismiss: each starts its effect in a task and returns.
    void startRevealTask(std::set<Section> sections, std::shared_ptr<PerfTrace> trace);
    void dismissOnBar(std::shared_ptr<PerfTrace> trace, std::set<ItemID> items = {});
    // The coordinator's share of why the bar is busy; none when it is free.
    std::optional<std::string> busyReason() const;
    // Takes the bar for a long job: one hold more, the waiter flag reset.
    void takeBarHold(BarHold hold);
    void releaseBarHold();

    // Bounded waits, polling every 15 ms.
    Task<void> waitForPicturePass();
    Task<void> waitForLastLift();

    // =========================================================================================
    // Effects on the bar: reveal, conceal, narrow, cover items and cover take-down
    // (TransitionCoordinatorReveal.cpp, TransitionCoordinatorConceal.cpp,
    //  TransitionCoordinatorTakeDown.cpp)
    // =========================================================================================

    // The sections the last reveal brought out on the bar.
    std::set<Section> lastRevealedSections;

    // The last punched cover and cut-out, with the keys they were made for.
    struct CoverCaches {
        struct Punched {
            std::string key;
            std::vector<BarSnapshot> snaps;
        };
        struct CutOut {
            std::string key;
            std::vector<BarSnapshot> picture;
        };
        std::optional<Punched> punchedCoverCache;
        std::optional<CutOut> cutOutCache;
        // The settle check started after a reveal settles.
        TaskHandle<void> revealedPrecaptureTask;
    };
    CoverCaches coverCaches;

    Task<void> reveal(std::set<Section> sections, std::shared_ptr<PerfTrace> trace);
    Task<void> conceal(std::set<ItemID> items, bool wasLifted, std::shared_ptr<PerfTrace> trace);
    Task<void> narrow(std::set<Section> to, bool wasLifted, std::shared_ptr<PerfTrace> trace);

    // The icons of `sections` that would come out right of the chevron.
    std::vector<ItemID> coverItems(const std::set<Section>& sections) const;
    // The chevron's run on the bar, bounded on the right by `limit`.
    std::optional<Run> chevronRun(std::optional<double> limit) const;
    std::vector<BarSnapshot> punchedCover(const std::vector<BarSnapshot>& pictures, const std::vector<Run>& runs);
    std::optional<std::vector<BarSnapshot>> cutOut(const std::vector<BarSnapshot>& strip,
                                                   const std::vector<BarSnapshot>& background,
                                                   const std::vector<Run>& runs, double minX, double maxX,
                                                   bool spanGiven);
    // Where the strip's reference point stood when the strip picture was taken and stands now.
    struct BarShift {
        double then = 0;
        double now = 0;
        std::string from;
    };
    std::optional<BarShift> barShiftSincePicture() const;

    Task<void> takeCoverDown(std::shared_ptr<BlinkCover> cover, std::string who, std::function<void()> onLifted);
    Task<void> liftConcealCover(GhostSet cover, MonotonicInstant deadline, std::shared_ptr<PerfTrace> trace);
    Task<void> holdLiftForFade(double seconds);

private:
    Task<void> revealAnchored(std::shared_ptr<AppState> hub, std::set<Section> sections, bool lifting,
                              std::shared_ptr<PerfTrace> trace);
    Task<void> concealAnchored(std::shared_ptr<AppState> hub, std::set<ItemID> items, std::shared_ptr<PerfTrace> trace);
    // The kept strip picture laid over a reveal's cover as the bar will look; none when it may not.
    std::optional<GhostSet> finishedOverlay(const AppState& hub, const std::vector<BarSnapshot>& coverPicture,
                                            const AnimationRecipe& recipe);
    Task<void> liftCoverAt(GhostSet cover, std::optional<GhostSet> finished, AnimationRecipe::Move exit,
                           MonotonicInstant deadline, std::shared_ptr<PerfTrace> trace);
    // The hub's wait for a quiet bar: the last assertion swap over 0.15 s old, at most 2 s.
    Task<void> quietBar();
    void liftEnded();
    std::optional<Rect> chevronFrame() const;
    // Marks the engine's call on the trace with the engine's last converge timing; nothing
    // without a trace.
    Task<void> markEngine(std::shared_ptr<PerfTrace> trace);
    // After the engine moved `sections` out: the engine mark, then the bar as it now stands goes to
    // the hub's intake and its record of the drawn order.
    Task<void> takeInMovedBar(std::shared_ptr<AppState> hub, std::set<Section> sections,
                              std::shared_ptr<PerfTrace> trace);
    std::string heldDisplaysText() const;
    static std::optional<GhostSet> raiseCover(const std::vector<BarSnapshot>& pictures);
    static std::set<DisplayID> displaysToHold(const AppState& hub);
    static std::set<ItemID> forEngine(const AppState& hub, const std::set<ItemID>& items);
    static std::string animationName(RevealAnimation animation);
    static std::string itemsText(const std::vector<ItemID>& items);

public:

    // =========================================================================================
    // Kept pictures: backdrop watch, precapture, cover retake and usability, settle pictures,
    // strip geometry, settle checks, boot picture and strip seeding
    // (TransitionCoordinatorPictures.cpp, TransitionCoordinatorStrip.cpp)
    // =========================================================================================

    struct Precapture {
        std::unique_ptr<BackdropWatch> backdropWatch;
        bool precaptureInFlight = false;
        bool precaptureFollowsConceal = false;
        // A reveal-cover picture parked aside while a window lay over the bar.
        struct Parked {
            std::vector<BarSnapshot> snapshot;
            std::vector<std::int64_t> backdrop;
            std::optional<DisplayID> display;
            bool underPanel = false;
        };
        std::optional<Parked> parkedCover;
        TaskHandle<void> precaptureTask;
        std::uint64_t precaptureGeneration = 0;
    };
    Precapture precapture;

    // The idle picture of the bar with its sections concealed, and what was kept with it.
    struct RevealCover {
        std::vector<std::int64_t> revealCoverBackdrop;
        bool revealCoverWanted = false;
        bool revealCoverUnderPanel = false;
        std::string revealCoverOwnBar;
        std::optional<Rect> lastConcealedStripRect;  // stored through setLastConcealedStripRect
        std::vector<BarSnapshot> revealCoverSnapshot;
        std::optional<std::string> lastCoverMiss;
        std::optional<Rect> revealCoverTakenRect;
        std::optional<DisplayID> revealCoverActiveDisplay;
    };
    RevealCover revealCover;

    // The picture of the revealed strip taken when a reveal settles.
    struct StripPicture {
        std::vector<std::int64_t> revealedStripBackdrop;
        std::optional<Rect> revealedStripBackdropRect;
        std::optional<DisplayID> revealedStripActiveDisplay;
        std::vector<BarSnapshot> revealedStripSnapshot;
        bool revealedStripUnderPanel = false;
        std::vector<BarSnapshot> revealedStripBackground;
        std::optional<Run> revealedStripKeep;
        std::vector<ItemID> revealedStripSignature;
        std::optional<double> revealedStripChevronX;
        struct Anchor {
            ItemID id;
            double minX = 0;
            bool operator==(const Anchor&) const = default;
        };
        std::optional<Anchor> revealedStripAnchor;
    };
    StripPicture stripPicture;

    // The measured revealed strip.
    struct StripMeasure {
        std::optional<double> widestStripMinX;
        struct Primary {
            std::optional<DisplayID> id;
            Rect frame;
        };
        std::optional<Primary> stripPrimary;
        int concealableCount = 0;
    };
    StripMeasure stripMeasure;

    // What the launch saw and what the show rules put on the bar.
    struct Boot {
        std::set<ItemID> ruleShown;
        std::map<ItemID, Rect> launchFrames;
    };
    Boot boot;

    // Backdrop watch and precapture scheduling.
    void backdropChanged();
    void checkBackdrop();
    void schedulePrecapture(bool followsConceal);
    Task<void> retakeAfterPanelClick();
    std::set<ItemID> ruleShownHidden() const;

    // Cover retake and usability.
    std::optional<Rect> concealedStripZone() const;
    struct StripZone {
        double minX = 0;
        double maxX = 0;
        Rect row;
    };
    std::optional<StripZone> revealedStripZone() const;
    std::optional<Rect> changingBarRect() const;
    void setLastConcealedStripRect(std::optional<Rect> rect);
    std::vector<BarSnapshot> pictureUsable(bool cropped);
    Task<void> retakeCoverAtReveal(RevealAnimation animation);

    // Settle pictures and checks.
    Task<void> takeStripPicture(std::string label);
    std::optional<std::string> stripPictureStaleReason();
    void startSettleCheck();
    Task<void> reholdAfterPress(std::shared_ptr<AppState> hub);
    // Whether an item's section (by its roster key) was brought out by the last reveal.
    bool outByLastReveal(const ItemID& item, const std::map<ItemID, Section>& sectionMap) const;

    // Revealed strip geometry.
    Task<std::optional<Rect>> measureRevealedStrip();
    std::optional<Run> stripRect() const;
    std::optional<Rect> stripGeometry() const;
    std::optional<double> chevronMinX() const;
    std::vector<ItemID> itemsRightOfChevron() const;
    // True when the measurements were dropped because the strip's primary display changed.
    bool stripPrimaryCheck();

    // Boot picture, strip seeding, show rules.
    bool seedStrip(const EngineSnapshot& snapshot);
    Task<void> bootPictureStart(EngineSnapshot snapshot);
    void showRuleChanged(std::set<ItemID> items);
    std::vector<ItemID> currentStripSignature() const;
    std::optional<double> currentChevronX() const;
    std::optional<StripPicture::Anchor> currentStripAnchor() const;
    static std::string spanText(const Run& run);

    // Makes the backdrop watch, whose handler holds the coordinator weakly, and starts it; the hub
    // calls it once, right after making the coordinator (construction cannot hand out a weak self).
    void startBackdropWatch(const DesktopServices& desktop);
    // The Notification Center panel's windows on screen now; empty when it is closed or the window
    // list cannot be read.
    static std::vector<std::uint32_t> notificationCenterIsOpen();

private:
    // Bumped by every step that throws the strip's pictures or measurements away (a show-rule
    // change, a backdrop drop, a new primary display), so that a boot capture under way meanwhile
    // is not stored over the reset.
    std::uint64_t stripGeneration = 0;

    Task<void> precaptureRun(std::uint64_t generation, bool followsConceal);
    // The idle picture's one drop step; `wanted`: retake it before the next reveal.
    void dropIdlePicture(bool wanted);
    // The revealed-strip picture's one drop step.
    void dropStripPicture();
    void checkIdlePictureReach();
    // The backdrop signature over `rect`: the windows over it, then the appearance and wallpaper.
    static std::vector<std::int64_t> backdropOver(std::optional<Rect> rect,
                                                  const std::optional<std::vector<WindowInfo>>& windowList);
    // The active display a picture is recorded with and later judged by: the clock relay's last
    // mouse-down display; none before the first click, and without the hub or the relay. Two
    // nones are the same display.
    std::optional<DisplayID> lastMouseDownDisplay() const;
    void logLine(const std::string& line) const;
    // The smallest rectangle that holds both.
    static Rect joined(const Rect& a, const Rect& b);
    // The application's own status item, the chevron.
    static ItemID chevronID();
    // The frame of the chevron's first entry in the hub's snapshot, on the bar or off it; none
    // without a hub, a snapshot, an entry or a frame.
    std::optional<Rect> snapshotChevronFrame() const;
    // The first screen's right edge: the width "on the bar" is judged by; the largest finite
    // value without a screen or a hub.
    double firstScreenEdge() const;

public:

    // =========================================================================================
    // Held bars, keeping them concealed, Mission Control, the reveal anchor, Live Activities lift
    // (TransitionCoordinatorHeld.cpp, TransitionCoordinatorAnchor.cpp)
    // =========================================================================================

    struct HeldBars {
        TaskHandle<void> heldSettle;
        std::map<DisplayID, GhostSet> held;
        std::set<DisplayID> heldWant;
        std::uint64_t heldDropEpoch = 0;
        std::optional<Run> heldShownRun;
        std::vector<Run> heldShownHoles;
        // The screen-recording pill is being placed: no holes.
        bool placingSectionless = false;
        // The held covers let clicks through to the bar.
        bool heldPassClicks = false;
        // The display whose held cover an item press lifted.
        std::optional<DisplayID> pressUnheld;
        std::optional<MonotonicInstant> heldFadeEnds;
        TaskHandle<void> refreshInFlight;
        bool refreshAgain = false;
        TaskHandle<void> missionControlWait;

        // No held cover is up: no run and no holes shown.
        void clearShown() {
            heldShownRun.reset();
            heldShownHoles.clear();
        }
    };
    HeldBars heldBars;

    struct HeldPictures {
        int heldCapturesInFlight = 0;
        std::map<DisplayID, BarSnapshot> heldPictures;
        std::optional<Run> heldPicturesRun;
        std::vector<std::int64_t> heldPicturesBackdrop;

        // The pictures no longer serve; their backdrop key stays for the next comparison.
        void drop() {
            heldPictures.clear();
            heldPicturesRun.reset();
        }
    };
    HeldPictures heldPictures;

    struct Anchor {
        bool anchored = false;
        std::optional<MonotonicInstant> anchorFailedAt;
        std::set<Section> anchoredSections;
        TaskHandle<void> anchorTask;
        std::optional<bool> pendingAnchor;
    };
    Anchor anchor;

    struct Lift {
        std::optional<MonotonicInstant> liftRequestedAt;
        bool lifted = false;
        bool liftEnding = false;
        std::vector<BarSnapshot> liftPicture;
        std::optional<GhostSet> liftCover;
        std::uint64_t liftEndGeneration = 0;
    };
    Lift lift;

    void checkHeldBar(const std::string& reason);
    void dropHeld(const std::string& reason);
    bool liftHeldForPress(DisplayID display, double x);
    void liftForLiveMode();
    Task<void> liveModeStep(std::vector<GhostSet> exitCovers);
    Task<void> keepHeldBarsConcealed(std::set<DisplayID> wanted, AnimationRecipe::Move exit,
                                     AnimationRecipe::Move entrance);
    // The held fade hand-off: held covers come back once the engine is quiet and the fade has run.
    void handOffHeldFade(std::shared_ptr<AppState> hub);

    void setAnchor(bool on);
    bool nothingOut() const;

    bool liftInFlight() const;
    bool takeLiftRequest();
    Task<void> prepareLiftPicture();
    std::optional<GhostSet> reHideCoverForLift();
    Task<void> holdReHideCover(std::uint64_t generation, std::optional<GhostSet> cover);
    void endLift(std::uint64_t generation);

    // Whether the held pictures still serve a strip span: they reach it and nothing over the bar
    // or behind it changed since they were taken.
    bool heldPicturesStill(const std::optional<std::vector<WindowInfo>>& windowList, const Run& span) const;
    // The spans of a run that the held covers leave in sight, by lower bound.
    std::vector<Run> heldPlan(const Run& run) const;
    // The displays whose held cover still has a ghost up.
    std::set<DisplayID> liveHeldDisplays() const;
    // Each picture's part inside minX…maxX of the first screen's bar (matched by right edges);
    // pictures the span misses are left out, and a span of 8 pt or less gives none.
    static std::vector<BarSnapshot> cutToSpan(const std::vector<BarSnapshot>& pictures, double minX, double maxX);

private:
    Task<void> heldRefresh(std::shared_ptr<AppState> hub);
    void waitForMissionControl(const std::string& word, const std::string& reason);
    Task<void> waitStep(std::shared_ptr<AppState> hub, MonotonicInstant fadeEnd);
    // The wait shared by the ends of lifts: the engine quiet, the concealed items gone, the fade
    // and quiet again; gives the milliseconds from `start` to the concealed items' going.
    Task<long long> settleAfterLift(std::shared_ptr<AppState> hub, MonotonicInstant start);
    Task<void> anchorStep(bool on, TaskHandle<void> previous, std::shared_ptr<AppState> hub);

public:

    // =========================================================================================
    // Blink covers, single-item effects, quiet apply, wipe-in and clock shade, debug dumps
    // (TransitionCoordinatorBlink.cpp, TransitionCoordinatorItems.cpp, BlinkCover.cpp,
    //  TransitionCoordinatorDumps.cpp)
    // =========================================================================================

    // A cover over the bar before an action that makes it blink; null when none could be put up.
    Task<std::shared_ptr<BlinkCover>> raiseBlinkCover(std::string tag, double timeout);
    // One hold of the bar for an item press (or an item out on its own), and its end.
    void takePressHold();
    void endPressHold();
    void retakeCoverOnApproach();
    // The idle picture's drop step when a cover finds it stale: it is to be taken again.
    void dropIdlePictureForRetake();

    Task<void> revealItems(std::set<ItemID> items, bool settles, std::shared_ptr<PerfTrace> trace);
    Task<void> concealItems(std::set<ItemID> items, bool settles, std::shared_ptr<PerfTrace> trace);

    // The apply pass's report, or none when the quiet apply was skipped or had no cover. The two
    // flags go unchanged to the apply pass proper.
    Task<std::optional<ApplyReport>> runQuietApply(std::set<Section> sections, bool overflowed, bool fromAutomation,
                                                   std::function<void()> completion);

    Task<void> debugPassStart(bool alwaysHiddenToo);
    bool dumpPassPicture(const std::vector<BarSnapshot>& pictures, const std::string& name);
    void dumpPictures(const std::vector<BarSnapshot>& pictures, const std::string& label, std::optional<Run> keep,
                      const std::vector<Run>& punch);

    // =========================================================================================
    // The picture pass: display and frame queries, cut-outs, strip film, empty-bar picture
    // (TransitionCoordinatorFilm.cpp, TransitionCoordinatorCuts.cpp)
    // =========================================================================================

    // The last reason logged for skipping a sharper display.
    std::optional<std::string> sharperSkipSaid;

    // An item of the strip: its roster key and its frame as the last walk read it.
    using StripItem = std::pair<ItemID, Rect>;

    // One display's strip prepared for cutting: the strip with only its icons left (`base`), the
    // strip as captured (`raw`) and the empty bar under it, when one lies under it.
    struct CutCopy {
        BarSnapshot base;
        BarSnapshot raw;
        std::optional<BarSnapshot> under;
    };
    // One item cut out of a strip: its picture and the column it came from, the share of ink the
    // empty bar holds in its column (a contaminated column), or the reason it was refused.
    struct Cut {
        struct Picture {
            ItemPictures::Picture picture;
            BarSnapshot column;
        };
        struct Contaminated {
            double ink = 0;
        };
        struct None {
            std::string reason;
        };
        std::variant<Picture, Contaminated, None> value;
    };

    // The display, besides the primary one, whose bar is filmed too because it is sharper.
    Task<std::optional<DisplayID>> sharperDisplay();
    struct Film {
        std::map<ItemID, ItemPictures::Picture> pictures;
        std::set<ItemID> notCut;
        bool hadEmptyBar = false;
    };
    // Films the strip of `items` until two frames agree (at most 5), then cuts the items that
    // neither moved nor sit behind the front application's menus.
    Task<Film> filmStrip(std::vector<StripItem> items, std::vector<BarSnapshot> emptyBar, bool dump,
                         bool liveCoversUp, std::optional<DisplayID> display, std::function<long long()> elapsed);
    // The share of pixels that differ by more than 16 in a channel, pair by pair; 1 for a pair
    // of other sizes or without a picture.
    static std::vector<double> frameDifference(const std::vector<BarSnapshot>& a, const std::vector<BarSnapshot>& b);
    static std::string spanText(const Rect& frame, const std::string& separator);
    static std::string snapshotSpanText(const BarSnapshot& snapshot, const std::string& separator);

    std::map<ItemID, ItemPictures::Picture> cutPictures(const std::vector<StripItem>& items,
                                                        const std::vector<BarSnapshot>& strip,
                                                        const std::vector<BarSnapshot>& emptyBar, bool dump,
                                                        DisplayID display,
                                                        const std::optional<std::map<ItemID, Rect>>& displayFrames);
    std::optional<CutCopy> cutCopy(const BarSnapshot& strip, const std::vector<BarSnapshot>& emptyBar) const;
    Cut cut(const ItemID& key, const CutCopy& copy, bool dump, const Rect& frame) const;

    // Displays and screens.
    std::optional<std::set<DisplayID>> filmDisplays(std::optional<DisplayID> with) const;
    double primaryScreenMaxX() const;
    // Reads of the live bar, off the main thread; empty or none when nothing is read.
    Task<std::vector<Rect>> nativeToggleFrames(double screenWidth);
    Task<std::vector<Rect>> agentItemFrames(DisplayID display);
    Task<std::optional<double>> frontAppMenusMaxX();
    // Filters and maps of item entries; each keeps the order of its input.
    static std::vector<StripItem> unmovedItems(const std::vector<StripItem>& items,
                                               const std::map<ItemID, Rect>& recorded);
    static std::vector<StripItem> itemsClear(const std::vector<StripItem>& items, const std::vector<Rect>& frames);
    static std::vector<StripItem> unmovedItemsClear(const std::vector<StripItem>& items,
                                                    const std::map<ItemID, Rect>& recorded,
                                                    const std::vector<Rect>& frames);
    static std::set<ItemID> itemsOfSections(const std::set<ItemID>& items, const std::set<Section>& sections,
                                            const std::map<ItemID, Section>& sectionMap,
                                            const std::set<ItemID>& excluding);
    // Where each strip item of the primary display sits on another display's bar, clear of
    // `avoiding`; items without such a frame are left out.
    std::map<ItemID, Rect> stripFramesOnDisplay(const std::vector<StripItem>& items, DisplayID display,
                                                const std::map<ItemID, std::vector<Rect>>& recorded,
                                                const std::vector<Rect>& avoiding) const;
    static std::vector<std::string> spanTexts(const std::vector<Rect>& frames);

    // A fresh picture of one item at its bar frame, cut against the empty bar.
    Task<std::optional<ItemPictures::Picture>> emptyBarPicture(ItemID item, Rect frame);

private:
    // The screen list, first screen first; empty when the hub is gone.
    std::vector<Screen> screensNow() const;
    // A number as the platform writes a double by default: "2.0", "1.5".
    static std::string doubleText(double value);
    // ["a", "b"]
    static std::string listText(const std::vector<std::string>& texts);

public:
    // =========================================================================================
    // The picture pass proper, its batch rounds, the put-away settle and the pass's cover lifts
    // (TransitionCoordinatorPass.cpp, TransitionCoordinatorBatches.cpp)
    // =========================================================================================

    // What a pass gives back: a picture per pictured item (by roster key), the asked items of its
    // sections that got none and are not owed to a later pass, and the candidates that had no icon
    // on the bar when the pass read it.
    struct PassResult {
        std::map<ItemID, ItemPictures::Picture> pictures;
        std::set<ItemID> unpictured;
        std::set<ItemID> missing;
    };
    Task<std::optional<PassResult>> runPicturePass(std::set<Section> sections, std::set<ItemID> items, bool dump,
                                                   std::function<void(std::set<ItemID>)> onMissing);
    // What the pass's cover lift and the quiet apply's run when their cover is down: the bar hold
    // goes back and the time is logged (the quiet apply's walks the bar once more, then completes).
    void liftPassCover(MonotonicInstant start);
    void liftQuietCover(MonotonicInstant start, std::function<void()> completion);

    // Waits, after sections or items were put away, until the put-away icons are gone (while
    // `stillThere` holds, about 1 s at most) and the watched icons hold still (12 reads at most);
    // gives the last reading. Logs under `label` when there is one.
    using BarPredicate = std::function<bool(const EngineSnapshot&)>;
    Task<EngineSnapshot> settleAfterPutAway(std::set<ItemID> expected, BarPredicate stillThere,
                                            std::optional<std::string> label, std::shared_ptr<AppState> hub,
                                            std::shared_ptr<std::set<Section>> sections,
                                            std::map<ItemID, Section> sectionMap, std::set<ItemID> skipKeys,
                                            MonotonicInstant start, std::set<ItemID> watched);
    // An icon of `sections` still on the bar, other than the skipped and the watched ones.
    static bool barStillShows(const EngineSnapshot& snapshot, const std::set<Section>& sections,
                              const std::map<ItemID, Section>& sectionMap, const std::set<ItemID>& skipKeys,
                              const std::set<ItemID>& watched);

    // The coordinator's item filters: one rule each, shared by the pass, the effects and the held
    // bars. "Key" is an item's roster key; an item's section is looked up under it.
    struct ItemFilters {
        static Section sectionOf(const ItemID& item, const std::map<ItemID, Section>& sectionMap);
        // Items the pass may picture: in the sections, not skipped, of a running application (or
        // of none), and not the program's own when `leaveOutOwn`.
        static std::set<ItemID> passCandidates(const std::set<ItemID>& items, const std::set<Section>& sections,
                                               const std::map<ItemID, Section>& sectionMap,
                                               const std::set<ItemID>& skip, const std::set<std::string>& bundles,
                                               bool leaveOutOwn);
        static std::vector<ObservedItem> revealedItems(const std::vector<ObservedItem>& items,
                                                       const std::set<Section>& sections,
                                                       const std::map<ItemID, Section>& sectionMap,
                                                       const std::set<ItemID>& skip);
        static std::set<ItemID> inSections(const std::set<ItemID>& items, const std::set<Section>& sections,
                                           const std::map<ItemID, Section>& sectionMap);
        static std::set<ItemID> ownItems(const std::set<ItemID>& items);
        // Frames overlapping one of `others` by more than 2 pt.
        static std::map<ItemID, Rect> overlapping(const std::map<ItemID, Rect>& frames,
                                                  const std::vector<Rect>& others);
        static std::map<ItemID, Rect> unlistedAgentItems(const std::map<ItemID, Rect>& frames,
                                                         const MenuBarPolicy::LearnedHosts& learned);
        // Held covers with an overlay not yet finished.
        static std::map<DisplayID, GhostSet> liveHeldCovers(const std::map<DisplayID, GhostSet>& held);
    };

private:
    // One pass's state, shared by the pass and its batch rounds.
    struct PassRun;
    // The batch rounds: bring the leftover items out a few at a time, alone, and film them.
    Task<void> runBatchRounds(PassRun& run, std::set<ItemID> batchItems);
};

} // namespace trelis
