/*
 * Turns an AutomationError into words twice over: a full sentence for the person running the
 * action, and a short fragment that reads on from the log's own prefix.
 */
#include "Trelis/automation/AutomationError.h"

namespace trelis {

// There is no default label, so a compiler that warns about unhandled enumerators can point out a
// case added without a text; description has to gain the same case. Only noSuchIcon and ambiguous
// read the name: "Clock" gives "There's no icon called Clock in the menu bar."
std::string message(const AutomationError& error) {
    switch (error.kind) {
    case AutomationError::noSuchIcon: return "There's no icon called " + error.name + " in the menu bar.";
    case AutomationError::ambiguous:
        return "More than one icon is called " + error.name + ". Use its id from Get Menu Bar Layout.";
    case AutomationError::notReady: return "Ambrel can't read the menu bar yet.";
    case AutomationError::cantMove: return "macOS doesn't let Ambrel move that icon.";
    case AutomationError::notInSection: return "The icon to put it next to is in another section.";
    case AutomationError::nextToItself: return "An icon can't go next to itself.";
    case AutomationError::noSeparator: return "There's no separator there.";
    case AutomationError::notALayout:
        return "That isn't a menu bar layout. Use what Get Menu Bar Layout gives back, as text or a file.";
    case AutomationError::newerLayout: return "That layout is from a newer Ambrel. Update Ambrel to use it.";
    case AutomationError::editsWaiting: return "Settings › Menu Bar has changes waiting. Press Apply there first.";
    case AutomationError::busy: return "Ambrel is moving icons. Try again in a moment.";
    case AutomationError::notAllMoved:
        return "Not every icon could be moved. Press Apply in Settings › Menu Bar to try again.";
    }
    // Reached only with a kind outside the enumerators, since each case above returns; the text is
    // then empty.
    return {};
}

// Unlike in message, the name is put in quotes here, so a name with spaces stays distinct from the
// words around it in a log line.
std::string description(const AutomationError& error) {
    switch (error.kind) {
    case AutomationError::noSuchIcon: return "no icon called \"" + error.name + "\"";
    case AutomationError::ambiguous: return "more than one icon called \"" + error.name + "\"";
    case AutomationError::notReady: return "the bar isn't read yet";
    case AutomationError::cantMove: return "macOS doesn't let it move";
    case AutomationError::notInSection: return "the icon named is in another section";
    case AutomationError::nextToItself: return "next to itself";
    case AutomationError::noSeparator: return "no separator there";
    case AutomationError::notALayout: return "not a layout";
    case AutomationError::newerLayout: return "a newer layout format";
    case AutomationError::editsWaiting: return "the editor has edits waiting";
    case AutomationError::busy: return "an Apply is running";
    case AutomationError::notAllMoved: return "not every icon could be moved";
    }
    return {};
}

} // namespace trelis
