/*
 * Models a macOS desktop in memory: displays, processes, menu bar items, concealing assertions,
 * drags, windows and session state. Setters change the state under one lock, which a thread may
 * take again while holding it, and raise a version counter when a laid-out bar could differ.
 * Readers such as `bar` and `frameOn` first settle drags that have come due, then lay the item
 * order out from the right edge or reuse the cached layout for that version and time. Time comes
 * from the injected source, so delays follow its clock. Observers and notification centers are
 * mostly told after the state has changed, so their handlers read the new state.
 */
#include "sim/SimDesktop.h"

#include "platform/Accessibility.h"
#include "platform/Backdrop.h"
#include "platform/Displays.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCaptures.h"
#include "sim/SimDynamicRuntime.h"
#include "sim/SimEventSystem.h"
#include "sim/SimImagery.h"
#include "sim/SimInputMethod.h"
#include "sim/SimGlobalHotKeys.h"
#include "sim/SimNotificationCenter.h"
#include "sim/SimPreferences.h"
#include "sim/SimSystemConditions.h"
#include "sim/SimMediaDevices.h"
#include "sim/SimMenuCard.h"
#include "sim/SimUserDirectory.h"
#include "sim/SimViewGraphics.h"
#include "sim/SimWindowServer.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace trelis {

namespace {

// Gap between a display's right edge and its rightmost item. On a display ending at x = 1440 the
// first item's right edge stands at 1432, or further left while the capture indicator is lit.
constexpr double rightMargin = 8;
// The system's space between status icons when the global preferences name none.
constexpr double defaultIconSpacing = 16;
// Width of the system's « toggle. The layout reserves this much beside an item before deciding
// that the item still fits.
constexpr double overflowToggleWidth = 22;
// How long the indicator stays lit after the last capture ended. With an end at 10.0 it is lit up
// to, but not at, 12.5.
constexpr double captureIndicatorSeconds = 2.5;
const std::string agentBundle = "com.apple.MenuBarAgent";

// A system item goes by its own identity alone: allowing the agent's bundle (which every caller
// does, for the agent's other items) must not let the clock through.
bool allows(const SimDesktop::AssertionRecord& assertion, const SimItemSpec& spec,
            const std::optional<std::string>& host) {
    // The identity must be in the assertion's list exactly, and the bundle list is not consulted
    // at all for such an item.
    if (spec.systemItem)
        return std::find(assertion.allowedSystemItems.begin(), assertion.allowedSystemItems.end(), *spec.systemItem) !=
               assertion.allowedSystemItems.end();
    // Without a resolvable host bundle the answer is false, so an item of an unknown process is
    // concealed by whichever assertion is in force, even one that allows many bundles.
    return host && assertion.allowedBundles.contains(*host);
}

} // namespace

// A zero process number asks `launch` to number the agent like any other process.
SimDesktop::SimDesktop(SimTimeSource time) : SimDesktop(std::move(time), 0) {}

// Starts the simulated system with two processes running, the menu bar agent and the program
// itself. The facades take a reference to this desktop while it is still being built, and
// `imageFacade` has to exist before `viewGraphicsFacade`, which is handed the object it points to.
// The notification centers and preferences must exist before the first `launch`, which reads the
// icon spacing and posts a launch notification.
SimDesktop::SimDesktop(SimTimeSource time, std::int32_t agentProcess)
    : time(std::move(time)), axFacade(std::make_unique<SimAccessibility>(*this)),
      runtimeFacade(std::make_unique<SimDynamicRuntime>(*this)),
      eventFacade(std::make_unique<SimEventSystem>(*this)), globalHotKeys(std::make_unique<SimGlobalHotKeys>()),
      distributed(std::make_unique<SimNotificationCenter>()),
      workspaceNotes(std::make_unique<SimNotificationCenter>()), localNotes(std::make_unique<SimNotificationCenter>()),
      imageFacade(std::make_unique<SimImagery>(*this)), prefs(std::make_unique<SimPreferences>()),
      windowFacade(std::make_unique<SimWindowServer>(*this)), captureFacade(std::make_unique<SimCaptures>(*this)),
      viewGraphicsFacade(std::make_unique<SimViewGraphics>(*imageFacade)),
      inputMethodFacade(std::make_unique<SimInputMethod>()),
      conditionsFacade(std::make_unique<SimSystemConditions>()) {
    darwinNotes = std::make_unique<SimNotificationCenter>();
    mediaFacade = std::make_unique<SimMediaDevices>();
    directoryFacade = std::make_unique<SimUserDirectory>();
    const auto numbered = nextPID;
    agent = launch({agentProcess, agentBundle, "MenuBarAgent", "/System/Library/CoreServices/MenuBarAgent.app",
                    "/System/Library/CoreServices/MenuBarAgent.app/Contents/MacOS/MenuBarAgent", true});
    // `launch` moves the counter past an explicitly given pid. Putting it back gives later
    // processes the same numbers whatever pid the agent was given. The given pid must therefore
    // not be one the counter will still hand out, because processes are keyed by pid.
    if (agentProcess != 0) nextPID = numbered;
    ownProcess = launch({0, "app.vesk9.Trelis", "Ambrel", "/Applications/Ambrel.app",
                         "/Applications/Ambrel.app/Contents/MacOS/Ambrel", true});
    eventFacade->routeHotKeys(globalHotKeys.get());
}

// Closes the lifetime before the members are destroyed. Timers still waiting in the time source
// hold a weak reference to it and find it ended, so their callbacks do nothing instead of reaching
// into a destroyed desktop.
SimDesktop::~SimDesktop() { aliveToken->end(); }

// Gives a callback leave to use the owner for as long as the returned visit lives. The visit keeps
// the lifetime object itself alive, so the gate it holds in shared mode cannot disappear under it.
// An expired or ended lifetime gives a visit that is not admitted, and the caller has to test for
// that before touching the owner.
SimLifetime::Visit SimLifetime::visit(const std::weak_ptr<SimLifetime>& life) {
    Visit visit;
    visit.life = life.lock();
    if (!visit.life) return visit;
    std::shared_lock admitted(visit.life->gate);
    if (!visit.life->ended) visit.admitted = std::move(admitted);
    return visit;
}

// Taking the gate exclusively waits until the visits in progress are over, and later ones see
// `ended`. A thread must not call this from inside its own visit, since it would be waiting for
// itself.
void SimLifetime::end() {
    std::unique_lock closing(gate);
    ended = true;
}

// Hands out plain pointers into this desktop, so the returned struct must not be used after the
// desktop is gone. Several services share one object on purpose: input posted through `events` and
// what `monitors` and `pointer` report, for example, come from the same event facade and so share
// its state.
DesktopServices SimDesktop::services() {
    DesktopServices services;
    services.workspace = this;
    services.displays = this;
    services.accessibility = axFacade.get();
    services.dynamicRuntime = runtimeFacade.get();
    services.events = eventFacade.get();
    services.windows = windowFacade.get();
    services.windowServer = windowFacade.get();
    services.captures = captureFacade.get();
    services.monitors = eventFacade.get();
    services.pointer = eventFacade.get();
    services.hotKeys = globalHotKeys.get();
    services.distributedCenter = distributed.get();
    services.workspaceCenter = workspaceNotes.get();
    services.session = this;
    services.preferences = prefs.get();
    services.defaultCenter = localNotes.get();
    services.images = imageFacade.get();
    services.inputSources = imageFacade.get();
    services.backdrop = this;
    services.viewGraphics = viewGraphicsFacade.get();
    services.accessibilityServer = axFacade.get();
    services.inputMethod = inputMethodFacade.get();
    services.darwinCenter = darwinNotes.get();
    services.powerSources = conditionsFacade.get();
    services.namedNotifications = conditionsFacade.get();
    services.network = conditionsFacade.get();
    services.mediaDevices = mediaFacade.get();
    services.userDirectory = directoryFacade.get();
    return services;
}

// Marks the cached layouts and the per-process item lists as stale. Call it with the lock held
// after each change that a layout or `itemsOf` depends on. Without it readers go on getting the
// bar as it was before the change.
void SimDesktop::touch() { ++stateVersion; }

std::uint64_t SimDesktop::version() const {
    std::lock_guard guard(lock);
    return stateVersion;
}

// Fills in what the caller left open. The first display added is named as the built-in one and
// counts as built in, and the next unnamed one becomes "External Display 1". The counter is not
// lowered on removal, so a display attached later does not take over an earlier display's default
// name.
void SimDesktop::addDisplay(SimDisplaySpec display) {
    {
        std::lock_guard guard(lock);
        if (display.name.empty())
            display.name = displaysAdded == 0 ? "Built-in Display" : "External Display " + std::to_string(displaysAdded);
        if (!display.builtIn) display.builtIn = displaysAdded == 0;
        ++displaysAdded;
        displayList.push_back(display);
        touch();
    }
    localNotes->post(screenParametersChanged);
}

