#include "platform/MessagePortListener.h"

#include "platform/ExternalWork.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace trelis {

namespace {

constexpr std::size_t headerBytes = MessagePortLink::FrameReader::headerBytes;

void closeQuietly(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The system's error behind the last failure of `create` on this thread, for `explain`: a lock or a
// socket that cannot be had for want of descriptors says so.
thread_local int lastSystemError = 0;

// A lock file that keeps vanishing under us is someone's game, not a race worth more goes.
constexpr int maxLockAttempts = 3;

// What came of trying a port's lock. It is worth another go when its folder vanished under us
// (the last holder of another port removed it as it let go) or when the holder that let go of it
// removed the lock file after we opened it.
enum class LockOutcome { held, taken, retry, unusable };

LockOutcome takeLock(const std::filesystem::path& lockPath, int& fd) {
    fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    lastSystemError = fd < 0 ? errno : 0;
    if (fd < 0) return errno == ENOENT ? LockOutcome::retry : LockOutcome::unusable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        lastSystemError = errno;
        const bool taken = errno == EWOULDBLOCK;
        closeQuietly(fd);
        return taken ? LockOutcome::taken : LockOutcome::unusable;
    }
    // A holder unlinks its lock file before letting go, so a lock on a file no longer at the path
    // (or replaced there) guards nothing: only the file the path names now counts.
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::lstat(lockPath.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
        closeQuietly(fd);
        return LockOutcome::retry;
    }
    return LockOutcome::held;
}

std::filesystem::path lockPathOf(std::filesystem::path socketPath) {
    socketPath.replace_extension(".lock");
    return socketPath;
}

} // namespace

struct MessagePortListener::Connection {
    int fd = -1;
    std::int32_t pid = 0;
    MonotonicInstant openedAt;
    MessagePortLink::FrameReader frame;
    // Under virtual time, the rest of a message that has begun gets its chance in real time
    // before the time-out can overtake it.
    ExternalWork inFlight;
};

std::expected<std::unique_ptr<MessagePortListener>, MessagePortListener::Failure>
MessagePortListener::create(std::string_view name, Handler handler, Log log) {
    // The lock, not the socket file, decides who serves the name: a socket left behind by a
    // crashed listener would otherwise block the name for good. The kernel drops the lock with
    // its holder, and the lock file a crash leaves is simply taken over.
    lastSystemError = 0;
    std::expected<std::filesystem::path, MessagePortLink::FolderError> path;
    int lockFD = -1;
    for (int attempt = 0;; ++attempt) {
        path = MessagePortLink::socketPath(name, true);
        if (!path) {
            switch (path.error()) {
            case MessagePortLink::FolderError::badName: return std::unexpected(Failure::badName);
            case MessagePortLink::FolderError::pathTooLong: return std::unexpected(Failure::pathTooLong);
            case MessagePortLink::FolderError::folderUnusable: return std::unexpected(Failure::folderUnusable);
            }
            return std::unexpected(Failure::folderUnusable);
        }
        const auto outcome = takeLock(lockPathOf(*path), lockFD);
        if (outcome == LockOutcome::held) break;
        if (outcome == LockOutcome::taken) return std::unexpected(Failure::nameTaken);
        if (outcome == LockOutcome::unusable || attempt == maxLockAttempts) return std::unexpected(Failure::folderUnusable);
    }
    auto listener =
        std::make_unique<MessagePortListener>(Key{}, std::string(name), *path, std::move(handler), std::move(log));
    listener->lockFD = lockFD;
    ::unlink(path->c_str());

    listener->listenFD = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path->c_str(), path->native().size() + 1);
    if (listener->listenFD < 0 ||
        ::bind(listener->listenFD, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener->listenFD, 64) != 0) {
        lastSystemError = errno;
        return std::unexpected(Failure::socketFailed);
    }
    listener->pollFD = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event interest{};
    interest.events = EPOLLIN;
    interest.data.ptr = nullptr;  // the listening socket; connections carry their own record
    if (listener->pollFD < 0 || ::epoll_ctl(listener->pollFD, EPOLL_CTL_ADD, listener->listenFD, &interest) != 0) {
        lastSystemError = errno;
        return std::unexpected(Failure::socketFailed);
    }
    return listener;
}

