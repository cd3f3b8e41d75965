// The extras manager's clicks: what a click on an extra (or a press on the user's behalf) does per
// kind, the menus the extras open, and the actions behind their entries.

#include "Trelis/extras/MediaControls.h"

#include "Trelis/AppState.h"
#include "Trelis/extras/AppLauncher.h"
#include "Trelis/extras/CameraMicMonitor.h"
#include "Trelis/extras/QuickNote.h"
#include "Trelis/extras/ShortcutsTool.h"
#include "Trelis/extras/UserSwitching.h"
#include "Trelis/press/ItemNaming.h"
#include "Trelis/relays/AppleExtras.h"
#include "Trelis/relays/AudioVideoPress.h"
#include "Trelis/sources/FocusStatus.h"
#include "Trelis/sources/LiveActivityStatus.h"
#include "Trelis/sources/SharePlayStatus.h"
#include "Trelis/sources/TimeMachineBackup.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "core/model/TimerText.h"
#include "platform/Application.h"
#include "platform/ApplicationOpener.h"
#include "platform/Displays.h"
#include "platform/EventSystem.h"
#include "platform/ModalAlert.h"
#include "platform/Sleep.h"
#include "platform/URLOpener.h"
#include "platform/UserDirectory.h"
#include "platform/Workspace.h"

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>

