#pragma once

// The simulated desktop: displays, running processes, the menu-bar agent with the status items of
// every process, the concealing assertion, the pointer and its event pipeline, and the session.
// It models behaviour the program depends on, not pixels: items are laid out right to left from
// each bar's right edge (a copy per display), concealed items leave the bar a short settle time
// after an assertion becomes active and come back a moment after it goes (the agent's Live Activity
// pills leave under any assertion, whatever it allows), and a ⌘-drag that starts
// on an item and drops elsewhere moves it. Everything timed reads the desktop's time source, so a
// test on virtual time sees the same desktop every run.
//
// The facades (Accessibility, the dynamic runtime with the concealing framework, the event system)
// live in their own Sim* types and read this state; `services()` hands them all out.

#include "platform/Accessibility.h"
#include "sim/SimPills.h"
#include "platform/Backdrop.h"
#include "platform/Bitmap.h"
#include "platform/DesktopServices.h"
#include "platform/Menu.h"
#include "platform/Displays.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusBar.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace trelis {

class SimAccessibility;
class SimCaptures;
class SimDynamicRuntime;
class SimEventSystem;
class SimImagery;
class SimInputMethod;
class SimGlobalHotKeys;
class SimNotificationCenter;
class SimPreferences;
class SimSystemConditions;
class SimMediaDevices;
class SimUserDirectory;
class SimViewGraphics;
class SimWindowServer;

// Where the desktop takes its time from and how it runs work later. `after` must run the work on
// some thread other than the caller's stack (completions of the framework arrive that way).
struct SimTimeSource {
    std::function<double()> now;  // monotonic seconds
    std::function<void(double delay, std::function<void()> work)> after;
};

// The desktop's life as work on other threads sees it. Such work visits the desktop for as long as
// it touches it; the desktop's end waits for the visits under way and admits no new one, so a check
// that the desktop is still there cannot go stale before the work is done.
class SimLifetime {
public:
    class Visit {
    public:
        explicit operator bool() const { return admitted.owns_lock(); }

    private:
        friend class SimLifetime;
        std::shared_ptr<SimLifetime> life;
        std::shared_lock<std::shared_mutex> admitted;
    };

    static Visit visit(const std::weak_ptr<SimLifetime>& life);
    void end();

private:
    std::shared_mutex gate;
    bool ended = false;
};

enum class SimAppearance { light, dark };

struct SimProcess {
    std::int32_t pid = 0;  // 0: the desktop assigns one
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<std::string> bundlePath;
    std::optional<std::string> executablePath;
    bool isApplication = true;  // listed among the running applications
    // Seconds since 1970; none: the moment of the launch. Tells the launch date and start time.
    std::optional<double> startedAt = std::nullopt;
    bool reportsLaunchDate = true;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
};

// One status item as its process put it on the bar, and how the agent shows it.
struct SimItemSpec {
    enum class Shape {
        button,     // the owner's own button inside the agent's element
        agentItem,  // the agent's own item: a group holding a menu-bar item with an identifier
        standIn,    // the agent stands in for the owner: an application child, no title
    };
    std::int32_t pid = 0;
    Shape shape = Shape::button;
    std::optional<std::string> title;        // AXTitle of the button
    std::optional<std::string> identifier;   // AXIdentifier (button) or the agent item's identifier
    std::optional<std::string> description;  // AXDescription of the button
    std::optional<std::string> extrasTitle;  // the title on the owner's own extras bar
    // What the bar shows: a title drawn as text, else the named drawing of the desktop's own set
    // (the system items' drawings go by their identifier; other items get one by their owner).
    std::optional<std::string> text;
    std::optional<std::string> symbol;
    // The symbol's configured size in points; none: the bar's own.
    std::optional<double> symbolPointSize;
    // The owner's own picture (two pixels a point), drawn in place of a symbol; a template one in
    // the bar's ink.
    std::shared_ptr<const Bitmap> picture;
    bool pictureIsTemplate = false;
    // The owner's accent dot on its button, drawn over the title or drawing.
    std::optional<StatusButtonDot> accentDot;
    double width = 22;
    // Drawn in white on a coloured capsule, as an item that is on (recording, active) draws itself.
    bool highlighted = false;
    std::optional<int> systemItem;  // the system item number an assertion can allow
    bool unhideable = false;
    bool hasFrame = true;
};

