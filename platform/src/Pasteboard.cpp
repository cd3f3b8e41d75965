/*
 * Passes text to and from the SystemService backend; with none, reading gives nullopt and
 * `setString` returns false.
 */
#include "platform/Pasteboard.h"

#include "platform/SystemService.h"

namespace trelis::Pasteboard {

std::optional<std::string> string() {
    auto* backend = SystemService<Backend>::backend();
    return backend ? backend->string() : std::nullopt;
}

bool setString(const std::string& text) {
    auto* backend = SystemService<Backend>::backend();
    if (!backend) return false;
    backend->setString(text);
    return true;
}

} // namespace trelis::Pasteboard
