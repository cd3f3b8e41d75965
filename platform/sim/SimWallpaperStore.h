#pragma once

// The system's wallpaper store on the simulated desktop: a real property list at
// `wallpaperStoreIndexPath()` listing each display's desktop picture, written whole (a new file
// renamed over the old) as the system does whenever the wallpaper changes.

#include <cstdint>
#include <string>

namespace trelis {

class SimDesktop;

namespace SimWallpaperStore {

// Writes the store as the desktop's pictures stand now.
void write(const SimDesktop& desktop);
// The user picks a new desktop picture for a display: the picture, the store's date and the file
// all change.
void changeWallpaper(SimDesktop& desktop, std::uint32_t displayID, std::string picture);

} // namespace SimWallpaperStore
} // namespace trelis