// Detaches the display and announces it, whereas `dropDisplay` alone changes the state silently.
void SimDesktop::removeDisplay(std::uint32_t displayID) {
    dropDisplay(displayID);
    localNotes->post(screenParametersChanged);
}

// Also forgets the main display and key window choices that pointed to this display, so
// `mainDisplayID` and `mainScreen` go back to their defaults rather than naming a display that is
// gone.
void SimDesktop::dropDisplay(std::uint32_t displayID) {
    std::lock_guard guard(lock);
    std::erase_if(displayList, [&](const SimDisplaySpec& d) { return d.displayID == displayID; });
    if (mainDisplay == displayID) mainDisplay.reset();
    if (keyWindowDisplay == displayID) keyWindowDisplay.reset();
    auxiliaryAreas.erase(displayID);
    touch();
}

// Storing an empty optional is different from storing nothing: `displayUUID` then reports no UUID
// for an attached display, while a display without an entry gets a generated one.
void SimDesktop::setDisplayUUID(std::uint32_t displayID, std::optional<std::string> uuid) {
    std::lock_guard guard(lock);
    displayUUIDs[displayID] = std::move(uuid);
}

void SimDesktop::setScreenNumberMissing(std::uint32_t displayID, bool missing) {
    std::lock_guard guard(lock);
    if (missing)
        screensWithoutNumber.insert(displayID);
    else
        screensWithoutNumber.erase(displayID);
}

void SimDesktop::setAuxiliaryTopRightArea(std::uint32_t displayID, std::optional<Rect> area) {
    std::lock_guard guard(lock);
    if (area)
        auxiliaryAreas[displayID] = *area;
    else
        auxiliaryAreas.erase(displayID);
    touch();
}

void SimDesktop::setMainDisplay(std::uint32_t displayID) {
    {
        std::lock_guard guard(lock);
        mainDisplay = displayID;
        touch();
    }
    localNotes->post(screenParametersChanged);
}

// Overrides where the key window is for `mainScreen`. An empty value hands the decision back to
// the program's real key window.
void SimDesktop::setKeyWindowDisplay(std::optional<std::uint32_t> displayID) {
    std::lock_guard guard(lock);
    keyWindowDisplay = displayID;
}

// Registers a process and returns its pid. A pid of 0 takes the next free number, and a given pid
// pushes the counter beyond itself: launching 900 makes the next automatic pid at least 901. A
// missing start time is filled from the wall clock, not from the simulated time source. The launch
// notification goes out for each process, but the application observers hear only of those marked
// as applications.
std::int32_t SimDesktop::launch(SimProcess process) {
    std::vector<RunningApplication> added;
    {
        std::lock_guard guard(lock);
        if (process.pid == 0) process.pid = nextPID++;
        nextPID = std::max(nextPID, process.pid + 1);
        if (!process.startedAt) process.startedAt = WallClock::secondsSince1970();
        processes[process.pid] = process;
        launchOrder.push_back(process.pid);
        // Every application reads the space between status icons once, when it starts.
        launchSpacing[process.pid] = iconSpacingPreference();
        if (process.isApplication) added.push_back(applicationLocked(process));
        touch();
    }
    if (workspaceNotes) workspaceNotes->post(applicationDidLaunch);
    if (!added.empty()) tellApplications(added, {});
    return process.pid;
}

void SimDesktop::setReducesMotion(bool reduce) {
    // The exchange stores the new value and yields the old one in one step, so setting the same
    // value twice sends one notification, not two.
    if (reducesMotion.exchange(reduce) == reduce) return;
    if (workspaceNotes) workspaceNotes->post(WorkspaceNotification::accessibilityDisplayOptionsDidChange);
}

// Ends a process together with what it showed: its place in the launch order, its frontmost role
// and its bar items. The description for the observers is taken before the erase, since it cannot
// be built afterwards. An unknown pid changes nothing they are told about.
void SimDesktop::quit(std::int32_t pid) {
    std::vector<RunningApplication> removed;
    {
        std::lock_guard guard(lock);
        auto found = processes.find(pid);
        if (found != processes.end() && found->second.isApplication) removed.push_back(applicationLocked(found->second));
        processes.erase(pid);
        std::erase(launchOrder, pid);
        if (frontmost == pid) frontmost.reset();
        // The keys are collected first because erasing from `items` while walking it would
        // invalidate the loop's iterator.
        std::vector<SimItemKey> gone;
        for (const auto& [key, item] : items)
            if (item.spec.pid == pid) gone.push_back(key);
        for (SimItemKey key : gone) {
            items.erase(key);
            std::erase(itemOrder, key);
        }
        touch();
    }
    if (!removed.empty()) tellApplications({}, removed);
}

// The process disappears without word to the observers, and its items stay in the bar's order.
// Their host bundle no longer resolves, so unless they are unhideable or allowed as system items,
// an assertion in force conceals them.
void SimDesktop::vanish(std::int32_t pid) {
    std::lock_guard guard(lock);
    processes.erase(pid);
    std::erase(launchOrder, pid);
    touch();
}

// Takes the frontmost role from the application and tells the deactivation observers, even if it
// was not frontmost. Processes that are not applications are ignored.
void SimDesktop::deactivate(std::int32_t pid) {
    std::optional<RunningApplication> app;
    std::vector<std::function<void(const RunningApplication&)>> observers;
    {
        std::lock_guard guard(lock);
        auto found = processes.find(pid);
        if (found == processes.end() || !found->second.isApplication) return;
        app = applicationLocked(found->second);
        if (frontmost == pid) frontmost.reset();
        for (const auto& [token, observer] : deactivationObservers) observers.push_back(observer);
    }
    for (const auto& observer : observers) observer(*app);
}

// Builds the description given to callers from the process record. The caller must hold the lock.
// A process that does not report a launch date leaves the field empty here, although
// `processStartTime` still knows when it started.
RunningApplication SimDesktop::applicationLocked(const SimProcess& process) const {
    RunningApplication app{process.pid, process.bundleIdentifier, process.localizedName, process.bundlePath,
                           process.executablePath};
    if (process.reportsLaunchDate) app.launchDate = process.startedAt;
    app.activationPolicy = process.activationPolicy;
    return app;
}

// Copies the callbacks under the lock and calls them after its own guard is released, so an
// observer may add or remove observers without disturbing the loop. One that is removed during a
// round may still be called in that round.
void SimDesktop::tellApplications(const std::vector<RunningApplication>& added,
                                  const std::vector<RunningApplication>& removed) {
    std::vector<ApplicationsChanged> observers;
    {
        std::lock_guard guard(lock);
        for (const auto& [token, observer] : applicationObservers) observers.push_back(observer);
    }
    for (const auto& observer : observers) observer(added, removed);
}

bool SimDesktop::processExists(std::int32_t pid) const {
    std::lock_guard guard(lock);
    return processes.contains(pid);
}

std::optional<double> SimDesktop::processStartTime(std::int32_t pid) const {
    std::lock_guard guard(lock);
    auto found = processes.find(pid);
    if (found == processes.end()) return std::nullopt;
    return found->second.startedAt;
}

int SimDesktop::addRunningApplicationsObserver(ApplicationsChanged changed) {
    std::lock_guard guard(lock);
    int token = nextApplicationObserver++;
    applicationObservers.emplace(token, std::move(changed));
    return token;
}

// Draws its token from the same counter as the running-applications observers. No token is
// therefore in both maps, and one removal method can serve them both.
int SimDesktop::addDeactivationObserver(std::function<void(const RunningApplication&)> deactivated) {
    std::lock_guard guard(lock);
    int token = nextApplicationObserver++;
    deactivationObservers.emplace(token, std::move(deactivated));
    return token;
}

void SimDesktop::removeApplicationsObserver(int token) {
    std::lock_guard guard(lock);
    applicationObservers.erase(token);
    deactivationObservers.erase(token);
}

std::int32_t SimDesktop::agentPID() const {
    std::lock_guard guard(lock);
    return agent;
}

// Accepts an integer value only. A missing preference, or one stored as another type, gives the
// default of 16.
double SimDesktop::iconSpacingPreference() const {
    auto stored = prefs->copyValue(".GlobalPreferences", "NSStatusItemSpacing");
    if (auto* number = stored ? stored->get<std::int64_t>() : nullptr) return static_cast<double>(*number);
    return defaultIconSpacing;
}

// Returns what the agent read when it was launched, not the present preference. A changed
// preference reaches the agent's items only after `restartAgent`, because the layout uses the
// spacing recorded for each process at launch.
double SimDesktop::agentIconSpacing() const {
    std::lock_guard guard(lock);
    auto found = launchSpacing.find(agent);
    return found != launchSpacing.end() ? found->second : defaultIconSpacing;
}

// Logs the request before checking the pid, so signals to processes that do not exist are recorded
// as well, with false as the result. The agent comes back under a new pid, while other processes
// go through `quit` and lose their items.
bool SimDesktop::sendTerminateSignal(std::int32_t pid) {
    {
        std::lock_guard guard(lock);
        signalLog.push_back(pid);
        if (!processes.contains(pid)) return false;
        if (pid == agent) {
            // The system starts its agent again at once.
            restartAgent();
            return true;
        }
    }
    quit(pid);
    return true;
}

