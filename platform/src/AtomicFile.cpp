/*
 * Replaces a file's content in one step: the bytes go to a hidden sibling, which is then renamed
 * over the target, so a reader finds either the old content or the new. The sibling's name carries
 * the writer's process id, which temporaryFileWriter reads back from a name found later. It also
 * picks free, time-stamped names beside a file.
 */
#include "platform/AtomicFile.h"

#include "platform/AmbrelHome.h"
#include "platform/Clock.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace trelis {

namespace {

std::string temporaryPrefix(const std::filesystem::path& target) { return "." + target.filename().string() + "."; }

} // namespace

std::expected<void, int> writeFileAtomically(const std::filesystem::path& target, std::string_view content) {
    const char* bytes = content.data();
    const size_t length = content.size();
    createPrivateFolders(target.parent_path());
    // The sibling shares the target's folder because rename cannot cross file systems. For
    // notes.txt and process 812 it is .notes.txt.812- plus six characters from mkstemp.
    std::string temp =
        (target.parent_path() / (temporaryPrefix(target) + std::to_string(::getpid()) + "-XXXXXX")).string();
    int fd = mkstemp(temp.data());
    if (fd < 0) return std::unexpected(errno);
    int failure = 0;
    size_t written = 0;
    while (!failure && written < length) {
        ssize_t n = ::write(fd, bytes + written, length - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = errno;
        else if (n == 0) failure = ENOSPC;
        else written += static_cast<size_t>(n);
    }
    if (!failure && ::fchmod(fd, 0644) != 0) failure = errno;
    // Flushed before the rename; otherwise a crash could leave the target's name on content that
    // never reached the disk.
    if (!failure && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && !failure) failure = errno;
    if (!failure && ::rename(temp.c_str(), target.c_str()) == 0) return {};
    if (!failure) failure = errno;
    ::unlink(temp.c_str());
    return std::unexpected(failure);
}

std::filesystem::path unusedNameBeside(const std::filesystem::path& file, std::string_view tag) {
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(WallClock::now().time_since_epoch()).count();
    for (int n = 0;; ++n) {
        std::string name = file.filename().string() + "." + std::string(tag) + "-" + std::to_string(stamp);
        if (n > 0) name += "-" + std::to_string(n);
        auto candidate = file.parent_path() / name;
        std::error_code ec;
        // The link itself is tested, so a dangling symlink also counts as taken.
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
    }
}

std::optional<pid_t> temporaryFileWriter(const std::filesystem::path& target, std::string_view name) {
    const std::string prefix = temporaryPrefix(target);
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const auto dash = name.find('-');
    // After the prefix, 812-a1B2c3 has its dash at 3, and 10 - 3 - 1 = 6 matches the mkstemp
    // suffix.
    if (dash == std::string_view::npos || name.size() - dash - 1 != 6) return std::nullopt;
    pid_t pid = 0;
    const auto [stop, error] = std::from_chars(name.data(), name.data() + dash, pid);
    if (error != std::errc() || stop != name.data() + dash || pid <= 0) return std::nullopt;
    return pid;
}

} // namespace trelis
