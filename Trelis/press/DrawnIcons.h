#pragma once

// Application icons and other drawn images, as pixels at a given size, drawn once each and kept:
// the windows that show them as views redraw often, and drawing an icon costs far more than
// finding it again.

#include "platform/DesktopServices.h"
#include "platform/Images.h"
#include "platform/PixelImage.h"

#include <map>
#include <memory>
#include <string>

namespace trelis {

class DrawnIcons {
public:
    // `image` drawn `side` pixels square (the program's own drawn glyphs as the extras' pictures);
    // none for a symbol (views draw those), without image services, or when it cannot be drawn
    // (which is kept too, so it is not tried again).
    std::shared_ptr<const PixelImage> get(const DesktopServices& desktop, const Image& image, int side);

private:
    std::map<std::string, std::shared_ptr<const PixelImage>> kept;
};

} // namespace trelis