std::vector<std::int32_t> SimDesktop::terminateSignals() const {
    std::lock_guard guard(lock);
    return signalLog;
}

// Replaces the agent with a copy under a new pid. The record is copied before the erase, and its
// pid is set to 0 so that `launch` numbers it afresh and reads the icon spacing again. `launch`
// takes the lock a second time, which works because the lock is recursive.
std::int32_t SimDesktop::restartAgent() {
    std::lock_guard guard(lock);
    auto old = processes[agent];
    processes.erase(agent);
    std::erase(launchOrder, agent);
    old.pid = 0;
    std::int32_t previous = agent;
    agent = launch(old);
    // The agent's items survive the restart with their keys and places, and only their owner's pid
    // is rewritten. Left with the old pid they would have no host bundle and no recorded spacing.
    for (auto& [key, item] : items)
        if (item.spec.pid == previous) item.spec.pid = agent;
    touch();
    return agent;
}

void SimDesktop::addBundleOnDisk(const std::string& path, const std::string& bundleIdentifier) {
    std::lock_guard guard(lock);
    bundlesOnDisk[path] = bundleIdentifier;
    touch();
}

void SimDesktop::bringToFront(std::optional<std::int32_t> pid) {
    std::lock_guard guard(lock);
    frontmost = pid;
}

void SimDesktop::setMenuBarItems(std::int32_t pid, std::vector<Rect> frames) {
    std::lock_guard guard(lock);
    menuFrames[pid] = std::move(frames);
}

std::vector<Rect> SimDesktop::menuBarItems(std::int32_t pid) const {
    std::lock_guard guard(lock);
    auto found = menuFrames.find(pid);
    return found == menuFrames.end() ? std::vector<Rect>{} : found->second;
}

// Until the given moment on the simulated clock the item's drawing keeps changing, as
// `drawingShift` works out.
void SimDesktop::setRestless(SimItemKey key, double until) {
    std::lock_guard guard(lock);
    restlessUntil[key] = until;
}

// Turns the time left into a step from 0 to 7 that changes every 0.04 seconds. With 0.5 seconds
// left, 0.5 / 0.04 is 12.5, cut to 12, and 12 % 8 gives a shift of 4. After the deadline, or for
// an item never set restless, the shift is 0.
double SimDesktop::drawingShift(SimItemKey key) const {
    std::lock_guard guard(lock);
    auto found = restlessUntil.find(key);
    if (found == restlessUntil.end()) return 0;
    const double left = found->second - time.now();
    return left > 0 ? static_cast<double>(static_cast<long long>(left / 0.04) % 8) : 0;
}

// The item is stored before it is placed, because `placeNewLocked` looks up its title and owner by
// key. The layout change is announced after the guard is gone, so handlers can read the bar with
// the item in it.
SimItemKey SimDesktop::addItem(SimItemSpec spec) {
    SimItemKey key = 0;
    {
        std::lock_guard guard(lock);
        key = nextItem++;
        items[key] = ItemState{std::move(spec)};
        placeNewLocked(key);
        touch();
    }
    layoutChanged();
    return key;
}

// Announces a changed bar in two ways: an accessibility notification in the agent's name, then the
// direct bar observers. Call it after the new state is in place.
void SimDesktop::layoutChanged() {
    axFacade->postNotification(agentPID(), AXNotification::layoutChanged);
    tellBarObservers();
}

void SimDesktop::setBundleInfo(const std::string& bundlePath, const std::string& key, std::string value) {
    std::lock_guard guard(lock);
    bundleInfo[{bundlePath, key}] = std::move(value);
}

// Answers only for bundles registered with `addBundleOnDisk`. Info stored for another path stays
// unseen until that path is registered.
std::optional<std::string> SimDesktop::bundleInfoString(const std::string& bundlePath, const std::string& key) const {
    std::lock_guard guard(lock);
    if (!bundlesOnDisk.contains(bundlePath)) return std::nullopt;
    auto found = bundleInfo.find({bundlePath, key});
    if (found == bundleInfo.end()) return std::nullopt;
    return found->second;
}

void SimDesktop::setBundleResourceList(const std::string& bundlePath, const std::string& fileName, DefaultsValue list) {
    std::lock_guard guard(lock);
    bundleLists.insert_or_assign({bundlePath, fileName}, std::move(list));
}

std::optional<DefaultsValue> SimDesktop::bundleResourceList(const std::string& bundlePath,
                                                            const std::string& fileName) const {
    std::lock_guard guard(lock);
    auto found = bundleLists.find({bundlePath, fileName});
    if (found == bundleLists.end()) return std::nullopt;
    return found->second;
}

void SimDesktop::setOverflowLabels(OverflowLabels labels) {
    {
        std::lock_guard guard(lock);
        toggleLabels = std::move(labels);
    }
    layoutChanged();
}

SimDesktop::OverflowLabels SimDesktop::overflowLabels() const {
    std::lock_guard guard(lock);
    return toggleLabels;
}

// Bar observers have a lock of their own, apart from the desktop's state lock, and tokens counted
// apart from the application observers. A token from here must go to `removeBarObserver`.
int SimDesktop::addBarObserver(std::function<void()> changed) {
    std::lock_guard guard(barObserverLock);
    barObservers.emplace(nextBarObserver, std::move(changed));
    return nextBarObserver++;
}

void SimDesktop::removeBarObserver(int token) {
    std::lock_guard guard(barObserverLock);
    barObservers.erase(token);
}

void SimDesktop::tellBarObservers() {
    std::vector<std::function<void()>> told;
    {
        std::lock_guard guard(barObserverLock);
        for (const auto& [token, changed] : barObservers) told.push_back(changed);
    }
    for (const auto& changed : told) changed();
}

// Tells the observers when a delayed change has taken effect. An infinite delay means that the
// change never comes, so nothing is scheduled, and a negative one counts as zero. The timer may
// outlive the desktop, hence the lifetime check inside it.
void SimDesktop::tellBarObserversAfter(double delay) {
    if (!std::isfinite(delay)) return;
    // A moment past the change: the timer's instant is rounded to whole nanoseconds and the bar
    // compares seconds, so at the delay itself the bar could still stand as it was, and an
    // observer told then would never hear of the change.
    constexpr double pastTheChange = 1e-6;
    time.after(std::max(delay, 0.0) + pastTheChange, [this, alive = lifetime()] {
        if (auto visit = SimLifetime::visit(alive)) tellBarObservers();
    });
}

// Puts a new item into the left-to-right order. The caller holds the lock and has already stored
// the item, because the lookup indexes `items` directly. `table` points into `positions`, which
// must stay in scope as long as the lookup is used.
void SimDesktop::placeNewLocked(SimItemKey key) {
    // The agent places an item by its preferred position when it has one: higher sits further left.
    auto positions = prefs->copyValue(agentBundle, "TrailingItemPreferredPositions");
    const DefaultsValue::Dictionary* table = positions ? positions->get<DefaultsValue::Dictionary>() : nullptr;
    auto positionOf = [&](SimItemKey k) -> std::optional<double> {
        if (!table) return std::nullopt;
        const auto& spec = items[k].spec;
        auto host = hostBundleLocked(spec.pid);
        // The table is keyed by host bundle and title, with the identifier standing in for a
        // missing title. An item lacking the bundle or both names counts as having no preferred
        // position.
        auto title = spec.title ? spec.title : spec.identifier;
        if (!host || !title) return std::nullopt;
        auto found = table->find("status:" + *host + "::" + *title);
        if (found == table->end()) return std::nullopt;
        if (auto number = found->second.get<double>()) return *number;
        if (auto integer = found->second.get<std::int64_t>()) return static_cast<double>(*integer);
        return std::nullopt;
    };
    auto own = positionOf(key);
    if (own) {
        // The item goes in front of the first item with a known lower position, and items without
        // one are passed over. With a position of 500 and an order of 700, none, 300, it lands
        // between the second and the third. If nothing known is lower it goes to the right end.
        for (auto it = itemOrder.begin(); it != itemOrder.end(); ++it) {
            auto other = positionOf(*it);
            if (other && *other < *own) {
                itemOrder.insert(it, key);
                return;
            }
        }
        itemOrder.push_back(key);
        return;
    }
    // Without a preferred position a new item appears at the far left.
    itemOrder.insert(itemOrder.begin(), key);
}

void SimDesktop::removeItem(SimItemKey key) {
    pills.remove(key);
    {
        std::lock_guard guard(lock);
        items.erase(key);
        std::erase(itemOrder, key);
        touch();
    }
    layoutChanged();
}

// Reading the order can change it: a drag whose settling time has passed is carried out here
// first, so callers never see an order that is out of date for the current time.
std::vector<SimItemKey> SimDesktop::order() const {
    std::lock_guard guard(lock);
    settleLocked(time.now());
    return itemOrder;
}

