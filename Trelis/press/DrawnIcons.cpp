/*
 * Turns an image description into square pixels once per kind, name and side, and hands out the
 * same shared picture afterwards. Drawn glyphs are tried as a separator picture first and then as
 * an extra's picture, while other kinds go to the image services.
 */
#include "Trelis/press/DrawnIcons.h"

#include "Trelis/bookkeeping/SeparatorManager.h"
#include "Trelis/extras/ExtraGlyphs.h"

namespace trelis {

std::shared_ptr<const PixelImage> DrawnIcons::get(const DesktopServices& desktop, const Image& image, int side) {
    if (image.kind == Image::Kind::symbol) return nullptr;
    std::string key = std::to_string(static_cast<int>(image.kind)) + "|" + image.name + "|" + std::to_string(side);
    if (auto found = kept.find(key); found != kept.end()) return found->second;
    std::optional<PixelImage> pixels;
    // The program's own drawn glyphs are the very pictures the extras and the separators hand the
    // bar.
    if (image.kind == Image::Kind::drawn) {
        // The separator lookup doubles as the test: a name it does not know falls to the extras'
        // pictures.
        if (auto separator = SeparatorManager::drawnPicture(image.name, desktop.viewGraphics))
            pixels = ExtraGlyphs::picturePixels(*separator, desktop.viewGraphics, side);
        else
            pixels = ExtraGlyphs::drawnPicturePixels(image.name, desktop, side);
    } else if (desktop.images) {
        pixels = desktop.images->pixels(image, side, side);
    } else {
        // Returns before anything is kept, so the image is tried again once image services are
        // there.
        return nullptr;
    }
    std::shared_ptr<const PixelImage> drawn;
    if (pixels) drawn = std::make_shared<const PixelImage>(std::move(*pixels));
    // Also stores a null picture, which the lookup above then returns as the answer.
    kept.emplace(std::move(key), drawn);
    return drawn;
}

} // namespace trelis
