/*
 * Guards one optional text with a lock: setting replaces it, and clearing leaves no value to read.
 */
#include "sim/SimPasteboard.h"

namespace trelis {

std::optional<std::string> SimPasteboard::string() const {
    std::lock_guard guard(lock);
    return text;
}

void SimPasteboard::setString(const std::string& newText) {
    std::lock_guard guard(lock);
    text = newText;
}

void SimPasteboard::clear() {
    std::lock_guard guard(lock);
    text.reset();
}

} // namespace trelis
