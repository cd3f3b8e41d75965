#include "platform/MessagePortLink.h"

#include "platform/AmbrelHome.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace trelis::MessagePortLink {

namespace {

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

bool validName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string hex(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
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

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why `folder` is no folder we can trust with ports: it must be a real directory (no link), ours,
// and closed to everyone else (mode 0700 exactly). None when it is one.
std::optional<std::string> privateFolderProblem(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return folder.string() + " cannot be read: " + std::strerror(errno);
    if (S_ISLNK(info.st_mode)) return folder.string() + " is a symbolic link";
    if (!S_ISDIR(info.st_mode)) return folder.string() + " is not a folder";
    if (info.st_uid != ::geteuid()) {
        return folder.string() + " belongs to uid " + std::to_string(info.st_uid) + ", not to this user (uid " +
               std::to_string(::geteuid()) + ")";
    }
    if ((info.st_mode & 07777) != 0700) return folder.string() + " has mode " + octal(info.st_mode) + ", not 0700";
    return std::nullopt;
}

// Why another user could make or swap a folder inside `base`; none when only we (or the system)
// can write there.
std::optional<std::string> sharedBaseProblem(const std::filesystem::path& base) {
    struct stat info {};
    if (::stat(base.c_str(), &info) != 0) return base.string() + " cannot be read: " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return base.string() + " is not a folder";
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        return base.string() + " belongs to uid " + std::to_string(info.st_uid) + ", not to this user";
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return base.string() + " has mode " + octal(info.st_mode) + ": other users can write there";
    }
    return std::nullopt;
}

// The user's real home from the user database, not from the environment.
std::optional<std::filesystem::path> realHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

struct Location {
    std::filesystem::path base;
    std::filesystem::path folder;
    std::optional<std::string> problem;  // why nothing in `base` can be trusted
};

// Room a port needs after its folder: "/", a name of up to 48 bytes and ".sock" or ".lock". The
// program's longest name, the Always Hidden helper's bundle identifier, takes 35.
constexpr std::size_t longestPortName = 48;
constexpr std::size_t portRoom = 1 + longestPortName + 5;

bool holdsPorts(const std::filesystem::path& folder) {
    return folder.native().size() + portRoom < sizeof(sockaddr_un::sun_path);
}

// A folder too deep in the file system for a socket address: the user's own short one, keyed by
// the home so that programs run against different homes stay apart. $XDG_RUNTIME_DIR is private
// to the user by design; without it, the user's real home holds it, so no other user can make
// it first (never a shared folder such as /tmp).
Location shortLocation(const std::filesystem::path& home, bool create) {
    Location found;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        struct stat info {};
        if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) == 0) {
            found.base = runtime;
        }
    }
    if (found.base.empty()) {
        if (const auto real = realHome()) {
            found.base = *real / ".cache";
            if (create && ::mkdir(found.base.c_str(), 0700) != 0 && errno != EEXIST) {
                found.problem = found.base.string() + " cannot be made: " + std::strerror(errno);
            }
            if (!found.problem) found.problem = sharedBaseProblem(*real);
            if (!found.problem) found.problem = sharedBaseProblem(found.base);
        } else {
            found.base = "/nonexistent";
            found.problem = "this user has no home folder to keep message ports in";
        }
    }
    found.folder = found.base / ("ambrel-" + std::to_string(::geteuid()) + "-" + hex(fnv1a(home.native())));
    return found;
}

// Where the ports of the home this program runs with live: its ".run" folder, beside the settings
// and the log, unless a socket path there would not fit a socket address. The choice depends on
// the home's path alone, so the program and its helpers, which inherit its environment, agree.
Location location(bool create) {
    const std::filesystem::path home = ambrelHome();
    if (!holdsPorts(home / runFolderName)) return shortLocation(home, create);
    Location found;
    found.base = home;
    found.folder = home / runFolderName;
    if (create && !createPrivateFolders(home)) {
        found.problem = home.string() + " cannot be made: " + std::strerror(errno);
        return found;
    }
    // A home not made yet holds no ports: nobody serves any, and nothing is wrong with it.
    struct stat info {};
    if (create || ::stat(home.c_str(), &info) == 0 || errno != ENOENT) found.problem = sharedBaseProblem(home);
    return found;
}

timeval asTimeval(Duration left) {
    const auto micros = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(left).count(), 1);
    return timeval{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
}

} // namespace

std::expected<std::filesystem::path, FolderError> socketPath(std::string_view portName, bool create) {
    if (!validName(portName)) {
        return std::unexpected(FolderError::badName);
    }
    const Location where = location(create);
    if (where.problem) {
        return std::unexpected(FolderError::folderUnusable);
    }
    // The last holder of a port of another copy (one that lost the guard, a helper ending) removes
    // the folder once it is empty, and may do so between its making here and the look at it: an
    // empty folder gone in that moment is made again, a few times (each such removal needs a
    // holder that lets go, and those are few).
    for (int attempt = 0;; ++attempt) {
        if (create) {
            if (::mkdir(where.folder.c_str(), 0700) == 0) {
                // Made just now by us: whatever the umask took away, the folder is exactly 0700.
                ::chmod(where.folder.c_str(), 0700);
            } else if (errno != EEXIST) {
                return std::unexpected(FolderError::folderUnusable);
            }
        }
        struct stat info {};
        if (create && attempt < 8 && ::lstat(where.folder.c_str(), &info) != 0 && errno == ENOENT) continue;
        if (privateFolderProblem(where.folder)) {
            return std::unexpected(FolderError::folderUnusable);
        }
        break;
    }
    std::filesystem::path path = where.folder / (std::string(portName) + ".sock");
    if (path.native().size() >= sizeof(sockaddr_un::sun_path)) {
        return std::unexpected(FolderError::pathTooLong);
    }
    return path;
}