namespace trelis {

namespace {

// Turns a click on an extra into the effect of its kind: a posted key, a relayed press, an opened
// application or settings page, or a menu. clicked() finds the item and its spec, and
// handleClick() branches on the kind, with a right click as the alternate action. The menu
// builders return plain Menu values, which showMenu() places under the item or at the pointer and
// pops up in a task of its own. Menus and timed checks can outlast the manager, so many closures
// hold it weakly and look up the timer, backup source or account again when they run.
constexpr const char* cameraPrivacyURL = "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera";
// Preset lengths in seconds, in menu order: 60 is one minute, 1500 is 25 minutes and 3600 is an
// hour. timerMenu() passes the number to start() unchanged, so a new preset must be given in
// seconds too.
constexpr std::array<int, 8> timerPresets{60, 300, 600, 900, 1500, 1800, 2700, 3600};

// Breaks a time down into local calendar fields. floor rather than truncation keeps times before
// the epoch in their own second, so -0.5 becomes -1 and not 0. The clamp to 1e15 either way keeps
// the double within the range of a 64-bit integer, since casting a value beyond it would be
// undefined behaviour.
std::tm localTime(WallClock::time_point when) {
    const double raw = std::floor(Seconds(when.time_since_epoch()).count());
    const auto seconds = static_cast<std::time_t>(std::clamp(raw, -1e15, 1e15));
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// "Latest Backup" dates: the day and the time of day, in local time; today and yesterday by name.
std::string backupDate(WallClock::time_point when) {
    const std::tm local = localTime(when);
    const auto now = WallClock::now();
    auto sameDay = [&](WallClock::time_point other) {
        const std::tm day = localTime(other);
        return day.tm_year == local.tm_year && day.tm_yday == local.tm_yday;
    };
    char text[96];
    // The day of the month without padding: "June 5", not "June  5".
    const std::string format = sameDay(now)                             ? "Today at %H:%M"
                               : sameDay(now - std::chrono::hours(24)) ? "Yesterday at %H:%M"
                                                                       : "%B " + std::to_string(local.tm_mday) + ", %Y at %H:%M";
    // strftime returns 0 when the text does not fit the buffer, whose contents are then
    // unspecified, so the caller gets an empty string instead. The day number went into the format
    // as plain digits: day 5 gives "%B 5, %Y at %H:%M".
    if (std::strftime(text, sizeof text, format.c_str(), &local) == 0) return {};
    return text;
}

// The time since an activity started: "2h 5m", "59m", "0m".
std::string elapsedText(Instant since) {
    const double now = WallClock::secondsSince2001();
    double raw = std::trunc(now - since.time_since_epoch().count());
    if (!std::isfinite(raw)) raw = 0;
    auto s = static_cast<long long>(std::clamp(raw, -1e15, 1e15));
    // A start time slightly ahead of the clock needs no special case: -59 to -1 divide to 0 and
    // read "0m". From -60 on the result would be "-1m", so those are set to 0.
    if (s < -59) s = 0;
    // The minutes are what is left after full hours: 7500 seconds give 2 hours and 125 % 60 = 5
    // minutes, so "2h 5m". 3599 stays below the limit and reads "59m".
    if (s > 3599) return std::to_string(s / 3600) + "h " + std::to_string((s / 60) % 60) + "m";
    return std::to_string(s / 60) + "m";
}

} // namespace

MenuItem MediaControls::actionItem(std::string title, std::string action, std::function<void()> body) {
    MenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    item.perform = [body = std::move(body)](const MenuItem&) { body(); };
    return item;
}

MenuItem MediaControls::disabledItem(std::string title) {
    MenuItem item;
    item.title = std::move(title);
    item.enabled = false;
    return item;
}

// --- Clicks ---------------------------------------------------------------------------------------------

void MediaControls::clicked(const std::string& id, const StatusItemClick& click) {
    RunLoop::assertMainThread();
    auto found = items.find(id);
    if (found == items.end()) return;
    auto spec = specs.find(id);
    if (spec == specs.end()) return;
    // The copy keeps the spec valid through the whole of handleClick(), even if an action started
    // there changes or erases the entry in specs.
    const ExtraItemSpec copy = spec->second;
    handleClick(copy, id, found->second, click.type == EventType::rightMouseUp);
}

void MediaControls::handleClick(const ExtraItemSpec& spec, const std::string& id,
                                const std::shared_ptr<StatusItem>& item, bool alternate) {
    RunLoop::assertMainThread();
    (void)id;
    std::weak_ptr<MediaControls> weak = weak_from_this();
    switch (spec.kind) {
    case ExtraKind::mediaControls:
        if (alternate) {
            Menu menu;
            menu.items.push_back(actionItem("Previous Track", "previousTrack", [weak] {
                if (auto self = weak.lock()) self->postMediaKey(MediaKey::previous);
            }));
            menu.items.push_back(actionItem("Next Track", "nextTrack", [weak] {
                if (auto self = weak.lock()) self->postMediaKey(MediaKey::next);
            }));
            showMenu(std::move(menu), item);
            return;
        }
        postMediaKey(MediaKey::playPause);
        // The press is taken to have worked, so the glyph turns at once without waiting for audio
        // to start or stop. Only a guess of "playing" gets a later check; decide() also overwrites
        // the flag when the audio output state changes.
        mediaPlaying = !mediaPlaying;
        applyMediaGlyph(*item, spec);
        if (mediaPlaying) schedulePlayingCheck(item, spec);
        return;
    case ExtraKind::cameraMicIndicator:
        if (alternate) URLOpener::open(cameraPrivacyURL);
        else relayCameraPress(item);
        return;
    case ExtraKind::airdrop:
        URLOpener::open("file:///System/Library/CoreServices/Finder.app");
        scheduleAirDropShortcut(0);
        return;
    case ExtraKind::shortcut:
        if (spec.shortcutName) ShortcutsTool::runShortcut(*spec.shortcutName);
        return;
    case ExtraKind::appLauncher:
        // A right click offers Quit only for a running application with a known bundle identifier;
        // otherwise it launches like a plain click. The code below relies on this guard when it
        // dereferences bundleID.
        if (!alternate || !spec.bundleID || !appRunning(spec.bundleID)) {
            launchApp(spec);
            return;
        }
        {
            Menu menu;
            auto quit = actionItem("Quit " + spec.appName.value_or(*spec.bundleID), "quitApp:", [weak, bundle = *spec.bundleID] {
                auto self = weak.lock();
                if (!self || !self->services.desktop.workspace) return;
                // The processes are looked up when Quit is chosen, not when the menu is built, so
                // an application restarted since is found under its present process identifier.
                // Two running instances with the same bundle identifier are both passed to
                // terminate().
                for (const auto& app : self->services.desktop.workspace->runningApplications())
                    if (app.bundleIdentifier == bundle) self->services.desktop.workspace->terminate(app.processIdentifier);
            });
            quit.representedObject = *spec.bundleID;
            menu.items.push_back(std::move(quit));
            showMenu(std::move(menu), item);
        }
        return;
    case ExtraKind::timer:
        if (!trelisTimer) return;
        // The order of the checks matters: a Clock timer on display opens Clock first, then a
        // finished timer is dismissed, and what is left, including a right click in either of
        // these states, gets the menu.
        if (!alternate && trelisTimer->isShowingClockTimer()) {
            ApplicationOpener::open("/System/Applications/Clock.app", {}, nullptr);
            return;
        }
        if (!alternate && trelisTimer->state().kind == TrelisTimer::State::Kind::done) {
            trelisTimer->dismiss();
            return;
        }
        showMenu(timerMenu(*trelisTimer), item);
        return;
    case ExtraKind::userSwitching: {
        showMenu(userSwitchingMenu(), item);
        return;
    }
    case ExtraKind::shortcutsMenu:
        // Reading the library is awaited, so the menu opens some time after the click. The item is
        // held strongly to give the menu its place, while the manager is locked only after the
        // wait and may be gone by then.
        spawnDetached(RunLoop::main(), [weak, item]() -> Task<void> {
            auto library = co_await ShortcutsTool::read();
            auto self = weak.lock();
            if (!self) co_return;
            self->showMenu(self->shortcutsMenu(library), item);
        });
        return;
    case ExtraKind::timeMachine:
        if (backupStatus()) backupStatus()->refresh();
        showMenu(timeMachineMenu(), item);
        return;
    case ExtraKind::siri:
        if (alternate) {
            Menu menu;
            menu.items.push_back(actionItem("Talk to Siri", "talkToSiri", [log = services.log] { AppleExtras::openSiriApp(log); }));
            menu.items.push_back(MenuItem::separator());
            menu.items.push_back(actionItem("Siri Settings…", "siriSettings", [] {
                URLOpener::open("x-apple.systempreferences:com.apple.Siri-Settings.extension");
            }));
            showMenu(std::move(menu), item);
            return;
        }
        // One press of the system's Siri menu item: it began, and once that reached Siri, it ended.
        AppleExtras::openSiri("com.apple.Siri.event.statusMenu.pressBegan", services.log,
                              [log = services.log] { AppleExtras::siriStatusMenuPressEnded(log); });
        return;
    case ExtraKind::focus:
        if (alternate) {
            Menu menu;
            menu.items.push_back(actionItem("Focus Settings…", "focusSettings", [] {
                URLOpener::open("x-apple.systempreferences:com.apple.Focus-Settings.extension");
            }));
            showMenu(std::move(menu), item);
            return;
        }
        // A click while the last toggle's panel is still watched only ends that watch.
        if (focusPanel->panelShown) {
            focusPanel->panelShown = false;
            focusPanel->panelWatch.cancel();
            return;
        }
        spawnDetached(RunLoop::main(), [toggle = FocusStatus::ToggleServices{services.desktop, services.log},
                                        panel = focusPanel]() { return FocusStatus::toggleFocus(toggle, panel); });
        return;
    case ExtraKind::quickNote:
        QuickNote::trigger(services.desktop, services.log);
        return;
    case ExtraKind::liveActivity:
        showMenu(liveActivityMenu(), item);
        return;
    }
}

void MediaControls::showMenu(Menu menu, const std::shared_ptr<StatusItem>& item) {
    auto* application = services.application;
    if (!application) return;
    std::optional<Point> at;
    for (const auto& [id, each] : items) {
        // The table is searched by item, not by id, because callers hand over only the item. An
        // extra that is off the bar, or whose window has no frame, leaves the place unset and
        // falls through to the pointer.
        if (each != item) continue;
        auto last = lastVisible.find(id);
        // Under the item, as the system opens a menu attached to it.
        if (last != lastVisible.end() && last->second)
            if (auto frame = item->windowFrame()) at = Point{frame->minX(), frame->minY()};
        break;
    }
    // Else at the pointer, read in global points, popped up where it stands on the screen.
    if (!at && services.desktop.events)
        if (auto pointer = services.desktop.events->currentPointerLocation())
            at = services.desktop.displays ? services.desktop.displays->screenPoint(*pointer) : *pointer;
    // popUpMenu() is awaited in a separate task, so the click handler does not wait for the menu
    // to close. The menu is moved into the task because the parameter ends with this call. If
    // neither the item nor the pointer gives a place, the menu opens at 0, 0.
    spawnDetached(RunLoop::main(), [application, menu = std::move(menu), point = at.value_or(Point{0, 0})]() -> Task<void> {
        co_await application->popUpMenu(menu, point);
    });
}

Menu MediaControls::userSwitchingMenu() {
    auto& users = userSwitching();
    Menu menu;
    const auto* directory = services.desktop.userDirectory;
    menu.items.push_back(disabledItem(directory ? directory->currentUserFullName() : std::string()));
    const auto accounts = users.accounts();
    if (!accounts.empty()) {
        menu.items.push_back(MenuItem::separator());
        for (const auto& account : accounts)
            menu.items.push_back(actionItem(account.fullName, "switchUser:", [weak = weak_from_this(), name = account.name] {
                auto self = weak.lock();
                if (!self) return;
                // The account may have gone since the menu was built.
                auto& switching = self->userSwitching();
                for (const auto& now : switching.accounts())
                    if (now.name == name) {
                        switching.switchTo(now.name);
                        return;
                    }
            }));
    }
    menu.items.push_back(MenuItem::separator());
    menu.items.push_back(actionItem("Login Window…", "loginWindow", [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->userSwitching().showLoginWindow();
    }));
    menu.items.push_back(actionItem("Lock Screen", "lockScreen", [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->userSwitching().lockScreen();
    }));
    menu.items.push_back(MenuItem::separator());
    menu.items.push_back(actionItem("Users & Groups Settings…", "usersSettings", [] {
        URLOpener::open("x-apple.systempreferences:com.apple.Users-Groups-Settings.extension");
    }));
    return menu;
}

UserSwitching& MediaControls::userSwitching() {
    // Created on first use and then kept, so later menus and their entries work with the same
    // object. The menu closures call this getter again instead of holding the reference, which
    // would dangle once the manager is destroyed.
    if (!userSwitcher) userSwitcher = std::make_unique<UserSwitching>(services.desktop, services.log);
    return *userSwitcher;
}

void MediaControls::schedulePlayingCheck(const std::shared_ptr<StatusItem>& item, const ExtraItemSpec& spec) {
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), held = std::weak_ptr<StatusItem>(item), spec]() -> Task<void> {
        co_await sleepFor(std::chrono::seconds(3));
        auto self = weak.lock();
        auto live = held.lock();
        if (!self || !live) co_return;
        auto found = self->items.find(spec.id);
        // The extra may have been removed or rebuilt under the same id during the wait; comparing
        // the item pointers tells a new item from the one that was clicked. If a second press has
        // turned mediaPlaying off, there is no guess left to take back.
        if (found == self->items.end() || found->second != live || !self->mediaPlaying) co_return;
        // The press guessed that media would play; without output running the guess goes back.
        if (self->cameraMicMonitor && self->cameraMicMonitor->audioOutputActive) co_return;
        self->mediaPlaying = false;
        self->applyMediaGlyph(*live, spec);
    });
}