using SimItemKey = int;

struct SimDisplaySpec {
    std::uint32_t displayID = 0;
    Rect bounds;
    double barHeight = 24;
    double backingScale = 1;
    // The screen's name; empty: the desktop names it, "Built-in Display" for the first display
    // added and "External Display n" for the n-th after it.
    std::string name = {};
    // Whether the display is built into the machine; none: the first display added is (a
    // laptop's own screen), the others are not.
    std::optional<bool> builtIn = std::nullopt;
};

// How the concealing framework behaves; the default is a present, well-behaved framework.
struct SimFrameworkOptions {
    bool libraryPresent = true;
    bool configurationClass = true;
    bool assertionClass = true;
    bool configurationInitializer = true;
    bool activationSelector = true;
    bool invalidateSelector = true;
    bool assertionInitReturnsNil = false;
    bool activationThrows = false;
    enum class Completion { success, error, never } completion = Completion::success;
    double completionDelay = 0.05;
    double concealDelay = 0.1;  // std::numeric_limits<double>::infinity(): the assertion never conceals
    double revealDelay = 0.1;
};

class SimDesktop final : public Workspace, public Displays, public SessionState, public Backdrop {
public:
    explicit SimDesktop(SimTimeSource time);
    // The agent runs as `agentProcess` (0: the next number, as every other process); the other
    // processes are numbered as always.
    SimDesktop(SimTimeSource time, std::int32_t agentProcess);
    ~SimDesktop() override;
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    DesktopServices services();
    double now() const { return time.now(); }

    // Displays: the first added is the first of the list; the main display is the first unless set.
    void addDisplay(SimDisplaySpec display);
    void removeDisplay(std::uint32_t displayID);
    void setMainDisplay(std::uint32_t displayID);
    // The key window stands on this display, whose screen becomes the main screen; none: no
    // window is key and the main screen is the first.
    void setKeyWindowDisplay(std::optional<std::uint32_t> displayID);
    // The area right of a display's camera housing (bottom-left based); none: no housing.
    void setAuxiliaryTopRightArea(std::uint32_t displayID, std::optional<Rect> area);
    // A display's UUID; by default one made from its number. None: the system gives none.
    void setDisplayUUID(std::uint32_t displayID, std::optional<std::string> uuid);
    // The display's screen lacks its "NSScreenNumber" entry.
    void setScreenNumberMissing(std::uint32_t displayID, bool missing);
    // A camera housing in the middle of the display's top edge: the safe-area inset becomes its
    // height and the bar's areas left and right of it are set; `std::nullopt` removes it.
    void setCameraHousing(std::uint32_t displayID, std::optional<Size> housing);
    void setSafeAreaTop(std::uint32_t displayID, double inset);
    void setAuxiliaryTopLeftArea(std::uint32_t displayID, std::optional<Rect> area);
    // The bar hides itself until the pointer comes: the visible frame reaches the top (gap 0),
    // while the bar window stays as it is.
    void setBarAutoHidden(std::uint32_t displayID, bool hidden);
    // The bar window's height in the window list where it differs from the bar's thickness.
    void setBarWindowHeight(std::uint32_t displayID, std::optional<double> height);
    double barWindowHeight(std::uint32_t displayID) const;

    // The display's screen goes dark (or lights up again) while the machine runs on.
    void setDisplayAsleep(std::uint32_t displayID, bool asleep);

    // Mission Control shows and ends: transient windows leave the screen, stationary ones stay.
    void startMissionControl();
    void endMissionControl();

    // Backdrop facts.
    // The compositor tints a display's wallpaper by its desktop picture's path.
    void setDesktopPicture(std::uint32_t displayID, std::optional<std::string> path);
    std::optional<std::string> desktopPicture(std::uint32_t displayID) const;
    void setWallpaperStoreModified(std::optional<double> secondsSince2001);
    std::string appearanceName() const override;
    std::vector<std::optional<std::string>> desktopPictures() const override;
    std::optional<double> wallpaperStoreModified() const override;

