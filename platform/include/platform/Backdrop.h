#pragma once

// What lies behind the menu bar besides windows: the application's effective appearance, each
// screen's desktop picture and the modification date of the wallpaper store's index
// ("Library/Application Support/com.apple.wallpaper/Store/Index.plist" below the home folder).
// Callers fingerprint these to tell whether a picture of the bar still fits its surroundings.

#include <optional>
#include <string>
#include <vector>

namespace trelis {

namespace AppearanceName {
inline constexpr const char* aqua = "NSAppearanceNameAqua";
inline constexpr const char* darkAqua = "NSAppearanceNameDarkAqua";
} // namespace AppearanceName

class Backdrop {
public:
    virtual ~Backdrop() = default;
    // The name of the application's effective appearance.
    virtual std::string appearanceName() const = 0;
    // One entry per screen of the screen list, in its order: the desktop picture's path, or none.
    virtual std::vector<std::optional<std::string>> desktopPictures() const = 0;
    // Seconds since 2001-01-01 UTC; none when the index or its date cannot be read.
    virtual std::optional<double> wallpaperStoreModified() const = 0;
};

} // namespace trelis
