#pragma once

// The helper program's host: it owns one status item per `HostedItem` that the application wants
// in this helper's section, so that the system conceals them with that section. It listens on
// the port named by its own bundle identifier, follows the parent named in "TRELIS_PARENT_PID"
// and ends with it, applies the parent's `sync` and `quit` commands, and reports items hosted,
// clicked and dragged off the bar to the application's port.
//
// Only the parent may command it: a message from any other process is refused and logged (per
// sender, rate-limited, so a stranger cannot flood the helpers' log), and
// so is one that is oversized, malformed or fails the message checks (with its reason). Lines go
// to the system log only, never to the application's log file.

#include "core/wire/HelperCommand.h"
#include "core/wire/HelperEvent.h"
#include "platform/MessagePortListener.h"
#include "platform/ProcessTable.h"
#include "platform/RefusalLog.h"
#include "platform/RunLoop.h"
#include "platform/StatusBar.h"

#include <chrono>
#include <cstdint>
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

class ItemsHost {
public:
    struct Environment {
        std::string ownID;                   // the bundle identifier; also the port's name
        StatusBar* statusBar = nullptr;      // outlives the host
        std::optional<std::string> parentPIDText;  // the value of "TRELIS_PARENT_PID", if set
        std::int32_t systemParentPID = 0;          // this process's parent as the system reports it
        std::function<void(const std::string&)> log;  // the system log
        // One-way send to a named port (the platform's message-port send).
        std::function<bool(std::span<const std::uint8_t>, std::string_view)> send;
        // The application object's terminate request: the program ends after the current job.
        std::function<void()> terminate;
    };

    // A ready that no command has answered yet is sent again after these pauses, doubling: a
    // flood on the application's port can turn the first one away.
    static constexpr std::chrono::milliseconds firstReadyRetry{500};
    static constexpr std::chrono::seconds longestReadyRetry{8};

    explicit ItemsHost(Environment environment);
    ~ItemsHost();
    ItemsHost(const ItemsHost&) = delete;
    ItemsHost& operator=(const ItemsHost&) = delete;

    // The launch step: port, parent watch, ready (repeated until the parent's first command).
    void applicationDidFinishLaunching();
    // Applies one command that passed the message checks.
    void sync(const HelperCommand& command);

    // The parent's number as "TRELIS_PARENT_PID" gives it: a decimal 32-bit number (optional
    // sign) above 1; none for a missing or malformed value and for 0, negatives and 1 (process 1
    // never ends here, so following it would keep a helper alive for ever).
    static std::optional<std::int32_t> parentFrom(const std::optional<std::string>& text);
    // The parent to follow: the process that started the helper, as the system reports it, unless
    // that is process 1 (or none): then there is no parent and the helper must end. The number
    // "TRELIS_PARENT_PID" names is only a claim (anyone can set the variable): it is taken when
    // it names that very process, never in its place, so a helper started by hand that names the
    // application is no copy of the application's helper and never ends it.
    static std::optional<std::int32_t> decideParent(const std::optional<std::string>& text, std::int32_t systemParent);
    // The log line for a helper whose "TRELIS_PARENT_PID" names another process than the one that
    // started it; none when the variable names no process or that one.
    static std::optional<std::string> claimedParentLine(const std::optional<std::string>& text, std::int32_t systemParent);
    // The log line for a helper that has no parent to follow.
    static std::string noParentLine(const std::optional<std::string>& text);

    std::optional<std::int32_t> parent() const { return parentPID; }
    bool hasEnded() const { return ended; }
    std::vector<std::string> hostedTitles() const;
    std::shared_ptr<StatusItem> item(const std::string& title) const;

private:
    void receive(const MessagePortListener::Message& message);
    void create(const HostedItem& spec);
    void applyLook(StatusItem& item, const HostedItem& spec);
    void unhost(const std::string& title);
    void clicked(const StatusItem* sender, const StatusItemClick& click);
    void visibilityChanged(const std::string& title);
    void parentGone(std::int32_t pid);
    void sendEvent(const HelperEvent& event);
    bool sendReady();
    void retryReady();
    void end();
    void say(const std::string& line) const;

    Environment environment;
    // Hosted items by title, with the record each was last drawn from.
    std::map<std::string, std::shared_ptr<StatusItem>> items;
    std::map<std::string, HostedItem> specs;
    std::map<std::string, StatusItem::Observation> removalObservations;
    std::set<std::string> unhosting;
    std::unique_ptr<MessagePortListener> listener;
    RunLoop::Source listenerSource;
    ProcessExitWatch parentProcess;
    RunLoop::Source parentWatch;
    RunLoop::Timer readyRetry;
    Duration readyPause = firstReadyRetry;
    bool readySent = false;
    bool readyAnswered = false;
    int readyAttempts = 0;

    std::optional<std::int32_t> parentPID;
    RefusalLog refusals{[this](const std::string& line) { say(line); }};
    bool ended = false;
    std::shared_ptr<int> lifetime = std::make_shared<int>(0);
};

} // namespace trelis