    // Processes. The program itself runs as `ownPID` with its bundle identifier.
    std::int32_t launch(SimProcess process);
    void quit(std::int32_t pid);  // its items leave the bar
    std::int32_t agentPID() const;
    std::int32_t ownPID() const { return ownProcess; }
    void setOwnProcess(std::int32_t pid) { ownProcess = pid; }
    // Quits the agent and starts it again with a new process number; its items come back, laid
    // out with the icon spacing of the global preferences as it reads them when it starts.
    std::int32_t restartAgent();
    // The space between icons the running agent lays the bar out with (16 is the system's default).
    double agentIconSpacing() const;
    void addBundleOnDisk(const std::string& path, const std::string& bundleIdentifier);
    // The user brings an application to the front (none: no application is frontmost).
    void bringToFront(std::optional<std::int32_t> pid);
    // The frames (global) of the menus an application's menu bar lists through Accessibility;
    // none set: it lists none.
    void setMenuBarItems(std::int32_t pid, std::vector<Rect> frames);
    std::vector<Rect> menuBarItems(std::int32_t pid) const;
    // The application gives up the front (the user switched away from it).
    void deactivate(std::int32_t pid);
    // A process dies without being listed as quit (a crash the workspace has not seen yet).
    void vanish(std::int32_t pid);
    // Applications whose activation the system declines.
    std::set<std::int32_t> declinesActivation;
    // Applications that ignore the ordinary terminate request, and every request made, in order.
    std::set<std::int32_t> ignoresTerminate;
    std::vector<std::int32_t> terminateRequests() const;
    // The file manager's display name of a path, where it differs from the last component.
    void setDisplayName(const std::string& path, std::string name);

    // Status items, placed at the left end of the trailing items unless the agent's preferred
    // positions place them (higher position = further left).
    SimItemKey addItem(SimItemSpec spec);
    void removeItem(SimItemKey key);
    // Items left to right, as the agent orders them (concealed ones included).
    std::vector<SimItemKey> order() const;
    std::optional<SimItemSpec> item(SimItemKey key) const;
    void setOrder(std::vector<SimItemKey> leftToRight);
    // One process's items, left to right.
    std::vector<SimItemKey> itemsOf(std::int32_t pid) const;
    // The item's drawing keeps sliding towards its place until `until` (the desktop's seconds):
    // drawn up to 7 pt left of it, a point further every 40 ms of what is left, while its frame
    // already reads its place, as an icon that redraws for a while after a reveal.
    void setRestless(SimItemKey key, double until);
    // How far left of its frame the item is drawn now, in points.
    double drawingShift(SimItemKey key) const;
    // The owner draws its item on a coloured capsule (recording, active) or plain again; the frame
    // stays as it is.
    void setHighlighted(SimItemKey key, bool highlighted);
    // The owner redraws its item in place, as an application does when what it shows changes: a
    // new width (the item keeps its place in the order, its left neighbours move by the change)
    // and, when given, a new text drawn and read as its title.
    void redrawItem(SimItemKey key, double width, std::optional<std::string> title = std::nullopt);

    struct Placed {
        SimItemKey key = 0;
        Rect frame;
        bool operator==(const Placed&) const = default;
    };
    // Items on one display's bar now, left to right (concealed items are off the bar). On a display
    // with a camera housing they stand right of it: the item that would reach under the housing is
    // off the bar, and so is every item left of it.
    std::vector<Placed> bar(std::uint32_t displayID) const;
    std::optional<Rect> frameOnMain(SimItemKey key) const;

    // A full bar: items that do not fit right of `leftLimit` (global x) stack behind the system's
    // overflow toggle «, which then stands at the left end of the room; none: the bar has room.
    void setBarRoom(std::uint32_t displayID, std::optional<double> leftLimit);
    // The toggle of one display's bar now, and whether it shows the items behind it.
    struct OverflowToggle {
        Rect frame;
        bool expanded = false;
    };
    std::optional<OverflowToggle> overflowToggle(std::uint32_t displayID) const;
    void setOverflowExpanded(bool expanded);
    // What the toggle says it does, in the agent's language (English unless set): collapsed, it
    // shows the hidden items; expanded, it hides them.
    struct OverflowLabels {
        std::string show = "Show Hidden Menu Bar Items";
        std::string hide = "Hide Menu Bar Items";
    };
    void setOverflowLabels(OverflowLabels labels);
    OverflowLabels overflowLabels() const;
    // A property list in a bundle's Resources folder (the agent's localisation table).
    void setBundleResourceList(const std::string& bundlePath, const std::string& fileName, DefaultsValue list);
    // Stacked behind a collapsed toggle: on the bar with a frame, yet not visible.
    bool isBehindOverflow(SimItemKey key) const;
    // Told, outside the desktop's lock and on the changing thread, after what stands on the bars or
    // behind their toggles may have changed: items added, removed or reordered, a drag landed, the
    // room or the toggle.
    int addBarObserver(std::function<void()> changed);
    void removeBarObserver(int token);
    // A plain click at a global point (the toggle flips when it is hit).
    void clickAt(Point at);
    // One item's frame on one display's bar now; none when it is off that bar.
    std::optional<Rect> frameOn(std::uint32_t displayID, SimItemKey key) const;
    bool isOnBar(SimItemKey key) const;

