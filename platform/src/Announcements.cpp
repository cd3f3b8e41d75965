/*
 * Passes the VoiceOver query and announcements on to the current backend; without one, the query
 * answers false and an announcement is dropped without a report.
 */
#include "platform/Announcements.h"

#include "platform/SystemService.h"

namespace trelis::Announcements {

bool isVoiceOverEnabled() {
    auto* backend = SystemService<Backend>::backend();
    return backend && backend->isVoiceOverEnabled();
}

void announce(const std::optional<std::string>& element, const std::string& text, int priority) {
    if (auto* backend = SystemService<Backend>::backend()) backend->announce(element, text, priority);
}

} // namespace trelis::Announcements
