#include "sim/SimFileViewer.h"

namespace trelis {

bool SimFileViewer::select(const std::string& path) {
    std::lock_guard guard(lock);
    selected.push_back(path);
    return true;
}

bool SimFileViewer::isBuiltinDisplay(std::uint32_t displayID) const {
    std::lock_guard guard(lock);
    return builtin.contains(displayID);
}

std::vector<std::string> SimFileViewer::selectedFiles() const {
    std::lock_guard guard(lock);
    return selected;
}

void SimFileViewer::setBuiltinDisplay(std::uint32_t displayID, bool value) {
    std::lock_guard guard(lock);
    if (value)
        builtin.insert(displayID);
    else
        builtin.erase(displayID);
}

} // namespace trelis
