/*
 * Keeps the status items of this process in step with a status bar server on a Unix socket.
 * connect opens the socket, checks its owner and says hello; after that, item changes go out
 * through send, and the main run loop calls readPending when clicks or hide notices arrive. items
 * and ids map between wire id and item in both directions and outlive a lost connection. While
 * disconnected, fd is -1 and sends are dropped; a timer keeps trying, and reconnect says hello
 * again and replays the state of the items still alive.
 */
#include "platform/RemoteStatusBar.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace trelis {

namespace {

// A stuck server must not hold the helper's main thread for long.
constexpr timeval sendTimeout{1, 0};

int connectTo(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path must also hold the closing zero, so a path as long as the array is already refused:
    // of 108 bytes on Linux, 107 are left for the text.
    if (text.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The kernel records the peer's credentials when the connection is made, so the server doesn't
// supply them itself. A failed lookup counts as another user.
bool sameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which by
        // default ends the process. send may take only part of the buffer, so the loop goes on
        // from sent.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// A connected socket of a server of this user, with the send time-out set; -1 (logged) otherwise.
int openConnection(const std::filesystem::path& socketPath, const RemoteStatusBar::Log& log) {
    const int fd = connectTo(socketPath);
    if (fd < 0) {
        if (log) log("no status bar at " + socketPath.string() + " — " + std::strerror(errno));
        return -1;
    }
    if (!sameUser(fd)) {
        ::close(fd);
        if (log) log("status bar at " + socketPath.string() + " belongs to another user — not used");
        return -1;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
    return fd;
}

} // namespace

std::unique_ptr<RemoteStatusBar> RemoteStatusBar::connect(const std::filesystem::path& socketPath,
                                                          std::string bundleID, std::string name, Log log) {
    const int fd = openConnection(socketPath, log);
    if (fd < 0) return nullptr;
    Introduction introduction{socketPath, std::move(bundleID), std::move(name)};
    auto bar = std::make_unique<RemoteStatusBar>(Key{}, fd, introduction, std::move(log));
    bar->send(StatusBarWire::Hello{introduction.bundleID, introduction.name});
    // A failed send has disconnected the bar and armed a retry. Returning here destroys the bar,
    // and its destructor cancels that retry.
    if (!bar->isConnected()) return nullptr;
    return bar;
}

// Writes wait (up to the send time-out); reads never do (MSG_DONTWAIT).
RemoteStatusBar::RemoteStatusBar(Key, int fd, Introduction introduction, Log log)
    : fd(fd), introduction(std::move(introduction)), log(std::move(log)) {
    source = RunLoop::main().watchReadable(fd, [this] { readPending(); }, RunLoop::Mode::common);
}

RemoteStatusBar::~RemoteStatusBar() {
    retry.invalidate();
    for (auto& [id, weak] : items)
        if (auto item = weak.lock()) item->detach();
    source.invalidate();
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<StatusItem> RemoteStatusBar::statusItem(double length) {
    StatusItemState state;
    state.length = length;
    auto item = StatusBarBackendAccess::make(this, state);
    const auto id = nextID++;
    // Registered before the send: if the send fails, reconnect finds the item here and replays its
    // state.
    items[id] = item;
    ids[item.get()] = id;
    send(StatusBarWire::ItemUpdate{id, item->state()});
    return item;
}

void RemoteStatusBar::removeStatusItem(StatusItem& item) {
    auto found = ids.find(&item);
    if (found == ids.end()) return;
    const auto id = found->second;
    ids.erase(found);
    items.erase(id);
    item.detach();
    send(StatusBarWire::ItemRemove{id});
}

void RemoteStatusBar::itemChanged(StatusItem& item) {
    auto found = ids.find(&item);
    if (found != ids.end()) send(StatusBarWire::ItemUpdate{found->second, item.state()});
}

std::optional<Rect> RemoteStatusBar::windowFrame(const StatusItem&) const {
    return std::nullopt;  // the frame lives in the server's process
}

// The entry keyed by the item's address has to go with the item, because a later item may be
// allocated at the same address.
void RemoteStatusBar::itemDestroyed(StatusItem& item) {
    auto found = ids.find(&item);
    if (found == ids.end()) return;
    const auto id = found->second;
    ids.erase(found);
    items.erase(id);
    send(StatusBarWire::ItemRemove{id});
}

void RemoteStatusBar::send(const StatusBarWire::Message& message) {
    if (fd < 0) return;
    auto bytes = StatusBarWire::frame(message);
    if (!bytes) {
        if (log) log("status bar: a message too large to send was dropped");
        return;
    }
    if (!writeAll(fd, *bytes)) disconnect(std::string("send failed — ") + std::strerror(errno));
}

void RemoteStatusBar::readPending() {
    std::uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            disconnect("the server closed the connection");
            return;
        }
        // A stream has no message borders, so one recv may end in the middle of a message; the
        // reader keeps the rest for the next call.
        reader.append(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(n)));
    }
    while (auto received = reader.next()) {
        if (!received->message) {
            if (log) log("status bar: dropped " + received->dropped);
            if (received->fatal) {
                disconnect("the stream broke");
                return;
            }
            continue;
        }
        if (auto* click = std::get_if<StatusBarWire::Click>(&*received->message)) {
            auto found = items.find(click->id);
            if (found == items.end()) continue;
            if (auto item = found->second.lock()) item->deliverClick(click->click);
        } else if (auto* hidden = std::get_if<StatusBarWire::Hidden>(&*received->message)) {
            auto found = items.find(hidden->id);
            if (found == items.end()) continue;
            if (auto item = found->second.lock()) item->systemSetVisible(false);
        } else if (log) {
            log("status bar: dropped a message meant for the server");
        }
        if (fd < 0) return;
    }
}

void RemoteStatusBar::disconnect(const std::string& why) {
    if (fd < 0) return;
    if (log) log("status bar: disconnected — " + why);
    // The watch ends before the descriptor is closed, since the number may be reused at once. When
    // readPending is the caller, the loop holds its own reference to the running callback.
    source.invalidate();
    ::close(fd);
    fd = -1;
    reader = StatusBarWire::Reader{};
    retryLater();
}

void RemoteStatusBar::retryLater() {
    // When reconnect calls this, the timer being replaced is the one now firing; runOnce still
    // holds its record, so the callback stays alive. The pause doubles up to the limit: starting
    // at 1 s with a limit of 5 s, it would go 1, 2, 4, 5.
    retry = RunLoop::main().addTimer(retryPause, [this] { reconnect(); }, {.tolerance = {}, .mode = RunLoop::Mode::common});
    retryPause = std::min<Duration>(retryPause * 2, longestRetryPause);
}

void RemoteStatusBar::reconnect() {
    if (fd >= 0) return;
    // The empty log keeps repeated failed attempts silent.
    fd = openConnection(introduction.socketPath, {});
    if (fd < 0) {
        retryLater();
        return;
    }
    source = RunLoop::main().watchReadable(fd, [this] { readPending(); }, RunLoop::Mode::common);
    send(StatusBarWire::Hello{introduction.bundleID, introduction.name});
    for (const auto& [id, weak] : items) {
        // A failed send has already disconnected and armed the next retry, which replays all items
        // from the start.
        if (fd < 0) return;
        if (auto item = weak.lock()) send(StatusBarWire::ItemUpdate{id, item->state()});
    }
    if (fd >= 0 && log) log("status bar: connected again");
}

} // namespace trelis
