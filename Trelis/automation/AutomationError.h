#pragma once

// Why a Shortcuts action or link could not do what it was asked, with the message the action
// shows and the shorter text the log uses.

#include <string>

namespace trelis {

struct AutomationError {
    enum Case {
        noSuchIcon,    // the name, as typed, matches no icon
        ambiguous,     // the name, as typed, matches several icons
        notReady,      // the bar is not read yet, or onboarding is not completed
        cantMove,      // the system does not let that icon move
        notInSection,  // the icon to go next to is in another section than the one named
        nextToItself,  // an icon asked to go next to itself
        noSeparator,   // no own separator stands there
        notALayout,    // the text or file is no layout
        newerLayout,   // the layout declares a newer format
        editsWaiting,  // the user's own edits wait in the Menu Bar tab
        busy,          // an apply pass still runs after the wait
        notAllMoved,   // the pass (and its one retry) left icons unmoved
    };

    Case kind = notReady;
    // For `noSuchIcon` and `ambiguous`: the name exactly as the user gave it.
    std::string name;

    AutomationError(Case kind, std::string name = {}) : kind(kind), name(std::move(name)) {}  // NOLINT: implicit
    bool operator==(const AutomationError&) const = default;
};

// The message for the user (Shortcuts shows it).
std::string message(const AutomationError& error);
// The log's text ("link: not done, " + description).
std::string description(const AutomationError& error);

} // namespace trelis