std::optional<SimItemSpec> SimDesktop::item(SimItemKey key) const {
    std::lock_guard guard(lock);
    auto found = items.find(key);
    if (found == items.end()) return std::nullopt;
    return found->second.spec;
}

// Groups the whole order by owner once per state version and answers further calls from that
// cache. Settling has to come first because it may raise the version. A change to an item's owner
// or place that does not call `touch` would go unnoticed here.
std::vector<SimItemKey> SimDesktop::itemsOf(std::int32_t pid) const {
    std::lock_guard guard(lock);
    settleLocked(time.now());
    if (ownedVersion != stateVersion) {
        ownedCache.clear();
        for (SimItemKey key : itemOrder)
            if (auto found = items.find(key); found != items.end()) ownedCache[found->second.spec.pid].push_back(key);
        ownedVersion = stateVersion;
    }
    auto found = ownedCache.find(pid);
    return found == ownedCache.end() ? std::vector<SimItemKey>{} : found->second;
}

// Takes the given list as the whole order. An item left out of it is not laid out on a bar, and a
// key without an item is skipped by the layout.
void SimDesktop::setOrder(std::vector<SimItemKey> leftToRight) {
    {
        std::lock_guard guard(lock);
        itemOrder = std::move(leftToRight);
        touch();
    }
    layoutChanged();
}

// Finds which application an item belongs to for assertions and preferred positions. A process's
// own bundle identifier wins. Otherwise the walk goes up from its executable to the nearest
// registered folder ending in .app, so a helper inside `/Applications/Example.app/Contents/MacOS`
// belongs to `/Applications/Example.app` if that bundle is registered.
std::optional<std::string> SimDesktop::hostBundleLocked(std::int32_t pid) const {
    auto found = processes.find(pid);
    if (found == processes.end()) return std::nullopt;
    if (found->second.bundleIdentifier) return found->second.bundleIdentifier;
    if (!found->second.executablePath) return std::nullopt;
    std::filesystem::path path(*found->second.executablePath);
    for (auto at = path; !at.empty() && at != at.root_path(); at = at.parent_path()) {
        auto bundle = bundlesOnDisk.find(at.string());
        if (bundle != bundlesOnDisk.end() && at.extension() == ".app") return bundle->second;
    }
    return std::nullopt;
}

std::optional<std::string> SimDesktop::hostBundle(std::int32_t pid) const {
    std::lock_guard guard(lock);
    return hostBundleLocked(pid);
}

// Decides whether an item is off the bar at a given moment. An assertion acts from activation plus
// the conceal delay until invalidation plus the reveal delay: activated at 10 with 0.2 and
// invalidated at 12 with 0.1, it conceals from 10.2 up to 12.1. One assertion in force that does
// not allow the item is enough, whatever the others allow.
bool SimDesktop::concealedLocked(const ItemState& item, double at) const {
    if (item.spec.unhideable) return false;
    auto host = hostBundleLocked(item.spec.pid);
    // The agent keeps its Live Activity pills out of a bar under any concealing assertion, whatever
    // the assertion allows: they show only while none holds.
    const bool activityPill = item.spec.pid == agent && item.spec.identifier &&
                              item.spec.identifier->starts_with("live-activity-pill-");
    for (const auto& assertion : assertionList) {
        // An assertion that was begun but not activated has no effect yet, and an infinite conceal
        // delay stands for a system in which assertions never conceal.
        if (!assertion.activatedAt || !std::isfinite(framework.concealDelay)) continue;
        if (at < *assertion.activatedAt + framework.concealDelay) continue;
        // An infinite reveal delay makes this test fail for good, so the assertion goes on
        // concealing after it was invalidated.
        if (assertion.invalidatedAt && at >= *assertion.invalidatedAt + framework.revealDelay) continue;
        if (activityPill || !allows(assertion, item.spec, host)) return true;
    }
    return false;
}

// Carries out the drags whose landing time has come. It is const because readers trigger it, and
// it works on mutable state with the lock held. Due moves leave the queue before any is applied,
// in the order in which they were queued. A move whose item has been removed meanwhile is dropped.
void SimDesktop::settleLocked(double at) const {
    if (pendingMoves.empty()) return;
    std::vector<PendingMove> due;
    std::erase_if(pendingMoves, [&](const PendingMove& move) {
        if (move.at > at) return false;
        due.push_back(move);
        return true;
    });
    for (const auto& move : due) {
        if (!items.contains(move.key)) continue;
        // The item lands before the first other item whose middle lies right of the drop point.
        const SimDisplaySpec* display = nullptr;
        // The display is chosen by x alone, with its right edge belonging to the next one. A drop
        // outside all of them falls back to the first display.
        for (const auto& d : displayList)
            if (d.bounds.minX() <= move.drop.x && move.drop.x < d.bounds.maxX()) display = &d;
        if (!display && !displayList.empty()) display = &displayList.front();
        if (!display) continue;
        // Uses `barLocked` directly because `bar` would come back into this method through
        // `refreshLayoutsLocked`.
        auto placed = barLocked(*display, at);
        // The dragged item is left out of the comparison, otherwise it could be chosen as its own
        // neighbour. With remaining middles at 900, 940 and 980 and a drop at 950, it lands in
        // front of the item at 980.
        std::erase_if(placed, [&](const Placed& p) { return p.key == move.key; });
        std::erase(itemOrder, move.key);
        auto target = std::find_if(placed.begin(), placed.end(), [&](const Placed& p) { return p.frame.midX() > move.drop.x; });
        if (target != placed.end()) {
            itemOrder.insert(std::find(itemOrder.begin(), itemOrder.end(), target->key), move.key);
        } else if (!placed.empty()) {
            // Dropped right of every middle, the item goes directly behind the last item shown,
            // not to the end of the order, where concealed items may stand.
            itemOrder.insert(std::find(itemOrder.begin(), itemOrder.end(), placed.back().key) + 1, move.key);
        } else {
            itemOrder.push_back(move.key);
        }
        // Raised once per move, so that the next move in this loop and later readers work from the
        // new order.
        ++stateVersion;
    }
}

// Restarts the indicator's time. The version is raised directly, since this method is const, and
// the next layout then leaves room for the indicator.
void SimDesktop::noteCaptureEnded() const {
    std::lock_guard guard(lock);
    lastCaptureEnded = time.now();
    ++stateVersion;
}

bool SimDesktop::captureIndicatorLit() const {
    std::lock_guard guard(lock);
    return indicatorLitLocked(time.now());
}

// A width of 0 switches the indicator off altogether, whatever was captured.
bool SimDesktop::indicatorLitLocked(double at) const {
    return captureIndicatorWidth > 0 && lastCaptureEnded && at - *lastCaptureEnded < captureIndicatorSeconds;
}

// Computes one display's bar afresh for a given moment, walking the order from its right end and
// moving `x` left by each shown item's width. Concealed items take no room. As a side effect it
// records the « toggle and the items behind it, which `overflowToggle` and `isBehindOverflow`
// read. The caller holds the lock and gets the items in left-to-right order.
std::vector<SimDesktop::Placed> SimDesktop::barLocked(const SimDisplaySpec& display, double at) const {
    std::vector<Placed> placed;
    double x = display.bounds.maxX() - rightMargin;
    if (indicatorLitLocked(at)) x -= captureIndicatorWidth;
    auto room = barRoom.find(display.displayID);
    // On a display with a camera housing the items live in the bar's stretch right of it: an item
    // that would reach under the housing is not shown, nor is any item further left of it.
    const auto housing = auxiliaryAreas.find(display.displayID);
    const std::optional<double> housingEdge =
        housing != auxiliaryAreas.end() ? std::optional<double>(housing->second.minX()) : std::nullopt;
    std::optional<Rect> toggle;
    for (auto it = itemOrder.rbegin(); it != itemOrder.rend(); ++it) {
        auto found = items.find(*it);
        if (found == items.end() || concealedLocked(found->second, at)) continue;
        // An item is as wide as its owner's spacing makes it: half the change from the default
        // on either side of its picture.
        double width = found->second.spec.width;
        // At the default spacing of 16 the width is unchanged. A 24 point item whose owner started
        // with a spacing of 8 becomes 16 wide, and with a spacing of 0 it stops at 12, because an
        // item is never made narrower than half its own width.
        if (auto spacing = launchSpacing.find(found->second.spec.pid); spacing != launchSpacing.end())
            width = std::max(width + spacing->second - defaultIconSpacing, width / 2);
        // The toggle appears at the first item that would not fit together with it. With `x` at
        // 1000, a 30 point item and a limit of 960, 1000 - 30 - 22 is 948, so the toggle takes 978
        // to 1000. That item and the ones left of it go behind it, or continue left of it while it
        // is expanded.
        if (room != barRoom.end() && !toggle && x - width - overflowToggleWidth < room->second) {
            toggle = Rect::make(x - overflowToggleWidth, display.bounds.minY(), overflowToggleWidth, display.barHeight);
            x -= overflowToggleWidth;
        }
        if (toggle && !overflowExpanded) {
            // Behind the collapsed «: the item keeps a frame where the toggle stands.
            placed.push_back({*it, Rect::make(toggle->minX(), display.bounds.minY(), width, display.barHeight)});
            behindCache.insert(*it);
            continue;
        }
        // An item whose left edge falls exactly on the housing's edge is still shown.
        if (housingEdge && x - width < *housingEdge) break;
        placed.push_back({*it, Rect::make(x - width, display.bounds.minY(), width, display.barHeight)});
        x -= width;
    }
    // A bar that has room again must drop its old toggle, or it would still be reported and
    // clickable.
    if (toggle) toggleCache[display.displayID] = *toggle;
    else toggleCache.erase(display.displayID);
    std::reverse(placed.begin(), placed.end());
    return placed;
}

