#pragma once

// The status bar of a process whose bar lives in another process: the helper programs' items
// must appear on the one simulated desktop, which runs inside the application. Items mirror
// their whole state to the server (`SimStatusBarServer`) over a Unix-domain socket; the server
// shows them as items of this process (it learns the process number from the connection's
// credentials) and sends back clicks and drags off the bar, which arrive on the main run loop.
// The server must run as the same user, or the connection is refused here.
//
// When the connection ends (the server turned this process away while its slots were taken, or
// restarted), items keep their values and show nowhere, as on a bar that is not drawn, and the
// bar connects again after a pause that grows up to `longestRetryPause`, introduces itself anew
// and sends every item's state again.

#include "platform/RunLoop.h"
#include "platform/StatusBar.h"
#include "platform/StatusBarWire.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace trelis {

class RemoteStatusBar final : public StatusBar, private StatusBarBackend {
public:
    // The name under which the application serves its desktop's bar to the helpers; the socket
    // sits beside the message ports in the per-user runtime folder (MessagePortLink::socketPath).
    static constexpr std::string_view serviceName = "app.vesk9.Trelis.statusbar";
    static constexpr std::chrono::milliseconds firstRetryPause{250};
    static constexpr std::chrono::seconds longestRetryPause{4};

    using Log = std::function<void(const std::string&)>;

    // Connects on the main run loop and introduces this process under `bundleID`. None (with a
    // log line) when nobody serves `socketPath` or the server is another user's.
    static std::unique_ptr<RemoteStatusBar> connect(const std::filesystem::path& socketPath, std::string bundleID,
                                                    std::string name, Log log);
    ~RemoteStatusBar() override;
    RemoteStatusBar(const RemoteStatusBar&) = delete;
    RemoteStatusBar& operator=(const RemoteStatusBar&) = delete;

    std::shared_ptr<StatusItem> statusItem(double length) override;
    void removeStatusItem(StatusItem& item) override;

    bool isConnected() const { return fd >= 0; }

    struct Key {
    private:
        Key() = default;
        friend class RemoteStatusBar;
    };
    struct Introduction {
        std::filesystem::path socketPath;
        std::string bundleID;
        std::string name;
    };
    RemoteStatusBar(Key, int fd, Introduction introduction, Log log);

private:
    void itemChanged(StatusItem& item) override;
    std::optional<Rect> windowFrame(const StatusItem& item) const override;
    void itemDestroyed(StatusItem& item) override;
    void send(const StatusBarWire::Message& message);
    void readPending();
    void disconnect(const std::string& why);
    void retryLater();
    void reconnect();

    int fd = -1;
    Introduction introduction;
    Log log;
    RunLoop::Source source;
    RunLoop::Timer retry;
    Duration retryPause = firstRetryPause;
    StatusBarWire::Reader reader;
    std::uint64_t nextID = 1;
    std::map<std::uint64_t, std::weak_ptr<StatusItem>> items;
    std::map<const StatusItem*, std::uint64_t> ids;
};

} // namespace trelis
