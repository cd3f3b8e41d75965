#pragma once

// The system's own menu-bar items that the program knows by name, recognised from their item
// identifiers (the menu extras of the Control Center and the input-source item).

#include "core/model/ItemID.h"

#include <array>
#include <optional>
#include <string_view>

namespace trelis {

enum class SystemItem {
    battery = 0,
    bluetooth = 1,
    clock = 2,
    displays = 3,
    keyboard = 4,
    volume = 5,
    wifi = 6,
    screenMirroring = 7,
    primaryBentoBox = 8,  // the Control Center item
};

inline constexpr std::array<SystemItem, 9> allSystemItems{
    SystemItem::battery, SystemItem::bluetooth,       SystemItem::clock,
    SystemItem::displays, SystemItem::keyboard,        SystemItem::volume,
    SystemItem::wifi,     SystemItem::screenMirroring, SystemItem::primaryBentoBox,
};

inline constexpr int toRaw(SystemItem item) { return static_cast<int>(item); }

// The classification of an item identifier; none for anything not recognised.
std::optional<SystemItem> systemItem(std::string_view itemID);
inline std::optional<SystemItem> systemItem(const ItemID& id) { return systemItem(std::string_view(id.rawValue())); }

} // namespace trelis