void MediaControls::scheduleAirDropShortcut(int attempt) {
    // This closure holds the manager strongly, in contrast to the menu closures, so the manager
    // lives until the last attempt. The chain is finite: attempts 0 to 4, 400 ms apart, give up
    // after about two seconds.
    RunLoop::main().postAfter(std::chrono::milliseconds(400), [self = shared_from_this(), attempt] {
        self->postAirDropShortcut(attempt);
    });
}

void MediaControls::postAirDropShortcut(int attempt) {
    auto* workspace = services.desktop.workspace;
    auto front = workspace ? workspace->frontmostApplication() : std::nullopt;
    // A key posted to the system goes to the application in front, so nothing is sent until that
    // is Finder. Attempt 3 still schedules attempt 4, which is the last; if Finder is not in front
    // then, the shortcut is dropped.
    if (!front || front->bundleIdentifier != "com.apple.finder") {
        if (attempt <= 3) scheduleAirDropShortcut(attempt + 1);
        return;
    }
    auto* events = services.desktop.events;
    if (!events) return;
    auto source = events->createSource(EventSourceState::hidSystem);
    if (!source) return;
    // Finder's AirDrop command stands for the user's own keys: no marker of the program.
    source->userData = 0;
    for (auto type : {EventType::keyDown, EventType::keyUp}) {
        InputEvent event;
        event.type = type;
        event.keyCode = 15;
        event.flags = 0x120000;
        events->post(TapLocation::hid, *source, event);
    }
}

