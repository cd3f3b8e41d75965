#include "platform/AmbrelHome.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelis {

std::filesystem::path ambrelHome() {
    if (const char* home = std::getenv("AMBREL_HOME"); home && *home) return home;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".ambrel";
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return std::filesystem::path(entry->pw_dir) / ".ambrel";
    return std::filesystem::temp_directory_path() / "ambrel-home";
}

bool createPrivateFolders(const std::filesystem::path& folder) {
    std::error_code error;
    std::vector<std::filesystem::path> missing;
    for (auto at = folder; !at.empty() && !std::filesystem::exists(at, error); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // mkdir applies the umask, which can only take bits away from 0700; the chmod puts back
        // what a stricter umask took, so the owner can use the folder.
        if (::mkdir(it->c_str(), 0700) != 0) {
            if (errno != EEXIST) return false;
            continue;
        }
        ::chmod(it->c_str(), 0700);
    }
    return std::filesystem::is_directory(folder, error);
}

} // namespace trelis
