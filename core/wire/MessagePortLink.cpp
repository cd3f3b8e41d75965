/*
 * Works out where a named port's Unix socket lives and sends one message to it over a fresh
 * connection. Both sides derive the path from the user id and environment, so sender and listener
 * must see the same XDG_RUNTIME_DIR and AMBREL_HOME to meet. send resolves the path without
 * creating the folder, connects, confirms the peer's user, then writes an eight-byte length and
 * the bytes; connecting and writing share one deadline.
 */
#include "core/wire/MessagePortLink.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace trelis::MessagePortLink {

namespace {

// Closes its descriptor on every return path of send; copying is barred because two owners would
// close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// The port name becomes a file name, so a slash, which could lead out of the folder, and a NUL,
// which would cut the C path short, are refused.
bool validName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string hex(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the right, so there are always 16 digits: 0x1f gives 000000000000001f.
    for (int index = 15; index >= 0; --index) {
        out[static_cast<std::size_t>(index)] = digits[value & 0xF];
        value >>= 4;
    }
    return out;
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// A folder we can trust: a real directory (no link), ours, closed to everyone else.
bool isPrivateFolder(const std::filesystem::path& folder, bool repair) {
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link fails S_ISDIR even when it points to a
    // directory of ours.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    // Mode 0755 leaves 055 here: it is tightened to 0700 when repair is set and refused otherwise.
    if ((info.st_mode & 077) != 0) {
        return repair && ::chmod(folder.c_str(), 0700) == 0;
    }
    return true;
}

std::filesystem::path runtimeFolder() {
    std::filesystem::path base = "/tmp";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        if (isPrivateFolder(runtime, false)) {
            base = runtime;
        }
    }
    std::string name = "ambrel-" + std::to_string(::geteuid());
    if (const char* home = std::getenv("AMBREL_HOME"); home != nullptr && home[0] != '\0') {
        // Keeps the ports of different homes apart; the hash adds 17 characters however long the
        // home path is, which matters because socket paths are short.
        name += "-" + hex(fnv1a(home));
    }
    return base / name;
}

bool sendAll(int fd, const std::uint8_t* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error and a false result instead of a SIGPIPE
        // that could end the process.
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd waiting{fd, POLLOUT, 0};
            // The time left was cut to whole milliseconds, so one is added: with 4.7 ms left it
            // waits up to 5 rather than waking early.
            const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()) + 1);
            if (ready < 0 && errno != EINTR) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

std::expected<std::filesystem::path, FolderError> socketPath(std::string_view portName, bool create) {
    if (!validName(portName)) {
        return std::unexpected(FolderError::badName);
    }
    const std::filesystem::path folder = runtimeFolder();
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(FolderError::folderUnusable);
    }
    if (!isPrivateFolder(folder, create)) {
        return std::unexpected(FolderError::folderUnusable);
    }
    std::filesystem::path path = folder / (std::string(portName) + ".sock");
    // The >= leaves room for the closing NUL, which is copied along with the path: with a 108-byte
    // sun_path, 107 bytes fit.
    if (path.native().size() >= sizeof(sockaddr_un::sun_path)) {
        return std::unexpected(FolderError::pathTooLong);
    }
    return path;
}

bool send(std::span<const std::uint8_t> bytes, std::string_view portName) {
    if (bytes.size() > maxMessageBytes) {
        return false;
    }
    const auto path = socketPath(portName, false);
    if (!path) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + sendTimeout;
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path->c_str(), path->native().size() + 1);
    for (;;) {
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        // A full backlog is the only wait worth making; a missing or dead port fails at once.
        if (errno != EAGAIN || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The folder is private already; this also refuses a listener of another user outright.
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        return false;
    }
    std::uint8_t header[8];
    // Lowest byte first: 300 (0x12C) goes out as 2C 01 and six zeros.
    std::uint64_t size = bytes.size();
    for (std::uint8_t& byte : header) {
        byte = static_cast<std::uint8_t>(size & 0xFF);
        size >>= 8;
    }
    // An empty message sends its header alone. True means the kernel took all bytes, not that the
    // handler has seen them.
    return sendAll(socket.get(), header, sizeof(header), deadline) &&
           sendAll(socket.get(), bytes.data(), bytes.size(), deadline);
}

} // namespace trelis::MessagePortLink