void MediaControls::relayCameraPress(const std::shared_ptr<StatusItem>& item) {
    auto hub = appState.lock();
    // A relayed press still pending, or one made a moment ago: this click only closes what it opened.
    if (hub && hub->audioVideoPress && hub->audioVideoPress->audioVideoPressDebounce()) return;
    if (!hub || !item || !item->button()) return;
    // The button's middle with the origin at the top left of the first screen, as presses take it.
    auto frame = item->windowFrame();
    const auto* displays = services.desktop.displays;
    const Rect global = frame ? (displays ? displays->globalRect(*frame) : *frame) : Rect{};
    const Point at{global.midX(), global.midY()};
    // In a SharePlay call the system's FaceTime item stands for the camera and microphone.
    const auto* sharePlay = sharePlayStatus();
    const bool faceTime = sharePlay && sharePlay->state().controllerActive && sharePlay->state().avMode == 0;
    std::vector<std::string> patterns;
    if (faceTime) patterns.push_back("com.apple.menuextra.faceTime");
    for (const auto& pattern : AudioVideoPress::audioVideoPatterns()) patterns.push_back(pattern);
    // The hub is held strongly here so that it lasts until its relay has finished. When the press
    // reached nothing, the click still leads somewhere: to the camera privacy settings.
    spawnDetached(RunLoop::main(), [hub, patterns = std::move(patterns), at]() -> Task<void> {
        const bool reached = co_await hub->relayAudioVideoPress(patterns, at);
        if (!reached) URLOpener::open(cameraPrivacyURL);
    });
}

