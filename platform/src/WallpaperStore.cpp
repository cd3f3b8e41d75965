/*
 * Builds the wallpaper index's path beneath ambrelHome(), without checking that the file exists.
 */
#include "platform/WallpaperStore.h"

#include "platform/AmbrelHome.h"

namespace trelis {

std::filesystem::path wallpaperStoreIndexPath() {
    return ambrelHome() / "Library/Application Support/com.apple.wallpaper/Store/Index.plist";
}

} // namespace trelis
