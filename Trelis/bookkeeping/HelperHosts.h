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
// about the other's port, is refused and logged (per sender, rate-limited), and so is one of our
// own helpers that fails the message checks (a helper of another build may send nothing else).
// Copies left behind by an earlier run are ended at start.
//
// The hub reaches in through `HelperHostsHub`, which it implements; the hosts hold it weakly.

#include "Trelis/bookkeeping/HelperHostsHub.h"
#include "Trelis/bookkeeping/HelperHostsSystem.h"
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
    using System = HelperHostsSystem;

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
    // Whether a helper that runs, or is being started, is to host the item of that title: it is
    // on its way to the bar even while the helper still comes up.
    bool bringsToBar(const std::string& title) const;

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
