// The program's entry on the simulated desktop: the desktop (a display and the system's own
// items; with `--demo`, the demo desktop of a laptop display and a dozen other applications'
// items), the program's status bar and application object, the status-bar server through which
// the helper programs put their items on that bar, and the delegate that owns the hub. SIGINT,
// SIGTERM and the other signals whose default is to end the process are quit requests like any
// other; SIGUSR1 writes a picture of the display when `--screenshot PATH` was given
// (PATH-before.png and PATH-after.png are written around the launch as well).
//
// The demo plays its scenario on virtual time, so its pictures are the same on every run and
// machine, and then lets virtual time follow real time until the program is asked to quit. The
// gallery plays its own scenario on the same desktop, from a fresh home, and then quits.

#include "Trelis/AppState.h"
#include "Trelis/bookkeeping/HelperHosts.h"
#include "Trelis/live/LiveMirror.h"
#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "Trelis/settings/SettingsTab.h"
#include "Trelis/startup/AppDelegate.h"
#include "Trelis/startup/CommandLine.h"
#include "Trelis/startup/InstanceGuard.h"
#include "Trelis/startup/LinkHandOver.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "Trelis/updates/UpdateController.h"
#include "TrelisEngine/TrelisLog.h"
#include "core/model/AutomationLink.h"
#include "core/model/HotkeySpec.h"
#include "core/model/SettingsStore.h"
#include "core/model/SettingsStoreKept.h"
#include "core/model/TrelisBundle.h"
#include "core/logs/LiveActivities.h"
#include "platform/AmbrelHome.h"
#include "platform/Clock.h"
#include "platform/CurlHTTPS.h"
#include "platform/ApplicationLauncher.h"
#include "platform/ExternalWork.h"
#include "platform/InstanceRegistry.h"
#include "platform/MainBundle.h"
#include "platform/MessagePortLink.h"
#include "platform/PNG.h"
#include "platform/ProcessTable.h"
#include "platform/RemoteStatusBar.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimAccessibility.h"
#include "sim/SimApplication.h"
#include "sim/SimCompositor.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDemoScenario.h"
#include "sim/SimGalleryScenario.h"
#include "sim/SimHTTPS.h"
#include "sim/SimMainBundle.h"
#include "sim/SimDesktop.h"
#include "sim/SimStatusBar.h"
#include "sim/SimStatusBarServer.h"
#include "sim/SimColorSampler.h"
#include "sim/SimSystemServices.h"
#include "sim/SimApplicationOpener.h"
#include "sim/SimSystemTools.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <ctime>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <exception>
#include <iterator>
#include <new>
#include <system_error>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <malloc.h>
#include <sys/wait.h>
#include <thread>
#include <variant>
#include <vector>
#include <unistd.h>

using namespace trelis;

namespace {

namespace fs = std::filesystem;

using CommandLine::Options;

// The options, or the exit status when the program ends here (help, version, a usage error).
std::variant<Options, int> parseOptions(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const auto parsed = CommandLine::parse(arguments);
    if (const auto* error = std::get_if<CommandLine::UsageError>(&parsed)) {
        std::fprintf(stderr, "Ambrel: %s\n%.*s", error->message.c_str(), static_cast<int>(CommandLine::usage.size()),
                     CommandLine::usage.data());
        return 2;
    }
    if (const auto* request = std::get_if<CommandLine::Request>(&parsed)) {
        if (*request == CommandLine::Request::help) {
            std::fwrite(CommandLine::usage.data(), 1, CommandLine::usage.size(), stdout);
        } else {
            std::printf("Ambrel %s (%s)\n", MainBundle::infoString("CFBundleShortVersionString").value_or("?").c_str(),
                        MainBundle::infoString("CFBundleVersion").value_or("?").c_str());
        }
        return 0;
    }
    return std::get<Options>(parsed);
}

// A run killed between making its probe file and removing it leaves the file behind: those of
// processes that no longer exist go at the next start.
void removeProbesOfEndedRuns(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with(".probe-")) continue;
        const std::string_view digits = std::string_view(name).substr(7);
        pid_t pid = 0;
        const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (failure != std::errc() || end != digits.data() + digits.size() || pid <= 0) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
    }
}

// The home must hold the settings and the log; a run that can keep neither would conceal nothing
// and say nothing, so it stops here and says why. The log's own folder is the log writer's to make:
// it first moves there a folder left under an earlier product name, which an empty folder made
// here would prevent.
std::optional<std::string> homeProblem() {
    const fs::path home = ambrelHome();
    const fs::path logs = home / "Library" / "Logs";
    std::error_code error;
    const fs::path logFolder = fs::exists(fs::symlink_status(logs / "Ambrel", error)) ? logs / "Ambrel" : logs;
    for (const fs::path& folder : {home / "Library" / "Preferences", logFolder}) {
        // Private whatever the umask: these hold the user's settings and log.
        if (!createPrivateFolders(folder)) return home.string() + ": " + folder.string() + " cannot be made (" + std::strerror(errno) + ")";
        if (!fs::is_directory(folder)) return home.string() + ": " + folder.string() + " is not a folder";
        removeProbesOfEndedRuns(folder);
        const fs::path probe = folder / (".probe-" + std::to_string(::getpid()));
        std::ofstream out(probe);
        if (!out) return home.string() + ": " + folder.string() + " cannot be written (" + std::strerror(errno) + ")";
        out.close();
        fs::remove(probe, error);
    }
    return std::nullopt;
}

// The demo keeps everything in its folder: its own home (so a user's settings are never touched),
// the pictures, and a link to the log.
std::optional<std::string> prepareDemoFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return folder.string() + ": " + error.message();
    if (!createPrivateFolders(folder / "home")) return folder.string() + ": " + std::strerror(errno);
    const fs::path home = fs::absolute(folder / "home", error);
    if (error) return folder.string() + ": " + error.message();
    ::setenv("AMBREL_HOME", home.c_str(), 1);
    const fs::path link = folder / "ambrel.log";
    fs::remove(link, error);
    fs::create_symlink(fs::path("home") / "Library" / "Logs" / "Ambrel" / "ambrel.log", link, error);
    return std::nullopt;
}

// The gallery's pictures go into its folder; its home is a fresh temporary one, so that every run
// starts from the same first run and takes the same pictures, and it goes when the gallery ends
// (its log is copied into the folder first). The home, or why there is none.
// Names the gallery run that made a temporary home, as an instance entry does: its process
// number and start time, so a later run can tell a home whose run has ended.
constexpr const char* galleryOwnerFile = ".gallery-run";

