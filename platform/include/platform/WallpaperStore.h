#pragma once

// The wallpaper store's index: the system rewrites it whole whenever the wallpaper changes, so it
// is watched, never written, by the program.

#include <filesystem>

namespace trelis {

// "Library/Application Support/com.apple.wallpaper/Store/Index.plist" below the home folder
// ($AMBREL_HOME, read afresh on every call).
std::filesystem::path wallpaperStoreIndexPath();

} // namespace trelis