void MediaControls::launchApp(const ExtraItemSpec& launcher) const {
    auto path = appPath(launcher);
    if (!path) return;
    ApplicationOpener::open(*path, {}, nullptr);
}

// --- Menus ------------------------------------------------------------------------------------------------

Menu MediaControls::timerMenu(const TrelisTimer& timer) {
    Menu menu;
    std::weak_ptr<MediaControls> weak = weak_from_this();
    // Wraps an action so that the timer is looked up when the entry is chosen. The menu outlives
    // this call, and the timer passed in by reference could be gone by then; in that case the
    // action is skipped.
    auto withTimer = [weak](auto body) {
        return [weak, body] {
            auto self = weak.lock();
            if (self && self->trelisTimer) body(*self->trelisTimer);
        };
    };
    // The choice follows state(), while the glyph and timerActive() read shownState(), so a change
    // to one of the two does not carry over to the other.
    switch (timer.state().kind) {
    case TrelisTimer::State::Kind::idle:
        for (int preset : timerPresets) {
            auto entry = actionItem(TimerText::durationLabel(preset), "startTimer:",
                                    withTimer([preset](TrelisTimer& t) { t.start(static_cast<double>(preset)); }));
            entry.tag = preset;
            menu.items.push_back(std::move(entry));
        }
        menu.items.push_back(MenuItem::separator());
        menu.items.push_back(actionItem("Custom…", "customTimer", [weak] {
            if (auto self = weak.lock()) self->customTimer();
        }));
        break;
    case TrelisTimer::State::Kind::done:
        menu.items.push_back(actionItem("Dismiss", "dismissTimer", withTimer([](TrelisTimer& t) { t.dismiss(); })));
        break;
    case TrelisTimer::State::Kind::running:
    case TrelisTimer::State::Kind::paused:
        if (auto title = timer.title()) {
            menu.items.push_back(disabledItem(*title + " left"));
            menu.items.push_back(MenuItem::separator());
        }
        if (timer.state().kind == TrelisTimer::State::Kind::paused)
            menu.items.push_back(actionItem("Resume", "resumeTimer", withTimer([](TrelisTimer& t) { t.resume(); })));
        else
            menu.items.push_back(actionItem("Pause", "pauseTimer", withTimer([](TrelisTimer& t) { t.pause(); })));
        menu.items.push_back(actionItem("Add a minute", "addTimerMinute", withTimer([](TrelisTimer& t) { t.addMinute(); })));
        menu.items.push_back(MenuItem::separator());
        menu.items.push_back(actionItem("Cancel timer", "cancelTimer", withTimer([](TrelisTimer& t) { t.cancel(); })));
        break;
    }
    return menu;
}

