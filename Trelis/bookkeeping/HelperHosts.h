#pragma once

// The application's end of the two helper programs. Own items that must be concealed with the
// Hidden or Always Hidden section (the separators there) are handed to that section's helper,
// which shows them as its own status items. Per section one host record knows the helper, the
// items wanted there (grouped by the feature that wants them), whether the helper runs and has
// announced itself, and which items it reports hosted. Helpers are started from the bundle's
// "Contents/Helpers/" folder with {"TRELIS_PARENT_PID": our pid} in their environment, fed over
// their ports, heard on "app.vesk9.Trelis.link", watched, and relaunched after a death at most 3
// times, counting afresh once a death is more than 600 s past. Helpers end by themselves when we
// do.
//
// Only the helpers we launched are heard: a message from any other process, or from one helper
// about the other's port, is refused and logged (per sender, rate-limited). Copies left behind by an earlier run are ended
// at start.
//
// The hub reaches in through `HelperHostsHub`, which it implements; the hosts hold it weakly.

#include "core/model/ItemID.h"
#include "core/model/Section.h"
#include "core/wire/HostedItem.h"
#include "platform/Clock.h"
#include "platform/MessagePortListener.h"
#include "platform/ProcessTable.h"
#include "platform/RefusalLog.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

struct HelperEvent;

// What the helper hosts need of the hub.
class HelperHostsHub {
public:
    virtual ~HelperHostsHub() = default;
    virtual bool engineStarted() const = 0;
    // The follow-up for a newly hosted item.
    virtual void separatorSnapshotStep(const std::string& bundle, const std::string& title) = 0;
    virtual void hostedItemClicked(const std::string& title, bool rightButton, double x, double y) = 0;
    virtual void separatorDraggedOff(const std::string& title) = 0;
};

class HelperHosts {
public:
    static constexpr int maxRelaunches = 3;
    static constexpr double relaunchWindow = 600;  // seconds

    struct Host {
        Section section = Section::hidden;
        std::string bundleID;
        std::string appName;
        std::map<std::string, std::vector<HostedItem>> wanted;
        bool ready = false;
        std::set<std::string> hosted;
        std::optional<std::int32_t> running;  // the helper process this record follows
        bool launching = false;
        std::int64_t relaunches = 0;
        std::optional<MonotonicInstant> lastDeath;
        // The process we started last for this port: the only one whose events count.
        std::optional<std::int32_t> launched;

        std::vector<HostedItem> allWanted() const;
    };

    // The system as the hosts use it; `real` is the program's, tests replace parts.
    struct System {
        std::filesystem::path bundlePath;  // the application bundle ("…/Ambrel.app")
        std::int32_t ownPID = 0;
        double ownStartedAt = 0;  // seconds since 1970
        std::string linkPort;
        // Starts the program of a helper bundle with `environment` set on top of the session's.
        std::function<std::expected<std::int32_t, std::string>(const std::filesystem::path& app,
                                                               const std::map<std::string, std::string>& environment)>
            launch;
        std::function<bool(std::span<const std::uint8_t>, std::string_view)> send;
        std::function<void(const std::string&)> log;
        // Our copies of a helper left running, as (pid, start time); and forced termination.
        std::function<std::vector<std::pair<std::int32_t, double>>(const std::string& bundleID)> runningCopies;
        std::function<void(const std::string& bundleID, std::int32_t pid)> forceTerminate;

        static System real(std::filesystem::path bundlePath);
    };

    HelperHosts(std::weak_ptr<HelperHostsHub> hub, System system);
    ~HelperHosts();
    HelperHosts(const HelperHosts&) = delete;
    HelperHosts& operator=(const HelperHosts&) = delete;

    // Brings one helper in line with its wanted items: start, sync or quit.
    void syncHost(Section section);
    // Read and written in place by the separator manager (its group "separators").
    std::map<Section, Host> hosts;
    // Returns once every wanted item is reported hosted, or after `seconds`.
    Task<void> waitUntilHosted(double seconds);
    std::vector<ItemID> hostedItemIDs() const;

    bool isListening() const { return listener != nullptr; }

    // The application is quitting: from now on no helper is started or relaunched (a helper that
    // dies now, say from a signal to the whole process group, is only collected).
    void quitting() { stopping = true; }
    bool isQuitting() const { return stopping; }

    // Entry points of the port and the watches, public so tests can drive them.
    void receive(const MessagePortListener::Message& message);
    void helperExited(const std::string& bundleID, std::int32_t pid);

private:
    struct Watch {
        ProcessExitWatch process;
        RunLoop::Source source;
    };

    void handle(const HelperEvent& event);
    void launch(Section section);
    void launchCompleted(Section section, std::expected<std::int32_t, std::string> result);
    void watch(std::optional<std::int32_t> pid, Section section);
    Host* hostFor(const std::string& bundleID);
    void say(const std::string& line) const;
    void endLeftovers();

    std::weak_ptr<HelperHostsHub> hub;
    System system;
    std::unique_ptr<MessagePortListener> listener;
    RunLoop::Source listenerSource;
    std::map<Section, Watch> exitWatches;
    // Messages of strangers, and of one helper about the other, are said per sender and sparingly.
    RefusalLog refusals{[this](const std::string& line) { say(line); }};
    std::shared_ptr<int> lifetime = std::make_shared<int>(0);
    bool stopping = false;
    static constexpr std::chrono::milliseconds relaunchPause{250};
    std::map<Section, RunLoop::Timer> relaunchTimers;
};

} // namespace trelis