// Finds the next moment at which a layout goes stale by time alone, or infinity if there is none.
// Moments at or before `at` do not count, as the layout being made already includes them. Pending
// drags are left out because `refreshLayoutsLocked` settles them before it consults the cache.
double SimDesktop::nextTimedChangeLocked(double at) const {
    double next = std::numeric_limits<double>::infinity();
    const auto later = [&](double when) {
        if (when > at) next = std::min(next, when);
    };
    for (const auto& assertion : assertionList) {
        if (assertion.activatedAt) later(*assertion.activatedAt + framework.concealDelay);
        if (assertion.invalidatedAt) later(*assertion.invalidatedAt + framework.revealDelay);
    }
    if (lastCaptureEnded) later(*lastCaptureEnded + captureIndicatorSeconds);
    return next;
}

// Empties the layout caches if they no longer hold for this moment. The layouts themselves are
// made on demand by `layoutLocked`. Settling comes first because it can raise the version that is
// compared next.
void SimDesktop::refreshLayoutsLocked(double at) const {
    settleLocked(at);
    // The laid-out bars stand until something changes or the clock reaches a moment when an
    // assertion takes effect or the capture indicator goes out. The knobs tests turn directly,
    // without a change to count, are part of what a layout was made from.
    const LayoutInputs inputs{stateVersion, framework.concealDelay, framework.revealDelay, captureIndicatorWidth};
    // The lower bound matters too: a question about a time before the cache was made must not be
    // answered from it.
    if (cacheInputs == inputs && at < cacheUntil && at >= cacheTime) return;
    layoutCache.clear();
    frameCache.clear();
    behindCache.clear();
    toggleCache.clear();
    cacheInputs = inputs;
    cacheTime = at;
    cacheUntil = nextTimedChangeLocked(at);
    ++layoutGeneration;
}

// Lets a caller see cheaply whether a bar may have changed: the same number means that the cached
// layouts still stand. The number also rises for state changes that leave the frames as they were.
std::uint64_t SimDesktop::barGeneration() const {
    std::lock_guard guard(lock);
    refreshLayoutsLocked(time.now());
    return layoutGeneration;
}

// Returns the cached layout, making it on the first request since the last refresh and filling the
// frame lookup beside it. An unknown display gives null. The pointer leads into the cache, so it
// is valid only while the lock is held and until the next refresh; `bar` copies the result for
// that reason.
const std::vector<SimDesktop::Placed>* SimDesktop::layoutLocked(std::uint32_t displayID) const {
    const double at = time.now();
    refreshLayoutsLocked(at);
    auto cached = layoutCache.find(displayID);
    if (cached != layoutCache.end()) return &cached->second;
    for (const auto& display : displayList) {
        if (display.displayID != displayID) continue;
        const auto& placed = layoutCache[displayID] = barLocked(display, at);
        auto& frames = frameCache[displayID];
        for (const auto& entry : placed) frames[entry.key] = entry.frame;
        return &placed;
    }
    return nullptr;
}

std::vector<SimDesktop::Placed> SimDesktop::bar(std::uint32_t displayID) const {
    std::lock_guard guard(lock);
    const auto* placed = layoutLocked(displayID);
    return placed ? *placed : std::vector<Placed>{};
}

// Gives an item's frame on one display. Concealed items and those cut off by the camera housing
// have none, but an item behind the collapsed « does have one, standing at the toggle.
std::optional<Rect> SimDesktop::frameOn(std::uint32_t displayID, SimItemKey key) const {
    std::lock_guard guard(lock);
    if (!layoutLocked(displayID)) return std::nullopt;
    auto frames = frameCache.find(displayID);
    if (frames == frameCache.end()) return std::nullopt;
    auto found = frames->second.find(key);
    if (found == frames->second.end()) return std::nullopt;
    return found->second;
}

std::optional<Rect> SimDesktop::frameOnMain(SimItemKey key) const {
    std::lock_guard guard(lock);
    return frameOn(mainDisplayID(), key);
}

// True as well for an item stacked behind the collapsed «, because it keeps a frame. Ask
// `isBehindOverflow` to tell the two apart.
bool SimDesktop::isOnBar(SimItemKey key) const { return frameOnMain(key).has_value(); }

void SimDesktop::setHighlighted(SimItemKey key, bool highlighted) {
    std::lock_guard guard(lock);
    auto found = items.find(key);
    if (found == items.end()) return;
    found->second.spec.highlighted = highlighted;
    touch();
}

// Gives an item a new width and, if a title is passed, a new title and text. Without a title the
// old ones stay. The neighbours to its left shift with the width, so the layout change is
// announced.
void SimDesktop::redrawItem(SimItemKey key, double width, std::optional<std::string> title) {
    {
        std::lock_guard guard(lock);
        auto found = items.find(key);
        if (found == items.end()) return;
        auto& spec = found->second.spec;
        spec.width = width;
        if (title) {
            // Copied here and moved on the next line; the other way round the title would be left
            // with a moved-from string.
            spec.title = title;
            spec.text = std::move(title);
        }
        touch();
    }
    layoutChanged();
}

// Sets the x that items may not pass on this display before the « toggle appears. An empty value
// takes the limit away, and with it the toggle.
void SimDesktop::setBarRoom(std::uint32_t displayID, std::optional<double> leftLimit) {
    {
        std::lock_guard guard(lock);
        if (leftLimit) barRoom[displayID] = *leftLimit;
        else barRoom.erase(displayID);
        touch();
    }
    tellBarObservers();
}

std::optional<SimDesktop::OverflowToggle> SimDesktop::overflowToggle(std::uint32_t displayID) const {
    std::lock_guard guard(lock);
    // Called for its side effect: laying out the bar, if the cache is stale, brings `toggleCache`
    // up to date before it is read.
    bar(displayID);
    auto found = toggleCache.find(displayID);
    if (found == toggleCache.end()) return std::nullopt;
    return OverflowToggle{found->second, overflowExpanded};
}

void SimDesktop::setOverflowExpanded(bool expanded) {
    {
        std::lock_guard guard(lock);
        overflowExpanded = expanded;
        touch();
    }
    tellBarObservers();
}

bool SimDesktop::isBehindOverflow(SimItemKey key) const {
    std::lock_guard guard(lock);
    // The set is shared by the displays and filled while each one is laid out, so each has to be
    // laid out before the lookup. The answer is true if the item is behind the toggle on at least
    // one of them.
    for (const auto& display : displayList) bar(display.displayID);
    return behindCache.contains(key);
}

void SimDesktop::clickAt(Point at) {
    std::lock_guard guard(lock);
    if (dragging) return;  // the end of a ⌘-drag is no click
    for (const auto& display : displayList) {
        auto toggle = overflowToggle(display.displayID);
        if (!toggle || !toggle->frame.contains(at)) continue;
        // One expanded state serves every display, so a click on one toggle opens or closes the
        // stack on the others too.
        overflowExpanded = !overflowExpanded;
        touch();
        return;
    }
}

// Records an assertion that does nothing until it is activated. The returned index is its handle
// and stays valid because records are appended and ended ones are kept.
int SimDesktop::beginAssertion(std::vector<std::int64_t> systemItems, std::set<std::string> bundles) {
    int index = 0;
    {
        std::lock_guard guard(lock);
        assertionList.push_back({std::move(systemItems), std::move(bundles), std::nullopt, std::nullopt, false});
        touch();
        index = static_cast<int>(assertionList.size()) - 1;
    }
    if (assertionChanged) assertionChanged();
    return index;
}

void SimDesktop::activateAssertion(int index) {
    bool changed = false;
    double concealDelay = 0;
    {
        std::lock_guard guard(lock);
        auto& assertion = assertionList.at(static_cast<std::size_t>(index));
        // Activation counts once, and not at all after an invalidation. A repeated call therefore
        // keeps the first activation time and does not schedule the observers again. An index out
        // of range throws from `at`.
        changed = !assertion.activatedAt && !assertion.invalidatedAt;
        if (changed) assertion.activatedAt = time.now();
        concealDelay = framework.concealDelay;
        touch();
    }
    // The bar changes only when the conceal delay has passed, so its observers are told then,
    // while `assertionChanged` is called at once.
    if (changed) tellBarObserversAfter(concealDelay);
    if (changed && assertionChanged) assertionChanged();
}

