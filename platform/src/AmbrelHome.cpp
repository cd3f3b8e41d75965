#include "platform/AmbrelHome.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace trelis {

std::filesystem::path ambrelHome() {
    if (const char* home = std::getenv("AMBREL_HOME"); home && *home) return home;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".ambrel";
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return std::filesystem::path(entry->pw_dir) / ".ambrel";
    return std::filesystem::temp_directory_path() / "ambrel-home";
}

} // namespace trelis