void MediaControls::customTimer() {
    RunLoop::assertMainThread();
    AlertContent alert;
    alert.messageText = "Timer";
    alert.informativeText = "Minutes";
    alert.buttons = {"Start", "Cancel"};
    alert.textFieldPlaceholder = "10";
    // The program is brought to the front first, so that the alert can take the keyboard for its
    // text field.
    if (services.application) services.application->activate();
    const auto answer = ModalAlert::runWithField(alert);
    if (answer.button != 0) return;
    auto seconds = TimerText::customSeconds(answer.text);
    // If customSeconds() gives no duration for the text, no timer starts. The timer is checked
    // after the alert because it may have gone while the alert was open.
    if (seconds && trelisTimer) trelisTimer->start(*seconds);
}

Menu MediaControls::shortcutsMenu(const ShortcutsLibrary& library) {
    Menu menu;
    // The identifier travels in representedObject and is read back from the chosen entry, so the
    // closure captures nothing and does not depend on the library. A shortcut extra hands
    // runShortcut() a name instead.
    auto entry = [](const ShortcutsLibrary::Entry& shortcut) {
        MenuItem item;
        item.title = shortcut.name;
        item.action = "runMenuShortcut:";
        item.representedObject = shortcut.id;
        item.perform = [](const MenuItem& chosen) { ShortcutsTool::runShortcut(chosen.representedObject); };
        return item;
    };
    for (const auto& shortcut : library.unfiled) menu.items.push_back(entry(shortcut));
    // A separator needs something on both sides, and the note on an empty library appears only
    // when there are neither loose shortcuts nor folders. A folder without shortcuts still gets
    // its entry, with an empty submenu.
    if (!library.unfiled.empty() && !library.folders.empty()) menu.items.push_back(MenuItem::separator());
    if (library.unfiled.empty() && library.folders.empty()) menu.items.push_back(disabledItem("No shortcuts in your library"));
    for (const auto& folder : library.folders) {
        MenuItem item;
        item.title = folder.name;
        item.submenu = std::make_shared<Menu>();
        for (const auto& shortcut : folder.shortcuts) item.submenu->items.push_back(entry(shortcut));
        menu.items.push_back(std::move(item));
    }
    menu.items.push_back(MenuItem::separator());
    menu.items.push_back(actionItem("Open Shortcuts", "openShortcutsApp", [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->services.desktop.workspace) return;
        if (auto path = self->services.desktop.workspace->urlForApplication("com.apple.shortcuts"))
            ApplicationOpener::open(*path, {}, nullptr);
    }));
    return menu;
}

