/*
 * Serves a named port through one epoll descriptor that covers the listening socket and the open
 * connections. create takes the lock before it touches the socket file, then binds, listens and
 * registers with epoll. receivePending accepts what waits, lets readFrom advance each connection
 * without blocking, and only then hands the finished messages to the handler. A connection carries
 * one message, an eight-byte length followed by the body, and is closed after it, whether
 * delivered or dropped.
 */
#include "core/wire/MessagePortListener.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace trelis {

namespace {

constexpr std::size_t headerBytes = 8;

void closeQuietly(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

// State of one partly received message, kept between calls because the bytes may arrive in pieces.
// headerRead runs from 0 to 8; expected is set once it reaches 8, and from then on the size of
// body is the progress.
struct MessagePortListener::Connection {
    int fd = -1;
    std::int32_t pid = 0;
    std::chrono::steady_clock::time_point openedAt;
    std::uint8_t header[headerBytes] = {};
    std::size_t headerRead = 0;
    std::uint64_t expected = 0;
    std::vector<std::uint8_t> body;
};

std::expected<std::unique_ptr<MessagePortListener>, MessagePortListener::Failure>
MessagePortListener::create(std::string_view name, Handler handler) {
    const auto path = MessagePortLink::socketPath(name, true);
    if (!path) {
        switch (path.error()) {
        case MessagePortLink::FolderError::badName: return std::unexpected(Failure::badName);
        case MessagePortLink::FolderError::pathTooLong: return std::unexpected(Failure::pathTooLong);
        case MessagePortLink::FolderError::folderUnusable: return std::unexpected(Failure::folderUnusable);
        }
        return std::unexpected(Failure::folderUnusable);
    }
    // From here on an early return destroys the listener, and its destructor closes whatever was
    // opened so far.
    auto listener = std::make_unique<MessagePortListener>(Key{}, std::string(name), *path, std::move(handler));

    // The lock, not the socket file, decides who serves the name: a socket left behind by a
    // crashed listener would otherwise block the name for good. The kernel drops the lock with
    // its holder.
    std::filesystem::path lockPath = *path;
    // foo.sock turns into foo.lock in the same folder. The lock file stays after shutdown, since
    // removing it could let two processes lock different files under one name.
    lockPath.replace_extension(".lock");
    listener->lockFD = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (listener->lockFD < 0) {
        return std::unexpected(Failure::folderUnusable);
    }
    if (::flock(listener->lockFD, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close can change it. listenFD is still -1 here, so the destructor
        // leaves the running listener's socket file alone.
        const bool taken = errno == EWOULDBLOCK;
        closeQuietly(listener->lockFD);
        return std::unexpected(taken ? Failure::nameTaken : Failure::folderUnusable);
    }
    ::unlink(path->c_str());

    // Binding needs the unlink above: bind fails with EADDRINUSE while any file sits at the path,
    // even a leftover socket.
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

MessagePortListener::MessagePortListener(Key, std::string name, std::filesystem::path socketPath, Handler handler)
    : portName(std::move(name)), socketPath(std::move(socketPath)), handler(std::move(handler)),
      alive(std::make_shared<bool>(true)) {}

// Clears alive first, so a receivePending still on the stack stops once the handler that released
// the listener returns.
MessagePortListener::~MessagePortListener() {
    *alive = false;
    for (auto& connection : connections) {
        closeQuietly(connection->fd);
    }
    closeQuietly(pollFD);
    if (listenFD >= 0) {
        closeQuietly(listenFD);
        // Still holding the lock, so no newer listener's socket can be removed here.
        ::unlink(socketPath.c_str());
    }
    // Last, so that the name becomes free only after the socket file is gone.
    closeQuietly(lockFD);
}

int MessagePortListener::fd() const { return pollFD; }

void MessagePortListener::acceptAll() {
    for (;;) {
        int accepted = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // nothing more waiting, or out of descriptors: try again on the next call
        }
        ucred peer{};
        socklen_t length = sizeof(peer);
        // The kernel records these credentials when the sender connects, so the process number
        // does not come from the message itself.
        const bool sameUser = ::getsockopt(accepted, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
        // At the limit a new connection is closed at once, so the loop still empties the backlog.
        if (!sameUser || connections.size() >= maxOpenConnections) {
            ::close(accepted);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = accepted;
        connection->pid = peer.pid;
        connection->openedAt = std::chrono::steady_clock::now();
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

bool MessagePortListener::readFrom(Connection& connection, std::vector<Message>& ready) {
    for (;;) {
        std::uint8_t* target = nullptr;
        std::size_t wanted = 0;
        if (connection.headerRead < headerBytes) {
            target = connection.header + connection.headerRead;
            wanted = headerBytes - connection.headerRead;
        } else {
            target = connection.body.data() + connection.body.size();
            wanted = static_cast<std::size_t>(connection.expected) - connection.body.size();
        }
        if (wanted == 0) {
            // Complete (an empty message has nothing to read after its header).
            ready.push_back(Message{std::move(connection.body), connection.pid});
            return true;
        }
        ssize_t count;
        if (connection.headerRead < headerBytes) {
            count = ::recv(connection.fd, target, wanted, 0);
        } else {
            // Grow only by what arrives, so a header that promises 4 MiB costs nothing up front.
            const std::size_t before = connection.body.size();
            // A 100,000-byte body is asked for as 65,536 and, if that read is filled, 34,464
            // bytes; after each recv the vector shrinks to what really came.
            const std::size_t chunk = std::min<std::size_t>(wanted, 65536);
            connection.body.resize(before + chunk);
            count = ::recv(connection.fd, connection.body.data() + before, chunk, 0);
            // A count of -1 becomes 0 first; cast unchanged, the sum would wrap, and 10 bytes
            // already held would become 9.
            connection.body.resize(before + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
        }
        if (count < 0) {
            if (errno == EINTR) continue;
            // Having nothing more for now keeps the connection open; another error ends it.
            return !(errno == EAGAIN || errno == EWOULDBLOCK);
        }
        if (count == 0) {
            return true;  // closed before the whole message came: a cut message is never delivered
        }
        if (connection.headerRead < headerBytes) {
            connection.headerRead += static_cast<std::size_t>(count);
            if (connection.headerRead == headerBytes) {
                std::uint64_t length = 0;
                // Starts at the highest byte, which was sent last: 01 and then 2C give 0x12C, or
                // 300.
                for (std::size_t index = headerBytes; index-- > 0;) {
                    length = (length << 8) | connection.header[index];
                }
                // Tested before the length is stored, so the body can never grow beyond the limit.
                if (length > MessagePortLink::maxMessageBytes) {
                    return true;  // oversized: dropped without reading it
                }
                connection.expected = length;
            }
        }
    }
}

void MessagePortListener::close(std::size_t index) {
    closeQuietly(connections[index]->fd);  // closing also leaves the epoll set
    connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(index));
}

void MessagePortListener::receivePending() {
    std::vector<Message> ready;
    epoll_event events[32];
    // The zero timeout keeps this from waiting. At most 17 descriptors are registered, 16
    // connections and the listening socket, so 32 slots hold every event. On failure count is -1
    // and the loop below is skipped.
    const int count = ::epoll_wait(pollFD, events, 32, 0);
    bool acceptNow = false;
    for (int index = 0; index < count; ++index) {
        if (events[index].data.ptr == nullptr) {
            acceptNow = true;
        }
    }
    if (acceptNow) {
        acceptAll();
    }
    const auto now = std::chrono::steady_clock::now();
    // Every open connection is tried: reading one that has nothing is a cheap EAGAIN.
    for (std::size_t index = 0; index < connections.size();) {
        // Reading comes before the age test, so a message completed in this pass is delivered even
        // if its two seconds are over.
        const bool finished = readFrom(*connections[index], ready) || now - connections[index]->openedAt > connectionTimeout;
        if (finished) {
            // Erasing moves the next connection into this index, so the index is not advanced.
            close(index);
        } else {
            ++index;
        }
    }
    // Copies, so a handler that releases the listener does not destroy what is running.
    const std::shared_ptr<bool> stillAlive = alive;
    const Handler deliver = handler;
    for (const Message& message : ready) {
        // Read through the copied pointer, as the listener's own members may be gone after the
        // previous handler call.
        if (!*stillAlive) {
            return;
        }
        deliver(message);
    }
}

} // namespace trelis
