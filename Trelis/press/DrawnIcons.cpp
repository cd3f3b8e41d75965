#include "Trelis/press/DrawnIcons.h"

namespace trelis {

std::shared_ptr<const PixelImage> DrawnIcons::get(const ImageServices* images, const Image& image, int side) {
    if (image.kind == Image::Kind::symbol || !images) return nullptr;
    std::string key = std::to_string(static_cast<int>(image.kind)) + "|" + image.name + "|" + std::to_string(side);
    if (auto found = kept.find(key); found != kept.end()) return found->second;
    std::shared_ptr<const PixelImage> drawn;
    if (auto pixels = images->pixels(image, side, side)) drawn = std::make_shared<const PixelImage>(std::move(*pixels));
    kept.emplace(std::move(key), drawn);
    return drawn;
}

} // namespace trelis