// Keeps the first invalidation time when called again. An assertion invalidated before it was
// activated can no longer be activated.
void SimDesktop::invalidateAssertion(int index) {
    bool changed = false;
    double revealDelay = 0;
    {
        std::lock_guard guard(lock);
        auto& assertion = assertionList.at(static_cast<std::size_t>(index));
        changed = !assertion.invalidatedAt;
        if (changed) assertion.invalidatedAt = time.now();
        revealDelay = framework.revealDelay;
        touch();
    }
    if (changed) tellBarObserversAfter(revealDelay);
    if (changed && assertionChanged) assertionChanged();
}

// Ends the assertions that are still open, as the system would, not their holders. The `torn` mark
// lets a reader of `assertions` tell these from ones ended by `invalidateAssertion`. Observers are
// told once for them together.
void SimDesktop::tearDownAssertions() {
    bool torn = false;
    double revealDelay = 0;
    {
        std::lock_guard guard(lock);
        for (auto& assertion : assertionList) {
            if (assertion.invalidatedAt) continue;
            assertion.invalidatedAt = time.now();
            assertion.torn = true;
            torn = true;
        }
        revealDelay = framework.revealDelay;
        touch();
    }
    if (torn) tellBarObserversAfter(revealDelay);
}

std::vector<SimDesktop::AssertionRecord> SimDesktop::assertions() const {
    std::lock_guard guard(lock);
    return assertionList;
}

// Counts by the calls made, not by their effect on the bar: an assertion counts from activation,
// before the conceal delay has passed, and stops counting at invalidation, although the bar may
// stay concealed until the reveal delay is over.
int SimDesktop::activeAssertionCount() const {
    std::lock_guard guard(lock);
    return static_cast<int>(std::count_if(assertionList.begin(), assertionList.end(), [](const AssertionRecord& a) {
        return a.activatedAt && !a.invalidatedAt;
    }));
}

// The flag is set before the notification goes out, so a handler that asks for the session
// dictionary finds the screen locked.
void SimDesktop::lockScreen() {
    {
        std::lock_guard guard(lock);
        locked = true;
        touch();
    }
    distributed->post(SessionNotification::screenIsLocked);
}

void SimDesktop::unlockScreen() {
    {
        std::lock_guard guard(lock);
        locked = false;
        touch();
    }
    distributed->post(SessionNotification::screenIsUnlocked);
}

// Switching users has its own flag and goes through the workspace center, while locking goes
// through the distributed one. `sessionAway` is true for either, and coming back from one does not
// end the other.
void SimDesktop::switchUserAway() {
    {
        std::lock_guard guard(lock);
        away = true;
        touch();
    }
    workspaceNotes->post(SessionNotification::sessionDidResignActive);
}

void SimDesktop::switchUserBack() {
    {
        std::lock_guard guard(lock);
        away = false;
        touch();
    }
    workspaceNotes->post(SessionNotification::sessionDidBecomeActive);
}

void SimDesktop::sleepAndWake() {
    sleep();
    wake();
}

void SimDesktop::sleep() { workspaceNotes->post(SessionNotification::willSleep); }

void SimDesktop::wake() {
    workspaceNotes->post(SessionNotification::didWake);
    workspaceNotes->post(SessionNotification::screensDidWake);
}

bool SimDesktop::sessionAway() const {
    std::lock_guard guard(lock);
    return locked || away;
}

std::optional<SessionDictionary> SimDesktop::currentSessionDictionary() const {
    std::lock_guard guard(lock);
    return SessionDictionary{locked, !away};
}

void SimDesktop::failAgentTree(std::optional<AXError> error) {
    std::lock_guard guard(lock);
    agentError = error;
    touch();
}

std::optional<AXError> SimDesktop::agentTreeError() const {
    std::lock_guard guard(lock);
    return agentError;
}

void SimDesktop::showHiddenBar(bool shown) { windowFacade->showHiddenBar(shown); }

void SimDesktop::setWindowListReadable(bool readable) { windowFacade->setListReadable(readable); }

// Setting the appearance already shown sends nothing, so handlers see a notification only for a
// real change.
void SimDesktop::setAppearance(SimAppearance appearance) {
    {
        std::lock_guard guard(lock);
        if (shownAppearance == appearance) return;
        shownAppearance = appearance;
    }
    distributedCenter().post("AppleInterfaceThemeChangedNotification");
}

SimAppearance SimDesktop::appearance() const {
    std::lock_guard guard(lock);
    return shownAppearance;
}

void SimDesktop::setShownMenu(std::optional<ShownMenu> menu) {
    std::lock_guard guard(lock);
    openMenu = std::move(menu);
}

std::optional<SimDesktop::ShownMenu> SimDesktop::shownMenu() const {
    std::lock_guard guard(lock);
    return openMenu;
}

void SimDesktop::setMenuTracker(std::function<bool(const InputEvent&)> tracker) {
    std::lock_guard guard(lock);
    menuTracker = std::move(tracker);
}

// Offers an input event to the open menu and returns the tracker's answer, or false when no menu
// is open or no tracker is set. The tracker is copied and called without the lock held here, so it
// can change the desktop, for instance by closing the menu.
bool SimDesktop::trackMenu(const InputEvent& event) {
    std::function<bool(const InputEvent&)> tracker;
    {
        std::lock_guard guard(lock);
        if (!openMenu) return false;
        tracker = menuTracker;
    }
    return tracker && tracker(event);
}

// Picks up the item under the pointer, if there is one, and forgets an earlier drag first. For an
// item whose drag outcome says so, its owner also becomes the frontmost application.
void SimDesktop::beginDrag(Point at) {
    std::lock_guard guard(lock);
    dragging.reset();
    for (const auto& display : displayList)
        for (const auto& placed : barLocked(display, time.now()))
            if (placed.frame.contains(at)) dragging = placed.key;
    if (!dragging) return;
    if (auto outcome = dragOutcomes.find(*dragging); outcome != dragOutcomes.end() && outcome->second.activatesOwner)
        if (auto held = items.find(*dragging); held != items.end()) frontmost = held->second.spec.pid;
}

// Queues the move instead of changing the order at once. The order changes when `settleLocked`
// first runs after the settling delay, which can be in any reader of the order or bar; the timer
// below announces it.
void SimDesktop::endDrag(Point at) {
    std::lock_guard guard(lock);
    if (!dragging) return;
    SimItemKey key = *dragging;
    dragging.reset();
    for (const auto& display : displayList)
        for (const auto& placed : barLocked(display, time.now()))
            if (placed.key == key && placed.frame.contains(at)) return;  // dropped on itself: nothing moves
    if (auto outcome = dragOutcomes.find(key); outcome != dragOutcomes.end()) {
        if (outcome->second.bounces) return;
        // Makes a set number of drags land off target. With one miss of 40, a drop at x = 900
        // counts as 940, and the next drop lands where it was made.
        if (outcome->second.misses > 0) {
            --outcome->second.misses;
            at.x += outcome->second.missBy;
        }
    }
    pendingMoves.push_back({key, at, time.now() + dragSettleDelay});
    touch();
    // The agent reports the new layout when the drag lands.
    time.after(dragSettleDelay, [this, alive = lifetime()] {
        if (auto visit = SimLifetime::visit(alive)) layoutChanged();
    });
}

std::optional<SimItemKey> SimDesktop::draggedItem() const {
    std::lock_guard guard(lock);
    return dragging;
}

void SimDesktop::setDragOutcome(SimItemKey key, DragOutcome outcome) {
    std::lock_guard guard(lock);
    dragOutcomes[key] = outcome;
}

std::vector<RunningApplication> SimDesktop::runningApplications() const {
    std::lock_guard guard(lock);
    std::vector<RunningApplication> result;
    result.reserve(launchOrder.size());
    for (std::int32_t pid : launchOrder) {
        // `at` throws for a pid without a record, so `launchOrder` and `processes` must be changed
        // together, as `launch`, `quit` and `vanish` do.
        const auto& process = processes.at(pid);
        if (!process.isApplication) continue;
        result.push_back(applicationLocked(process));
    }
    return result;
}

std::optional<RunningApplication> SimDesktop::runningApplication(std::int32_t pid) const {
    std::lock_guard guard(lock);
    auto found = processes.find(pid);
    if (found == processes.end() || !found->second.isApplication) return std::nullopt;
    return applicationLocked(found->second);
}

std::optional<std::string> SimDesktop::processPath(std::int32_t pid) const {
    std::lock_guard guard(lock);
    auto found = processes.find(pid);
    if (found == processes.end()) return std::nullopt;
    return found->second.executablePath;
}

