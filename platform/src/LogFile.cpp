#include "platform/LogFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace trelis::LogFile {

namespace {

// Never through a link, and never waiting: a FIFO without a reader answers at once instead of
// holding the log thread (and so the program's end) until someone opens it.
int openNoFollow(const std::filesystem::path& file, mode_t mode) {
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
}

// Once per file and process: a link that keeps coming back is not worth a line each time.
void sayOnce(const std::filesystem::path& file, const std::string& line) {
    static std::mutex lock;
    static std::set<std::filesystem::path> said;
    std::lock_guard guard(lock);
    if (!said.insert(file).second) return;
    std::fprintf(stderr, "Ambrel: %s\n", line.c_str());
    std::fflush(stderr);
}

struct Kind {
    const char* name;    // as a line says it
    const char* suffix;  // of the name it is set aside under
};

Kind kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return {"symbolic link", ".link"};
    if (S_ISFIFO(mode)) return {"FIFO", ".fifo"};
    if (S_ISDIR(mode)) return {"directory", ".dir"};
    if (S_ISSOCK(mode)) return {"socket", ".socket"};
    return {"special file", ".other"};
}

// Moves what is at `file` (anything but a regular file) out of the way; false when it stays.
bool setAside(const std::filesystem::path& file) {
    struct stat info{};
    if (::lstat(file.c_str(), &info) != 0) return errno == ENOENT;
    if (S_ISREG(info.st_mode)) return true;
    const Kind kind = kindOf(info.st_mode);
    // Renaming moves the entry itself, never what a link points at.
    const std::filesystem::path aside = file.string() + kind.suffix;
    if (::rename(file.c_str(), aside.c_str()) == 0) {
        sayOnce(file, file.string() + " is a " + kind.name + " — set aside as " + aside.filename().string() +
                          "; logging to a new file in its place");
        return true;
    }
    if (!S_ISDIR(info.st_mode) && ::unlink(file.c_str()) == 0) {
        sayOnce(file, file.string() + " is a " + kind.name + " — removed; logging to a new file in its place");
        return true;
    }
    sayOnce(file, file.string() + " is a " + kind.name + " that cannot be moved — nothing is logged there");
    return false;
}

} // namespace

int openForAppending(const std::filesystem::path& file, mode_t mode) {
    // The log is a regular file of the program's own; whatever else is found in its place (a
    // link, a FIFO, a folder, a socket) is set aside once and a new file is made.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = openNoFollow(file, mode);
        if (fd >= 0) {
            struct stat info{};
            if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                return fd;
            }
            ::close(fd);
        } else if (errno != ELOOP && errno != EISDIR && errno != ENXIO && errno != EWOULDBLOCK) {
            // A file of another user (a run under sudo leaves them), a read-only disk: the run goes
            // on without its log, and says so where it still can.
            if (errno != ENOENT) {
                sayOnce(file, file.string() + " cannot be written (" + std::strerror(errno) + ") — nothing is logged there");
            }
            return -1;
        }
        if (!setAside(file)) return -1;
    }
    return -1;
}

void rollIfLarge(const std::filesystem::path& file) {
    struct stat info{};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (static_cast<std::uintmax_t>(info.st_size) <= rollSize) return;
    const std::filesystem::path rolled = file.string() + ".old";
    ::rename(file.c_str(), rolled.c_str());
}

} // namespace trelis::LogFile
