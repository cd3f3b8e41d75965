#pragma once

// The reveal presenter that shows the concealed sections as tiles in a glass panel under the menu
// bar instead of bringing them out on the bar. The hub hands it "present these sections for this
// reason" and "dismiss"; the presenter builds the content, places the window under the program's
// own status item (or centred on the click that opened it), fades and slides it in and out, takes
// the keyboard when the open was deliberate (typing over a hover-opened panel makes it so), lets
// the arrows walk the tiles, Return press them, typing search them, and each tile's menu open,
// show or move its item. It holds the hub weakly and owns everything else. Main thread only.

#include "Trelis/panel/GlassPanel.h"
#include "Trelis/panel/PanelDragGhost.h"
#include "Trelis/panel/PanelContent.h"
#include "Trelis/panel/PanelKeys.h"
#include "Trelis/press/DrawnIcons.h"
#include "Trelis/press/ItemPictures.h"
#include "Trelis/panel/PanelView.h"
#include "Trelis/reveal/RevealPresenter.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/ObservedItem.h"
#include "core/panel/PanelBarGap.h"
#include "core/panel/PanelDropZones.h"
#include "core/panel/PanelModel.h"
#include "core/panel/PanelReorder.h"
#include "core/search/SearchCandidate.h"
#include "core/search/SearchHistory.h"
#include "platform/Bitmap.h"
#include "platform/EventMonitors.h"
#include "platform/Layers.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/NotificationCenter.h"
#include "platform/view/TextMeasurer.h"
#include "platform/view/ViewLayout.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

class AppState;
class HoverTypingTap;

class PanelPresenter final : public RevealPresenter, public std::enable_shared_from_this<PanelPresenter> {
public:
    static constexpr double cornerRadius = 20;
    static constexpr double leadingMargin = 10;
    static constexpr double gapUnderBar = 6;
    static constexpr double screenMargin = 8;
    static constexpr double anchorOverhang = 6;
    static constexpr double openDuration = 0.18;
    static constexpr double closeDuration = 0.14;
    static constexpr TimingCurve easeOut{0.16, 1, 0.3, 1};
    static constexpr TimingCurve easeIn{0.55, 0, 0.8, 0.4};

    struct Placed {
        int tiles = 0;
        std::vector<ItemID> unpictured;
    };
    struct Built {
        PanelContent content;
        std::vector<ItemID> missing;
        PanelModel model;
    };

    static std::shared_ptr<PanelPresenter> make(const std::shared_ptr<AppState>& hub);
    ~PanelPresenter() override;

    // RevealPresenter: show, widen, or close.
    void present(const std::set<Section>& sections, std::optional<RevealReason> reason,
                 std::shared_ptr<PerfTrace> trace) override;
    void dismiss(std::shared_ptr<PerfTrace> trace) override;

    void show(const std::set<Section>& sections, std::optional<RevealReason> reason, std::shared_ptr<PerfTrace> trace);
    void close(std::shared_ptr<PerfTrace> trace);
    void closePanel();
    void makeDeliberate();
    // The developer's panel shot: a picture of the open panel and what lies under it, written to
    // the log folder as "pass/panel.png".
    Task<void> debugShot();
    // A still picture of a rectangle in global points (top left origin, y down); none when the
    // capture gives none.
    Task<std::optional<Bitmap>> stillPicture(Rect rect);
    bool keepsHoverOpen();
    Placed placeAndShow();
    void readCorpus();