std::optional<std::string> SimDesktop::bundleIdentifier(const std::string& bundlePath) const {
    std::lock_guard guard(lock);
    auto found = bundlesOnDisk.find(bundlePath);
    if (found == bundlesOnDisk.end()) return std::nullopt;
    return found->second;
}

std::optional<RunningApplication> SimDesktop::frontmostApplication() const {
    std::lock_guard guard(lock);
    if (!frontmost) return std::nullopt;
    return runningApplication(*frontmost);
}

// True means that the request reached a process, not that the process ended: one listed in
// `ignoresTerminate` keeps running. The attempt is logged in either case, even for an unknown pid.
bool SimDesktop::terminate(std::int32_t pid) {
    {
        std::lock_guard guard(lock);
        terminateLog.push_back(pid);
        if (!processes.contains(pid)) return false;
        if (ignoresTerminate.contains(pid)) return true;
    }
    quit(pid);
    return true;
}

std::vector<std::int32_t> SimDesktop::terminateRequests() const {
    std::lock_guard guard(lock);
    return terminateLog;
}

std::optional<std::string> SimDesktop::urlForApplication(const std::string& bundleIdentifier) const {
    std::lock_guard guard(lock);
    for (const auto& [path, bundle] : bundlesOnDisk)
        if (bundle == bundleIdentifier && path.ends_with(".app")) return path;
    return std::nullopt;
}

// Returns an error text on failure and nothing on success. The path is logged before the checks,
// so refused attempts are recorded too. A prepared refusal comes before the check that the bundle
// exists. If the application already runs it is just brought to the front, with no second process.
std::optional<std::string> SimDesktop::openApplication(const std::string& path) {
    std::optional<std::string> bundle;
    std::optional<std::int32_t> running;
    {
        std::lock_guard guard(lock);
        openLog.push_back(path);
        if (auto refused = openRefusals.find(path); refused != openRefusals.end()) return refused->second;
        auto found = bundlesOnDisk.find(path);
        if (found == bundlesOnDisk.end()) return std::string("The application can't be found.");
        bundle = found->second;
        running = processOfBundle(*bundle);
    }
    if (!running) {
        SimProcess process;
        process.bundleIdentifier = bundle;
        process.localizedName = displayName(path);
        process.bundlePath = path;
        running = launch(std::move(process));
    }
    bringToFront(running);
    return std::nullopt;
}

std::vector<std::string> SimDesktop::openedApplications() const {
    std::lock_guard guard(lock);
    return openLog;
}

void SimDesktop::setDisplayName(const std::string& path, std::string name) {
    std::lock_guard guard(lock);
    displayNames[path] = std::move(name);
}

std::string SimDesktop::displayName(const std::string& path) const {
    {
        std::lock_guard guard(lock);
        auto found = displayNames.find(path);
        if (found != displayNames.end()) return found->second;
    }
    // The qualified call reaches the general rule for names; a plain `displayName` here would call
    // this method again without end.
    return Workspace::displayName(path);
}

// Fails for processes that are not applications and for those set to decline, leaving the
// frontmost application as it was.
bool SimDesktop::activate(std::int32_t pid) {
    std::lock_guard guard(lock);
    if (!runningApplication(pid) || declinesActivation.contains(pid)) return false;
    frontmost = pid;
    return true;
}

std::vector<Display> SimDesktop::activeDisplays() const {
    std::lock_guard guard(lock);
    std::vector<Display> result;
    for (const auto& display : displayList) {
        auto area = auxiliaryAreas.find(display.displayID);
        result.push_back({display.displayID, display.bounds, display.backingScale, display.barHeight,
                          area == auxiliaryAreas.end() ? std::nullopt : std::optional<Rect>(area->second)});
    }
    return result;
}

// An explicit choice wins, then the first display in the list. With no display attached the result
// is 0.
std::uint32_t SimDesktop::mainDisplayID() const {
    std::lock_guard guard(lock);
    if (mainDisplay) return *mainDisplay;
    return displayList.empty() ? 0 : displayList.front().displayID;
}

std::optional<Rect> SimDesktop::bounds(std::uint32_t displayID) const {
    std::lock_guard guard(lock);
    for (const auto& display : displayList)
        if (display.displayID == displayID) return display.bounds;
    return std::nullopt;
}

void SimDesktop::setPressReaction(SimItemKey key, PressReaction reaction) {
    std::lock_guard guard(lock);
    pressReactions[key] = reaction;
}

// Handles a click on the bar in two stages. Under the lock it finds the item, logs the press and
// works out what should open. Windows, the clock's panel and Control Center are opened after the
// guard is gone, because they work through other methods and the window facade.
void SimDesktop::pressAt(Point at, bool rightButton) {
    // Both buttons open what the owner shows for a press; only a left click opens the clock's panel.
    std::optional<WindowInfo> opens;  // a window to open once the lock is let go
    std::string owner;                 // the name of the application whose menu opens
    double scale = 1;                  // of the display the menu opens on
    bool clock = false;                // the clock was clicked: its panel answers once the lock is let go
    bool controls = false;             // so was Control Center's item
    {
        std::lock_guard guard(lock);
        for (const auto& display : displayList)
            for (const auto& placed : barLocked(display, time.now())) {
                // Once something is set to open, the remaining items are skipped, so one click
                // does not open two things where frames overlap.
                if (!placed.frame.contains(at) || opens || clock || controls) continue;
                pressLog.push_back(placed.key);
                const auto& spec = items.at(placed.key).spec;
                clock = !rightButton && spec.identifier == "com.apple.menuextra.clock";
                controls = !rightButton && spec.identifier == "com.apple.menuextra.controlcenter";
                auto reaction = pressReactions.find(placed.key);
                switch (reaction == pressReactions.end() ? PressReaction::nothing : reaction->second) {
                case PressReaction::nothing: break;
                case PressReaction::menu: {
                    // The menu hangs from the bar's lower edge, aligned with the item's left edge,
                    // at a fixed 240 by 180.
                    opens = WindowInfo{std::nullopt, WindowLevel::popUpMenu, spec.pid, std::nullopt, std::nullopt, 1.0,
                                       Rect::make(placed.frame.minX(), display.bounds.minY() + display.barHeight, 240, 180)};
                    const auto process = processes.find(spec.pid);
                    owner = process != processes.end() && process->second.localizedName ? *process->second.localizedName
                                                                                          : spec.title.value_or("");
                    scale = display.backingScale;
                    break;
                }
                case PressReaction::ownWindow:
                    opens = WindowInfo{std::nullopt, WindowLevel::normal, spec.pid, std::nullopt, std::nullopt, 1.0,
                                       Rect::make(300, 200, 480, 320)};
                    break;
                case PressReaction::front: frontmost = spec.pid; break;
                }
                touch();
                // Nothing is left to do after the lock for a press without a reaction or one that
                // only brought its owner to the front.
                if (!opens && !clock && !controls) return;
            }
    }
    if (clock) clockClicked();
    if (controls) toggleControlCenter();
    if (!opens) return;
    const auto number = openWindow(*opens);
    if (opens->layer != WindowLevel::popUpMenu) return;
    // The owner's menu is drawn as the system draws a menu, so a picture of the display shows what
    // a user would read in it.
    Menu menu;
    const auto entry = [&](std::string title, std::string key = {}) {
        MenuItem item;
        item.title = std::move(title);
        item.keyEquivalent = std::move(key);
        menu.items.push_back(std::move(item));
    };
    if (!owner.empty()) {
        entry(owner);
        // Turns the entry just added, the owner's name, into the menu's heading. An owner without
        // a name gets no heading, and plain "Open" and "Quit" entries.
        menu.items.back().isSectionHeader = true;
    }
    entry(owner.empty() ? "Open" : "Open " + owner);
    entry("Settings…", ",");
    menu.items.push_back(MenuItem::separator());
    entry(owner.empty() ? "Quit" : "Quit " + owner, "q");
    const Rect frame = opens->bounds.value_or(Rect{});
    windowFacade->setContent(number, std::make_shared<const Bitmap>(SimMenuCard::picture(
                                         *this, menu, {frame.width(), frame.height()}, scale)));
}

std::vector<SimItemKey> SimDesktop::pressedItems() const {
    std::lock_guard guard(lock);
    return pressLog;
}

// Fills in missing fields (normal level, opaque, owner 0) and converts the top-left based bounds
// to the window server's bottom-left ones. The flip is made about the first display's lower edge,
// the common origin of both systems, and not about the display the window is on.
std::uint32_t SimDesktop::openWindow(WindowInfo window) {
    WindowSpec spec;
    spec.level = window.layer.value_or(WindowLevel::normal);
    spec.alpha = window.alpha.value_or(1.0);
    spec.title = window.name;
    const auto displays = activeDisplays();
    spec.frame = Displays::flipped(window.bounds.value_or(Rect{}), displays.empty() ? 0 : displays.front().bounds.maxY());
    return windowFacade->open(window.ownerPID.value_or(0), spec);
}

void SimDesktop::closeWindow(std::uint32_t number) { windowFacade->close(number); }