std::optional<std::string> folderProblem() {
    const Location where = location(false);
    if (where.problem) return where.problem;
    struct stat info {};
    if (::lstat(where.folder.c_str(), &info) != 0 && errno == ENOENT) return std::nullopt;
    return privateFolderProblem(where.folder);
}

void releaseFolder() {
    // Only an empty folder goes: whatever a port still holds there keeps it.
    ::rmdir(location(false).folder.c_str());
}

std::expected<void, SendFailure> send(std::span<const std::uint8_t> bytes, std::string_view portName) {
    if (bytes.size() > maxMessageBytes) {
        return std::unexpected(SendFailure::tooLarge);
    }
    const auto path = socketPath(portName, false);
    if (!path) {
        // No runtime folder yet means nobody serves any port; an unusable one is refused outright.
        if (path.error() == FolderError::folderUnusable && !folderProblem()) {
            return std::unexpected(SendFailure::noListener);
        }
        return std::unexpected(SendFailure::badPort);
    }
    const auto deadline = MonotonicClock::now() + sendTimeout;
    // A blocking socket whose calls the kernel bounds by the time left: it waits for room in a
    // full backlog or buffer, so nothing here polls or sleeps.
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        return std::unexpected(SendFailure::failed);
    }
    auto boundByTimeLeft = [&]() -> std::expected<void, SendFailure> {
        const Duration left = deadline - MonotonicClock::now();
        if (left <= Duration::zero()) return std::unexpected(SendFailure::timedOut);
        const timeval limit = asTimeval(left);
        if (::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0) {
            return std::unexpected(SendFailure::failed);
        }
        return {};
    };
    // What a failed connect or write means for the caller.
    auto failureOf = [](int error) {
        switch (error) {
        case ENOENT:
        case ECONNREFUSED: return SendFailure::noListener;
        case EAGAIN:
        case EINPROGRESS:
        case ETIMEDOUT: return SendFailure::timedOut;
        default: return SendFailure::failed;
        }
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path->c_str(), path->native().size() + 1);
    for (;;) {
        if (auto bounded = boundByTimeLeft(); !bounded) {
            return bounded;
        }
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 || errno == EISCONN) {
            break;
        }
        if (errno != EINTR) {
            // A missing or dead port fails at once; a backlog still full at the time-out too.
            return std::unexpected(failureOf(errno));
        }
    }
    // The folder is private already; this also refuses a listener of another user outright.
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return std::unexpected(SendFailure::failed);
    }
    if (peer.uid != ::geteuid()) {
        return std::unexpected(SendFailure::wrongPeer);
    }
    std::uint8_t header[8];
    std::uint64_t size = bytes.size();
    for (std::uint8_t& byte : header) {
        byte = static_cast<std::uint8_t>(size & 0xFF);
        size >>= 8;
    }
    iovec parts[2] = {{header, sizeof(header)}, {const_cast<std::uint8_t*>(bytes.data()), bytes.size()}};
    std::size_t first = 0;
    while (first < 2) {
        if (parts[first].iov_len == 0) {
            ++first;
            continue;
        }
        if (auto bounded = boundByTimeLeft(); !bounded) {
            return bounded;
        }
        msghdr message{};
        message.msg_iov = parts + first;
        message.msg_iovlen = 2 - first;
        const ssize_t written = ::sendmsg(socket.get(), &message, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            // No room before the time-out, or the listener let go of us.
            return std::unexpected(errno == EAGAIN ? SendFailure::timedOut : SendFailure::failed);
        }
        auto left = static_cast<std::size_t>(written);
        for (std::size_t index = first; index < 2 && left > 0; ++index) {
            const std::size_t taken = std::min(left, parts[index].iov_len);
            parts[index].iov_base = static_cast<std::uint8_t*>(parts[index].iov_base) + taken;
            parts[index].iov_len -= taken;
            left -= taken;
        }
    }
    return {};
}

std::size_t FrameReader::wanted() const {
    switch (current) {
    case State::header: return headerBytes - headerDone;
    case State::body: return static_cast<std::size_t>(length) - body.size();
    case State::complete:
    case State::oversized: return 0;
    }
    return 0;
}

std::size_t FrameReader::take(std::span<const std::uint8_t> bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size() && (current == State::header || current == State::body)) {
        const std::size_t count = std::min(wanted(), bytes.size() - taken);
        if (current == State::header) {
            std::copy_n(bytes.data() + taken, count, header + headerDone);
            headerDone += count;
            taken += count;
            if (headerDone < headerBytes) break;
            length = 0;
            for (std::size_t index = headerBytes; index-- > 0;) length = (length << 8) | header[index];
            current = length > maxMessageBytes ? State::oversized : length == 0 ? State::complete : State::body;
        } else {
            body.insert(body.end(), bytes.data() + taken, bytes.data() + taken + count);
            taken += count;
            if (body.size() == length) current = State::complete;
        }
    }
    return taken;
}

} // namespace trelis::MessagePortLink