// A gallery's temporary home is named by its run as well: "ambrel-gallery-<pid>-<start ticks>-"
// and six letters. The name outlasts everything in the home, so a home whose removal was itself cut
// short by a kill (its run file gone first) still tells whose it was.
constexpr std::string_view galleryHomePrefix = "ambrel-gallery-";

std::optional<InstanceRegistry::Entry> galleryRunOfName(std::string_view name) {
    if (!name.starts_with(galleryHomePrefix)) return std::nullopt;
    name.remove_prefix(galleryHomePrefix.size());
    const auto pidEnd = name.find('-');
    const auto ticksEnd = pidEnd == std::string_view::npos ? pidEnd : name.find('-', pidEnd + 1);
    if (ticksEnd == std::string_view::npos || name.size() != ticksEnd + 7) return std::nullopt;
    return InstanceRegistry::parseEntry(std::string(name.substr(0, pidEnd)) + ' ' +
                                        std::string(name.substr(pidEnd + 1, ticksEnd - pidEnd - 1)) + ' ' +
                                        std::to_string(::getuid()));
}

// Temporary homes of earlier gallery runs that ended without removing theirs (killed): each one
// of this user's whose run is gone, or (made before runs named themselves) untouched for an hour.
void removeHomesOfEndedGalleryRuns(const fs::path& temporary) {
    std::error_code error;
    for (fs::directory_iterator it(temporary, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        struct stat info {};
        if (!name.starts_with(galleryHomePrefix) || ::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        std::ifstream in(it->path() / galleryOwnerFile);
        std::string line;
        std::getline(in, line);
        bool ended = false;
        auto owner = InstanceRegistry::parseEntry(line);
        if (!owner) owner = galleryRunOfName(name);
        if (owner) {
            const auto run = ProcessTable::record(owner->pid);
            ended = !run || run->zombie || run->startTicks != owner->startTicks;
        } else {
            ended = !in.is_open() && ::time(nullptr) - info.st_mtime > 3600;
        }
        std::error_code ignored;
        if (ended) fs::remove_all(it->path(), ignored);
    }
}

std::expected<fs::path, std::string> prepareGalleryFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(folder.string() + ": " + error.message());
    const fs::path temporary = fs::temp_directory_path(error);
    if (!error) removeHomesOfEndedGalleryRuns(temporary);
    const auto self = ProcessTable::record(::getpid());
    const std::string run = self ? std::to_string(::getpid()) + '-' + std::to_string(self->startTicks) + '-' : "";
    std::string pattern = (temporary / (std::string(galleryHomePrefix) + run + "XXXXXX")).string();
    if (error || !::mkdtemp(pattern.data())) return std::unexpected(std::string("no temporary home: ") + std::strerror(errno));
    if (self)
        std::ofstream(fs::path(pattern) / galleryOwnerFile)
            << ::getpid() << ' ' << self->startTicks << ' ' << ::getuid() << '\n';
    ::setenv("AMBREL_HOME", pattern.c_str(), 1);
    return fs::path(pattern);
}

// The gallery's own copy of the bundle, in its temporary home: the same programs and resources
// (linked), and an information file whose update key lets the updater run against the simulated
// desktop's feed, which never reaches a network. The built bundle carries a placeholder key, which
// keeps its updater off.
std::optional<fs::path> galleryBundle(const fs::path& home) {
    const auto built = MainBundle::path();
    if (!built) return std::nullopt;
    std::ifstream in(*built / "Contents" / "Info.plist", std::ios::binary);
    std::string info{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string placeholder = "REPLACE_WITH_RELEASE_KEY";
    const auto at = info.find(placeholder);
    if (at == std::string::npos) return std::nullopt;
    info.replace(at, placeholder.size(), "R2FsbGVyeSBmZWVkOiBubyBrZXkgdG8gdHJ1c3QhIQ==");
    const fs::path bundle = home / "Ambrel.app";
    std::error_code error;
    fs::create_directories(bundle / "Contents", error);
    for (const char* part : {"MacOS", "Helpers", "Resources"})
        if (!error) fs::create_directory_symlink(*built / "Contents" / part, bundle / "Contents" / part, error);
    if (error) return std::nullopt;
    std::ofstream(bundle / "Contents" / "Info.plist", std::ios::binary) << info;
    return bundle;
}

// The desktop's items by bundle identifier (applications) or identifier (system items).
std::map<std::string, SimItemKey> buildDesktop(SimDesktop& desktop, bool demo) {
    if (demo) {
        SimDemoBar::addLaptopDisplay(desktop);
        auto items = SimDemoBar::addRealisticBar(desktop);
        SimDemoScenario::prepare(desktop, items);
        return items;
    }
    desktop.addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
    return SimDemoBar::addSystemItems(desktop);
}

// The separators of the first-run layout: one put away with the Hidden icons and one with the
// Always Hidden ones, so that each helper has an item to host.
const SeparatorSpec hiddenSeparator{"5EED0000-0000-4000-8000-000000000001", SeparatorStyle::pipe, 0.55, 14};
const SeparatorSpec alwaysHiddenSeparator{"5EED0000-0000-4000-8000-000000000002", SeparatorStyle::dot, 0.55, 14};

ItemID ownItem(const SeparatorSpec& separator) {
    return ItemID::status(TrelisBundle::ownID(), separator.autosaveName());
}

// The demo's first run starts from a layout with a few icons put away, as a user would have, on
// a machine that has not granted Ambrel anything yet: the onboarding comes first. The defaults
// are the ones the program then runs with, so a damaged file set aside on opening them is still
// reported by the start; such a run is no first run, and plays with the defaults. Whether this
// is the first run.
bool seedDemoLayout(const std::shared_ptr<UserDefaults>& defaults) {
    if (defaults->object(SettingsStore::defaultsKey)) return false;
    if (defaults->damageReport()) {
        TrelisLog::log("sim: the stored settings are damaged — the demo plays with the defaults, not its own layout");
        return false;
    }
    DefaultsSettingsStorage storage(defaults);
    auto loaded = SettingsStore::load(storage);
    auto& model = loaded.settings.sectionModel;
    for (const auto& app : SimDemoBar::apps()) model.knownBundles.insert(app.bundle);
    for (const char* bundle : {"com.example.meetvia", "com.example.crateship", "com.example.pagewright"})
        model.place(ItemID::bundle(bundle), Section::hidden);
    for (const char* bundle : {"com.example.tunnelo", "com.example.gaugely"})
        model.place(ItemID::bundle(bundle), Section::alwaysHidden);
    loaded.settings.separators = {hiddenSeparator, alwaysHiddenSeparator};
    model.place(ownItem(hiddenSeparator), Section::hidden);
    model.place(ownItem(alwaysHiddenSeparator), Section::alwaysHidden);
    for (const auto& shortcut : SimDemoScenario::shortcuts())
        loaded.settings.itemHotkeys[shortcut.item] = HotkeySpec{shortcut.keyCode, shortcut.modifiers, shortcut.display};
    if (!SettingsStore::save(loaded.settings, storage, loaded.kept)) return false;
    TrelisLog::log("sim: first run — a layout with 3 Hidden and 2 Always Hidden icons and a separator in each, "
                   "and two item shortcuts; Accessibility not granted yet");
    return true;
}

// The desktop's link handler starts the program a second time with the link; that start hands it
// to this one and ends. Virtual time waits for its real answer meanwhile.
void secondStartWithLink(const std::string& link, VirtualTime& time, const std::function<bool()>& ended) {
    const auto bundle = MainBundle::path();
    if (!bundle) {
        TrelisLog::log("demo: no bundle to start a second time");
        return;
    }
    ApplicationLauncher::Configuration configuration;
    configuration.ownSession = false;
    auto started = ApplicationLauncher::openApplication(*bundle, configuration, {link});
    if (!started) {
        TrelisLog::log("demo: the second start failed — " + started.error());
        return;
    }
    int status = 0;
    bool reaped = false;
    ExternalWork answer;
    time.runUntil([&] { return (reaped = ::waitpid(*started, &status, WNOHANG) == *started) || ended(); },
                  std::chrono::seconds(30));
    if (!reaped) TrelisLog::log("demo: the second start did not end in time");
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) TrelisLog::log("demo: the second start failed");
}

// Set in the environment of the gallery's second start, to the file name its picture takes (the
// first start numbers it after its own, so that the line that says where it went names it).
constexpr const char* gallerySecondStart = "AMBREL_GALLERY_SECOND_START";
const std::string recoveryPicture = "onboarding-recovery.png";

// The gallery's second start, run to its end: true when it showed the recovery and pictured it
// into `file`.
bool startAgainForRecovery(const fs::path& folder, const std::string& file) {
    const auto bundle = MainBundle::path();
    if (!bundle) return false;
    ApplicationLauncher::Configuration configuration;
    configuration.ownSession = false;
    configuration.environment[gallerySecondStart] = file;
    auto started = ApplicationLauncher::openApplication(*bundle, configuration, {"--gallery", folder.string()});
    if (!started) {
        TrelisLog::logBlocking("gallery: the second start failed — " + started.error());
        return false;
    }
    // It runs on virtual time as this one did, a few seconds of it; one that hangs is ended.
    int status = 0;
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (::waitpid(*started, &status, WNOHANG) != *started) {
        if (std::chrono::steady_clock::now() > giveUpAt) {
            ::kill(*started, SIGKILL);
            ::waitpid(*started, &status, 0);
            TrelisLog::logBlocking("gallery: the second start did not end in time");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(folder / file);
}

std::string describeBar(const SimDesktop& desktop) {
    std::vector<std::string> concealed;
    std::optional<double> chevronX;
    int shown = 0;
    for (auto key : desktop.order()) {
        auto spec = desktop.item(key);
        if (!spec) continue;
        bool on = desktop.isOnBar(key);
        if (on) ++shown;
        if (spec->title && *spec->title == "Trelis.StatusItem") {
            if (on) chevronX = desktop.frameOnMain(key)->minX();
            continue;
        }
        if (!on) {
            auto owner = desktop.runningApplication(spec->pid);
            concealed.push_back(owner && owner->bundleIdentifier ? *owner->bundleIdentifier : "pid " + std::to_string(spec->pid));
        }
    }
    std::string list;
    for (const auto& bundle : concealed) list += (list.empty() ? "\"" : ", \"") + bundle + "\"";
    return "sim: bar after launch — " + std::to_string(shown) + " on the bar, concealed [" + list + "], chevron " +
           (chevronX ? "on the bar at x=" + std::to_string(static_cast<long>(*chevronX)) : std::string("not on the bar"));
}

// The picture composed and encoded a band of rows at a time, so that a whole screen at 2× (24 MB)
// is never held; false when it cannot be (the screen not opaque throughout, or a band that cannot
// be drawn alone), with nothing written.
bool writeInBands(const SimDesktop& desktop, const SimCompositor::Request& whole, const fs::path& file) {
    constexpr int rowsPerBand = 256;
    PNG::BandWriter writer;
    const bool composed = SimCompositor::composeInBands(desktop, whole, rowsPerBand, [&](const Bitmap& band, int first, int height) {
        if (first == 0 && !writer.begin(file, band.width, height)) return false;
        return writer.add(band).has_value();
    });
    return composed && writer.finish().has_value();
}

// A picture of the whole main display, as a person would see it; says where it went or why not.
void writePicture(const SimDesktop& desktop, const fs::path& file) {
    SimCompositor::Request whole;
    whole.displayID = desktop.mainDisplayID();
    std::expected<void, std::string> written;
    if (!writeInBands(desktop, whole, file)) {
        auto picture = SimCompositor::compose(desktop, whole);
        written = picture ? PNG::write(*picture, file) : std::unexpected(std::string("no display to picture"));
    }
    if (written) {
        TrelisLog::log("sim: picture written to " + file.string());
        std::printf("Ambrel: picture written to %s\n", file.c_str());
    } else {
        TrelisLog::log("sim: picture not written — " + written.error());
        std::fprintf(stderr, "Ambrel: picture not written — %s\n", written.error().c_str());
    }
    std::fflush(stdout);
}

// "PATH" and "PATH.png" both name PATH.png; a suffix goes before the extension.
fs::path withSuffix(const fs::path& base, const std::string& suffix) {
    auto stem = base.extension() == ".png" ? base.stem().string() : base.filename().string();
    return base.parent_path() / (stem + suffix + ".png");
}

// The desktop's menu-bar agent is a process of its own in every run, as the system's agent is
// after a restart, so that what an earlier run's agent left on record reads as another agent's.
// Made from this run's own process number, above every number a real process can have (2^22 is
// the kernel's limit), so it never meets a helper's.
std::int32_t agentProcessOfThisRun() { return (std::int32_t{1} << 22) + static_cast<std::int32_t>(::getpid()); }

// The first line of every run in the log, so that runs in one log (the demo's stamps restart with
// its virtual clock) stand apart: what runs, as which process, since when by the wall clock.
std::string runLine() {
    const auto since1970 = std::chrono::floor<std::chrono::seconds>(WallClock::now().time_since_epoch());
    const auto seconds = static_cast<std::time_t>(since1970.count());
    std::tm local{};
    char started[40] = "?";
    if (localtime_r(&seconds, &local)) std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S %z", &local);
    return "app: new run — Ambrel " + MainBundle::infoString("CFBundleShortVersionString").value_or("?") + " (" +
           MainBundle::infoString("CFBundleVersion").value_or("?") + "), pid " + std::to_string(::getpid()) +
           ", started " + started;
}

// The sender of a quit request when it is a newer copy of this program taking over.
bool isNewerCopy(std::optional<std::int32_t> sender) {
    const auto id = MainBundle::bundleIdentifier();
    if (!sender || !id || *sender == ::getpid()) return false;
    const auto copies = InstanceRegistry::runningCopies(*id);
    const auto own = std::find_if(copies.begin(), copies.end(), [](const auto& copy) { return copy.pid == ::getpid(); });
    for (const auto& copy : copies)
        if (copy.pid == *sender) return own == copies.end() || copy.startedAt >= own->startedAt;
    return false;
}

// Only a helper process the hosts launched may show items, and only under the bundle identifier
// it was launched for.
bool admitsHelper(const AppDelegate& delegate, std::int32_t pid, const std::string& bundleID) {
    const auto& hub = delegate.appState();
    if (!hub || !hub->helperHosts) return false;
    for (const auto& [section, host] : hub->helperHosts->hosts)
        if (host.launched == pid) return host.bundleID == bundleID;
    return false;
}

// Whether a helper process runs (or is being started) that has not yet put every item it is meant
// to host on the bar: its answer is on its way in real time.
bool helpersBringingItems(const AppDelegate& delegate, const SimDesktop& desktop) {
    const auto& hub = delegate.appState();
    if (!hub || !hub->helperHosts) return false;
    for (const auto& [section, host] : hub->helperHosts->hosts) {
        if (!host.launching && !host.running) continue;
        // The hosts keep every title a helper reported, also of items it no longer hosts.
        std::set<std::string> titles;
        for (const auto& item : host.allWanted()) titles.insert(item.title);
        if (!std::includes(host.hosted.begin(), host.hosted.end(), titles.begin(), titles.end())) return true;
        // Reported hosted over the link port; its items come over the bar's own socket.
        if (host.running && desktop.itemsOf(*host.running).size() < titles.size()) return true;
    }
    return false;
}

// The signals whose default action ends the process: each is a quit request, so the run ends as
// on any other (its last line written, its sockets removed, its helpers ended with it). A terminal
// closed under a copy started from it sends SIGHUP.
constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR2, SIGALRM};
// Signals the program takes and does nothing with (SIGUSR1 writes a picture only with
// `--screenshot`): said in the log the first time each comes, never ending the run.
constexpr int heededSignals[] = {SIGQUIT, SIGUSR1};

// Quit requests sent before the loop listens for them are held, not acted on by the default
// action (which would end the program mid-start, with no clean quit and no word in the log), and
// reach the loop's handlers once they are in place.
class HeldQuitSignals {
public:
    HeldQuitSignals() {
        sigemptyset(&signals_);
        for (const int signo : quitSignals) sigaddset(&signals_, signo);
        for (const int signo : heededSignals) sigaddset(&signals_, signo);
        ::pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    }
    HeldQuitSignals(const HeldQuitSignals&) = delete;
    HeldQuitSignals& operator=(const HeldQuitSignals&) = delete;
    ~HeldQuitSignals() { release(); }

    void release() {
        if (released_) return;
        released_ = true;
        ::pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);
    }

private:
    sigset_t signals_{};
    bool released_ = false;
};

// What a start needs of the system: descriptors for its sockets, loops, log and settings (the demo
// holds some 45 at once, each helper 22 of its own) and address space for its windows, pictures and
// threads (the demo maps some 630 MiB). A soft limit below either is raised as far as the hard one
// allows (the helpers inherit it); one that stays too low is said here, as the first cause, rather
// than found out half-way through the start by a failing socket, loop or thread, or an abort.
std::optional<std::string> startLimitProblem() {
    constexpr rlim_t descriptorsNeeded = 64;
    constexpr rlim_t descriptorsWanted = 1024;
    constexpr rlim_t addressSpaceNeeded = rlim_t{1} << 30;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < descriptorsWanted && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min(files.rlim_max, descriptorsWanted);
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < descriptorsNeeded)
        return "too few file descriptors: the limit is " + std::to_string(files.rlim_cur) +
               " (ulimit -n), a start needs " + std::to_string(descriptorsNeeded);
    rlimit space{};
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY && space.rlim_cur < addressSpaceNeeded) {
        space.rlim_cur = space.rlim_max;
        ::setrlimit(RLIMIT_AS, &space);
        ::getrlimit(RLIMIT_AS, &space);
        if (space.rlim_cur != RLIM_INFINITY && space.rlim_cur < addressSpaceNeeded)
            return "too little memory may be had: the address-space limit is " + std::to_string(space.rlim_cur >> 20) +
                   " MiB (ulimit -v), a start needs " + std::to_string(addressSpaceNeeded >> 20) + " MiB";
    }
    return std::nullopt;
}

