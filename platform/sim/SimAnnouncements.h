#pragma once

// The simulated desktop's screen reader: VoiceOver is off until a test turns it on; every
// announcement requested is kept, with its element and priority, so tests can read what would
// have been spoken. Installed while it lives.

#include "platform/Announcements.h"
#include "sim/SimInstallation.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class SimAnnouncements final : public Announcements::Backend {
public:
    struct Spoken {
        std::optional<std::string> element;
        std::string text;
        int priority = 0;
        bool operator==(const Spoken&) const = default;
    };

    SimAnnouncements() = default;

    bool isVoiceOverEnabled() const override;
    void announce(const std::optional<std::string>& element, const std::string& text, int priority) override;

    void setVoiceOverEnabled(bool enabled);
    std::vector<Spoken> spoken() const;

private:
    mutable std::mutex lock;
    bool voiceOver = false;
    std::vector<Spoken> history;
    SimInstallation<Announcements::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
