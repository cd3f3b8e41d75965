#pragma once

// Serves the simulated desktop's status bar to other processes (the helper programs), so that
// their items sit on the one bar under their own process number and bundle identifier and the
// engine conceals them with their section like any other item.
//
// Why this shape: the desktop is a simulation inside the application's process, and the helpers
// are real processes started and watched for real. The simplest deterministic bridge is one
// Unix-domain stream socket in the per-user runtime folder: each helper's `RemoteStatusBar`
// connects once and mirrors its items' state; the server keeps a `SimStatusBar` per connection,
// registers the peer with the desktop as a process with the number the kernel reports for the
// connection (never a number the peer claims), and sends clicks and drags off the bar back.
// Everything the server does runs on the main run loop, so under virtual time it is ordinary
// real I/O (the caller holds `ExternalWork` while it expects a peer).
//
// The server of the copy that won the single-instance guard takes the socket path, and the socket
// file is removed only by the server that made it, and only while it is still that socket (same
// inode): an older copy that quits in favour of a newer one leaves the newer one's socket. The
// server looks every `addressCheckInterval` that the socket at its address is its own and makes
// it again when it is not, so helpers always reach the bar that serves them.
//
// Peers are checked by their credentials: another user's connection is closed at once, and so is
// a stranger that says no hello within `helloTimeout` (so idle connections cannot hold every
// slot), and one that `admit` refuses (the application admits only the helper processes it launched, each
// under the bundle identifier it launched it for). When a peer disconnects or dies, it leaves
// the desktop with its items. Oversized or malformed messages are dropped with their reason.

#include "platform/RefusalLog.h"
#include "platform/RunLoop.h"
#include "platform/StatusBarWire.h"
#include "sim/SimStatusBar.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace trelis {

class SimStatusBarServer {
public:
    using Log = std::function<void(const std::string&)>;
    // Whether the process `pid` (same user) may show items under `bundleID`.
    using Admit = std::function<bool(std::int32_t pid, const std::string& bundleID)>;

    static constexpr std::size_t maxPeers = 16;
    static constexpr std::size_t maxItemsPerPeer = 512;
    static constexpr std::chrono::seconds helloTimeout{2};
    // How often the server looks that the socket at its address is still the one it serves.
    static constexpr std::chrono::seconds addressCheckInterval{1};

    // Listens at `socketPath` (a socket there is replaced). The error text says why not.
    static std::expected<std::unique_ptr<SimStatusBarServer>, std::string>
    start(SimDesktop& desktop, const std::filesystem::path& socketPath, Admit admit, Log log);
    ~SimStatusBarServer();
    SimStatusBarServer(const SimStatusBarServer&) = delete;
    SimStatusBarServer& operator=(const SimStatusBarServer&) = delete;

    // Whether the socket file at the address is the one this server listens on.
    bool servesItsAddress() const;

    // Processes whose items are on the bar now.
    std::vector<std::int32_t> peers() const;
    // The bar that shows a peer's items; none for an unknown peer.
    SimStatusBar* barOf(std::int32_t pid) const;

    struct Key {
    private:
        Key() = default;
        friend class SimStatusBarServer;
    };
    struct Listening {
        int listenFD = -1;
        dev_t device = 0;  // the socket file this server made
        ino_t inode = 0;
    };
    SimStatusBarServer(Key, SimDesktop& desktop, std::filesystem::path socketPath, Listening listening, Admit admit,
                       Log log);

private:
    struct Peer;

    static std::expected<Listening, std::string> bindAddress(const std::filesystem::path& socketPath);
    void keepAddress();
    void acceptPending();
    void readFrom(std::uint64_t peerID);
    void handle(Peer& peer, StatusBarWire::Message message);
    void send(std::uint64_t peerID, const StatusBarWire::Message& message);
    // Refusals (`refusal` set) go through the refusal log, so a peer that keeps coming back is
    // said once and then counted.
    void drop(std::uint64_t peerID, const std::string& why, std::optional<int> refusal = std::nullopt);
    void say(const std::string& line) const;

    SimDesktop& desktop;
    std::filesystem::path socketPath;
    Listening listening;
    Admit admit;
    Log log;
    RunLoop::Source listenSource;
    RunLoop::Timer addressCheck;
    bool addressLost = false;
    std::uint64_t nextPeer = 1;
    std::map<std::uint64_t, std::unique_ptr<Peer>> peerTable;
    RefusalLog refusals;
    std::shared_ptr<int> lifetime = std::make_shared<int>(0);
};

} // namespace trelis