    // The concealing framework.
    SimFrameworkOptions framework;
    struct AssertionRecord {
        std::vector<std::int64_t> allowedSystemItems;
        std::set<std::string> allowedBundles;
        std::optional<double> activatedAt;
        std::optional<double> invalidatedAt;
        bool torn = false;
    };
    // Told after an assertion is asked for, becomes active or ends, on the thread that changed it,
    // outside the desktop's lock: what else stood on the screen at that moment.
    std::function<void()> assertionChanged;
    // Returns the assertion's index; used by the framework stand-in.
    int beginAssertion(std::vector<std::int64_t> systemItems, std::set<std::string> bundles);
    void activateAssertion(int index);
    void invalidateAssertion(int index);
    // The system tears every active assertion down: items come back, handles stay "valid".
    void tearDownAssertions();
    std::vector<AssertionRecord> assertions() const;
    int activeAssertionCount() const;

    // Session.
    void lockScreen();
    void unlockScreen();
    void switchUserAway();
    void switchUserBack();
    void sleepAndWake();
    // The machine goes to sleep, and wakes later: the workspace's will-sleep, then its wake notes.
    void sleep();
    void wake();
    bool sessionAway() const;
    std::optional<SessionDictionary> currentSessionDictionary() const override;

    // Spaces and full-screen applications. With separate Spaces off, every display shares one.
    void setSeparateSpaces(bool separate);
    bool screensHaveSeparateSpaces() const override;
    // The application takes a display full screen: its window (level 0) fills the display, whose
    // Space draws no bar (its bar window leaves the list), and the active Space changes. Leaving
    // closes that window, draws the bar again and changes the Space back.
    void enterFullScreen(std::int32_t pid, std::uint32_t displayID);
    void leaveFullScreen(std::int32_t pid);
    // The display a full-screen window of the application fills, none when it has none.
    std::optional<std::uint32_t> fullScreenDisplayOf(std::int32_t pid) const;
    bool drawsNoBar(std::uint32_t displayID) const;
    // The user switches Spaces; the appearance changes; an application comes to the front; the
    // now-playing state changes.
    void changeSpace();
    void changeAppearance();
    void postActivation();
    void postNowPlayingChanged();
    SimNotificationCenter& darwinCenter() { return *darwinNotes; }

    // Accessibility failures on demand: the agent's children answer this error.
    void failAgentTree(std::optional<AXError> error);
    std::optional<AXError> agentTreeError() const;