std::string MessagePortListener::explain(Failure failure) {
    switch (failure) {
    case Failure::nameTaken: return "another listener of this user serves the name";
    case Failure::badName: return "the name is not a plain file name";
    case Failure::folderUnusable:
        if (lastSystemError == EMFILE || lastSystemError == ENFILE)
            return std::string("its lock cannot be opened (") + std::strerror(lastSystemError) + ")";
        return MessagePortLink::folderProblem().value_or("the folder of the message ports cannot be used");
    case Failure::pathTooLong: return "the socket path is too long for a socket address";
    case Failure::socketFailed:
        return "the socket cannot be made" +
               (lastSystemError ? std::string(" (") + std::strerror(lastSystemError) + ")" : std::string());
    }
    return "unknown failure";
}

std::optional<std::int32_t> MessagePortListener::holder(std::string_view name) {
    const auto path = MessagePortLink::socketPath(name, false);
    struct stat lock {};
    if (!path || ::stat(lockPathOf(*path).c_str(), &lock) != 0) return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:131090 0 EOF": the holder and the file's device (major
    // and minor in hexadecimal) and inode.
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", ::major(lock.st_dev), ::minor(lock.st_dev),
                  static_cast<unsigned long long>(lock.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        fields >> number >> kind;
        if (kind == "->") fields >> kind;  // a waiter, not a holder
        else if (fields >> mode >> access >> pid >> file && kind == "FLOCK" && file == device) {
            std::int32_t holder = 0;
            if (std::sscanf(pid.c_str(), "%d", &holder) == 1 && holder > 0) return holder;
        }
    }
    return std::nullopt;
}

MessagePortListener::MessagePortListener(Key, std::string name, std::filesystem::path socketPath, Handler handler,
                                         Log log)
    : portName(std::move(name)), socketPath(std::move(socketPath)), handler(std::move(handler)), log(std::move(log)),
      refusals([this](const std::string& line) {
          if (this->log) this->log("port " + portName + ": " + line);
      }),
      alive(std::make_shared<bool>(true)) {}

MessagePortListener::~MessagePortListener() {
    *alive = false;
    idleTimer.invalidate();
    for (auto& connection : connections) {
        closeQuietly(connection->fd);
    }
    closeQuietly(pollFD);
    if (listenFD >= 0) {
        closeQuietly(listenFD);
        // Still holding the lock, so no newer listener's socket can be removed here.
        ::unlink(socketPath.c_str());
    }
    if (lockFD >= 0) {
        // Removed while held: a listener that opened it meanwhile finds it gone and makes a new one.
        ::unlink(lockPathOf(socketPath).c_str());
        closeQuietly(lockFD);
        ::rmdir(socketPath.parent_path().c_str());
    }
}

int MessagePortListener::fd() const { return pollFD; }

void MessagePortListener::refuse(Refusal kind, std::int32_t pid, const std::string& line) {
    refusals.refuse(static_cast<int>(kind), pid, line);
}

void MessagePortListener::holdBackNewConnections(bool hold) {
    if (hold == holdingBack) return;
    epoll_event interest{};
    interest.events = hold ? 0u : static_cast<std::uint32_t>(EPOLLIN);
    interest.data.ptr = nullptr;
    if (::epoll_ctl(pollFD, EPOLL_CTL_MOD, listenFD, &interest) == 0) holdingBack = hold;
}

void MessagePortListener::acceptAll() {
    for (;;) {
        if (connections.size() >= maxOpenConnections) {
            // Full: a connection that comes now stays in the backlog, its bytes with it, until one
            // of the open ones finishes; meanwhile the listening socket leaves the watch.
            pollfd waiting{listenFD, POLLIN, 0};
            if (::poll(&waiting, 1, 0) > 0) {
                std::string pids;
                for (const auto& connection : connections) pids += (pids.empty() ? "" : ", ") + std::to_string(connection->pid);
                refuse(Refusal::busy, 0, std::to_string(connections.size()) + " unfinished messages open (from pids " + pids +
                                          ") — new connections wait");
                holdBackNewConnections(true);
            }
            return;
        }
        int accepted = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // nothing more waiting, or out of descriptors: try again on the next call
        }
        ucred peer{};
        socklen_t length = sizeof(peer);
        if (::getsockopt(accepted, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
            ::close(accepted);
            continue;
        }
        if (peer.uid != ::geteuid()) {
            ::close(accepted);
            refuse(Refusal::otherUser, peer.pid, "refused a connection from pid " + std::to_string(peer.pid) + " of uid " +
                                           std::to_string(peer.uid) + " — not this user");
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = accepted;
        connection->pid = peer.pid;
        connection->openedAt = MonotonicClock::now();
        epoll_event interest{};
        interest.events = EPOLLIN | EPOLLRDHUP;
        interest.data.ptr = connection.get();
        if (::epoll_ctl(pollFD, EPOLL_CTL_ADD, accepted, &interest) != 0) {
            ::close(accepted);
            continue;
        }
        connections.push_back(std::move(connection));
    }
}

MessagePortListener::Outcome MessagePortListener::readFrom(Connection& connection, std::vector<Message>& ready) {
    using State = MessagePortLink::FrameReader::State;
    std::uint8_t chunk[65536];
    for (;;) {
        if (connection.frame.state() == State::complete) {
            ready.push_back(Message{connection.frame.takeBody(), connection.pid});
            return Outcome::delivered;
        }
        if (connection.frame.state() == State::oversized) return Outcome::oversized;  // dropped without reading it
        // Never more than the frame still needs: what follows belongs to no message of ours.
        const std::size_t wanted = std::min(connection.frame.wanted(), sizeof(chunk));
        const ssize_t count = ::recv(connection.fd, chunk, wanted, 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Outcome::waiting : Outcome::failed;
        }
        if (count == 0) {
            // Closed before the whole message came: a cut message is never delivered. A sender
            // that closes without a byte sent nothing to refuse.
            return connection.frame.headerRead() == 0 ? Outcome::failed : Outcome::cutShort;
        }
        connection.frame.take(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(count)));
    }
}

