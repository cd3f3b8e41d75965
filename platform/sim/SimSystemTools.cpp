#include "sim/SimSystemTools.h"

#include "platform/AmbrelHome.h"

#include <map>

namespace trelis {

namespace {

// A path no program lives at: the launch fails with the system's "No such file or directory".
const std::filesystem::path nowhere = "/nonexistent/ambrel-sim-tool";

} // namespace

// The result is never empty. The unlaunchable set is checked first, so it overrides the table; a
// path in neither also gives `nowhere`. "/usr/bin/log" normally gives "log" inside
// AMBREL_SIMTOOLS_DIR.
std::optional<std::filesystem::path> SimSystemTools::program(std::string_view path) {
    static const std::map<std::string, std::string, std::less<>> tools{
        {"/usr/bin/log", "log"}, {"/usr/bin/pgrep", "pgrep"}, {"/usr/bin/tmutil", "tmutil"}, {"/usr/bin/shortcuts", "shortcuts"},
        {"/usr/bin/tccutil", "tccutil"}};
    std::lock_guard guard(lock);
    if (unlaunchable.contains(std::string(path))) return nowhere;
    auto found = tools.find(path);
    if (found == tools.end()) return nowhere;
    return standIn(found->second);
}

void SimSystemTools::setLaunchable(const std::string& path, bool launchable) {
    std::lock_guard guard(lock);
    if (launchable) unlaunchable.erase(path);
    else unlaunchable.insert(path);
}

std::filesystem::path SimSystemTools::folder(const std::string& tool) { return ambrelHome() / "SimTools" / tool; }

std::filesystem::path SimSystemTools::standIn(const std::string& tool) {
    return std::filesystem::path(AMBREL_SIMTOOLS_DIR) / tool;
}

} // namespace trelis