Menu MediaControls::timeMachineMenu() {
    Menu menu;
    std::weak_ptr<MediaControls> weak = weak_from_this();
    const bool running = backupStatus() && backupStatus()->status().running;
    // Stopping is kept apart from running because a backup on its way to a stop is still running,
    // yet must not offer Skip This Backup again; it gets Back Up Now instead.
    const bool stopping = running && backupStatus()->status().stopping;
    if (running) {
        const auto& status = backupStatus()->status();
        std::string line;
        // Tested in order of precedence: stopping hides the progress, and a missing percentage
        // falls back to the phase. A phase that is "Finishing" or begins with "Thinning" reads as
        // finishing, and another or none as preparing.
        if (status.stopping) line = "Stopping Backup…";
        else if (!status.percent) {
            const bool finishing = status.phase && (*status.phase == "Finishing" || status.phase->starts_with("Thinning"));
            line = finishing ? "Finishing Backup…" : "Preparing Backup…";
        } else {
            // The percentage is a fraction of one, rounded to a whole number: 0.456 gives 45.6 and
            // reads 46%.
            line = "Backing Up: " + std::to_string(static_cast<long long>(std::round(*status.percent * 100))) + "%";
        }
        menu.items.push_back(disabledItem(line));
    } else {
        // Without a running backup the lines come from the stored preferences, not from the status
        // source. A failure is added below the date of the latest backup instead of replacing it.
        auto destination = TimeMachineBackup::readDestinations(services.desktop.preferences);
        if (!destination) {
            menu.items.push_back(disabledItem("No Backup Disk Selected"));
        } else {
            if (!destination->latestBackup) {
                menu.items.push_back(disabledItem("Waiting to Complete First Backup"));
            } else {
                menu.items.push_back(disabledItem("Latest Backup to “" + destination->name + "”"));
                menu.items.push_back(disabledItem(backupDate(*destination->latestBackup)));
            }
            if (destination->failed) menu.items.push_back(disabledItem("Backup Failed…"));
        }
    }
    menu.items.push_back(MenuItem::separator());
    if (running && !stopping)
        menu.items.push_back(actionItem("Skip This Backup", "skipBackup", [weak] {
            auto self = weak.lock();
            if (self && self->backupStatus()) self->backupStatus()->skipBackup();
        }));
    else
        menu.items.push_back(actionItem("Back Up Now", "backUpNow", [weak] {
            auto self = weak.lock();
            if (self && self->backupStatus()) self->backupStatus()->backUpNow();
        }));
    menu.items.push_back(MenuItem::separator());
    menu.items.push_back(actionItem("Browse Time Machine Backups", "browseBackups",
                                    [log = services.log] { TimeMachineBackup::browse(log); }));
    menu.items.push_back(MenuItem::separator());
    menu.items.push_back(actionItem("Open Time Machine Settings…", "timeMachineSettings", [] {
        URLOpener::open("x-apple.systempreferences:com.apple.Time-Machine-Settings.extension");
    }));
    return menu;
}

std::optional<std::string> MediaControls::liveActivityName(const LiveActivity& activity) const {
    // Tried in order: the activity's own application, then the application hosting it, then a name
    // learned from a pill. Learned names are looked up by bundle identifier, so an activity
    // without one gets none.
    if (activity.bundleID)
        if (auto found = ItemNaming::appName(services.desktop, *activity.bundleID)) return found;
    if (activity.hostBundleID)
        if (auto found = ItemNaming::appName(services.desktop, *activity.hostBundleID)) return found;
    if (activity.bundleID && services.defaults) return LiveActivityStatus::learnedName(*services.defaults, *activity.bundleID);
    return std::nullopt;
}

