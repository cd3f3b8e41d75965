#include "sim/SimImagery.h"

#include "platform/Images.h"
#include "platform/InputSources.h"
#include "platform/NotificationCenter.h"
#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimNotificationCenter.h"
#include "sim/SimSymbols.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

namespace trelis {

namespace {

// The multiplication wraps at 32 bits on purpose. The result depends on the bytes of the text
// alone, so a name gets the same colour and drawing in every run.
std::uint32_t fnv1a(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
    return hash;
}

// Cairo's native-endian premultiplied ARGB to premultiplied red, green, blue, alpha bytes.
std::optional<PixelImage> pixelsOf(cairo_surface_t* surface, int width, int height) {
    auto image = PixelImage::make(width, height);
    if (!image) return std::nullopt;
    // Cairo may hold back drawing; without the flush the bytes read below could be out of date.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t argb = 0;
            // Rows are `stride` bytes apart, which may be more than width * 4. Copying into an
            // integer keeps the read independent of alignment.
            std::memcpy(&argb, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
            std::uint8_t* to = &image->rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
            // Shifting the integer value gives the same order on any byte order: 0x80402010
            // becomes 40 20 10 80, alpha last.
            to[0] = static_cast<std::uint8_t>(argb >> 16);
            to[1] = static_cast<std::uint8_t>(argb >> 8);
            to[2] = static_cast<std::uint8_t>(argb);
            to[3] = static_cast<std::uint8_t>(argb >> 24);
        }
    return image;
}

} // namespace


// Symbols of newer systems that the program asks for first and falls back from; this desktop is
// an older system until a test makes it newer.
const std::set<std::string, std::less<>>& newerSymbols() {
    static const std::set<std::string, std::less<>> names{
        "clock.arrow.trianglehead.counterclockwise.rotate.90",
        "exclamationmark.arrow.trianglehead.counterclockwise.rotate.90", "clock.arrow.2.circlepath", "eyes",
        "bluetooth", "questionmark.app.dashed", "airdrop"};
    return names;
}

SimImagery::SimImagery(SimDesktop& desktop)
    : desktop(desktop),
      inputSource(InputSource{"ABC", "com.apple.keylayout.ABC", std::nullopt,
                              Image{Image::Kind::iconReference, "ABC", {16, 16}, false, ""}}) {}

// The caller must hold the lock, which is not recursive. What a test set wins over what the
// desktop draws.
bool SimImagery::hasSymbolLocked(const std::string& name) const {
    if (removedSymbols.contains(name)) return false;
    if (addedSymbols.contains(name)) return true;
    auto known = drawn.find(name);
    // The cached answer leaves out the added and removed sets, which are looked at first, so
    // setSymbolAvailable() need not clear it.
    if (known == drawn.end()) known = drawn.emplace(name, SimSymbols::draws(name) && !newerSymbols().contains(name)).first;
    return known->second;
}

bool SimImagery::hasSymbol(const std::string& name) const {
    std::lock_guard guard(lock);
    return hasSymbolLocked(name);
}

std::optional<Image> SimImagery::symbol(const std::string& name) const {
    std::lock_guard guard(lock);
    if (!hasSymbolLocked(name)) return std::nullopt;
    return Image{Image::Kind::symbol, name, {16, 16}, true, ""};
}

void SimImagery::noteUnknownSymbol(const std::string& name) const {
    std::lock_guard guard(lock);
    // The search keeps each name once, at the place where it was first asked for, however many
    // frames ask again.
    if (std::find(unknown.begin(), unknown.end(), name) == unknown.end()) unknown.push_back(name);
}

std::vector<std::string> SimImagery::unknownSymbols() const {
    std::lock_guard guard(lock);
    return unknown;
}

void SimImagery::forgetUnknownSymbols() {
    std::lock_guard guard(lock);
    unknown.clear();
}

std::optional<Image> SimImagery::imageFile(const std::string& path) const {
    std::lock_guard guard(lock);
    if (!imageFiles.contains(path)) return std::nullopt;
    return Image{Image::Kind::imageFile, path, {16, 16}, false, ""};
}

std::optional<Image> SimImagery::fileIcon(const std::string& path) const {
    std::lock_guard guard(lock);
    if (!files.contains(path)) return std::nullopt;
    return Image{Image::Kind::fileIcon, path, {32, 32}, false, ""};
}

std::optional<Image> SimImagery::applicationIcon(std::int32_t pid) const {
    // Asked before the lock is taken, so this mutex is not held during the call into the desktop.
    auto app = desktop.runningApplication(pid);
    std::lock_guard guard(lock);
    if (!app || iconless.contains(pid)) return std::nullopt;
    // pixels() picks colour and drawing from this name, so processes of one bundle look alike. An
    // application without a bundle path gets a name such as "pid 42".
    return Image{Image::Kind::applicationIcon, app->bundlePath.value_or("pid " + std::to_string(pid)), {32, 32},
                 false, ""};
}

std::optional<Image> SimImagery::bundleResource(const std::string& bundlePath, const std::string& name) const {
    std::lock_guard guard(lock);
    auto key = bundlePath + "#" + name;
    if (!resources.contains(key)) return std::nullopt;
    return Image{Image::Kind::bundleResource, key, {16, 16}, false, ""};
}

bool SimImagery::darkAppearance() const { return desktop.appearance() == SimAppearance::dark; }

std::optional<InputSource> SimImagery::currentKeyboardInputSource() const {
    std::lock_guard guard(lock);
    return inputSource;
}

void SimImagery::setSymbolAvailable(const std::string& name, bool available) {
    std::lock_guard guard(lock);
    // A name is moved from one set to the other, so it is never in both and the last call decides.
    if (available) {
        addedSymbols.insert(name);
        removedSymbols.erase(name);
    } else {
        removedSymbols.insert(name);
        addedSymbols.erase(name);
    }
}

void SimImagery::addFile(const std::string& path, bool readsAsImage) {
    std::lock_guard guard(lock);
    files.insert(path);
    // Adding a known path again without `readsAsImage` leaves it an image file; only removeFile()
    // takes that away.
    if (readsAsImage) imageFiles.insert(path);
}

void SimImagery::removeFile(const std::string& path) {
    std::lock_guard guard(lock);
    files.erase(path);
    imageFiles.erase(path);
}

void SimImagery::setHasIcon(std::int32_t pid, bool hasIcon) {
    std::lock_guard guard(lock);
    if (hasIcon)
        iconless.erase(pid);
    else
        iconless.insert(pid);
}

void SimImagery::addBundleResource(const std::string& bundlePath, const std::string& name) {
    std::lock_guard guard(lock);
    // The key must be built exactly as in bundleResource(), or the resource is not found.
    resources.insert(bundlePath + "#" + name);
}

void SimImagery::selectInputSource(std::optional<InputSource> source) {
    {
        std::lock_guard guard(lock);
        inputSource = std::move(source);
    }
    // Posted after the lock is released and the source is stored, so an observer that calls
    // currentKeyboardInputSource() during the post gets the new source without a deadlock.
    desktop.distributedCenter().post(selectedKeyboardInputSourceChanged);
}

std::optional<PixelImage> SimImagery::pixels(const Image& image, int width, int height) const {
    // The trial image tests whether PixelImage accepts the size before anything is drawn.
    if (width <= 0 || height <= 0 || !PixelImage::make(width, height)) return std::nullopt;
    {
        // Held for the existence checks only; the drawing below uses just the image passed in.
        std::lock_guard guard(lock);
        switch (image.kind) {
        case Image::Kind::symbol:
            if (!hasSymbolLocked(image.name)) return std::nullopt;
            break;
        case Image::Kind::imageFile:
            if (!imageFiles.contains(image.name)) return std::nullopt;
            break;
        case Image::Kind::fileIcon:
            if (!files.contains(image.name)) return std::nullopt;
            break;
        // The application's own drawings and the system's icon references are drawn by their
        // owners, not by the desktop.
        case Image::Kind::drawn:
        case Image::Kind::iconReference: return std::nullopt;
        // Application icons and bundle resources are drawn from their name without asking whether
        // they still exist.
        default: break;
        }
    }
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_t* cr = cairo_create(surface.get());
    // The picture is the largest centred square: 64 by 32 gives a side of 32 at x 16, y 0, and the
    // rest stays transparent.
    const double side = std::min(width, height);
    const double x = (width - side) / 2, y = (height - side) / 2;
    if (image.kind == Image::Kind::symbol) {
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        SimCompositor::drawSymbol(cr, image.name, x, y, side);
    } else {
        const std::uint32_t hash = fnv1a(image.name);
        const double hue = (hash % 360) / 360.0;
        // A bright, saturated colour from the hue, so neighbouring icons differ.
        const auto channel = [&](double offset) {
            // Each channel is a ramp over the colour circle, shifted by a third. For hue 0 the
            // ramps give 1, 0 and 0, so the colour is 0.85, 0.35, 0.35, a red; no channel leaves
            // that range, which keeps the white drawing visible.
            const double h = std::fmod(hue + offset, 1.0) * 6;
            return 0.35 + 0.5 * std::clamp(std::abs(std::fmod(h, 6.0) - 3) - 1, 0.0, 1.0);
        };
        const double radius = side * 0.22, inset = side * 0.06;
        SimCompositor::roundedRectPath(cr, Rect::make(x + inset, y + inset, side - 2 * inset, side - 2 * inset), radius);
        cairo_set_source_rgba(cr, channel(0), channel(1.0 / 3), channel(2.0 / 3), 1);
        cairo_fill(cr);
        const auto& names = SimCompositor::drawingNames();
        auto drawing = names.begin();
        // Dropping the low nine bits lets two names of the same hue still get different drawings.
        // The set of names must not be empty, since its size is the divisor.
        std::advance(drawing, static_cast<std::ptrdiff_t>((hash >> 9) % names.size()));
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        // The drawing fills the middle half: for a side of 32 it is 16 wide and starts 8 in from
        // the edge.
        SimCompositor::drawSymbol(cr, *drawing, x + side * 0.25, y + side * 0.25, side * 0.5);
    }
    // Ends only the drawing context; the surface has its own owner and stays valid for the copy
    // below.
    cairo_destroy(cr);
    return pixelsOf(surface.get(), width, height);
}

} // namespace trelis