    // Keys, search, presses and menus.
    bool handleKey(const InputEvent& event);
    void typed(const std::string& text);
    void select(const PanelTile& tile, const PanelContent& content);
    void toggleFold();
    void press(const PanelTile& tile);
    std::vector<PanelMenuRow> tileMenu(const PanelTile& tile);
    std::vector<PanelMenuRow> panelMenu(const std::optional<PanelContent>& content, bool fromPanel,
                                        std::function<void()> foldToggle);
    // Tiles per row from a column drag of `width` points (stored; written when `ended`), the count
    // chosen; back to Auto; the fold's state kept in the settings where they ask for it.
    int setColumns(const std::optional<std::vector<PanelSection>>& shown, bool ended, double width);
    void resetColumns();
    bool rememberFoldOpen(bool isOpen);
    // The live grip's drag (the pointer's x in window points) and double click.
    void columnsDragged(double x, bool ended);
    void columnsReset();
    const std::optional<std::string>& columnsTipText() const { return columnsTip; }
    // Clears the mark of a column count stored live but not yet saved; true when it was set.
    bool takeUnsavedColumns() { return std::exchange(columnsUnsaved, false); }
    // The layout for one display when it has a choice of its own, else for all; none: the Panel tab's.
    void setLayout(std::optional<RevealTarget> target, std::optional<std::uint32_t> display);
    void applyLayout(std::optional<RevealTarget> target, const std::optional<std::string>& displayUUID);
    // The panel's one request for pictures; the completion always runs.
    void requestPictures(const std::vector<ItemID>& items, std::function<void()> completion = {});
    // Notes which asked items the bar has no icon for; true when one was newly left out or came back.
    bool updateNoIcon(const std::vector<ItemID>& asked, const std::set<ItemID>& noIconNow, bool backOff);
    // A fresh picture of an icon the user just pressed.
    Task<void> repictureAfterPress(ItemID item, Rect frame);
    // Seconds before a left-out icon of the application is looked for again; none: 1 s.
    std::optional<double> revisitWait(const std::string& bundleID) const;
    const std::set<ItemID>& leftOut() const { return noIcon; }
    // Cross-checks the icons believed concealed or missing against what their applications list
    // through Accessibility, and pictures the ones where the two disagree.
    void startIconCheck();

    // The content builder and its model step (also the Panel settings preview's).
    Built buildContent(PanelLayout layout, const std::string& query, const std::optional<PanelTile>& selected,
                       bool foldOpen, bool showsAlwaysHidden, std::optional<double> maxWidth);
    std::pair<PanelModel, std::vector<ObservedItem>> buildModel(const std::string& query, bool showsAlwaysHidden);
    Size measure(const PanelContent& content);
    // A kept picture as a tile draws it on a display of `scale` pixels a point.
    PanelPicture pictureArt(const ItemID& item, const ItemPictures::Picture& picture, double scale);

    // Placement.
    std::optional<Screen> panelScreen();
    bool showsAsRow() const;
    double widthCap(const Screen& screen) const;
    double heightLimit(const Screen& screen) const;
    std::optional<std::pair<Rect, Screen>> chevronAnchor() const;
    // How far the status item's right edge stands in from its screen's right edge, where the
    // panel hangs. While the coordinator has the bar, the sections it brought out behind its cover
    // push the item aside for a moment: the panel keeps the place the item had at rest.
    std::optional<double> anchorInset();
    void place(double width, double height);

    // What the hub and tests read.
    bool isOpen() const { return open; }
    bool openedByHover() const { return hoverOpened; }
    const std::string& query() const { return searchText; }
    const std::optional<PanelTile>& selected() const { return selection; }
    const std::optional<PanelContent>& lastContent() const { return shownContent; }
    GlassPanel* window() const { return panel.get(); }
    std::optional<Rect> placed() const { return placedFrame; }
    bool tileDragInFlight() const { return tileDrag != nullptr; }
    const PanelDragState& dragState() const { return drag; }
    int spaceRebuildCount() const { return spaceRebuilds; }
    // The Spaces a window lives on and the active one, for log lines ("on 1, 2, active 2"), read
    // through the window server's private calls; "Spaces unreadable" without them.
    std::string spacesText(WindowNumber window) const;

    // Tile drags: the view's gesture, the drag's steps and its end.
    void tileDragged(const PanelTile& tile, const PanelTileDrag& gesture);
    void beginTileDrag(const PanelTile& tile, Point pointer, Point wellCenter);
    void dragTick();
    void endTileDrag(bool cancelled, bool immediate);
    void dragTargetChanged(PanelDropZones::Hit hit);