// A thread or memory that cannot be had later than the start's check could tell (a limit of the
// user's processes met, memory gone) ends the program saying which, with status 1, instead of an
// abort. Anything else that escapes is a fault, and aborts as before.
[[noreturn]] void endForWantOfTheSystem() {
    const char* what = nullptr;
    char detail[200] = "";
    if (const auto escaped = std::current_exception()) {
        try {
            std::rethrow_exception(escaped);
        } catch (const std::bad_alloc&) {
            what = "memory cannot be had (std::bad_alloc)";
        } catch (const std::system_error& error) {
            if (error.code() == std::errc::resource_unavailable_try_again) {
                what = "a thread cannot be started";
                std::snprintf(detail, sizeof detail, " (%s)", error.what());
            }
        } catch (...) {
        }
    }
    if (!what) std::abort();
    std::fprintf(stderr, "Ambrel: ending — %s%s\n", what, detail);
    std::fflush(stderr);
    std::_Exit(1);
}

// The single-instance guard, then (when this copy goes on) what only the surviving copy serves.
Task<bool> guardThenServe(std::function<void()> serve) {
    const bool goesOn = co_await InstanceGuard::check();
    if (goesOn) serve();
    co_return goesOn;
}

} // namespace

int main(int argc, char** argv) {
    // A write to a closed pipe (a terminal's `| head`, a log reader that went away) is an error
    // the writer handles, never a reason for the program to end. Children get the default back.
    std::signal(SIGPIPE, SIG_IGN);
    std::set_terminate(endForWantOfTheSystem);
    // A window's picture at 2x is megabytes, and the allocator raises the size it maps apart to
    // the largest block freed: once a settings picture has gone, every buffer below it would come
    // from the heap and stay there when freed. A fixed mark keeps large buffers mapped apart, so
    // freeing one gives its pages back at once.
    constexpr int mappedApartFrom = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, mappedApartFrom);
    HeldQuitSignals heldQuitSignals;
    auto parsed = parseOptions(argc, argv);
    if (auto* status = std::get_if<int>(&parsed)) return *status;
    const Options options = std::get<Options>(parsed);

    // The core learns who this program is from its bundle, once, before anything asks.
    TrelisBundle::adoptOwnID(MainBundle::bundleIdentifier());

    // A copy started to replace one that is quitting waits for it before anything else.
    ApplicationLauncher::waitForPredecessor(argc, argv);

    if (options.demo) {
        if (auto problem = prepareDemoFolder(*options.demo)) {
            std::fprintf(stderr, "Ambrel: cannot use the demo folder %s\n", problem->c_str());
            return 1;
        }
    }
    // The demo and the gallery play on the demo desktop on virtual time, and write into this folder.
    const std::optional<fs::path> scene = options.demo ? options.demo : options.gallery;
    std::optional<fs::path> galleryHome;
    // The gallery's second start: the same program again in the first start's home, once that
    // start has quit (it waits for this one and then numbers its picture).
    const bool secondStart = options.gallery && std::getenv(gallerySecondStart) != nullptr;
    if (secondStart) {
        galleryHome = ambrelHome();
    } else if (options.gallery) {
        auto home = prepareGalleryFolder(*options.gallery);
        if (!home) {
            std::fprintf(stderr, "Ambrel: cannot use the gallery folder %s\n", home.error().c_str());
            return 1;
        }
        galleryHome = *home;
    }
    // The gallery runs from its own copy of the bundle, whose updater is on.
    std::optional<SimMainBundle> galleryMain;
    if (galleryHome) {
        if (secondStart && fs::exists(*galleryHome / "Ambrel.app")) galleryMain.emplace(*galleryHome / "Ambrel.app");
        else if (auto bundle = galleryBundle(*galleryHome)) galleryMain.emplace(*bundle);
    }
    if (auto problem = homeProblem()) {
        std::fprintf(stderr, "Ambrel: cannot use the home folder %s\n", problem->c_str());
        return 1;
    }
    if (auto problem = startLimitProblem()) {
        std::fprintf(stderr, "Ambrel: cannot start — %s\n", problem->c_str());
        std::fflush(stderr);
        TrelisLog::open(ambrelHome());
        TrelisLog::log(runLine());
        TrelisLog::logBlocking("start: cannot start — " + *problem);
        std::_Exit(1);
    }
    // A link no copy would carry out (too long, a NUL, another scheme, no request the program
    // knows) is read here and refused, never reported as handed over and then ignored by the
    // running copy.
    std::vector<std::string> links;
    for (const auto& link : options.links) {
        const bool whole = link.size() <= AutomationLink::maxLinkLength &&
                           LinkHandOver::decode(std::span(reinterpret_cast<const std::uint8_t*>(link.data()), link.size()));
        if (whole && AutomationLink::parse(link)) {
            links.push_back(link);
            continue;
        }
        if (!whole)
            std::fprintf(stderr, "Ambrel: a %zu-byte link is not taken — links hold at most %zu bytes, no NUL, and begin with \"ambrel:\"\n",
                         link.size(), AutomationLink::maxLinkLength);
        else
            std::fprintf(stderr, "Ambrel: the link %s is not taken — it asks for nothing Ambrel does\n",
                         AutomationLink::ignoredText(link).c_str());
    }
    if (!options.links.empty() && links.empty()) return 1;
    // Started by a link handler while a copy runs: that copy carries the links out, this one ends.
    // A copy busy for a moment is waited for, never replaced; what it did not take is said.
    if (!links.empty() && !scene)
        if (auto id = MainBundle::bundleIdentifier()) {
            const auto copyRuns = [&id] { return !InstanceRegistry::runningCopies(*id).empty(); };
            const auto result = LinkHandOver::handOver(links, *id, copyRuns);
            using Rest = LinkHandOver::HandOverResult::Rest;
            if (result.rest == Rest::none) {
                std::printf("Ambrel: handed the link%s to the running copy\n", links.size() > 1 ? "s" : "");
                return 0;
            }
            if (result.rest == Rest::notTaken) {
                std::fprintf(stderr,
                             "Ambrel: the running copy did not take the link within %lld s — %zu of %zu links handed "
                             "over, the rest not carried out\n",
                             static_cast<long long>(LinkHandOver::handOverPatience.count()), result.handed, links.size());
                return 1;
            }
            links.erase(links.begin(), links.begin() + static_cast<std::ptrdiff_t>(result.handed));
        }
    // The log goes to the home this run uses (the demo's own when it plays).
    TrelisLog::open(ambrelHome());
    // Stamped by the wall clock, before the demo's virtual time takes over.
    TrelisLog::log(runLine());
    if (!scene) {
        // The demo and the gallery say where their pictures and log are once they have played.
        std::fprintf(stderr, "Ambrel: running (pid %d), log in %s\n", static_cast<int>(::getpid()),
                     TrelisLog::fileURL().c_str());
        std::fflush(stderr);
    }

    // A ports folder this run cannot use (one of another user's, as a run under sudo leaves it)
    // leaves it without helpers and without links from later starts: said, and the run goes on.
    if (auto problem = MessagePortLink::folderProblem()) {
        const std::string line = *problem + " — no helpers and no links from later starts this run";
        TrelisLog::log("start: " + line);
        std::fprintf(stderr, "Ambrel: %s\n", line.c_str());
        std::fflush(stderr);
    }

    // The demo's clocks: virtual time from here on, before any loop or executor exists.
    std::optional<VirtualTime> demoTime;
    int galleryPictures = 0;
    bool recoveryShown = false;
    if (scene) {
        VirtualTime::Options timeOptions;
        timeOptions.realTimeLimit = std::chrono::minutes(5);
        timeOptions.realWaitLimit = std::chrono::milliseconds(250);
        demoTime.emplace(timeOptions);
    }

    // Quit requests are heard from the first line on; they are answered once the loop runs.
    RunLoop& loop = RunLoop::main();
    SimApplication application(loop);
    // The simulated desktop's other system services, installed while they live.
    SimSystemServices services;
    // The simulated update feed has nothing new until the gallery puts a version on it.
    std::optional<std::string> feedVersion;
    services.updates.setResponder([&feedVersion](const SimSoftwareUpdates::CheckRequest&) -> SimSoftwareUpdates::Answer {
        if (!feedVersion) return SimSoftwareUpdates::NoUpdate{};
        return UpdateItem{*feedVersion, "200", "<p>Faster reveals.</p>", "html", std::nullopt};
    });
    services.updates.installOnQuitOf(application);
    // The Thanks pane's star count comes from the real network, except in the demo and the
    // gallery: their pictures are the same on every machine, so their loader is the simulated
    // one, which has no network.
    std::optional<CurlHTTPS> network;
    std::optional<SimHTTPS> scriptedNetwork;
    if (scene)
        scriptedNetwork.emplace();
    else
        network.emplace("Ambrel/" + MainBundle::infoString("CFBundleShortVersionString").value_or("?"));
    SimColorSampler colorSampler;
    // The system tools the status sources run: the simulated desktop's stand-ins.
    SimSystemTools tools;
    // Applications the program opens by path (Time Machine, Siri): the desktop's stand-in.
    SimApplicationOpener applicationOpener;
    // A signal from outside is a quit request from the process that sent it, when one did. When a
    // newer copy sent it, the terminal this copy was started from hears why it ends.
    bool toldReplaced = false;
    auto quit = [&application, &toldReplaced](std::optional<std::int32_t> sender) {
        if (!toldReplaced && isNewerCopy(sender)) {
            toldReplaced = true;
            std::fprintf(stderr, "Ambrel: quitting — a newer copy started (pid %d)\n", static_cast<int>(*sender));
            std::fflush(stderr);
        }
        application.terminate(QuitRequestEvent{sender});
    };
    std::vector<RunLoop::Source> onQuitSignals;
    for (const int signo : quitSignals) onQuitSignals.push_back(loop.onSignalWithSender(signo, quit));
    // A picture of the display on SIGUSR1 once there is a display and `--screenshot` asked for it.
    std::function<void()> onPictureSignal;
    std::set<int> ignoredSaid;
    const auto ignored = [&ignoredSaid](int signo, const std::string& name, const std::string& why) {
        if (ignoredSaid.insert(signo).second) TrelisLog::log("app: " + name + " ignored — " + why);
    };
    auto onQuitKey = loop.onSignal(SIGQUIT, [&ignored] {
        ignored(SIGQUIT, "SIGQUIT", "Ambrel quits on SIGTERM, SIGINT or SIGHUP");
    });
    auto onPicture = loop.onSignal(SIGUSR1, [&] {
        if (onPictureSignal) onPictureSignal();
        else ignored(SIGUSR1, "SIGUSR1", "it writes a picture of the display only with --screenshot");
    });
    heldQuitSignals.release();

    TrelisLog::log("app: launched");

    const auto& screenshot = options.screenshot;
    SimDesktop desktop(runtimeTimeSource(), agentProcessOfThisRun());
    // The program's open menus show on the desktop's screen, until the desktop goes.
    application.showMenusOn(&desktop);
    const std::unique_ptr<SimApplication, void (*)(SimApplication*)> menusShown(
        &application, [](SimApplication* app) { app->showMenusOn(nullptr); });
    const auto desktopItems = buildDesktop(desktop, scene.has_value());
    SimStatusBar statusBar(desktop, desktop.ownPID());
    auto defaults = UserDefaults::standard();
    if (scene && seedDemoLayout(defaults)) desktop.accessibility().trusted = false;
    // Since the first start the system has dropped the program's Accessibility grant, as it
    // does after some updates: this start finds the onboarding completed and the grant gone.
    if (secondStart) desktop.accessibility().trusted = false;
    // The agent remembers where the helpers' separators and this program's own icon stood, under
    // their own bundles: whichever comes up first, they stand in the same order, the separators
    // left of the icon as a user's bar has them.
    if (scene) {
        const auto remembered = [](std::string_view bundle, std::string_view autosaveName) {
            return "status:" + std::string(bundle) + "::" + std::string(autosaveName);
        };
        SimGalleryScenario::prepare(desktop, {remembered(TrelisBundle::alwaysHiddenHelperID, alwaysHiddenSeparator.autosaveName()),
                                              remembered(TrelisBundle::hiddenHelperID, hiddenSeparator.autosaveName()),
                                              remembered(TrelisBundle::ownID(), TrelisStatusItem::autosaveName)});
    }
    if (screenshot) writePicture(desktop, withSuffix(*screenshot, "-before"));
    if (options.demo) writePicture(desktop, *options.demo / "01-start.png");

    AppEnvironment environment;
    environment.desktop = desktop.services();
    environment.statusBar = &statusBar;
    environment.application = &application;
    environment.defaults = defaults;
    environment.shortVersion = MainBundle::infoString("CFBundleShortVersionString");
    if (auto bundle = MainBundle::path())
        environment.helpers = std::make_shared<const HelperHosts::System>(HelperHosts::System::real(*bundle));
    // The status bar's address belongs to the copy that won the guard: a copy that loses must
    // neither take the address nor, on its way out, remove the winner's socket. So the server
    // starts once the guard has let this copy go on, before the hub launches the helpers.
    std::unique_ptr<SimStatusBarServer> helperBar;
    const AppDelegate* admitting = nullptr;
    const auto serveHelpers = [&] {
        // A helper of an earlier run, or a copy that lost the guard, that ends right now may take
        // the empty folder of the ports away between its making and the bind: a few more goes then
        // (the folder holds this bar's socket once bound, and is no longer taken away).
        constexpr int attempts = 4;
        for (int attempt = 0; !helperBar && attempt < attempts; ++attempt) {
            auto socket = MessagePortLink::socketPath(RemoteStatusBar::serviceName, true);
            if (!socket) {
                const auto problem = MessagePortLink::folderProblem();
                if (!problem && attempt + 1 < attempts) continue;
                TrelisLog::log("sim: no status bar for the helpers — " + problem.value_or("no folder for message ports"));
                break;
            }
            auto started = SimStatusBarServer::start(
                desktop, *socket,
                [&admitting](std::int32_t pid, const std::string& bundleID) {
                    return admitting && admitsHelper(*admitting, pid, bundleID);
                },
                [](const std::string& line) { TrelisLog::log(line); });
            if (started) helperBar = std::move(*started);
            else if (attempt + 1 == attempts) TrelisLog::log("sim: no status bar for the helpers — " + started.error());
        }
    };
    auto steps = AppDelegate::Steps::standard();
    steps.instanceGuard = [serveHelpers] { return guardThenServe(serveHelpers); };
    AppDelegate delegate(application, environment, std::move(steps));
    admitting = &delegate;
    application.setDelegate(&delegate);

    if (screenshot) onPictureSignal = [&] { writePicture(desktop, withSuffix(*screenshot, "")); };

    // Links handed over by later starts, taken once this copy has started (after the copy guard).
    std::unique_ptr<LinkHandOver::Receiver> linkReceiver;
    const auto takeLinks = [&] {
        if (auto id = MainBundle::bundleIdentifier()) {
            auto receiver = LinkHandOver::Receiver::start(
                *id, [&application](const std::string& link) { application.openURLs({link}); },
                [](const std::string& line) { TrelisLog::log(line); });
            if (receiver) linkReceiver = std::move(*receiver);
            else TrelisLog::log("link: links of later starts are not taken — " + receiver.error());
        }
        if (!links.empty()) application.openURLs(links);
    };

    // Once the launch pass has put the sections away and the bar has settled, say what it shows.
    // Said once, the watch ends: a program at rest wakes for nothing.
    bool reported = false;
    bool settled = false;
    RunLoop::Timer watchLaunch;
    watchLaunch = loop.addRepeatingTimer(std::chrono::milliseconds(100), [&] {
        const auto& hub = delegate.appState();
        if (reported || !hub || !hub->launchBaselineApplied) return;
        reported = true;
        watchLaunch.invalidate();
        takeLinks();
        loop.postAt(MonotonicClock::now() + std::chrono::seconds(1), [&] {
            TrelisLog::log(describeBar(desktop));
            if (screenshot) writePicture(desktop, withSuffix(*screenshot, "-after"));
            settled = true;
        });
    });

    // Windows and pictures at 2x take and free tens of megabytes at a time, and the allocator keeps
    // what they free for the next. A few seconds after the program last had work, what it keeps
    // beyond a little is given back: a program at rest holds what it uses. Armed only by work, so
    // a program with nothing to do is not woken for it.
    constexpr auto trimAfter = std::chrono::seconds(3);
    constexpr std::size_t keptFree = 8 << 20;
    // Kept at the top of the heap by a trim for the next picture: a little, not a whole one.
    constexpr std::size_t keptOnTop = 1 << 20;
    // What stays free after a trim lies in pages still partly in use, which no later trim gives
    // back either: a program that works all the time (live mode) trims again only once it has
    // freed that much more, instead of handing the same pages over every few seconds.
    std::size_t freeAfterTrim = 0;
    int turnsSinceTrim = 0;
    RunLoop::Timer trimTimer;
    auto armTrim = loop.observeBeforeWaiting([&] {
        // The turn of the trim itself is not work.
        if (++turnsSinceTrim < 2 || trimTimer.isValid()) return;
        trimTimer = loop.addTimer(trimAfter, [&] {
            turnsSinceTrim = 0;
            const std::size_t free = mallinfo2().fordblks;
            freeAfterTrim = std::min(freeAfterTrim, free);
            if (free <= freeAfterTrim + keptFree) return;
            malloc_trim(keptOnTop);
            freeAfterTrim = mallinfo2().fordblks;
        });
    });

    application.finishLaunching();
    if (demoTime) {
        const auto ended = [&] { return application.hasTerminated(); };
        // The helpers are real processes: while one brings its items onto the bar, virtual time
        // stands still until they are there, so they land at the same virtual moment on every run
        // however loaded the machine. A helper that takes longer than this of real time is given up
        // on until its items are all there again.
        constexpr auto helperPatience = std::chrono::seconds(60);
        bool helpersGivenUp = false;
        const auto helpersAwaited = [&] {
            if (helpersBringingItems(delegate, desktop)) return !helpersGivenUp;
            helpersGivenUp = false;
            return false;
        };
        const auto holdForHelpers = [&] {
            const auto giveUpAt = std::chrono::steady_clock::now() + helperPatience;
            while (!ended() && helpersAwaited()) {
                demoTime->runUntilIdle();
                if (!helpersAwaited()) break;
                if (std::chrono::steady_clock::now() > giveUpAt) {
                    helpersGivenUp = true;
                    TrelisLog::log("demo: the helpers did not bring their items within a minute; time goes on");
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // What the helpers sent before their last answer is read before time moves.
            demoTime->runUntilIdle();
        };
        // Virtual time runs until `done` or for `span`, standing still while the helpers are awaited.
        const auto play = [&](const std::function<bool()>& done, Duration span) {
            const auto until = MonotonicClock::now() + span;
            for (;;) {
                holdForHelpers();
                if (ended() || done()) return;
                const auto now = MonotonicClock::now();
                if (now >= until) return;
                demoTime->runUntil([&] { return ended() || done() || helpersAwaited(); }, until - now);
            }
        };
        SimDemoScenario::Player player;
        // A quit mid-scenario ends it: the steps left take no time and leave no picture.
        player.runFor = [&](std::chrono::milliseconds span) {
            play([] { return false; }, span);
        };
        player.picture = [&](const std::string& name) {
            if (!ended()) writePicture(desktop, *scene / name);
        };
        player.log = [&](const std::string& line) {
            if (!ended()) TrelisLog::log(line);
        };
        player.showHiddenIconsInPanel = [&] {
            if (const auto& hub = delegate.appState()) hub->setRevealLayout(RevealTarget::panel, std::nullopt);
        };
        player.openSettings = [&](const std::string& title) {
            const auto& hub = delegate.appState();
            const auto tab = fromRaw<SettingsTab>(title);
            if (hub && tab) hub->showSettingsWindow(*tab);
        };
        player.findUpdate = [&](const std::string& version) { feedVersion = version; };
        player.openLinkBySecondStart = [&](const std::string& link) {
            if (!ended()) secondStartWithLink(link, *demoTime, ended);
        };
        int activitiesStarted = 0;
        player.announceLiveActivity = [&](const std::string& bundle) {
            if (ended()) return;
            const auto heard = [&] {
                const auto& hub = delegate.appState();
                return hub && hub->liveMirror ? hub->liveMirror->activityCount : 0;
            };
            const int before = heard();
            // Each activity its own identifier: counted on within a run, and the run's agent in
            // the last part, so that a later run in the same folder never announces an activity an
            // earlier one has on record as running or ended.
            char identifier[40];
            std::snprintf(identifier, sizeof identifier, "%08X-5A7C-4C2E-9B1F-%012X",
                          0xD3E40A11u + static_cast<unsigned>(activitiesStarted++),
                          static_cast<unsigned>(desktop.agentPID()));
            // The agent's two lines of a started activity, as its log stream writes them.
            const auto escaped = [](const std::string& text) {
                std::string out;
                for (const char c : text) {
                    if (c == '"' || c == '\\') out += '\\';
                    out += c;
                }
                return out;
            };
            const auto folder = SimSystemTools::folder("log") / "liveactivity";
            std::ifstream pids(folder / "stream.pids");
            const auto streams = std::count(std::istreambuf_iterator<char>(pids), std::istreambuf_iterator<char>(), '\n');
            const std::time_t now = static_cast<std::time_t>(WallClock::secondsSince1970());
            std::tm parts{};
            ::gmtime_r(&now, &parts);
            char stamp[64];
            std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S.000000+0000", &parts);
            std::string lines;
            for (const auto& message : LiveActivities::descriptorLine(identifier, bundle))
                lines += "{\"eventMessage\":\"" + escaped(message) + "\",\"processID\":" + std::to_string(desktop.agentPID()) +
                         ",\"timestamp\":\"" + stamp + "\",\"userID\":" + std::to_string(::getuid()) + "}\n";
            std::ofstream(folder / ("stream.feed." + std::to_string(std::max<long>(streams, 1))), std::ios::binary | std::ios::app)
                << lines;
            // The log stream is a real process: virtual time gives it a moment to answer.
            ExternalWork answers;
            demoTime->runUntil([&] { return ended() || heard() > before; }, std::chrono::seconds(30));
        };
        SimGalleryScenario::Gallery gallery({desktop, application, desktopItems}, player);
        // A first run meets the onboarding before anything else.
        player.runFor(std::chrono::seconds(1));
        if (!ended() && secondStart) {
            const char* file = std::getenv(gallerySecondStart);
            recoveryShown = gallery.playRecovery(file && fs::path(file).filename() == file ? file : recoveryPicture);
            application.terminate();
            demoTime->runUntil(ended, std::chrono::seconds(30));
        }
        if (!ended()) {
            if (options.gallery) gallery.playOnboarding();
            else SimDemoScenario::playOnboarding(desktop, player);
        }
        play([&] { return settled; }, std::chrono::minutes(2));
        if (!ended() && options.gallery) {
            gallery.play();
            galleryPictures = gallery.pictures();
            application.terminate();
            demoTime->runUntil(ended, std::chrono::seconds(30));
        }
        if (!ended() && options.demo) {
            writePicture(desktop, *options.demo / "05-concealed.png");
            SimDemoScenario::play(desktop, desktopItems, player);
        }
        if (!ended() && options.demo) {
            TrelisLog::log("demo: scenario done");
            std::printf("Ambrel: the demo's pictures and its log (ambrel.log) are in %s; Ctrl-C quits\n",
                        options.demo->c_str());
            std::fflush(stdout);
        }
        // From here virtual time keeps pace with real time (the gallery has ended by now): each
        // pass moves it on by the real time since the last one, then the program rests a tenth of
        // a second. Timers due within that tenth are taken in one pass (the checks at rest run no
        // more often); what comes from outside (a link, a signal to quit) ends the rest at once.
        constexpr auto pass = std::chrono::milliseconds(100);
        auto lastPass = std::chrono::steady_clock::now();
        while (!ended() && options.demo) {
            const auto now = std::chrono::steady_clock::now();
            demoTime->runUntil(ended, std::chrono::duration_cast<Duration>(now - lastPass));
            lastPass = now;
            if (ended()) break;
            demoTime->restFor(pass);
        }
    } else {
        loop.run();
    }

    // Our ports go with us: their socket files are removed now rather than left behind.
    helperBar.reset();
    if (linkReceiver) linkReceiver.reset();
    else if (auto id = MainBundle::bundleIdentifier()) LinkHandOver::clearLeftOverPort(*id);
    if (const auto& hub = delegate.appState(); hub) hub->helperHosts.reset();
    if (auto id = MainBundle::bundleIdentifier()) InstanceRegistry::unregisterCurrentProcess(*id);
    // The folder of the ports goes with the last of them (the helpers', as they end, or ours).
    MessagePortLink::releaseFolder();
    // Every child that has ended is collected here, so none lingers as a defunct process.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }

    // The process ends right after this line, so it must reach the file first. The engine's
    // executor may still hold the desktop, so nothing else is torn down behind it.
    if (secondStart) {
        TrelisLog::logBlocking("app: terminating");
        std::_Exit(recoveryShown ? 0 : 1);
    }
    if (galleryHome && galleryPictures > 0) {
        // The onboarding's recovery shows at a later start that finds the grant gone: the program
        // starts again in this home, now that this copy has let go of its ports and registration.
        const auto numbered = (galleryPictures + 1 < 10 ? "0" : "") + std::to_string(galleryPictures + 1) + "-" + recoveryPicture;
        if (startAgainForRecovery(*options.gallery, numbered)) ++galleryPictures;
        TrelisLog::logBlocking("gallery: done, " + std::to_string(galleryPictures) + " pictures");
        std::printf("Ambrel: the gallery's %d pictures and its log (ambrel.log) are in %s\n", galleryPictures,
                    options.gallery->c_str());
        std::fflush(stdout);
    }
    TrelisLog::logBlocking("app: terminating");
    if (galleryHome) {
        // The log stays with the pictures; the temporary home goes.
        std::error_code error;
        fs::copy_file(TrelisLog::fileURL(), *options.gallery / "ambrel.log", fs::copy_options::overwrite_existing, error);
        fs::remove_all(*galleryHome, error);
    }
    std::_Exit(0);
}