void MessagePortListener::close(std::size_t index) {
    closeQuietly(connections[index]->fd);  // closing also leaves the epoll set
    connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(index));
}

void MessagePortListener::armIdleTimer() {
    if (connections.empty()) {
        idleTimer.invalidate();
        return;
    }
    MonotonicInstant earliest = connections.front()->openedAt;
    for (const auto& connection : connections) earliest = std::min(earliest, connection->openedAt);
    const Duration due = std::max(earliest + connectionTimeout - MonotonicClock::now(), Duration::zero());
    // The pass runs in a job of its own, so a handler that releases the listener never destroys
    // the timer that is firing.
    idleTimer = RunLoop::main().addTimer(
        due,
        [this, stillAlive = alive] {
            RunLoop::main().post([this, stillAlive] {
                if (*stillAlive) receivePending();
            });
        },
        {.tolerance = {}, .mode = RunLoop::Mode::common});
}

void MessagePortListener::receivePending() {
    std::vector<Message> ready;
    if (!holdingBack) {
        acceptAll();
    }
    const auto now = MonotonicClock::now();
    // Every open connection is tried: reading one that has nothing is a cheap EAGAIN.
    for (std::size_t index = 0; index < connections.size();) {
        Connection& connection = *connections[index];
        Outcome outcome = readFrom(connection, ready);
        const std::string from = " from pid " + std::to_string(connection.pid);
        switch (outcome) {
        case Outcome::oversized:
            refuse(Refusal::oversized, connection.pid, "refused a message of " + std::to_string(connection.frame.expected()) + " bytes" + from +
                                           " — more than " + std::to_string(MessagePortLink::maxMessageBytes));
            break;
        case Outcome::cutShort:
            refuse(Refusal::cutShort, connection.pid,
                   "dropped a message" + from + " cut short after " +
                       (connection.frame.headerRead() < headerBytes
                            ? std::to_string(connection.frame.headerRead()) + " of " + std::to_string(headerBytes) +
                                  " header bytes"
                            : std::to_string(connection.frame.bodyRead()) + " of " +
                                  std::to_string(connection.frame.expected()) + " bytes"));
            break;
        case Outcome::waiting:
            if (now - connection.openedAt >= connectionTimeout) {
                refuse(Refusal::unfinished, connection.pid, "dropped an unfinished message" + from + " after " +
                                                std::to_string(connectionTimeout.count()) + " s");
                outcome = Outcome::failed;
            }
            break;
        case Outcome::delivered:
        case Outcome::failed:
            break;
        }
        if (outcome == Outcome::waiting) {
            ++index;
        } else {
            close(index);
        }
    }
    if (holdingBack && connections.size() < maxOpenConnections) {
        // The listening socket, readable again while connections wait, brings the next pass.
        holdBackNewConnections(false);
    }
    armIdleTimer();
    // Copies, so a handler that releases the listener does not destroy what is running.
    const std::shared_ptr<bool> stillAlive = alive;
    const Handler deliver = handler;
    for (const Message& message : ready) {
        if (!*stillAlive) {
            return;
        }
        deliver(message);
    }
}

} // namespace trelis