    // Where a drop would land, in screen points (y up).
    struct DropTarget {
        Section section = Section::hidden;
        std::optional<ItemID> before;  // none: at the end
        bool positioned = false;
        bool operator==(const DropTarget&) const = default;
    };
    std::optional<PanelDropZones> dropZones();
    std::optional<Rect> screenFrame(PanelFrameKey key) const;

    // A ⌘-drag of a menu-bar icon over the open panel, as the band monitor reports it.
    struct BarDragAnswer {
        std::optional<Section> section;
        Rect catchRect;
        bool noZones = true;
    };
    void beginBarDrag(const std::optional<ItemID>& item);
    BarDragAnswer barDragMoved(Point pointer);
    void endBarDrag();
    bool barDragInFlight() const { return barDragging; }

private:
    struct TileDrag {
        PanelTile tile;
        ItemID key;
        Section origin = Section::visible;
        std::unique_ptr<PanelDragGhost> ghost;
        Size grab;
        Point home;
        std::optional<PanelSlot> slot;
        std::optional<PanelSlot> shownSlot;
        double settledAt = 0;
        std::optional<PanelBarGap> barGap;
        std::unique_ptr<PanelInsertionLine> line;
        std::optional<std::pair<std::vector<PanelBarGap::Icon>, std::optional<double>>> barIcons;
        bool barIconsRead = false;
        struct Tick {
            Point pointer;
            std::optional<Rect> glass;
            int frames = 0;
            int draws = 0;
            bool operator==(const Tick&) const = default;
        };
        std::optional<Tick> lastTick;
        double started = 0;
        // The first screen's top, against which the pointer turns into screen points; read again
        // with each placement, so a tick need not list the displays.
        double screenTop = 0;
    };

    explicit PanelPresenter(const std::shared_ptr<AppState>& hub);
    void passEnded(const std::vector<ItemID>& wanted, std::optional<TransitionCoordinator::PassResult> result);
    void noteActivated();
    Task<void> finishIconCheck(std::map<std::string, bool> answers, std::map<std::string, std::vector<ItemID>> candidates,
                               std::vector<ItemID> lookAgain, double checkedAt);
    void finishColumnDrag();
    // Saves a panel setting the presenter changed.
    void saveSettings();
    void installColumnMonitors();
    void showColumnsTip(const std::string& text, double seconds, bool stays);
    void endColumnDragForClose();
    void refreshGrip();
    bool followSlotAndGap(TileDrag& drag, PanelDropZones::Hit hit, Point pointer);
    void scheduleReshuffle();
    void openFoldForDrag();
    void installDragMouseMonitors();
    void removeDragMouseMonitors();
    void resetDragState();
    void setDragState(PanelDragState next);
    void moveGhost(TileDrag& drag, Point mouse);
    std::optional<PanelSlot> slot(const TileDrag& drag, PanelDropZones::Hit hit, Point pointer) const;
    std::optional<PanelBarGap> barGap(TileDrag& drag, double x);
    std::optional<std::pair<std::vector<PanelBarGap::Icon>, std::optional<double>>> readBarIcons(const TileDrag& drag);
    std::optional<DropTarget> dropTarget(const TileDrag& drag, Point at);
    std::optional<Rect> glassOnScreen() const;
    std::optional<Screen> windowScreen() const;
    void makeWindow();
    // Builds the window again when it stayed on another Space; the new window, if any.
    GlassPanel* rebuildOffSpace();
    void presentWindow(bool deliberate, bool fresh);
    void orderIn(bool fresh);
    // Whether the system asks for less motion, as the panel's view environment carries it: slides
    // and flights then fade instead.
    bool reducesMotion() const;
    // The settings' reveal animation as the panel plays it: smooth fades while motion is reduced.
    RevealAnimation playedMotion(RevealAnimation motion) const;
    void setMotion(std::optional<double> from, std::optional<double> to, double duration, TimingCurve curve,
                   double alphaFrom, double alphaTo, std::function<void()> completion);
    void applyMotion();
    double glassHeight() const;
    void installKeyMonitor();
    void armTypingTap(bool keepSwallowed);
    void disarmTypingTap();
    std::optional<Rect> glassZone() const;
    void updateTypingZone();
    void resizeGlass(RevealAnimation mode, Rect target);
    void settleGlass(Rect frame, double glassHeight);
    void finishClose(int closing);
    void pointerLeftCheck(Point pointer);
    HoverTypingTap& typingTap();
    double thickness(const Screen& screen) const;
    // The first screen's top, against which global points (y down) turn into screen points.
    double screenTop() const;
    void log(const std::string& line) const;
    View liveView(const PanelContent& content);
    Size measureView(const View& view);
    void bringSelectionIntoSight(const PanelContent& content);
    void settingsAction();
    void toggleOption(bool PanelOptions::*option);
    void launch(const std::string& bundleID);