void SimDesktop::closeWindowsOf(std::int32_t pid) { windowFacade->closeWindowsOf(pid); }

// Starts from the general screen list and lays the simulated settings over it: camera housing,
// hidden bars, names. The display's number is copied into `id` first, because the screen may lose
// its own number before the name is looked up.
std::vector<Screen> SimDesktop::screens() const {
    auto list = Displays::screens();
    std::lock_guard guard(lock);
    for (auto& screen : list) {
        if (!screen.screenNumber) continue;
        const std::uint32_t id = *screen.screenNumber;
        if (auto inset = safeAreaTops.find(id); inset != safeAreaTops.end()) screen.safeAreaTop = inset->second;
        if (auto area = leftAuxiliaryAreas.find(id); area != leftAuxiliaryAreas.end()) screen.auxiliaryTopLeftArea = area->second;
        if (auto area = auxiliaryAreas.find(id); area != auxiliaryAreas.end()) screen.auxiliaryTopRightArea = area->second;
        if (autoHiddenBars.contains(id))
            screen.visibleFrame = Rect::make(screen.visibleFrame.minX(), screen.visibleFrame.minY(),
                                             screen.visibleFrame.width(), screen.frame.maxY() - screen.visibleFrame.minY());
        if (screensWithoutNumber.contains(id)) screen.screenNumber.reset();
        auto spec = std::ranges::find_if(displayList, [&](const SimDisplaySpec& d) { return d.displayID == id; });
        if (spec != displayList.end()) screen.localizedName = spec->name;
    }
    return list;
}

// Returns the screen with the key window. A placed key window comes first, then the program's own,
// and otherwise the first screen is returned.
std::optional<Screen> SimDesktop::mainScreen() const {
    auto list = screens();  // one per display, in the displays' order
    if (list.empty()) return std::nullopt;
    // The program's key window decides, unless a test has placed the key window itself.
    std::optional<std::uint32_t> ownKey;
    if (auto key = windowFacade->keyWindow()) ownKey = windowFacade->displayOf(*key);
    std::lock_guard guard(lock);
    const auto keyDisplay = keyWindowDisplay ? keyWindowDisplay : ownKey;
    auto key = std::ranges::find_if(displayList, [&](const SimDisplaySpec& d) { return d.displayID == keyDisplay; });
    // Relies on the screens being in the same order as `displayList`. When no display matches, the
    // index equals the list's size, fails the bounds check below and leads to the first screen.
    const auto index = static_cast<std::size_t>(key - displayList.begin());
    return index < list.size() ? list[index] : list.front();
}

// Centers a housing of this size at the top of the display and derives the free areas on both
// sides, or removes all three settings for an empty value. An unknown display is left alone and
// nothing is announced.
void SimDesktop::setCameraHousing(std::uint32_t displayID, std::optional<Size> housing) {
    {
        std::lock_guard guard(lock);
        auto display = std::ranges::find_if(displayList, [&](const SimDisplaySpec& d) { return d.displayID == displayID; });
        if (display == displayList.end()) return;
        if (!housing) {
            safeAreaTops.erase(displayID);
            leftAuxiliaryAreas.erase(displayID);
            auxiliaryAreas.erase(displayID);
        } else {
            const double top = displayList.front().bounds.maxY();
            const Rect frame = Displays::flipped(display->bounds, top);
            // On a display 1512 wide with a housing of 200, each side is 656 wide and the right
            // area begins 856 from the left edge. `barLocked` stops placing items at that edge.
            const double side = (frame.width() - housing->width) / 2;
            const double y = frame.maxY() - housing->height;
            safeAreaTops[displayID] = housing->height;
            leftAuxiliaryAreas[displayID] = Rect::make(frame.minX(), y, side, housing->height);
            auxiliaryAreas[displayID] = Rect::make(frame.minX() + side + housing->width, y, side, housing->height);
        }
        touch();
    }
    localNotes->post(screenParametersChanged);
}

void SimDesktop::setSafeAreaTop(std::uint32_t displayID, double inset) {
    std::lock_guard guard(lock);
    if (inset > 0) safeAreaTops[displayID] = inset;
    else safeAreaTops.erase(displayID);
    touch();
}

void SimDesktop::setAuxiliaryTopLeftArea(std::uint32_t displayID, std::optional<Rect> area) {
    std::lock_guard guard(lock);
    if (area) leftAuxiliaryAreas[displayID] = *area;
    else leftAuxiliaryAreas.erase(displayID);
    touch();
}

void SimDesktop::setDisplayAsleep(std::uint32_t displayID, bool asleep) {
    std::lock_guard guard(lock);
    if (asleep) sleepingDisplays.insert(displayID);
    else sleepingDisplays.erase(displayID);
}

bool SimDesktop::isAsleep(std::uint32_t displayID) const {
    std::lock_guard guard(lock);
    return sleepingDisplays.contains(displayID);
}

void SimDesktop::setBarAutoHidden(std::uint32_t displayID, bool hidden) {
    {
        std::lock_guard guard(lock);
        if (hidden) autoHiddenBars.insert(displayID);
        else autoHiddenBars.erase(displayID);
        touch();
    }
    localNotes->post(screenParametersChanged);
}

void SimDesktop::setBarWindowHeight(std::uint32_t displayID, std::optional<double> height) {
    std::lock_guard guard(lock);
    if (height) barWindowHeights[displayID] = *height;
    else barWindowHeights.erase(displayID);
    touch();
}

// The bar's window may be given a height different from the bar's own. Without one the display's
// bar height is used, and an unknown display gives 0.
double SimDesktop::barWindowHeight(std::uint32_t displayID) const {
    std::lock_guard guard(lock);
    if (auto found = barWindowHeights.find(displayID); found != barWindowHeights.end()) return found->second;
    for (const auto& display : displayList)
        if (display.displayID == displayID) return display.barHeight;
    return 0;
}

void SimDesktop::startMissionControl() { windowFacade->setMissionControl(true); }

void SimDesktop::endMissionControl() { windowFacade->setMissionControl(false); }

void SimDesktop::setDesktopPicture(std::uint32_t displayID, std::optional<std::string> path) {
    std::lock_guard guard(lock);
    if (path) desktopPicturePaths[displayID] = *path;
    else desktopPicturePaths.erase(displayID);
}

std::optional<std::string> SimDesktop::desktopPicture(std::uint32_t displayID) const {
    std::lock_guard guard(lock);
    auto found = desktopPicturePaths.find(displayID);
    if (found == desktopPicturePaths.end()) return std::nullopt;
    return found->second;
}

void SimDesktop::setWallpaperStoreModified(std::optional<double> secondsSince2001) {
    std::lock_guard guard(lock);
    wallpaperModified = secondsSince2001;
}

std::string SimDesktop::appearanceName() const {
    std::lock_guard guard(lock);
    return shownAppearance == SimAppearance::dark ? AppearanceName::darkAqua : AppearanceName::aqua;
}

// Gives one entry per screen in the order of `screens`, so callers can match them by index. A
// screen without a number or a picture keeps its place with an empty entry.
std::vector<std::optional<std::string>> SimDesktop::desktopPictures() const {
    std::vector<std::optional<std::string>> pictures;
    for (const auto& screen : screens()) {
        std::lock_guard guard(lock);
        std::optional<std::string> path;
        if (screen.screenNumber)
            if (auto found = desktopPicturePaths.find(*screen.screenNumber); found != desktopPicturePaths.end())
                path = found->second;
        pictures.push_back(std::move(path));
    }
    return pictures;
}

std::optional<double> SimDesktop::wallpaperStoreModified() const {
    std::lock_guard guard(lock);
    return wallpaperModified;
}

// A detached display has no UUID even if one was set for it. An attached one gives the value set,
// which may be none, or one derived from its number.
std::optional<std::string> SimDesktop::displayUUID(std::uint32_t displayID) const {
    std::lock_guard guard(lock);
    bool attached = std::ranges::any_of(displayList, [&](const SimDisplaySpec& d) { return d.displayID == displayID; });
    if (!attached) return std::nullopt;
    auto set = displayUUIDs.find(displayID);
    if (set != displayUUIDs.end()) return set->second;
    char text[40];
    // The same number yields the same UUID on each run: display 1 becomes
    // 5A1D0001-0000-4000-8000-000000000001. The mask keeps the first group at eight digits, so the
    // text is 36 characters long and fits the buffer with its ending zero.
    std::snprintf(text, sizeof text, "5A1D%04X-0000-4000-8000-%012X", displayID & 0xFFFF, displayID);
    return std::string(text);
}

// An unknown display is not built in. The comparison with true also makes an unset flag count as
// no.
bool SimDesktop::isBuiltin(std::uint32_t displayID) const {
    std::lock_guard guard(lock);
    return std::ranges::any_of(displayList,
                               [&](const SimDisplaySpec& d) { return d.displayID == displayID && d.builtIn == true; });
}

} // namespace trelis
