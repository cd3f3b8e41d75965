/*
 * Records each requested path in call order, duplicates included, and hands out copies under one
 * mutex.
 */
#include "sim/SimFileViewer.h"

namespace trelis {

bool SimFileViewer::select(const std::string& path) {
    std::lock_guard guard(lock);
    selected.push_back(path);
    return true;
}

std::vector<std::string> SimFileViewer::selectedFiles() const {
    std::lock_guard guard(lock);
    return selected;
}

} // namespace trelis
