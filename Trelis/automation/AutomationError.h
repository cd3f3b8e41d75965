#pragma once

// Why a Shortcuts action or link could not change the layout, with the message the action shows.

#include <string_view>

namespace trelis {

enum class AutomationError {
    busy,          // an apply pass still runs after the wait
    editsWaiting,  // the user's own edits wait in the Menu Bar tab
    notAllMoved,   // the pass (and its one retry) left icons unmoved
};

constexpr std::string_view message(AutomationError error) {
    switch (error) {
    case AutomationError::busy: return "Ambrel is moving icons. Try again in a moment.";
    case AutomationError::editsWaiting: return "Settings › Menu Bar has changes waiting. Press Apply there first.";
    case AutomationError::notAllMoved:
        return "Not every icon could be moved. Press Apply in Settings › Menu Bar to try again.";
    }
    return {};
}

} // namespace trelis