    // What an item's owner does when a click presses the item: nothing, drop a menu window under
    // the bar, open a window of its own, or come to the front.
    enum class PressReaction { nothing, menu, ownWindow, front };
    void setPressReaction(SimItemKey key, PressReaction reaction);
    // A click went down at a global point: the item there, if any, is pressed.
    void pressAt(Point at, bool rightButton);
    // Items pressed so far, in order.
    std::vector<SimItemKey> pressedItems() const;
    // The system's own panels behind its bar items. Notification Center, while a process of
    // "com.apple.notificationcenterui" runs: a click on the clock opens its panel (a tall window of
    // that process) unless an assertion is active, and a click while it is open closes it;
    // "AXPress" on the clock opens it the same way where the build's press opens anything, and then
    // the panel stays or leaves by itself `leavesAfter` seconds later.
    struct NotificationCenterAnswers {
        bool pressOpensPanel = true;
        bool pressKeepsPanel = true;
        double leavesAfter = 0.3;
    };
    NotificationCenterAnswers notificationCenter;
    // The panel's window while it is open.
    std::optional<std::uint32_t> notificationCenterPanel() const;
    // "AXPress" on an item of the bar as the agent answers it: the error set for the item here, or
    // the item's own reaction (the clock's panel above).
    std::map<SimItemKey, AXError> accessibilityPressRefusals;
    AXError accessibilityPress(SimItemKey key);
    // The insides of the agent's Live Activity pills and their cards.
    SimPills pills;
    // Control Center, while a process of "com.apple.controlcenter" runs: fn-C (seen by the system
    // before any hot key) opens its panel unless an assertion is active and closes it when open; a
    // click or "AXPress" on its bar item opens or closes it too.
    double controlCenterPanelHeight = 420;
    std::optional<std::uint32_t> controlCenterPanel() const;
    // What the open panel holds through Accessibility, top to bottom: one group "module-<name>" per
    // module. The Focus module ("FocusModes") holds a checkbox tile offering "AXPress" and
    // `focusDetailsAction` (none: no details action); performing the details action shows the
    // Focus details, counted by `focusDetailsShown`.
    std::vector<std::string> controlCenterModules{"WiFi", "Bluetooth", "AirDrop", "FocusModes", "Display", "Sound"};
    std::optional<std::string> focusDetailsAction = std::string("Name:Show Details");
    std::atomic<int> focusDetailsShown{0};
    // The camera and microphone indicator (an item whose identifier is
    // "com.apple.menuextra.audiovideo" or begins "av-module-pill-"): "AXPress" opens its panel (a
    // window of the item's owner above layer 0) unless `audioVideoPressOpensPanel` is off, or
    // closes it when open; the panel shows `audioVideoPanelDelay` seconds after the press.
    bool audioVideoPressOpensPanel = true;
    double audioVideoPanelDelay = 0.05;
    std::optional<std::uint32_t> audioVideoPanel() const;
    void closeAudioVideoPanel();
    void systemShortcut(const InputEvent& event);
    // The operating system's version text, as the process information reads it.
    std::string osVersion = "Version 15.4 (Build 24E248)";
    std::string operatingSystemVersionString() const override;

    // Windows of applications, through the window server (bounds global, in front of their level).
    std::uint32_t openWindow(WindowInfo window);
    void closeWindow(std::uint32_t number);
    void closeWindowsOf(std::int32_t pid);

    // The capture indicator: for 2.5 s after a capture that gave a picture the agent shows its
    // indicator at the right end of every bar, this many points wide, so every item (the clock
    // first) stands that much further left. 0, the default: no indicator.
    double captureIndicatorWidth = 0;
    // A capture gave a picture now (the captures tell it).
    void noteCaptureEnded() const;
    bool captureIndicatorLit() const;

    // The agent's full-width hidden bar window (layer 25) over the main display's bar.
    void showHiddenBar(bool shown);
    void setWindowListReadable(bool readable);

    // The menu the program's application object shows, popped up at `at` (screen points, y up);
    // the compositor draws it over every window until it closes (none).
    // `opened` holds the entries whose submenus stand open, one per card from the menu's own on
    // (each lit in its card); `lit` is the entry lit in the last open card.
    struct ShownMenu {
        Menu menu;
        Point at;
        std::vector<std::size_t> opened;
        std::optional<std::size_t> lit;
    };
    void setShownMenu(std::optional<ShownMenu> menu);
    std::optional<ShownMenu> shownMenu() const;
    // While a menu is open it takes the mouse and the keyboard (the application object tracks
    // it): the event system hands it every event first; true when it took the event.
    void setMenuTracker(std::function<bool(const InputEvent&)> tracker);
    bool trackMenu(const InputEvent& event);

    // Light or dark, as the user switches it: the wallpaper, the bar's background and the ink of its
    // items, and what the program reads of it (`ImageServices::darkAppearance`, the status items'
    // effective appearance); a change is told to distributed observers, as the system does.
    void setAppearance(SimAppearance appearance);
    SimAppearance appearance() const;

    // A ⌘-drag lands this long after the button goes up.
    double dragSettleDelay = 0;
    // The item moved by a ⌘-drag and its drop point; used by the event system.
    void beginDrag(Point at);
    void endDrag(Point at);
    // The item a ⌘-drag has picked up, until the button goes up.
    std::optional<SimItemKey> draggedItem() const;
    // What ⌘-drags of one item do: land where dropped (the default), bounce back where the item
    // was, or land `missBy` pt right of the drop point for the next `misses` drags; and whether
    // the item's application comes to the front when its item is picked up.
    struct DragOutcome {
        bool bounces = false;
        double missBy = 0;
        int misses = 0;
        bool activatesOwner = false;
    };
    void setDragOutcome(SimItemKey key, DragOutcome outcome);

