// The program's entry on the simulated desktop: a display with a realistic bar (the system's own
// items and a dozen other applications'), the program's status bar and application object, the
// status-bar server through which the helper programs put their items on that bar, and the
// delegate that owns the hub. SIGINT and SIGTERM are quit requests like any other; SIGUSR1
// writes a picture of the bar when `--screenshot PATH` was given (PATH-before.png and
// PATH-after.png are written around the launch as well).

#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "Trelis/startup/AppDelegate.h"
#include "TrelisEngine/TrelisLog.h"
#include "core/model/SettingsStore.h"
#include "core/model/TrelisBundle.h"
#include "platform/Application.h"
#include "platform/ApplicationLauncher.h"
#include "platform/MainBundle.h"
#include "platform/MessagePortLink.h"
#include "platform/RemoteStatusBar.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "sim/SimBarPicture.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDesktop.h"
#include "sim/SimStatusBar.h"
#include "sim/SimStatusBarServer.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace trelis;

namespace {

void buildBar(SimDesktop& desktop) {
    desktop.addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
    SimDemoBar::addRealisticBar(desktop);
}

// The separators of the first-run layout: one put away with the Hidden icons and one with the
// Always Hidden ones, so that each helper has an item to host.
const SeparatorSpec hiddenSeparator{"5EED0000-0000-4000-8000-000000000001", SeparatorStyle::pipe, 0.55, 14};
const SeparatorSpec alwaysHiddenSeparator{"5EED0000-0000-4000-8000-000000000002", SeparatorStyle::dot, 0.55, 14};

ItemID ownItem(const SeparatorSpec& separator) {
    return ItemID::status(TrelisBundle::ownID(), separator.autosaveName());
}

// A first run on this desktop starts from a layout with a few icons put away, as a user would have.
void seedDemoLayout() {
    auto defaults = UserDefaults::standard();
    if (defaults->object(SettingsStore::defaultsKey)) return;
    DefaultsSettingsStorage storage(defaults);
    auto loaded = SettingsStore::load(storage);
    auto& model = loaded.settings.sectionModel;
    for (const auto& app : SimDemoBar::apps()) model.knownBundles.insert(app.bundle);
    for (const char* bundle : {"com.example.zoom", "com.example.docker", "com.example.notion"})
        model.place(ItemID::bundle(bundle), Section::hidden);
    for (const char* bundle : {"com.example.vpn", "com.example.istat"})
        model.place(ItemID::bundle(bundle), Section::alwaysHidden);
    loaded.settings.separators = {hiddenSeparator, alwaysHiddenSeparator};
    model.place(ownItem(hiddenSeparator), Section::hidden);
    model.place(ownItem(alwaysHiddenSeparator), Section::alwaysHidden);
    if (SettingsStore::save(loaded.settings, storage, loaded.kept))
        TrelisLog::log("sim: first run — a layout with 3 Hidden and 2 Always Hidden icons and a separator in each");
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

void writePicture(const SimDesktop& desktop, const std::filesystem::path& file) {
    auto written = SimBarPicture::write(desktop, 1, file);
    if (written) TrelisLog::log("sim: bar picture written to " + file.string());
    else TrelisLog::log("sim: bar picture not written — " + written.error());
}

std::filesystem::path withSuffix(const std::filesystem::path& base, const std::string& suffix) {
    auto stem = base.stem().string();
    return base.parent_path() / (stem + suffix + ".png");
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

} // namespace

int main(int argc, char** argv) {
    // The core learns who this program is from its bundle, once, before anything asks.
    TrelisBundle::adoptOwnID(MainBundle::bundleIdentifier());

    // A copy started to replace one that is quitting waits for it before anything else.
    ApplicationLauncher::waitForPredecessor(argc, argv);

    // Quit requests are heard from the first line on; they are answered once the loop runs.
    RunLoop& loop = RunLoop::main();
    Application application(loop);
    // A signal from outside is a quit request whose sender the system does not name.
    auto quit = [&application] { application.terminate(QuitRequestEvent{}); };
    auto onTerminate = loop.onSignal(SIGTERM, quit);
    auto onInterrupt = loop.onSignal(SIGINT, quit);

    TrelisLog::log("app: launched");

    std::optional<std::filesystem::path> screenshot;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--screenshot") screenshot = argv[i + 1];

    SimDesktop desktop(runtimeTimeSource());
    buildBar(desktop);
    SimStatusBar statusBar(desktop, desktop.ownPID());
    seedDemoLayout();
    if (screenshot) writePicture(desktop, withSuffix(*screenshot, "-before"));

    AppEnvironment environment;
    environment.desktop = desktop.services();
    environment.statusBar = &statusBar;
    environment.application = &application;
    environment.defaults = UserDefaults::standard();
    environment.shortVersion = MainBundle::infoString("CFBundleShortVersionString");
    if (auto bundle = MainBundle::path()) environment.helpers = HelperHosts::System::real(*bundle);
    AppDelegate delegate(application, environment);
    application.setDelegate(&delegate);

    std::unique_ptr<SimStatusBarServer> helperBar;
    if (auto socket = MessagePortLink::socketPath(RemoteStatusBar::serviceName, true)) {
        auto started = SimStatusBarServer::start(
            desktop, *socket,
            [&delegate](std::int32_t pid, const std::string& bundleID) { return admitsHelper(delegate, pid, bundleID); },
            [](const std::string& line) { TrelisLog::log(line); });
        if (started) helperBar = std::move(*started);
        else TrelisLog::log("sim: no status bar for the helpers — " + started.error());
    } else {
        TrelisLog::log("sim: no status bar for the helpers — " +
                       MessagePortLink::folderProblem().value_or("no folder for message ports"));
    }

    auto onPicture = loop.onSignal(SIGUSR1, [&] {
        if (screenshot) writePicture(desktop, *screenshot);
    });

    // Once the launch pass has put the sections away and the bar has settled, say what it shows.
    bool reported = false;
    auto watchLaunch = loop.addRepeatingTimer(std::chrono::milliseconds(100), [&] {
        const auto& hub = delegate.appState();
        if (reported || !hub || !hub->launchBaselineApplied) return;
        reported = true;
        loop.postAt(MonotonicClock::now() + std::chrono::seconds(1), [&] {
            TrelisLog::log(describeBar(desktop));
            if (screenshot) writePicture(desktop, withSuffix(*screenshot, "-after"));
        });
    });

    application.finishLaunching();
    loop.run();

    // The process ends right after this line, so it must reach the file first. The engine's
    // executor may still hold the desktop, so nothing is torn down behind it.
    TrelisLog::logBlocking("app: terminating");
    std::_Exit(0);
}
