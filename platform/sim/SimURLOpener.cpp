/*
 * Appends each URL to a mutex-guarded list and reports success; readers get a copy.
 */
#include "sim/SimURLOpener.h"

namespace trelis {

bool SimURLOpener::open(const std::string& url) {
    std::lock_guard guard(lock);
    opened.push_back(url);
    return true;
}

std::vector<std::string> SimURLOpener::openedURLs() const {
    std::lock_guard guard(lock);
    return opened;
}

} // namespace trelis
