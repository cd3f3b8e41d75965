#include "platform/LogFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace trelis::LogFile {

namespace {

int openNoFollow(const std::filesystem::path& file, mode_t mode) {
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, mode);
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

} // namespace

int openForAppending(const std::filesystem::path& file, mode_t mode) {
    int fd = openNoFollow(file, mode);
    if (fd >= 0 || errno != ELOOP) return fd;
    // Renaming moves the link itself, never what it points at.
    const std::filesystem::path aside = file.string() + ".link";
    if (::rename(file.c_str(), aside.c_str()) == 0) {
        sayOnce(file, file.string() + " is a symbolic link — set aside as " + aside.filename().string() +
                          "; logging to a new file in its place");
    } else if (::unlink(file.c_str()) == 0) {
        sayOnce(file, file.string() + " is a symbolic link — removed; logging to a new file in its place");
    } else {
        sayOnce(file, file.string() + " is a symbolic link that cannot be moved — nothing is logged there");
        return -1;
    }
    fd = openNoFollow(file, mode);
    return fd;
}

void rollIfLarge(const std::filesystem::path& file) {
    struct stat info{};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (static_cast<std::uintmax_t>(info.st_size) <= rollSize) return;
    const std::filesystem::path rolled = file.string() + ".old";
    ::rename(file.c_str(), rolled.c_str());
}

} // namespace trelis::LogFile
