#include "platform/AtomicFile.h"

#include "platform/AmbrelHome.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace trelis {

// Writes `bytes` beside `target` and renames it over the target, so readers see the old document
// or the new one, never a torn one.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view content) {
    const char* bytes = content.data();
    const size_t length = content.size();
    createPrivateFolders(target.parent_path());
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    size_t written = 0;
    while (ok && written < length) {
        ssize_t n = ::write(fd, bytes + written, length - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else written += static_cast<size_t>(n);
    }
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

} // namespace trelis
