#include "ItemHost/HelperProgram.h"

#include "ItemHost/ItemsHost.h"
#include "core/model/TrelisBundle.h"
#include "platform/InstanceRegistry.h"
#include "platform/MainBundle.h"
#include "platform/MessagePortLink.h"
#include "platform/ProcessTable.h"
#include "platform/RemoteStatusBar.h"
#include "platform/RunLoop.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace trelis::HelperProgram {

namespace {

// The system log of this port: one line per call on standard error, never the application's log.
void systemLog(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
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
    // The core learns who this helper is from its bundle, once, before anything asks.
    TrelisBundle::adoptOwnID(MainBundle::bundleIdentifier());
    std::string ownID = TrelisBundle::ownID();
    if (ownID == TrelisBundle::builtInID) ownID = std::string(fallbackID);
    const std::int32_t ownPID = ProcessTable::currentProcessID();

    // The newest copy wins: older copies of this identifier end, and this one does not wait.
    InstanceRegistry::registerCurrentProcess(ownID);
    for (const auto& copy : InstanceRegistry::runningCopies(ownID)) {
        if (copy.pid == ownPID) continue;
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
    if (const char* parent = std::getenv("TRELIS_PARENT_PID")) environment.parentPIDText = std::string(parent);
    environment.log = systemLog;
    environment.send = [](std::span<const std::uint8_t> bytes, std::string_view port) {
        return MessagePortLink::send(bytes, port);
    };
    environment.terminate = [&loop] { loop.stop(); };
    ItemsHost host(std::move(environment));

    loop.post([&host] { host.applicationDidFinishLaunching(); });
    loop.run();
    return 0;
}

} // namespace trelis::HelperProgram
