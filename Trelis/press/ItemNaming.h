#pragma once

// Names that people can read for menu-bar items and the applications behind them. Bar items carry
// only an identity and often their owner's process name; this turns them into the name every list
// shows. Workspace and file lookups are cached for the run; a lookup that found nothing is asked
// again after any application launches. Main thread only.

#include "core/model/ItemID.h"
#include "platform/DesktopServices.h"

#include <optional>
#include <string>

namespace trelis::ItemNaming {

// The application that ships a helper inside its bundle.
struct ShippingApp {
    std::string name;                     // the display name of its bundle
    std::optional<std::string> bundleID;  // none when its bundle states none
    bool operator==(const ShippingApp&) const = default;
};

// `ownerName`: the owning process's name as the engine read it, when the caller has it.
std::string displayName(const DesktopServices& desktop, const ItemID& item,
                        const std::optional<std::string>& ownerName);
std::optional<std::string> appName(const DesktopServices& desktop, const std::string& bundleID);
std::optional<ShippingApp> mainApp(const DesktopServices& desktop, const std::string& helperBundleID);

// The text when it can serve as a name: not empty, not "Item-" and a number, and not a dotted
// identifier without spaces ("com.example.tool").
std::optional<std::string> usableName(const std::optional<std::string>& text);

// The general chain for an ordinary item: its owner's usable name, its application's name, the
// application that ships it.
std::optional<std::string> ownerName(const DesktopServices& desktop, const std::optional<std::string>& appName,
                                     const std::optional<std::string>& bundleID);
// The chain that names an item's owning application: its owner's usable name, its application's
// name, the running application's bundle name (not cached).
std::optional<std::string> ownerAppName(const DesktopServices& desktop, const std::optional<std::string>& appName,
                                        const std::string& bundleID);

} // namespace trelis::ItemNaming
