#include "platform/MessagePortListener.h"

#include "platform/ExternalWork.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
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
    const auto path = MessagePortLink::socketPath(name, true);
    if (!path) {
        switch (path.error()) {
        case MessagePortLink::FolderError::badName: return std::unexpected(Failure::badName);
        case MessagePortLink::FolderError::pathTooLong: return std::unexpected(Failure::pathTooLong);
        case MessagePortLink::FolderError::folderUnusable: return std::unexpected(Failure::folderUnusable);
        }
        return std::unexpected(Failure::folderUnusable);
    }
    auto listener =
        std::make_unique<MessagePortListener>(Key{}, std::string(name), *path, std::move(handler), std::move(log));

    // The lock, not the socket file, decides who serves the name: a socket left behind by a
    // crashed listener would otherwise block the name for good. The kernel drops the lock with
    // its holder.
    std::filesystem::path lockPath = *path;
    lockPath.replace_extension(".lock");
    listener->lockFD = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (listener->lockFD < 0) {
        return std::unexpected(Failure::folderUnusable);
    }
    if (::flock(listener->lockFD, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        closeQuietly(listener->lockFD);
        return std::unexpected(taken ? Failure::nameTaken : Failure::folderUnusable);
    }
    ::unlink(path->c_str());

    listener->listenFD = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path->c_str(), path->native().size() + 1);
    if (listener->listenFD < 0 ||
        ::bind(listener->listenFD, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener->listenFD, 64) != 0) {
        return std::unexpected(Failure::socketFailed);
    }
    listener->pollFD = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event interest{};
    interest.events = EPOLLIN;
    interest.data.ptr = nullptr;  // the listening socket; connections carry their own record
    if (listener->pollFD < 0 || ::epoll_ctl(listener->pollFD, EPOLL_CTL_ADD, listener->listenFD, &interest) != 0) {
        return std::unexpected(Failure::socketFailed);
    }
    return listener;
}

std::string MessagePortListener::explain(Failure failure) {
    switch (failure) {
    case Failure::nameTaken: return "another listener of this user serves the name";
    case Failure::badName: return "the name is not a plain file name";
    case Failure::folderUnusable:
        return MessagePortLink::folderProblem().value_or("the folder of the message ports cannot be used");
    case Failure::pathTooLong: return "the socket path is too long for a socket address";
    case Failure::socketFailed: return "the socket cannot be made";
    }
    return "unknown failure";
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
    closeQuietly(lockFD);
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