    // Workspace.
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> runningApplication(std::int32_t pid) const override;
    std::optional<std::string> processPath(std::int32_t pid) const override;
    bool processExists(std::int32_t pid) const override;
    std::optional<double> processStartTime(std::int32_t pid) const override;
    int addRunningApplicationsObserver(ApplicationsChanged changed) override;
    int addDeactivationObserver(std::function<void(const RunningApplication&)> deactivated) override;
    void removeApplicationsObserver(int token) override;
    std::optional<std::string> bundleIdentifier(const std::string& bundlePath) const override;
    std::int32_t currentProcessID() const override { return ownProcess; }
    std::optional<RunningApplication> frontmostApplication() const override;
    // Text values of the information of bundles on disk, by path and key.
    void setBundleInfo(const std::string& bundlePath, const std::string& key, std::string value);
    std::optional<std::string> bundleInfoString(const std::string& bundlePath, const std::string& key) const override;
    std::optional<DefaultsValue> bundleResourceList(const std::string& bundlePath, const std::string& fileName) const override;
    // The user's setting for less motion on screen; a change is posted on the workspace centre,
    // as the system's accessibility display options are.
    std::atomic<bool> reducesMotion{false};
    void setReducesMotion(bool reduce);
    bool accessibilityDisplayShouldReduceMotion() const override { return reducesMotion.load(); }
    bool activate(std::int32_t pid) override;
    bool terminate(std::int32_t pid) override;
    // The agent starts again with a new number and reads the icon spacing anew; any other process
    // quits, even one that ignores terminate requests.
    bool sendTerminateSignal(std::int32_t pid) override;
    std::vector<std::int32_t> terminateSignals() const;
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override;
    // Launches the bundle on disk at the path (its display name as its name) unless it runs already,
    // then brings it to the front; the refusal set for the path, or for a path with no bundle, fails.
    std::optional<std::string> openApplication(const std::string& path) override;
    std::map<std::string, std::string> openRefusals;  // path → the error's description
    std::vector<std::string> openedApplications() const;
    std::string displayName(const std::string& path) const override;

    // Displays.
    std::vector<Display> activeDisplays() const override;
    std::uint32_t mainDisplayID() const override;
    std::optional<Rect> bounds(std::uint32_t displayID) const override;
    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    std::optional<std::string> displayUUID(std::uint32_t displayID) const override;
    bool isAsleep(std::uint32_t displayID) const override;
    bool isBuiltin(std::uint32_t displayID) const override;

    // The process that hosts an item for the assertion: its bundle, or the enclosing bundle.
    std::optional<std::string> hostBundle(std::int32_t pid) const;
    // The agent tells its Accessibility observers "AXLayoutChanged" (items added, removed, reordered
    // or a drag landed); tests may call it for any other change.
    void layoutChanged();
    // Bumped on every change of items, order, processes, displays, assertions or session.
    std::uint64_t version() const;
    // Moves on whenever a bar may have changed: at every change `version` counts, at a change of a
    // knob the layout is made from, and when the clock reaches a moment that alone changes a bar
    // (an assertion taking effect or ending, the capture indicator going out). What is made from
    // the bars holds while it stands.
    std::uint64_t barGeneration() const;

