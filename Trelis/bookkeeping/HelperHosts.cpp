/*
 * Keeps one helper process per concealed section in step with the items wanted there. syncHost
 * weighs the wanted items against the helper's state and launches, syncs or quits; a launched
 * helper announces itself, which leads back into syncHost and sends the list. Incoming messages
 * pass receive, which matches the sender's pid, and reach handle in a later run loop turn. The end
 * of a process comes through watch to helperExited, which schedules a relaunch within a limit.
 * These steps share the per-section records in hosts, and turns posted for later check the
 * lifetime token before they touch the object.
 */
#include "Trelis/bookkeeping/HelperHosts.h"

#include "TrelisEngine/TrelisLog.h"
#include "core/model/TrelisBundle.h"
#include "core/wire/HelperCommand.h"
#include "core/wire/HelperEvent.h"
#include "core/wire/HelperWire.h"
#include "platform/AmbrelHome.h"
#include "platform/ApplicationLauncher.h"
#include "platform/InstanceRegistry.h"
#include "platform/LogFile.h"
#include "platform/MainBundle.h"
#include "platform/MessagePortLink.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <cmath>
#include <sys/wait.h>
#include <unistd.h>

namespace trelis {

namespace {

// Rounds to the nearest second for log lines, halves away from zero: 2.5 reads "3".
std::string wholeSeconds(double seconds) { return std::to_string(static_cast<long long>(std::llround(seconds))); }

// The helpers' own lines (their system log) go to a file beside the program's log, never to the
// terminal the program was started from. It rolls like the program's log, at each launch (the
// helpers hold it open while they run), and is a file of ours: a link left in its place is set
// aside first, so the launch, which opens it without following links, does not fail on it.
std::filesystem::path helperLinesFile() {
    auto lines = ambrelHome() / "Library" / "Logs" / "Ambrel" / "helpers.log";
    if (!createPrivateFolders(lines.parent_path())) return "/dev/null";
    LogFile::rollIfLarge(lines);
    // A trial opening: the launch opens the path again by itself, so a file that cannot be opened
    // has to show here, where /dev/null can still take its place.
    const int fd = LogFile::openForAppending(lines, 0600);
    if (fd < 0) return "/dev/null";
    ::close(fd);
    return lines;
}

// The helper application of a helper's bundle identifier, inside the program's bundle.
std::string helperAppName(std::string_view bundleID) {
    // Any identifier other than the hidden helper's yields the always-hidden name, so callers must
    // pass one of the two.
    return bundleID == TrelisBundle::hiddenHelperID ? "AmbrelItems-Hidden" : "AmbrelItems-AlwaysHidden";
}

std::filesystem::path helperApp(const std::filesystem::path& bundlePath, std::string_view bundleID) {
    return bundlePath / "Contents" / "Helpers" / (helperAppName(bundleID) + ".app");
}

// Who keeps a helper's port when the helper keeps dying: most often what ends it (a process that
// serves the port already, which this run cannot confirm as a leftover of its own).
std::string portHolderText(const std::string& bundleID) {
    const auto holder = MessagePortListener::holder(bundleID);
    if (!holder) return "";
    std::error_code error;
    // The link cannot be read when the process has just ended or its details are closed to us; the
    // text then gives the pid alone.
    const auto program = std::filesystem::read_symlink("/proc/" + std::to_string(*holder) + "/exe", error);
    return "; its port " + bundleID + " is held by pid " + std::to_string(*holder) +
           (error ? std::string() : " (" + program.string() + ")");
}

} // namespace

// Joins the groups in the order of their names, keeping each group's own order. Titles wanted by
// two groups appear twice.
std::vector<HostedItem> HelperHosts::Host::allWanted() const {
    std::vector<HostedItem> all;
    for (const auto& [group, items] : wanted) all.insert(all.end(), items.begin(), items.end());
    return all;
}

HelperHostsSystem HelperHostsSystem::real(std::filesystem::path bundlePath) {
    HelperHostsSystem system;
    system.bundlePath = std::move(bundlePath);
    system.ownPID = ProcessTable::currentProcessID();
    if (auto record = ProcessTable::record(system.ownPID)) system.ownStartedAt = record->startedAt;
    system.linkPort = std::string(TrelisBundle::linkPortName);
    // As the platform's open-application call does with a configuration's environment; the
    // helper stays in our session.
    system.launch = [](const std::filesystem::path& app, const std::map<std::string, std::string>& extra) {
        return ApplicationLauncher::openApplication(
            app, ApplicationLauncher::Configuration{
                     .environment = extra, .waitFor = std::nullopt, .ownSession = false, .output = helperLinesFile()});
    };
    system.send = [](std::span<const std::uint8_t> bytes, std::string_view port) {
        return MessagePortLink::send(bytes, port).has_value();
    };
    system.log = [](const std::string& line) { TrelisLog::log(line); };
    // A helper's entries are its own program's: judged by the helper's executable, not this one's.
    system.runningCopies = [bundle = system.bundlePath](const std::string& bundleID) {
        std::vector<std::pair<std::int32_t, double>> copies;
        const auto program = MainBundle::executable(helperApp(bundle, bundleID));
        if (!program) return copies;
        for (const auto& copy : InstanceRegistry::runningCopies(bundleID, program))
            copies.emplace_back(copy.pid, copy.startedAt);
        return copies;
    };
    // Without a resolvable helper executable nothing is ended, because a copy could not be told
    // from another program's.
    system.forceTerminate = [bundle = system.bundlePath](const std::string& bundleID, std::int32_t pid) {
        if (const auto program = MainBundle::executable(helperApp(bundle, bundleID)))
            InstanceRegistry::terminate(bundleID, pid, InstanceRegistry::Termination::forced, program);
    };
    return system;
}

// The records must exist before the listener and endLeftovers, as both look helpers up in them. A
// port that cannot be opened is logged and leaves listener null; the object still works, but hears
// no events.
HelperHosts::HelperHosts(std::weak_ptr<HelperHostsHub> hub, System system) : hub(std::move(hub)), system(std::move(system)) {
    RunLoop::assertMainThread();
    auto record = [](Section section, std::string_view bundleID, std::string appName) {
        Host host;
        host.section = section;
        host.bundleID = std::string(bundleID);
        host.appName = std::move(appName);
        return host;
    };
    for (const Section section : {Section::hidden, Section::alwaysHidden}) {
        const std::string bundleID = TrelisBundle::hostBundleID(section);
        hosts[section] = record(section, bundleID, helperAppName(bundleID));
    }
    // Spelled with this-> because the plain name is the constructor's parameter, which has already
    // been moved from.
    auto made = MessagePortListener::create(
        this->system.linkPort, [this](const MessagePortListener::Message& message) { receive(message); },
        [this](const std::string& line) { say("helpers: " + line); });
    if (made) {
        listener = std::move(*made);
        listenerSource = RunLoop::main().watchReadable(listener->fd(), [this] {
            if (listener) listener->receivePending();
        }, RunLoop::Mode::common);
    } else if (made.error() == MessagePortListener::Failure::nameTaken) {
        say("helpers: link port " + this->system.linkPort + " taken — another Trelis listening?");
    } else {
        say("helpers: link port " + this->system.linkPort + " unusable — " + MessagePortListener::explain(made.error()));
    }
    endLeftovers();
}

// Timer and watch callbacks hold a bare this, so they are dropped before the members go. Turns
// already posted cannot be withdrawn; they find the lifetime token expired instead.
HelperHosts::~HelperHosts() {
    relaunchTimers.clear();
    listenerSource.invalidate();
    exitWatches.clear();
}

void HelperHosts::say(const std::string& line) const {
    if (system.log) system.log(line);
}

HelperHosts::Host* HelperHosts::hostFor(const std::string& bundleID) {
    for (auto& [section, host] : hosts)
        if (host.bundleID == bundleID) return &host;
    return nullptr;
}

// Ends copies that started strictly before this process. With our own start at 100.0, a copy from
// 90.0 is ended, while one from 100.0 or 105.0 stays, as it may be ours.
void HelperHosts::endLeftovers() {
    if (!system.runningCopies || !system.forceTerminate) return;
    for (auto& [section, host] : hosts) {
        for (const auto& [pid, startedAt] : system.runningCopies(host.bundleID)) {
            if (pid == system.ownPID || startedAt >= system.ownStartedAt) continue;
            say("helpers: " + host.appName + " pid=" + std::to_string(pid) + " predates this Trelis — replacing");
            system.forceTerminate(host.bundleID, pid);
        }
    }
}

void HelperHosts::receive(const MessagePortListener::Message& message) {
    RunLoop::assertMainThread();
    const Host* sender = nullptr;
    // Compared with launched rather than running: a helper's first message can arrive before
    // launchCompleted has filled in running, and after a failed send running is empty while the
    // process may still speak.
    for (const auto& [section, host] : hosts)
        if (host.launched && *host.launched == message.senderPID) sender = &host;
    if (!sender) {
        refusals.refuse(0, message.senderPID,
                        "helpers: refused a " + std::to_string(message.bytes.size()) + "-byte message from pid " +
                            std::to_string(message.senderPID) + " — not a helper we launched");
        return;
    }
    auto event = HelperWire::receive<HelperEvent>(message.bytes);
    if (!event) {
        refusals.refuse(2, message.senderPID, event.error().logLine());
        return;
    }
    const std::string bundle = std::visit([](const auto& e) { return e.bundle; }, event->value);
    // The sender's pid is known by now, but the message names its bundle itself; without this
    // comparison one helper could change the other's record.
    if (bundle != sender->bundleID) {
        refusals.refuse(1, message.senderPID,
                        "helpers: refused a message about " + bundle + " from " + sender->appName + " pid=" +
                            std::to_string(message.senderPID));
        return;
    }
    // Handled in a turn of its own, so that a sync or launch set off by the event does not run
    // inside the listener's callback. The token covers destruction in between.
    RunLoop::main().post([this, alive = std::weak_ptr<int>(lifetime), event = std::move(*event)] {
        if (!alive.expired()) handle(event);
    });
}

void HelperHosts::handle(const HelperEvent& event) {
    const std::string bundle = std::visit([](const auto& e) { return e.bundle; }, event.value);
    Host* host = hostFor(bundle);
    if (!host) return;
    const Section section = host->section;
    if (std::holds_alternative<HelperEvent::Ready>(event.value)) {
        say("helpers: " + host->appName + " ready");
        host->ready = true;
        // A helper forgotten after a failed send announces itself again: follow it once more.
        if (!host->running) watch(host->launched, section);
        // Sends the list that syncHost held back while the helper was not ready. If nothing is
        // wanted any more, the same call asks the helper to quit.
        syncHost(section);
    } else if (auto* hosted = std::get_if<HelperEvent::Hosted>(&event.value)) {
        // A set, so a title reported twice counts once. waitUntilHosted compares this set with the
        // wanted titles.
        host->hosted.insert(hosted->title);
        say("helpers: " + host->appName + " hosts " + hosted->title);
        auto live = hub.lock();
        if (live && live->engineStarted()) {
            // Captures the weak hub and no this, so the turn needs no lifetime token and does
            // nothing if the hub is gone by then.
            RunLoop::main().post([weak = hub, bundle = hosted->bundle, title = hosted->title] {
                if (auto again = weak.lock()) again->separatorSnapshotStep(bundle, title);
            });
        }
    } else if (auto* clicked = std::get_if<HelperEvent::Clicked>(&event.value)) {
        if (auto live = hub.lock()) live->hostedItemClicked(clicked->title, clicked->rightButton, clicked->x, clicked->y);
    } else if (auto* dragged = std::get_if<HelperEvent::DraggedOff>(&event.value)) {
        if (auto live = hub.lock()) live->separatorDraggedOff(dragged->title);
    }
}

// Safe to call repeatedly: each call decides afresh from the record, and the steps that must wait
// are picked up by a later call from handle or by the relaunch timer.
void HelperHosts::syncHost(Section section) {
    RunLoop::assertMainThread();
    auto found = hosts.find(section);
    if (found == hosts.end()) return;
    Host& host = found->second;
    const auto items = host.allWanted();
    const std::string count = std::to_string(items.size());
    if (items.empty()) {
        // Asking for quit leaves the record as it is; running is cleared by helperExited once the
        // process has really ended.
        if (!host.running) return;
        if (auto bytes = HelperWire::encode(HelperCommand::quit())) {
            say("helpers: " + host.appName + " hosts nothing — quit");
            system.send(*bytes, host.bundleID);
        }
        return;
    }
    if (!host.running) {
        launch(section);
        return;
    }
    // Still starting up: the helper's Ready event calls syncHost again, which then sends whatever
    // is wanted at that moment.
    if (!host.ready) return;
    const HelperCommand command = HelperCommand::sync(items);
    std::optional<HelperWire::Bytes> bytes;
    if (command.passesMessageChecks()) bytes = HelperWire::encode(command);
    if (!bytes) {
        say("helpers: " + host.appName + " ← sync " + count + " item(s) not sent, it fails the message checks");
        return;
    }
    say("helpers: " + host.appName + " ← sync " + count + " item(s)");
    if (system.send(*bytes, host.bundleID)) return;
    say("helpers: " + host.appName + " not answering — relaunch");
    host.ready = false;
    // Stops following the old process, so its later end does not count as a death of the new one.
    // Its pid stays in launched until a launch succeeds, which lets it announce itself again if
    // that launch fails.
    watch(std::nullopt, section);
    launch(section);
}

void HelperHosts::launch(Section section) {
    Host& host = hosts.at(section);
    // launching stays set until launchCompleted runs, so a second syncHost in between cannot start
    // a second process for the same port.
    if (host.launching || stopping) return;
    const auto app = helperApp(system.bundlePath, host.bundleID);
    std::error_code error;
    if (!std::filesystem::exists(app, error)) {
        say("helpers: " + host.appName + " missing at " + app.string());
        return;
    }
    host.launching = true;
    host.ready = false;
    // A new process hosts nothing yet; titles left from the last one would make waitUntilHosted
    // return too early.
    host.hosted.clear();
    auto result = system.launch(app, {{"TRELIS_PARENT_PID", std::to_string(system.ownPID)}});
    if (result) host.launched = *result;  // its events count from now on, even before the completion
    // The completion comes in its own turn, as the platform's does.
    RunLoop::main().post([this, alive = std::weak_ptr<int>(lifetime), section, result = std::move(result)] {
        if (!alive.expired()) launchCompleted(section, result);
    });
}

void HelperHosts::launchCompleted(Section section, std::expected<std::int32_t, std::string> result) {
    Host& host = hosts.at(section);
    host.launching = false;
    // A failed launch is not retried from here and does not count towards maxRelaunches; running
    // stays empty, so the next syncHost tries again.
    if (!result) {
        say("helpers: " + host.appName + " launch failed — " + result.error());
        return;
    }
    say("helpers: " + host.appName + " launched pid=" + std::to_string(*result));
    // If Ready was handled first, this pid is followed already, and watching it again replaces the
    // entry with an equal one.
    watch(*result, section);
}

void HelperHosts::watch(std::optional<std::int32_t> pid, Section section) {
    exitWatches.erase(section);
    Host& host = hosts.at(section);
    // Set before the checks below, because helperExited ignores a pid that is not the running one
    // and would otherwise miss a process that ended at once.
    host.running = pid;
    if (!pid || *pid <= 0) return;
    Watch entry{ProcessExitWatch(*pid), {}};
    if (!entry.process.isValid() || entry.process.hasEnded()) {
        helperExited(host.bundleID, *pid);
        return;
    }
    const std::string bundleID = host.bundleID;
    const std::int32_t number = *pid;
    entry.source = RunLoop::main().watchReadable(entry.process.fd(), [this, section, bundleID, number] {
        exitWatches[section].source.invalidate();  // readable for good once it ended
        // helperExited erases this very watch, so it runs in a later turn rather than from inside
        // the watch's own callback.
        RunLoop::main().post([this, alive = std::weak_ptr<int>(lifetime), bundleID, number] {
            if (!alive.expired()) helperExited(bundleID, number);
        });
    }, RunLoop::Mode::common);
    exitWatches[section] = std::move(entry);
}

void HelperHosts::helperExited(const std::string& bundleID, std::int32_t pid) {
    Host* host = hostFor(bundleID);
    // A late report about a replaced process is dropped here: with 420 running, the end of 410
    // changes nothing.
    if (!host || !host->running || *host->running != pid) return;
    say("helpers: " + host->appName + " pid=" + std::to_string(pid) + " terminated");
    exitWatches.erase(host->section);
    host->ready = false;
    host->running.reset();
    host->hosted.clear();
    // Our own child: collect it, so it does not linger as a zombie.
    ::waitpid(pid, nullptr, WNOHANG);
    // With nothing wanted the end was expected, usually after a quit command, and is not counted
    // as a death.
    if (host->allWanted().empty()) return;
    if (stopping) {
        say("helpers: " + host->appName + " died while quitting — not relaunched");
        return;
    }
    const auto now = MonotonicClock::now();
    // The window runs from the previous death, not the first. Deaths at 0, 10 and 20 s bring the
    // count to 3 and are each relaunched; a fourth at 30 s makes 4 and gives up, but one at 700 s
    // comes 680 s after the third, starts again at 1 and is relaunched.
    if (host->lastDeath && Seconds(now - *host->lastDeath).count() > relaunchWindow) host->relaunches = 0;
    host->lastDeath = now;
    host->relaunches += 1;
    if (host->relaunches > maxRelaunches) {
        say("helpers: " + host->appName + " died " + std::to_string(host->relaunches) + " times — giving up this session" +
            portHolderText(host->bundleID));
        return;
    }
    say("helpers: " + host->appName + " died — relaunching");
    // A moment later: a quit request that came with the death (a signal to the whole process
    // group reaches every member at once, but each hears it in its own time) is heard first, and
    // then nothing is relaunched.
    const Section section = host->section;
    relaunchTimers[section] = RunLoop::main().addTimer(
        relaunchPause,
        [this, section] {
            // launch returns by itself while stopping, so this adds just the log line.
            if (stopping) say("helpers: " + hosts.at(section).appName + " not relaunched — quitting");
            launch(section);
        },
        {.tolerance = {}, .mode = RunLoop::Mode::common});
}

// Polls every 100 ms. The caller is not told whether the items arrived or the time ran out. With
// zero seconds or less the loop is skipped and the line about missing items is logged at once.
Task<void> HelperHosts::waitUntilHosted(double seconds) {
    const auto deadline = MonotonicClock::now() + toDuration(Seconds(seconds));
    std::weak_ptr<int> alive = lifetime;
    while (MonotonicClock::now() < deadline) {
        // The object may have been destroyed during the sleep, so the token is checked before any
        // member is read.
        if (alive.expired()) co_return;
        bool waiting = false;
        for (const auto& [section, host] : hosts) {
            const auto items = host.allWanted();
            if (items.empty()) continue;
            std::set<std::string> titles;
            for (const auto& item : items) titles.insert(item.title);
            // The sets must match exactly: wanted {a, b} against hosted {a} keeps waiting, while a
            // title wanted twice counts once.
            if (titles != host.hosted) waiting = true;
        }
        if (!waiting) co_return;
        co_await sleepFor(std::chrono::milliseconds(100));
    }
    if (!alive.expired()) say("helpers: not every item hosted within " + wholeSeconds(seconds) + "s — continuing");
}

// Built from what the helpers reported, not from what is wanted, so items still on their way are
// left out.
std::vector<ItemID> HelperHosts::hostedItemIDs() const {
    std::vector<ItemID> ids;
    for (const auto& [section, host] : hosts)
        for (const auto& title : host.hosted) ids.push_back(ItemID::status(host.bundleID, title));
    return ids;
}

// Asks neither for ready nor for a hosted report, so it holds from the start of a launch. During
// the pause before a relaunch neither flag is set and the answer is false.
bool HelperHosts::bringsToBar(const std::string& title) const {
    return std::ranges::any_of(hosts, [&](const auto& entry) {
        const Host& host = entry.second;
        if (!host.launching && !host.running) return false;
        const auto items = host.allWanted();
        return std::ranges::any_of(items, [&](const HostedItem& item) { return item.title == title; });
    });
}

} // namespace trelis
