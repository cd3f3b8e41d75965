/*
 * Appends announcements to a history in call order; one mutex guards it and the VoiceOver switch.
 */
#include "sim/SimAnnouncements.h"

namespace trelis {

bool SimAnnouncements::isVoiceOverEnabled() const {
    std::lock_guard guard(lock);
    return voiceOver;
}

void SimAnnouncements::announce(const std::optional<std::string>& element, const std::string& text, int priority) {
    std::lock_guard guard(lock);
    // Kept even while VoiceOver is off.
    history.push_back({element, text, priority});
}

void SimAnnouncements::setVoiceOverEnabled(bool enabled) {
    std::lock_guard guard(lock);
    voiceOver = enabled;
}

std::vector<SimAnnouncements::Spoken> SimAnnouncements::spoken() const {
    std::lock_guard guard(lock);
    // Copied before the guard unlocks, so later announcements leave the caller's list unchanged.
    return history;
}

} // namespace trelis
