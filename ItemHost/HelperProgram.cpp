#include "ItemHost/HelperProgram.h"

#include "ItemHost/ItemsHost.h"
#include "core/model/TrelisBundle.h"
#include "platform/InstanceRegistry.h"
#include "platform/LogLine.h"
#include "platform/MainBundle.h"
#include "platform/MessagePortLink.h"
#include "platform/ProcessTable.h"
#include "platform/RemoteStatusBar.h"
#include "platform/RunLoop.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace trelis::HelperProgram {

namespace {

// Who writes the lines: both helpers' lines go to one file beside the application's log.
std::string& speaker() {
    static std::string name = "TrelisItems";
    return name;
}

// The system log of this port: one line per call on standard error, never the application's log,
// stamped as the application's log stamps its lines and headed by the helper's name and number.
void systemLog(const std::string& line) {
    const auto formatted = LogLine::format(speaker() + " " + line);
    std::fwrite(formatted.data(), 1, formatted.size(), stderr);
    std::fflush(stderr);
}

// A bar that shows nothing: items keep their values when the desktop's bar cannot be reached.
class UnseenStatusBar final : public StatusBar {
public:
    std::shared_ptr<StatusItem> statusItem(double length) override {
        StatusItemState state;
        state.length = length;
        return StatusBarBackendAccess::make(nullptr, state);
    }
    void removeStatusItem(StatusItem&) override {}
};

} // namespace

int run(std::string_view fallbackID) {
    // A write to a closed pipe (standard error read by a pipe that went away) is an error, never
    // the end of the helper.
    std::signal(SIGPIPE, SIG_IGN);
    // The core learns who this helper is from its bundle, once, before anything asks.
    TrelisBundle::adoptOwnID(MainBundle::bundleIdentifier());
    std::string ownID = TrelisBundle::ownID();
    if (ownID == TrelisBundle::builtInID) ownID = std::string(fallbackID);
    const std::int32_t ownPID = ProcessTable::currentProcessID();
    speaker() = MainBundle::infoString("CFBundleName").value_or(ownID) + "[" + std::to_string(ownPID) + "]";

    // The parent is decided before anything else: a copy with no parent to follow ends here,
    // before it could end a running copy that has one.
    std::optional<std::string> parentText;
    if (const char* parent = std::getenv("TRELIS_PARENT_PID")) parentText = std::string(parent);
    const std::int32_t systemParent = static_cast<std::int32_t>(::getppid());
    const auto parent = ItemsHost::decideParent(parentText, systemParent);
    if (auto claimed = ItemsHost::claimedParentLine(parentText, systemParent)) systemLog(*claimed);
    if (!parent) {
        systemLog(ItemsHost::noParentLine(parentText));
        return 0;
    }
    if (::kill(*parent, 0) != 0) {
        systemLog("TrelisItems: parent " + std::to_string(*parent) + " already gone — exiting");
        return 0;
    }

    // The newest copy wins among the copies that follow the same application: older ones end, and
    // this one does not wait. A copy that follows another process (one started by hand from a
    // shell) is no duplicate of the application's helper and never ends it.
    InstanceRegistry::registerCurrentProcess(ownID, *parent);
    for (const auto& copy : InstanceRegistry::runningCopies(ownID)) {
        if (copy.pid == ownPID || copy.follows != *parent) continue;
        systemLog("TrelisItems: terminating a duplicate " + ownID + " pid " + std::to_string(copy.pid));
        InstanceRegistry::terminate(ownID, copy.pid, InstanceRegistry::Termination::forced);
    }

    std::unique_ptr<StatusBar> statusBar;
    if (auto path = MessagePortLink::socketPath(RemoteStatusBar::serviceName, true))
        statusBar = RemoteStatusBar::connect(*path, ownID, ownID,
                                             [](const std::string& line) { systemLog("TrelisItems: " + line); });
    if (!statusBar) statusBar = std::make_unique<UnseenStatusBar>();

    RunLoop& loop = RunLoop::main();
    ItemsHost::Environment environment;
    environment.ownID = ownID;
    environment.statusBar = statusBar.get();
    environment.parentPIDText = parentText;
    environment.systemParentPID = systemParent;
    environment.log = systemLog;
    environment.send = [](std::span<const std::uint8_t> bytes, std::string_view port) {
        return MessagePortLink::send(bytes, port).has_value();
    };
    environment.terminate = [&loop] { loop.stop(); };
    ItemsHost host(std::move(environment));

    // A signal ends the helper like any other end, so its port is closed and its socket removed.
    std::vector<RunLoop::Source> onEndingSignals;
    for (const int signo : {SIGTERM, SIGINT, SIGHUP, SIGUSR2, SIGALRM})
        onEndingSignals.push_back(loop.onSignal(signo, [&loop] { loop.stop(); }));

    loop.post([&host] { host.applicationDidFinishLaunching(); });
    loop.run();
    InstanceRegistry::unregisterCurrentProcess(ownID);
    return 0;
}

} // namespace trelis::HelperProgram