    SimWindowServer& windowServer() { return *windowFacade; }
    const SimWindowServer& windowServer() const { return *windowFacade; }
    SimCaptures& captures() { return *captureFacade; }
    SimAccessibility& accessibility() { return *axFacade; }
    SimDynamicRuntime& dynamicRuntime() { return *runtimeFacade; }
    SimEventSystem& events() { return *eventFacade; }
    const SimEventSystem& events() const { return *eventFacade; }
    SimGlobalHotKeys& hotKeys() { return *globalHotKeys; }
    SimNotificationCenter& distributedCenter() { return *distributed; }
    SimNotificationCenter& workspaceCenter() { return *workspaceNotes; }
    SimNotificationCenter& defaultCenter() { return *localNotes; }
    // Symbols, icons, image files, the appearance and the keyboard input sources.
    SimImagery& imagery() { return *imageFacade; }
    const SimImagery& imagery() const { return *imageFacade; }
    SimViewGraphics& viewGraphics() { return *viewGraphicsFacade; }
    SimInputMethod& inputMethod() { return *inputMethodFacade; }
    SimPreferences& preferences() { return *prefs; }
    // Power sources, network interfaces and the Wi-Fi path.
    SimSystemConditions& systemConditions() { return *conditionsFacade; }
    // Audio and camera devices.
    SimMediaDevices& mediaDevices() { return *mediaFacade; }
    // Local user accounts.
    SimUserDirectory& userDirectory() { return *directoryFacade; }
    const SimTimeSource& timeSource() const { return time; }
    // Expires when the desktop goes; work scheduled for later checks it first, and work on another
    // thread visits it (`SimLifetime::visit`) for as long as it touches the desktop.
    std::weak_ptr<SimLifetime> lifetime() const { return aliveToken; }

private:
    struct ItemState {
        SimItemSpec spec;
    };
    bool concealedLocked(const ItemState& item, double at) const;
    bool indicatorLitLocked(double at) const;
    std::vector<Placed> barLocked(const SimDisplaySpec& display, double at) const;
    // The cached layout of one display's bar (none: no such display); valid while the lock is held.
    const std::vector<Placed>* layoutLocked(std::uint32_t displayID) const;
    // Drops the cached layouts when what they were made from changed or their time ran out.
    void refreshLayoutsLocked(double at) const;
    void settleLocked(double at) const;
    std::optional<std::string> hostBundleLocked(std::int32_t pid) const;
    void touch();
    void placeNewLocked(SimItemKey key);
    void dropDisplay(std::uint32_t displayID);
    RunningApplication applicationLocked(const SimProcess& process) const;
    void tellApplications(const std::vector<RunningApplication>& added, const std::vector<RunningApplication>& removed);

    void tellBarObservers();
    // Concealing and revealing take effect a delay after the assertion changes, with no other
    // change to tell of: the bar observers hear of it then.
    void tellBarObserversAfter(double delay);
    std::mutex barObserverLock;
    std::map<int, std::function<void()>> barObservers;
    int nextBarObserver = 1;
    std::map<int, ApplicationsChanged> applicationObservers;
    std::map<int, std::function<void(const RunningApplication&)>> deactivationObservers;
    int nextApplicationObserver = 1;