    std::weak_ptr<AppState> appState;
    DesktopServices desktop;
    Application* application = nullptr;
    LogSink logSink;

    std::unique_ptr<GlassPanel> panel;
    bool open = false;
    bool hoverOpened = false;
    std::optional<std::uint32_t> openScreen;
    bool openedAtBar = false;
    std::optional<Point> clickAnchor;
    std::optional<double> clickRight;
    bool awaitsPointer = false;
    bool pointerOnPanel = false;
    MonotonicInstant resizedAt{};
    std::set<Section> sections;
    bool foldOpen = false;
    std::string searchText;
    std::optional<PanelTile> selection;
    bool selectBest = false;
    std::vector<SearchCandidate> corpus;
    std::vector<std::string> launchers;
    std::map<ItemID, std::string> corpusApps;  // the owner's bundle identifier
    SearchHistory history;
    std::optional<PanelModel> lastModel;
    std::optional<PanelContent> shownContent;
    std::optional<std::string> loggedFit;
    // The open and selection the scroll view last brought into sight.
    std::optional<std::pair<int, std::optional<PanelTile>>> scrolledSelection;
    int opens = 0;
    int draws = 0;
    int generation = 0;
    int placedGeneration = -1;
    std::optional<Rect> placedFrame;
    // The status item's inset as last read with the bar at rest; none: it had no frame on a bar.
    std::optional<double> restingInset;
    double escSwallowUntil = 0;
    std::unique_ptr<EventMonitor> keyMonitor;
    // The pointer over other applications' windows and over the program's own.
    std::unique_ptr<EventMonitor> pointerMonitor;
    std::unique_ptr<EventMonitor> ownPointerMonitor;
    std::unique_ptr<HoverTypingTap> tap;
    TaskHandle<void> typingGrace;
    std::vector<ItemID> didntFitAtRest;
    // Pictures: the running pass and who waits for it, the icons a pass could not picture (asked
    // for again after 15 minutes or a new backdrop), the icons with no place on the bar and when
    // each application's are looked for again, what the extras bars said, this open's asks.
    TaskHandle<void> passTask;
    bool passRunning = false;
    std::vector<std::function<void()>> passWaiters;
    std::map<ItemID, double> unpicturable;
    std::vector<std::int64_t> unpicturableSurface;
    std::set<ItemID> noIcon;
    std::map<ItemID, double> lookedFor;
    std::map<std::string, double> revisitAfter;
    std::map<ItemID, bool> extrasSaid;
    std::set<std::string> extrasSayNothing;
    std::set<ItemID> askedThisOpen;
    bool askedAgainLogged = false;
    // The extras-bar check: applications with a left-out icon that came to the front since the
    // last one, and those whose extras bar has listed an icon.
    TaskHandle<void> iconCheck;
    bool iconChecking = false;
    std::set<std::string> inFrontSinceCheck;
    std::set<std::string> extrasListed;
    std::optional<NotificationCenter::Token> activationObserver;

