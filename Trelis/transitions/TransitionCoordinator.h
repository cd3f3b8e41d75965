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
#include "core/bar/RevealAnimation.h"
#include "core/model/Section.h"
#include "platform/Clock.h"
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
    Task<void> liftConcealCover(GhostSet cover, WallClock::time_point deadline, std::shared_ptr<PerfTrace> trace);
    Task<void> holdLiftForFade(double seconds);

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
            DisplayID id = 0;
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
    // Whether an item's section (by its roster key) is in `sections`; one out by the last reveal.
    static bool inSections(const ItemID& item, const std::map<ItemID, Section>& sectionMap,
                           const std::set<Section>& sections);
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
        std::optional<WallClock::time_point> heldFadeEnds;
        TaskHandle<void> refreshInFlight;
        bool refreshAgain = false;
        TaskHandle<void> missionControlWait;
    };
    HeldBars heldBars;

    struct HeldPictures {
        int heldCapturesInFlight = 0;
        std::map<DisplayID, BarSnapshot> heldPictures;
        std::optional<Run> heldPicturesRun;
        std::vector<std::int64_t> heldPicturesBackdrop;
    };
    HeldPictures heldPictures;

    struct Anchor {
        bool anchored = false;
        std::optional<WallClock::time_point> anchorFailedAt;
        std::set<Section> anchoredSections;
        TaskHandle<void> anchorTask;
        std::optional<bool> pendingAnchor;
    };
    Anchor anchor;

    struct Lift {
        std::optional<WallClock::time_point> liftRequestedAt;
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

    // One item cut out of a strip, and a strip prepared for cutting.
    struct Cut;
    struct CutCopy;

    Task<std::optional<DisplayID>> sharperDisplay();
    struct Film {
        std::map<ItemID, ItemPictures::Picture> pictures;
        std::set<ItemID> notCut;
        bool hadEmptyBar = false;
    };
    Task<Film> filmStrip(std::vector<std::pair<ItemID, Rect>> items, std::vector<BarSnapshot> emptyBar, bool dump,
                         bool liveCoversUp, std::optional<DisplayID> display, std::function<long long()> elapsed);
    static std::vector<double> frameDifference(const std::vector<BarSnapshot>& a, const std::vector<BarSnapshot>& b);
    static std::string spanText(const Rect& frame, const std::string& separator);
    static std::string snapshotSpanText(const BarSnapshot& snapshot, const std::string& separator);

    std::map<ItemID, ItemPictures::Picture> cutPictures(const std::vector<std::pair<ItemID, Rect>>& items,
                                                        const std::vector<BarSnapshot>& strip,
                                                        const std::vector<BarSnapshot>& emptyBar, bool dump,
                                                        DisplayID display,
                                                        const std::optional<std::map<ItemID, Rect>>& displayFrames);

    std::optional<std::set<DisplayID>> filmDisplays(std::optional<DisplayID> with) const;
    double primaryScreenMaxX() const;
    Task<std::vector<Rect>> nativeToggleFrames(double screenWidth);
    static std::vector<std::string> spanTexts(const std::vector<Rect>& frames);
    static std::string snapshotsText(const std::vector<BarSnapshot>& pictures);

    Task<std::optional<ItemPictures::Picture>> emptyBarPicture(ItemID item, Rect frame);

    // =========================================================================================
    // The picture pass proper, its batch rounds, the put-away settle and the pass's cover lifts
    // (TransitionCoordinatorPass.cpp, TransitionCoordinatorBatches.cpp)
    // =========================================================================================

    struct PassResult {
        std::map<ItemID, ItemPictures::Picture> pictures;
        std::set<ItemID> missing;
    };
    Task<std::optional<PassResult>> runPicturePass(std::set<Section> sections, std::set<ItemID> items, bool dump,
                                                   std::function<void(std::set<ItemID>)> onMissing);
    void liftPassCover(WallClock::time_point start);
    void liftQuietCover(WallClock::time_point start, std::function<void()> completion);
};

} // namespace trelis
