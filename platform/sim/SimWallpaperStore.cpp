/*
 * Writes the desktop's pictures out as a plist array, and changes a picture by updating the
 * desktop first, so that the write which follows lists the new one.
 */
#include "sim/SimWallpaperStore.h"

#include "platform/AtomicFile.h"
#include "platform/WallpaperStore.h"
#include "sim/SimDesktop.h"

namespace trelis::SimWallpaperStore {

void write(const SimDesktop& desktop) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
    for (const auto& picture : desktop.desktopPictures()) text += "\t<string>" + picture.value_or("") + "</string>\n";
    text += "</array>\n</plist>\n";
    (void)writeFileAtomically(wallpaperStoreIndexPath(), text);
}

void changeWallpaper(SimDesktop& desktop, std::uint32_t displayID, std::string picture) {
    desktop.setDesktopPicture(displayID, std::move(picture));
    // The date is a counter here: none counts as 0, so the first change makes it 1.
    desktop.setWallpaperStoreModified(desktop.wallpaperStoreModified().value_or(0) + 1);
    write(desktop);
}

} // namespace trelis::SimWallpaperStore