    SimTimeSource time;
    std::shared_ptr<SimLifetime> aliveToken = std::make_shared<SimLifetime>();
    mutable std::recursive_mutex lock;
    mutable std::uint64_t stateVersion = 1;
    mutable std::map<std::uint32_t, std::vector<Placed>> layoutCache;
    mutable std::map<std::uint32_t, std::map<SimItemKey, Rect>> frameCache;
    // What the cached layouts were made from, and until when they hold (the next moment the clock
    // alone changes a bar).
    struct LayoutInputs {
        std::uint64_t version = 0;
        double concealDelay = 0;
        double revealDelay = 0;
        double indicatorWidth = 0;
        bool operator==(const LayoutInputs&) const = default;
    };
    mutable LayoutInputs cacheInputs;
    mutable double cacheUntil = -1;
    mutable std::uint64_t layoutGeneration = 0;
    double nextTimedChangeLocked(double at) const;
    // Each process's items left to right, as of `ownedVersion`.
    mutable std::map<std::int32_t, std::vector<SimItemKey>> ownedCache;
    mutable std::uint64_t ownedVersion = 0;
    mutable double cacheTime = -1;
    std::vector<SimDisplaySpec> displayList;
    int displaysAdded = 0;  // names the displays added without one
    std::optional<std::uint32_t> mainDisplay;
    std::optional<std::uint32_t> keyWindowDisplay;
    std::map<std::uint32_t, Rect> auxiliaryAreas;
    std::map<std::uint32_t, std::optional<std::string>> displayUUIDs;
    std::set<std::uint32_t> screensWithoutNumber;
    std::map<std::uint32_t, double> safeAreaTops;
    std::map<std::uint32_t, Rect> leftAuxiliaryAreas;
    std::set<std::uint32_t> autoHiddenBars;
    std::set<std::uint32_t> sleepingDisplays;
    std::map<std::uint32_t, double> barWindowHeights;
    std::map<std::uint32_t, std::string> desktopPicturePaths;
    std::optional<double> wallpaperModified = 813'000'000.0;
    std::vector<std::int32_t> terminateLog;
    std::vector<std::int32_t> signalLog;
    // The space between icons each process read from the global preferences when it started.
    std::map<std::int32_t, double> launchSpacing;
    double iconSpacingPreference() const;
    std::vector<std::string> openLog;
    std::map<std::string, std::string> displayNames;
    std::map<std::uint32_t, double> barRoom;
    bool overflowExpanded = false;
    mutable std::map<std::uint32_t, Rect> toggleCache;
    mutable std::set<SimItemKey> behindCache;
    std::optional<std::int32_t> frontmost;
    std::map<std::int32_t, std::vector<Rect>> menuFrames;
    std::map<SimItemKey, double> restlessUntil;
    std::map<std::int32_t, SimProcess> processes;
    std::vector<std::int32_t> launchOrder;
    std::map<std::string, std::string> bundlesOnDisk;
    std::map<std::pair<std::string, std::string>, std::string> bundleInfo;
    std::map<std::pair<std::string, std::string>, DefaultsValue> bundleLists;
    OverflowLabels toggleLabels;
    std::int32_t nextPID = 400;
    std::int32_t agent = 0;
    std::int32_t ownProcess = 0;
    std::map<SimItemKey, ItemState> items;
    mutable std::vector<SimItemKey> itemOrder;
    SimItemKey nextItem = 1;
    std::vector<AssertionRecord> assertionList;
    bool locked = false;
    bool away = false;
    std::optional<AXError> agentError;
    mutable std::optional<double> lastCaptureEnded;
    std::map<SimItemKey, PressReaction> pressReactions;
    std::optional<std::uint32_t> notificationPanel;
    std::uint64_t notificationPanelGeneration = 0;
    std::optional<std::int32_t> processOfBundle(const std::string& bundle) const;
    // A click on the clock, outside the lock: opens or closes Notification Center's panel.
    void clockClicked();
    void openNotificationCenter(bool staysOpen);
    void pressAudioVideo(std::int32_t owner);
    std::optional<std::uint32_t> audioVideoPanelWindow;
    void closeNotificationCenter();
    std::optional<std::uint32_t> controlPanel;
    void toggleControlCenter();
    std::vector<SimItemKey> pressLog;
    SimAppearance shownAppearance = SimAppearance::light;
    std::optional<ShownMenu> openMenu;
    std::function<bool(const InputEvent&)> menuTracker;
    struct PendingMove {
        SimItemKey key;
        Point drop;
        double at;
    };
    mutable std::vector<PendingMove> pendingMoves;
    std::optional<SimItemKey> dragging;
    std::map<SimItemKey, DragOutcome> dragOutcomes;

    std::unique_ptr<SimAccessibility> axFacade;
    std::unique_ptr<SimDynamicRuntime> runtimeFacade;
    std::unique_ptr<SimEventSystem> eventFacade;
    std::unique_ptr<SimGlobalHotKeys> globalHotKeys;
    std::unique_ptr<SimNotificationCenter> distributed;
    std::unique_ptr<SimNotificationCenter> workspaceNotes;
    std::unique_ptr<SimNotificationCenter> localNotes;
    std::unique_ptr<SimNotificationCenter> darwinNotes;  // made with the desktop
    bool separateSpaces = true;
    std::map<std::int32_t, std::pair<std::uint32_t, std::uint32_t>> fullScreenWindows;  // pid → (display, window)
    std::unique_ptr<SimImagery> imageFacade;
    std::unique_ptr<SimPreferences> prefs;
    std::unique_ptr<SimWindowServer> windowFacade;
    std::unique_ptr<SimCaptures> captureFacade;
    std::unique_ptr<SimViewGraphics> viewGraphicsFacade;
    std::unique_ptr<SimInputMethod> inputMethodFacade;
    std::unique_ptr<SimSystemConditions> conditionsFacade;
    std::unique_ptr<SimMediaDevices> mediaFacade;
    std::unique_ptr<SimUserDirectory> directoryFacade;
};

} // namespace trelis

namespace trelis {
// The runtime's clocks: monotonic time and the background executor (virtual time in tests).
SimTimeSource runtimeTimeSource();
} // namespace trelis
