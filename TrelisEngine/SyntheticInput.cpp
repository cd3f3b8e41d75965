/*
 * Keeps one process-wide click time behind a mutex, so threads that set and read it never meet a
 * half-written value.
 */
#include "TrelisEngine/SyntheticInput.h"

#include <mutex>

namespace trelis {

namespace {
std::mutex clickLock;
std::optional<double> lastClick;
} // namespace

std::optional<double> SyntheticInput::clickPostedAt() {
    std::lock_guard guard(clickLock);
    return lastClick;
}

void SyntheticInput::setClickPostedAt(double uptime) {
    std::lock_guard guard(clickLock);
    lastClick = uptime;
}

} // namespace trelis
