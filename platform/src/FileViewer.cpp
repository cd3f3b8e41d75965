/*
 * Asks the installed backend to select a path; without one the answer is false.
 */
#include "platform/FileViewer.h"

#include "platform/SystemService.h"

namespace trelis::FileViewer {

bool select(const std::string& path) {
    auto* backend = SystemService<Backend>::backend();
    return backend && backend->select(path);
}

} // namespace trelis::FileViewer