    // Drags.
    std::unique_ptr<TileDrag> tileDrag;
    PanelDragState drag;
    RunLoop::Timer dragTimer;
    std::vector<std::unique_ptr<EventMonitor>> escMonitors;
    std::vector<std::unique_ptr<EventMonitor>> mouseMonitors;
    // The fold opening while a drag rests on it, and the re-placement a new slot asks for.
    RunLoop::Timer springTimer;
    bool reshufflePending = false;
    int reshuffles = 0;
    double pressGuardUntil = 0;
    bool ignoresDragUntilRelease = false;
    double easeUntil = 0;
    int framesSeen = 0;
    bool barDragging = false;
    std::unique_ptr<PanelDragGhost> barGhost;
    // The last ghost on its way out (flying home or fading).
    std::unique_ptr<PanelDragGhost> leavingGhost;
    int spaceRebuilds = 0;

    // The column grip: shown for a panel layout with tiles; a drag's count written but not saved.
    bool showsGrip = false;
    bool draggingColumns = false;
    bool columnsUnsaved = false;
    std::optional<std::string> columnsTip;
    TaskHandle<void> tipTask;
    std::vector<std::unique_ptr<EventMonitor>> columnMonitors;

    struct Motion {
        double start = 0, duration = 0;
        double from = 0, to = 0;  // slide offsets, points up
        double alphaFrom = 1, alphaTo = 1;
        TimingCurve curve;
        std::function<void()> completion;
    };
    std::optional<Motion> motion;
    RunLoop::Timer motionTimer;
    // How the next change of the glass's height animates (a fold opening or closing), and its timer.
    std::optional<RevealAnimation> foldMotion;
    RunLoop::Timer glassTimer;
    std::optional<NotificationCenter::Token> screenObserver;
    // Measures content as the window will lay it out; made on first use.
    std::unique_ptr<TextMeasurer> measureTexts;
    std::unique_ptr<ViewLayout> measurer;

    // The panel's appearance: the developer's choice, else the application's.
    ColourScheme scheme() const;
    // Substitute icons drawn for the view: content is built again on every keystroke and the same
    // icons come back.
    DrawnIcons drawnIcons;
    // The tiles' views of the live panel's last builds.
    PanelTileViews tileViews;
    // Each section's tiles before the search filters them: typing changes only the query.
    PanelTilesKeeper keptTiles;
    std::shared_ptr<const PixelImage> drawnIcon(const Image& icon);
    // The search text's caret, blinking while it shows.
    bool caretOn = true;
    Task<void> blinkCaret();
    // The pointer is over the column grip's strip.
    bool gripHovered = false;
    // The tile under the pointer and the one the left button went down on, for their wells' fades
    // and the held tile's shrink; drawn again as they change.
    std::optional<PanelTile> hoveredTile;
    std::optional<PanelTile> heldTile;
    std::unique_ptr<EventMonitor> pressMonitor;
    // The tile (or the fold's own control, as the fold tile) under a screen point.
    std::optional<PanelTile> tileAt(Point pointer) const;
    void hoverAt(Point pointer);
    void setHeld(std::optional<PanelTile> tile);
    // How the next placement's content moves from what shows (the fold opening or closing).
    std::optional<Animation> contentMotion;
    // Draws the shown content again; with an animation, what changed fades or moves in its time.
    void redrawShown(std::optional<Animation> animation = std::nullopt);
    // Pixels a point of the display the panel shows on, for the copy of each picture to draw.
    double displayScale = 1;
    // The kept pictures as the view draws them, made once per picture and display scale: a
    // keystroke builds the content again and the same pictures come back.
    struct ShownPicture {
        WallClock::time_point takenAt;
        double scale = 0;
        PanelPicture picture;
    };
    std::unordered_map<ItemID, ShownPicture> shownPictures;
};

} // namespace trelis
