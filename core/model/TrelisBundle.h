#pragma once

// The fixed identities of the program: its own bundle identifier, the two helper programs that
// host Hidden and Always Hidden items, the link port, and the system processes whose menu-bar
// items get rules of their own.

#include "core/model/Section.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace trelis::TrelisBundle {

inline constexpr std::string_view builtInID = "app.vesk9.Trelis";
inline constexpr std::string_view hiddenHelperID = "app.vesk9.Trelis.items.hidden";
inline constexpr std::string_view alwaysHiddenHelperID = "app.vesk9.Trelis.items.alwaysHidden";
inline constexpr std::string_view linkPortName = "app.vesk9.Trelis.link";
inline constexpr std::string_view menuBarAgentID = "com.apple.MenuBarAgent";
inline constexpr std::string_view textInputMenuAgentID = "com.apple.TextInputMenuAgent";
inline constexpr std::string_view controlCenterID = "com.apple.controlcenter";
inline constexpr std::string_view screenCaptureUIID = "com.apple.screencaptureui";
inline constexpr std::string_view systemUIServerID = "com.apple.systemuiserver";
inline constexpr std::string_view coreServicesPath = "/System/Library/CoreServices/";

// This process's bundle identifier (a helper's own in a helper program): what the entry point
// handed over with `adoptOwnID`, `builtInID` when it handed none over.
const std::string& ownID();

// Hands over the identifier the program's main bundle names (none: it runs from no bundle), once,
// at start and before any other thread runs. The first of this call and the first `ownID` fixes
// the value for the life of the process; a later call changes nothing and gives false.
bool adoptOwnID(std::optional<std::string> bundleIdentifier);

// The two helper identifiers.
const std::set<std::string>& helperBundleIDs();

// The helpers plus `ownID` plus `builtInID` (three or four members).
std::set<std::string> allOwnBundleIDs();

// Which process hosts the items of a section: the program itself for `visible`, else the helper.
std::string hostBundleID(Section section);

} // namespace trelis::TrelisBundle
