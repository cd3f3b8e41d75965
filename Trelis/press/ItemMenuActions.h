#pragma once

// The shared vocabulary of the item menus (the panel's tile menu, the layout editor's item menu,
// the command bar's actions): where an item may move and how those entries read, how the shortcut
// entry reads, which application owns an item and which to open for it, and quitting it. The
// surfaces build and run their own menus; this only decides and words. Main thread only.

#include "TrelisEngine/ObservedItem.h"
#include "core/model/ItemID.h"
#include "core/model/Section.h"
#include "platform/DesktopServices.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

class AppState;

namespace ItemMenuActions {

// The application behind an item.
struct ItemApp {
    std::string bundleID;
    std::string name;
    std::string openBundleID;  // what to open or bring forward for the item
    std::string openName;
    bool operator==(const ItemApp&) const = default;

    // None for items of the system ("com.apple."), of this application and its helpers, and of no
    // bundle.
    static std::optional<ItemApp> make(const DesktopServices& desktop, const ObservedItem& item);
};

// The sections the item may be moved to, in section order; empty when it may not move.
std::vector<Section> moveChoices(const ItemID& item, const AppState& hub);
std::string moveTitle(Section section);
std::string shortcutTitle(const ItemID& item, const AppState& hub);
// Asks every running copy of the application to quit, after one log line "<prefix>: quit <bundle>".
void quit(const AppState& hub, const std::string& bundleID, std::string_view logPrefix);

} // namespace ItemMenuActions
} // namespace trelis
