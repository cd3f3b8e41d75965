// The hub's side of the ghost overlay: the class-level hooks it installs at start, and the views
// of the ghosts that the status-item fade and the item press are given.

#include "Trelis/AppState.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/statusitem/StatusItemFader.h"
#include "platform/Images.h"
#include "platform/PNG.h"
#include "platform/PixelImage.h"
#include "platform/WindowServer.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

// Holds the hub only while its refresh runs.
Task<void> refreshThrough(std::weak_ptr<AppState> weak) {
    // The weak pointer comes in by value, so the coroutine's frame keeps its own copy across a
    // suspension. The strong pointer locked here lives in the same frame until the refresh ends;
    // with the hub already gone the task finishes at once.
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->refreshAfterHeldCover();
}

// A status item's button drawn into a bitmap of its bounds: its picture centred, a template one in
// the bar's ink. A button with a title alone, or whose picture cannot be drawn, gives none.
std::shared_ptr<const Bitmap> drawnButton(const DesktopServices& desktop, const StatusItem& item, Size size,
                                          double scale) {
    const auto& image = item.state().image;
    if (!image) return nullptr;
    // The size times the scale gives pixels, rounded to the nearest: 24.5 by 22 at scale 2 becomes
    // 49 by 44.
    const int width = static_cast<int>(std::lround(size.width * scale));
    const int height = static_cast<int>(std::lround(size.height * scale));
    Bitmap drawn = Bitmap::clear(width, height);
    if (drawn.isEmpty()) return nullptr;
    // The picture as straight RGBA pixels.
    std::optional<PixelImage> picture;
    if (image->png) {
        auto decoded = PNG::decode(*image->png);
        if (!decoded || decoded->isEmpty()) return nullptr;
        picture = PixelImage::make(decoded->width, decoded->height);
        if (!picture) return nullptr;
        for (int y = 0; y < decoded->height; ++y)
            for (int x = 0; x < decoded->width; ++x) {
                const auto [b, g, r, a] = decoded->pixel(x, y);
                auto* out = &picture->rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(decoded->width) +
                                            static_cast<std::size_t>(x)) * 4];
                const auto straight = [a](std::uint8_t c) {
                    // Undoes the alpha multiplication: a channel of 64 under alpha 128 becomes 64
                    // * 255 / 128 = 127. A fully transparent pixel gives zero rather than a
                    // division by zero, and the cap keeps a channel larger than its alpha from
                    // wrapping round.
                    return a ? static_cast<std::uint8_t>(std::min(255, c * 255 / a)) : std::uint8_t{0};
                };
                out[0] = straight(r), out[1] = straight(g), out[2] = straight(b), out[3] = a;
            }
    } else if (!image->symbolName.empty() && desktop.images) {
        auto symbol = desktop.images->symbol(image->symbolName);
        if (!symbol) return nullptr;
        // A symbol is asked for at its size in device pixels, so one of 18 by 16 at scale 2 is
        // rendered 36 by 32.
        picture = desktop.images->pixels(*symbol, static_cast<int>(std::lround(symbol->size.width * scale)),
                                         static_cast<int>(std::lround(symbol->size.height * scale)));
    }
    // An image with neither a PNG nor a symbol that could be looked up arrives here with no
    // picture and gives none.
    if (!picture || !picture->isValid()) return nullptr;
    const auto appearance = item.effectiveAppearance();
    // White ink needs an appearance whose name contains "Dark"; a missing appearance counts as
    // light and gives black.
    const std::uint8_t ink = appearance && appearance->find("Dark") != std::string::npos ? 255 : 0;
    // Both offsets turn negative for a picture larger than the button. A picture 60 wide in 48
    // starts at -6, and the bounds test in the loop then crops six columns from each side.
    const int left = (width - picture->width) / 2, top = (height - picture->height) / 2;
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x) {
            const int tx = left + x, ty = top + y;
            if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
            const auto* in = &picture->rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(picture->width) +
                                             static_cast<std::size_t>(x)) * 4];
            const std::uint8_t a = in[3];
            const auto premultiplied = [a, ink, &image](std::uint8_t c) {
                // The target holds premultiplied colour: 200 under alpha 128 is stored as 100. For
                // a template the picture's own colours are ignored and only its alpha shapes the
                // ink.
                return static_cast<std::uint8_t>((image->isTemplate ? ink : c) * a / 255);
            };
            auto* out = &drawn.bytes[static_cast<std::size_t>(ty) * drawn.bytesPerRow() +
                                     static_cast<std::size_t>(tx) * Bitmap::bytesPerPixel];
            // The picture is in RGBA order and the bitmap in BGRA, hence the swapped red and blue.
            out[0] = premultiplied(in[2]), out[1] = premultiplied(in[1]), out[2] = premultiplied(in[0]), out[3] = a;
        }
    return std::make_shared<const Bitmap>(std::move(drawn));
}

} // namespace

// The hooks are class-level and can outlive the hub, so those that need it hold a weak pointer and
// do nothing, or give an empty answer, once it is gone. The hub must already be owned by a shared
// pointer here: in its constructor weak_from_this() would be empty and these hooks would stay
// dead.
void AppState::installGhostHooks() {
    ConcealGhostOverlay::onHeldBarClick = [weak = weak_from_this()](std::optional<std::uint32_t> display,
                                                                   std::int64_t count) {
        if (auto self = weak.lock()) self->heldClick(display, static_cast<int>(count));
    };
    ConcealGhostOverlay::onHeldBarRightClick = [weak = weak_from_this()](Point at) {
        if (auto self = weak.lock()) self->heldRightClick(at);
    };
    ConcealGhostOverlay::itemFrames = [weak = weak_from_this()] {
        auto self = weak.lock();
        return self ? self->heldPassThroughFrames() : std::vector<Rect>{};
    };
    // This lambda only forwards and is no coroutine itself. A coroutine lambda would read its
    // capture from the closure after resuming, and the closure may have been replaced by then.
    ConcealGhostOverlay::refreshBar = [weak = weak_from_this()] { return refreshThrough(weak); };
    StatusItemFader::ghostStripOpen = [] { return ConcealGhostOverlay::openStripCount > 0; };
    StatusItemFader::liveCoverOver = &ConcealGhostOverlay::liveCoverOver;
    pressNeighbours.ghostsIgnoreMouse = [](bool ignores) { ConcealGhostOverlay::setIgnoresMouse(ignores); };
    // Without a hub or a window server there are no services at all. The drawing function captures
    // a copy of the desktop services instead of the hub, so holding on to it does not keep the hub
    // alive.
    StatusItemFader::pictureServices = [weak = weak_from_this()]() -> std::optional<StatusItemFader::PictureServices> {
        auto self = weak.lock();
        if (!self || !self->env.desktop.windowServer) return std::nullopt;
        return StatusItemFader::PictureServices{
            self->env.desktop.windowServer, std::weak_ptr<const void>(weak),
            [desktop = self->env.desktop](const StatusItem& item, Size size, double scale) {
                return drawnButton(desktop, item, size, scale);
            }};
    };
}

} // namespace trelis
