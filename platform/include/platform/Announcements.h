#pragma once

// What the program says to people who use a screen reader: whether VoiceOver is running, and a
// spoken announcement requested on one of the program's elements, through the backend the
// program's entry installed (SystemService.h). Without a backend VoiceOver reads as off and
// nothing is spoken.

#include <optional>
#include <string>

namespace trelis::Announcements {

// High priority: spoken at once, cutting short what is being read.
inline constexpr int highPriority = 90;

class Backend {
public:
    virtual ~Backend() = default;
    virtual bool isVoiceOverEnabled() const = 0;
    // `element` names the element the request is posted on (its accessibility label), none when
    // that view is gone.
    virtual void announce(const std::optional<std::string>& element, const std::string& text, int priority) = 0;
};

bool isVoiceOverEnabled();
void announce(const std::optional<std::string>& element, const std::string& text, int priority = highPriority);

} // namespace trelis::Announcements
