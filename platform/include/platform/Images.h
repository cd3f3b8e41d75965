#pragma once

// Images the application shows beside item names: system symbols, image files, icons of running
// applications and files, resources of system bundles, and the glyphs the application draws. An
// image is a value: two images are the same when they come from the same source at the same size.

#include "base/Geometry.h"
#include "platform/PixelImage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace trelis {

struct Image {
    enum class Kind {
        symbol,           // a system symbol, by name
        imageFile,        // an image read from a file, by path
        iconReference,    // an icon reference of the system, by its name
        applicationIcon,  // a running application's icon, by bundle path or "pid N"
        fileIcon,         // the workspace's icon of a file, by path
        bundleResource,   // a named image of a bundle, "bundle path#name"
        drawn,            // drawn by the application, by the drawing's name
    };
    Kind kind = Kind::symbol;
    std::string name;
    Size size{16, 16};  // points
    bool isTemplate = false;
    std::string accessibilityDescription;
    bool operator==(const Image&) const = default;
};

class ImageServices {
public:
    virtual ~ImageServices() = default;

    // The system symbol of that name; none when this system has no such symbol.
    virtual std::optional<Image> symbol(const std::string& name) const = 0;
    // The image in a file; none when the file is missing or does not read as an image.
    virtual std::optional<Image> imageFile(const std::string& path) const = 0;
    // The workspace's icon of a file; none when no file exists at the path.
    virtual std::optional<Image> fileIcon(const std::string& path) const = 0;
    // A running application's icon; none when it runs no more or has none.
    virtual std::optional<Image> applicationIcon(std::int32_t pid) const = 0;
    // A named image inside a bundle; none when the bundle or the image is missing.
    virtual std::optional<Image> bundleResource(const std::string& bundlePath, const std::string& name) const = 0;
    // The application's effective appearance, best matched among light and dark.
    virtual bool darkAppearance() const = 0;
    // The image drawn at that many pixels, for a view that shows it as a picture; none when it
    // cannot be drawn (the source went away, or a side is not positive).
    virtual std::optional<PixelImage> pixels(const Image& image, int width, int height) const {
        (void)image, (void)width, (void)height;
        return std::nullopt;
    }
};

} // namespace trelis
