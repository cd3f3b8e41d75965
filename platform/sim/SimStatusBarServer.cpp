/*
 * Lets other processes of the same user put status items on the simulated desktop through a Unix
 * socket, each with a `SimStatusBar` of its own. All work runs on the main loop: `acceptPending`
 * makes a peer, `readFrom` collects its frames, and `handle` acts on them. A peer must introduce
 * itself before its item messages count; the hello launches its process on the desktop and creates
 * its bar. Clicks and hidings go back through `send`. Callbacks carry a peer's number and look it
 * up, because `drop` may have destroyed the peer in between.
 */
#include "sim/SimStatusBarServer.h"
#include "platform/RunLoop.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace trelis {

// One connection. `bar` stays null until the hello is accepted, and `items` and `watches` are
// keyed by the ids the peer chose.
struct SimStatusBarServer::Peer {
    int fd = -1;
    std::int32_t pid = 0;
    RunLoop::Source source;
    StatusBarWire::Reader reader;
    bool introduced = false;
    RunLoop::Timer helloDue;
    std::unique_ptr<SimStatusBar> bar;
    std::map<std::uint64_t, std::shared_ptr<StatusItem>> items;
    std::map<std::uint64_t, StatusItem::Observation> watches;

    ~Peer() {
        // The watches end first, so that removing the items reports nothing back to the peer.
        watches.clear();
        for (auto& [id, item] : items)
            if (bar) bar->removeStatusItem(*item);
        items.clear();
        bar.reset();
        helloDue.invalidate();
        // Stops the watch before the descriptor is closed, since the system may give its number to
        // another file at once.
        source.invalidate();
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// What a peer is refused for: each kind is said once per peer, then counted (`RefusalLog`).
enum Refusal : int {
    otherUser,
    alreadyConnected,
    tooManyPeers,
    undecodable,
    oversized,
    brokenStream,
    secondHello,
    refusedBundle,
    takenNumber,
    noHello,
    spokeFirst,
    overItemLimit,
    meantForClient,
    leftWithoutHello,
    disconnected,
    stoppedReading,
};

// A helper that stops reading must not hold the application's main thread for long.
constexpr timeval sendTimeout{0, 250000};

// None when the link cannot be read, for example because the process has ended; the peer then
// joins without a path.
std::optional<std::string> executableOf(std::int32_t pid) {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) return std::nullopt;
    return path.string();
}

// ".../X.app/Contents/MacOS/name" → ".../X.app"
std::optional<std::string> bundleFolderOf(const std::string& executable) {
    // Only the two folder names are tested, not the ".app" ending: "/usr/bin/name" gives nothing.
    std::filesystem::path path(executable);
    auto contents = path.parent_path().parent_path();
    if (path.parent_path().filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    return contents.parent_path().string();
}

} // namespace

// Makes a listening socket at the path and notes which file it is. Used at the start and again by
// `keepAddress`, so it changes no member and leaves the caller to take over the descriptor.
std::expected<SimStatusBarServer::Listening, std::string> SimStatusBarServer::bindAddress(const std::filesystem::path& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = socketPath.string();
    // The address needs room for the closing zero byte, so a text that fills `sun_path` exactly is
    // refused too.
    if (text.empty() || text.size() >= sizeof(address.sun_path)) return std::unexpected("socket path too long");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    Listening listening;
    auto fail = [&](std::string why) {
        if (listening.listenFD >= 0) ::close(listening.listenFD);
        return std::unexpected(std::move(why));
    };
    struct stat info{};
    // A socket file left at the path would make `bind` fail, so it is removed; a file of another
    // kind is left alone. `lstat` does not follow a symbolic link, which therefore counts as no
    // socket.
    if (::lstat(text.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) return fail(text + " exists and is no socket");
        ::unlink(text.c_str());
    }
    // Non-blocking, so that the loop in `acceptPending` ends when no connection waits instead of
    // holding the main thread.
    listening.listenFD = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening.listenFD < 0) return fail(std::string("socket — ") + std::strerror(errno));
    // The mode is set between `bind` and `listen`: nobody can connect before `listen`, so the
    // first connection already meets 0600.
    if (::bind(listening.listenFD, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(text.c_str(), 0600) != 0 || ::listen(listening.listenFD, 16) != 0 || ::lstat(text.c_str(), &info) != 0)
        return fail("bind " + text + " — " + std::strerror(errno));
    // Device and inode identify the file itself, which tells it from another socket made later at
    // the same path.
    listening.device = info.st_dev;
    listening.inode = info.st_ino;
    return listening;
}

std::expected<std::unique_ptr<SimStatusBarServer>, std::string>
SimStatusBarServer::start(SimDesktop& desktop, const std::filesystem::path& socketPath, Admit admit, Log log) {
    auto listening = bindAddress(socketPath);
    if (!listening) return std::unexpected(listening.error());
    return std::make_unique<SimStatusBarServer>(Key{}, desktop, socketPath, *listening, std::move(admit), std::move(log));
}

SimStatusBarServer::SimStatusBarServer(Key, SimDesktop& desktop, std::filesystem::path socketPath, Listening listening,
                                       Admit admit, Log log)
    : desktop(desktop), socketPath(std::move(socketPath)), listening(listening), admit(std::move(admit)),
      log(std::move(log)), refusals([this](const std::string& line) { say(line); }) {
    listenSource =
        RunLoop::main().watchReadable(listening.listenFD, [this] { acceptPending(); }, RunLoop::Mode::common);
    addressCheck = RunLoop::main().addRepeatingTimer(addressCheckInterval, [this] { keepAddress(); },
                                                     {.tolerance = {}, .mode = RunLoop::Mode::common});
}

bool SimStatusBarServer::servesItsAddress() const {
    struct stat info{};
    return ::lstat(socketPath.c_str(), &info) == 0 && info.st_dev == listening.device && info.st_ino == listening.inode;
}

void SimStatusBarServer::keepAddress() {
    if (servesItsAddress()) return;
    // Helpers find the bar only at its address: a socket that is no longer there (removed, or
    // replaced by one nobody serves) would leave every helper refused until a restart.
    auto again = bindAddress(socketPath);
    // The old socket stays in use and the next timer turn tries again. `addressLost` lets the
    // failure be said once, not at every turn.
    if (!again) {
        if (!addressLost) say("the socket at " + socketPath.string() + " is not this bar's any more and cannot be made again — " + again.error());
        addressLost = true;
        return;
    }
    addressLost = false;
    say("the socket at " + socketPath.string() + " was not this bar's any more — listening there again");
    // The watch ends before its descriptor is closed, and the new one starts only after
    // `listening` is replaced. Connected peers have descriptors of their own and carry on.
    listenSource.invalidate();
    ::close(listening.listenFD);
    listening = *again;
    listenSource =
        RunLoop::main().watchReadable(listening.listenFD, [this] { acceptPending(); }, RunLoop::Mode::common);
}

SimStatusBarServer::~SimStatusBarServer() {
    // No new peer can arrive from here on. Each `drop` takes its peer out of the table, so the
    // loop below ends.
    listenSource.invalidate();
    while (!peerTable.empty()) drop(peerTable.begin()->first, "the server stops");
    ::close(listening.listenFD);
    // Only the socket this server made: one that replaced it since belongs to someone else.
    struct stat info{};
    if (::lstat(socketPath.c_str(), &info) == 0 && info.st_dev == listening.device && info.st_ino == listening.inode)
        ::unlink(socketPath.c_str());
}

std::vector<std::int32_t> SimStatusBarServer::peers() const {
    std::vector<std::int32_t> result;
    for (const auto& [id, peer] : peerTable)
        if (peer->introduced) result.push_back(peer->pid);
    return result;
}

// The bar belongs to its peer: the pointer is good only until that peer is dropped. Null before
// the hello is accepted.
SimStatusBar* SimStatusBarServer::barOf(std::int32_t pid) const {
    for (const auto& [id, peer] : peerTable)
        if (peer->introduced && peer->pid == pid) return peer->bar.get();
    return nullptr;
}

void SimStatusBarServer::say(const std::string& line) const {
    if (log) log("statusbar: " + line);
}

void SimStatusBarServer::acceptPending() {
    for (;;) {
        // The accepted socket is left blocking on purpose: the send timeout set below works only
        // on a blocking socket, and `readFrom` asks for `MSG_DONTWAIT` at each read.
        const int fd = ::accept4(listening.listenFD, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred credentials{};
        socklen_t size = sizeof(credentials);
        // The kernel recorded these credentials when the peer connected; they are not the peer's
        // own word. If the call fails, they stay zeroed and the refusal names pid 0.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.uid != ::geteuid()) {
            refusals.refuse(Refusal::otherUser, credentials.pid, "refused a connection of another user (pid " +
                                                    std::to_string(credentials.pid) + ")");
            ::close(fd);
            continue;
        }
        const std::int32_t pid = credentials.pid;
        // One connection per process, because the pid stands for the peer on the desktop and in
        // `barOf`.
        bool known = false;
        for (const auto& [id, peer] : peerTable) known = known || peer->pid == pid;
        if (known || peerTable.size() >= maxPeers) {
            refusals.refuse(known ? Refusal::alreadyConnected : Refusal::tooManyPeers, pid,
                            "refused pid " + std::to_string(pid) + (known ? " — already connected" : " — too many peers"));
            ::close(fd);
            continue;
        }
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
        auto peer = std::make_unique<Peer>();
        peer->fd = fd;
        peer->pid = pid;
        // Numbers are not handed out twice, so a late callback for a dropped peer finds nothing
        // rather than a newer peer.
        const auto peerID = nextPeer++;
        peer->source = RunLoop::main().watchReadable(fd, [this, peerID] { readFrom(peerID); }, RunLoop::Mode::common);
        peer->helloDue = RunLoop::main().addTimer(
            helloTimeout,
            [this, peerID, alive = std::weak_ptr<int>(lifetime)] {
                // In a job of its own: dropping the peer destroys the timer that fires.
                RunLoop::main().post([this, peerID, alive] {
                    // `alive` is tested before `peerTable`, which is gone with the server. The
                    // hello may have come between the timer and this job, hence the second look at
                    // `introduced`.
                    auto found = alive.expired() ? peerTable.end() : peerTable.find(peerID);
                    if (found != peerTable.end() && !found->second->introduced)
                        drop(peerID, "said no hello within " + std::to_string(helloTimeout.count()) + " s",
                             Refusal::noHello);
                });
            },
            {.tolerance = {}, .mode = RunLoop::Mode::common});
        peerTable.emplace(peerID, std::move(peer));
    }
}

void SimStatusBarServer::readFrom(std::uint64_t peerID) {
    auto found = peerTable.find(peerID);
    if (found == peerTable.end()) return;
    Peer& peer = *found->second;
    std::uint8_t chunk[8192];
    // Remembered rather than acted on, so that frames which arrived before the end of the stream
    // are still handled.
    bool closed = false;
    for (;;) {
        const ssize_t n = ::recv(peer.fd, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Zero is the peer's orderly end; any other error is treated the same way.
        if (n <= 0) {
            closed = true;
            break;
        }
        peer.reader.append(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(n)));
    }
    while (auto received = peer.reader.next()) {
        if (!received->message) {
            // A stranger's frames that do not decode are said once, then counted, never one line each.
            refusals.refuse(received->fatal ? Refusal::oversized : Refusal::undecodable, peer.pid,
                            "pid " + std::to_string(peer.pid) + ": dropped " + received->dropped);
            if (received->fatal) {
                drop(peerID, "its stream broke", Refusal::brokenStream);
                return;
            }
            continue;
        }
        handle(peer, std::move(*received->message));
        // A drop inside `handle` destroys `peer` and its reader, so neither may be touched unless
        // the number is still in the table.
        if (!peerTable.contains(peerID)) return;  // handling refused the peer
    }
    // Every end of a connection goes through the refusals' allowance: a stranger that connects and
    // goes again and again writes a counted line per interval, not one per connection.
    if (closed) drop(peerID, peer.introduced ? "disconnected" : "disconnected without a hello",
                     peer.introduced ? Refusal::disconnected : Refusal::leftWithoutHello);
}

// Acts on one decoded message. A misplaced but harmless one is counted and ignored; a refused
// hello, or an item message before the hello, drops the peer, after which `peer` is a dangling
// reference and the method must return.
void SimStatusBarServer::handle(Peer& peer, StatusBarWire::Message message) {
    const std::string who = "pid " + std::to_string(peer.pid);
    // A peer does not carry its number, so it is found by address; `readFrom` passes only peers
    // that are in the table.
    std::uint64_t peerID = 0;
    for (const auto& [id, entry] : peerTable)
        if (entry.get() == &peer) peerID = id;
    if (auto* hello = std::get_if<StatusBarWire::Hello>(&message)) {
        if (peer.introduced) {
            refusals.refuse(Refusal::secondHello, peer.pid, who + ": dropped a second hello");
            return;
        }
        // Without an `admit` callback, any hello that names a bundle passes.
        if (!hello->namesABundle() || (admit && !admit(peer.pid, hello->bundle))) {
            drop(peerID, "refused as " + hello->bundle, Refusal::refusedBundle);
            return;
        }
        // Joining under a number in use would mix the two processes. The peer is not yet
        // introduced, so `drop` does not quit the process already there.
        if (desktop.runningApplication(peer.pid) || desktop.processPath(peer.pid)) {
            drop(peerID, "refused — the desktop already has a process with that number", Refusal::takenNumber);
            return;
        }
        SimProcess process;
        process.pid = peer.pid;
        process.bundleIdentifier = hello->bundle;
        process.localizedName = hello->name;
        process.executablePath = executableOf(peer.pid);
        if (process.executablePath) process.bundlePath = bundleFolderOf(*process.executablePath);
        // The process must be on the desktop before its bar is made, as the bar's items belong to
        // it.
        desktop.launch(process);
        peer.bar = std::make_unique<SimStatusBar>(desktop, peer.pid);
        peer.introduced = true;
        peer.helloDue.invalidate();
        say(who + " joined as " + hello->bundle);
        return;
    }
    if (!peer.introduced) {
        drop(peerID, "it spoke before saying who it is", Refusal::spokeFirst);
        return;
    }
    if (auto* update = std::get_if<StatusBarWire::ItemUpdate>(&message)) {
        auto found = peer.items.find(update->id);
        if (found == peer.items.end()) {
            // The limit stops only new ids; a peer that has reached it can still update the items
            // it has.
            if (peer.items.size() >= maxItemsPerPeer) {
                refusals.refuse(Refusal::overItemLimit, peer.pid,
                                who + ": dropped an item over the limit of " + std::to_string(maxItemsPerPeer));
                return;
            }
            // Made with its length only; the rest of the state follows in `replaceState` below,
            // the same way as for a known item.
            auto item = peer.bar->statusItem(update->state.length);
            const auto id = update->id;
            item->button()->setAction(
                [this, peerID, id](const StatusItemClick& click) { send(peerID, StatusBarWire::Click{id, click}); },
                update->state.sendActionOn);
            // Only the system changes this mirror's visibility (a drag off the bar).
            peer.watches[id] = item->observeVisible([this, peerID, id](bool visible) {
                if (!visible) send(peerID, StatusBarWire::Hidden{id});
            });
            found = peer.items.emplace(id, std::move(item)).first;
        }
        found->second->replaceState(update->state);
        return;
    }
    if (auto* remove = std::get_if<StatusBarWire::ItemRemove>(&message)) {
        auto found = peer.items.find(remove->id);
        if (found == peer.items.end()) return;
        // The watch goes before the item, so the removal is not reported back as a hiding. An
        // unknown id was ignored above, so a repeated removal does nothing.
        peer.watches.erase(remove->id);
        peer.bar->removeStatusItem(*found->second);
        peer.items.erase(found);
        return;
    }
    refusals.refuse(Refusal::meantForClient, peer.pid, who + ": dropped a message meant for a client");
}

void SimStatusBarServer::send(std::uint64_t peerID, const StatusBarWire::Message& message) {
    auto found = peerTable.find(peerID);
    if (found == peerTable.end()) return;
    auto bytes = StatusBarWire::frame(message);
    if (!bytes) return;
    std::size_t sent = 0;
    // The system may take part of a frame: if 60 of 100 bytes go, the next turn sends from byte
    // 60.
    while (sent < bytes->size()) {
        // `MSG_NOSIGNAL` makes a closed connection an error here; otherwise the signal it raises
        // would by default end the whole application.
        const ssize_t n = ::send(found->second->fd, bytes->data() + sent, bytes->size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Covers a send that ran into the timeout. Part of the frame may be out already, so the
        // stream cannot be continued and the peer has to go.
        if (n <= 0) {
            // Dropping the peer here could destroy the item whose action is sending: do it later.
            RunLoop::main().post([this, peerID, alive = std::weak_ptr<int>(lifetime)] {
                if (!alive.expired()) drop(peerID, "it stopped reading", Refusal::stoppedReading);
            });
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

void SimStatusBarServer::drop(std::uint64_t peerID, const std::string& why, std::optional<int> refusal) {
    auto found = peerTable.find(peerID);
    if (found == peerTable.end()) return;
    // Taken out of the table before it is destroyed, so that a `send` or `drop` for this number
    // during the destruction finds no peer.
    auto peer = std::move(found->second);
    peerTable.erase(found);
    const std::string line = "pid " + std::to_string(peer->pid) + " " + why;
    if (refusal) refusals.refuse(*refusal, peer->pid, line);
    else say(line);
    // Copied out, as the peer is destroyed before they are needed.
    const bool introduced = peer->introduced;
    const auto pid = peer->pid;
    // Takes the items and the bar off while their process is still on the desktop; only then does
    // the process quit. A peer without an accepted hello was never launched, so there is nothing
    // to quit.
    peer.reset();
    if (introduced) desktop.quit(pid);
}

} // namespace trelis