// A phone's activity names no application on this Mac; its pill on the bar does. One pill text
// that no known name accounts for, beside one nameless activity, is that activity's name.
void MediaControls::learnLiveActivityNames(const std::vector<std::string>& pillTexts) {
    RunLoop::assertMainThread();
    if (pillTexts.empty() || !liveActivityStatus() || !services.defaults) return;
    const auto [fit, beyond] = liveActivityStatus()->activities().newestSplit(audioVideoPillLive());
    std::vector<std::pair<std::string, std::optional<std::string>>> named;
    // Activities from both lists are passed on, each with its known name or none. Leaving out
    // those beyond the bar could make a nameless activity look like the only one and give it a
    // name that belongs to another.
    for (const auto* list : {&fit, &beyond})
        for (const auto& activity : *list)
            if (activity.bundleID) named.emplace_back(*activity.bundleID, liveActivityName(activity));
    const auto learned = LiveActivities::names(pillTexts, named);
    if (learned.empty()) return;
    const auto& [bundleID, text] = learned.front();
    if (!LiveActivityStatus::rememberName(*services.defaults, text, bundleID)) return;
    services.log("liveactivity: " + bundleID + " is \"" + text + "\" — learned from its pill");
    if (auto found = firstOfKind(ExtraKind::liveActivity)) applyLiveActivityGlyph(*found->second, specs.at(found->first));
}

Menu MediaControls::liveActivityMenu() {
    Menu menu;
    const LiveActivities activities = liveActivityStatus() ? liveActivityStatus()->activities() : LiveActivities{};
    const auto [fit, beyond] = activities.newestSplit(audioVideoPillLive());
    auto entry = [&](const LiveActivity& activity, bool active) {
        const auto known = liveActivityName(activity);
        MenuItem item;
        item.title = known.value_or("From your iPhone") + " · " + elapsedText(activity.startedAt);
        if (auto icon = AppLauncher::activityIcon(activity, 16, services.desktop)) item.image = std::move(icon);
        else item.symbolName = "platter.filled.top.iphone";
        item.preferredImageVisibility = 1;
        if (active) {
            item.action = "openLiveActivity:";
            item.representedObject = known.value_or("");
            item.perform = [weak = appState](const MenuItem& chosen) {
                auto hub = weak.lock();
                if (!hub) return;
                hub->requestOpenLiveActivity(chosen.representedObject.empty() ? std::nullopt
                                                                              : std::optional(chosen.representedObject));
            };
        } else {
            item.enabled = false;
        }
        return item;
    };
    for (const auto& activity : fit) menu.items.push_back(entry(activity, true));
    if (!beyond.empty()) {
        if (!fit.empty()) menu.items.push_back(MenuItem::separator());
        menu.items.push_back(disabledItem(std::to_string(beyond.size()) + " more than macOS fits on the bar"));
        for (const auto& activity : beyond) menu.items.push_back(entry(activity, false));
    }
    if (menu.items.empty()) menu.items.push_back(disabledItem("Nothing running"));
    // While live mode or a lift already shows the pills, there is nothing left to lift.
    if (auto hub = appState.lock()) {
        // isActive is a function that may not be set, so it is tested before it is called, and an
        // unset one counts as not live. With the hub gone the entry is still added, but choosing
        // it does nothing.
        const bool liveActive = hub->livePills.isActive && hub->livePills.isActive();
        if (liveActive || hub->transitions().liftInFlight()) return menu;
    }
    menu.items.push_back(MenuItem::separator());
    menu.items.push_back(actionItem("Show the pills on the bar", "liftLiveActivityPills", [weak = appState] {
        // No entry at all: only the lift, nothing pressed.
        if (auto hub = weak.lock()) hub->openLiveActivity({});
    }));
    return menu;
}

} // namespace trelis
