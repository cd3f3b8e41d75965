#pragma once

// The fallback icon of any menu-bar item from its identity alone: the application's own items by
// the images and symbols their managers registered, the input-source item by the current input
// source, the system's menu extras by a fixed table of symbols, and every other item by its
// application's icon. The tables live for the run. Main thread only.

#include "core/model/ItemID.h"
#include "platform/DesktopServices.h"
#include "platform/Images.h"

#include <map>
#include <optional>
#include <string>

namespace trelis::ItemImageCache {

// Own items' images and symbols, by autosave name; tried in key order.
std::map<std::string, Image>& ownImages();
std::map<std::string, std::string>& ownSymbols();

std::optional<Image> icon(const DesktopServices& desktop, const ItemID& item);
std::optional<Image> systemExtraIcon(const DesktopServices& desktop, const ItemID& item);
void forgetImage(const std::string& autosaveName);
// The workspace's icon of the file at 20 × 20 pt; none when no file exists there.
std::optional<Image> fileIcon(const DesktopServices& desktop, const std::string& path);

} // namespace trelis::ItemImageCache
