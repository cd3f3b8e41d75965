#include "platform/URLOpener.h"

#include <mutex>

namespace trelis::URLOpener {

namespace {
std::mutex lock;
std::vector<std::string> opened;
} // namespace

bool open(const std::string& url) {
    std::lock_guard guard(lock);
    opened.push_back(url);
    return true;
}

std::vector<std::string> openedURLs() {
    std::lock_guard guard(lock);
    return opened;
}

namespace testing {
void reset() {
    std::lock_guard guard(lock);
    opened.clear();
}
} // namespace testing

} // namespace trelis::URLOpener
