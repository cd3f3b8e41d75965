/*
 * Paints one display's bar into a pixel buffer in memory and encodes it with libpng. `write` finds
 * the display, sizes the canvas in pixels from its points and scale, lays down the gradient, draws
 * the placed items over it and hands the canvas to `encode`. The file is opened only after the
 * drawing is done, so an unknown display or a refused size leaves an existing file as it was.
 */
#include "sim/SimBarPicture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace trelis::SimBarPicture {

namespace {

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
};

// Rows run from the top without padding, four bytes a pixel, so (x, y) starts at (y * width + x) *
// 4: with a width of 100, pixel (2, 1) starts at byte 408. The buffer starts out opaque white.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    Canvas(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 255) {}

    // Points off the canvas are dropped, so `drawChevron` need not clip its strokes.
    void put(int x, int y, Colour c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
    }
    // The box is half-open: column x1 and row y1 stay unpainted, and an inverted range paints
    // nothing.
    void fill(int x0, int y0, int x1, int y1, Colour c) {
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x) put(x, y, c);
    }
};

// Each channel takes other bits of the hash and lands between 80 and 229. A name keeps its colour
// within one run; std::hash does not promise the same value in another.
Colour ownerColour(const std::string& name) {
    auto hash = std::hash<std::string>{}(name);
    // Saturated but light enough for a dark glyph stripe on top.
    return {static_cast<std::uint8_t>(80 + hash % 150), static_cast<std::uint8_t>(80 + (hash >> 8) % 150),
            static_cast<std::uint8_t>(80 + (hash >> 16) % 150)};
}

void drawChevron(Canvas& canvas, int x0, int x1, int y0, int y1) {
    // A "<": two strokes meeting at the left middle.
    int midY = (y0 + y1) / 2;
    int left = x0 + (x1 - x0) / 3;
    int right = x1 - (x1 - x0) / 3;
    // At least 1, because the loop divides by it. For rows 6 to 42, midY is 24 and half is 9, so
    // the strokes end at rows 15 and 33.
    int half = std::max(1, (y1 - y0) / 4);
    for (int step = 0; step <= half; ++step) {
        int x = left + (right - left) * step / half;
        for (int t = -1; t <= 1; ++t) {
            canvas.put(x + t, midY - step, {20, 20, 20});
            canvas.put(x + t, midY + step, {20, 20, 20});
        }
    }
}

std::expected<void, std::string> encode(const Canvas& canvas, const std::filesystem::path& file) {
    // Closes the file on every return from here on, the error paths included.
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(file.c_str(), "wb"), &std::fclose);
    if (!out) return std::unexpected("cannot open " + file.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return std::unexpected(std::string("png: no write struct"));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::unexpected(std::string("png: no info struct"));
    }
    // libpng reports an error by jumping back to here, where setjmp then yields a nonzero value.
    // `png` and `info` do not change after this call, so both can still be freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected("png: encoding failed for " + file.string());
    }
    png_init_io(png, out.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width), static_cast<png_uint_32>(canvas.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < canvas.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&canvas.rgba[static_cast<std::size_t>(y) * canvas.width * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return {};
}

} // namespace

std::expected<void, std::string> write(const SimDesktop& desktop, std::uint32_t displayID,
                                       const std::filesystem::path& file) {
    std::optional<Display> shown;
    for (const auto& display : desktop.activeDisplays())
        if (display.displayID == displayID) shown = display;
    if (!shown) return std::unexpected("no display " + std::to_string(displayID));
    const double scale = std::max(1.0, shown->backingScale);
    const int width = static_cast<int>(std::lround(shown->bounds.width() * scale));
    const int height = static_cast<int>(std::lround(shown->barHeight * scale));
    // Limits the buffer to 16384 * 1024 * 4 bytes, which is 64 MiB. A bar with no width or height
    // is refused here too.
    if (width <= 0 || height <= 0 || width > 16384 || height > 1024) return std::unexpected(std::string("bar too large"));
    Canvas canvas(width, height);

    // The bar's background: a light vertical gradient.
    for (int y = 0; y < height; ++y) {
        // Goes from 238 in the top row to 224 in the bottom one; the max avoids a division by zero
        // when the bar is one pixel high.
        auto shade = static_cast<std::uint8_t>(238 - 14 * y / std::max(1, height - 1));
        canvas.fill(0, y, width, y + 1, {shade, shade, static_cast<std::uint8_t>(std::min(255, shade + 6))});
    }

    for (const auto& placed : desktop.bar(displayID)) {
        auto spec = desktop.item(placed.key);
        if (!spec) continue;
        // Frames share the desktop's coordinates, so the display's left edge comes off before
        // scaling: at scale 2 on a display starting at 1440, an item at 1500 begins at pixel 120.
        int x0 = static_cast<int>(std::lround((placed.frame.minX() - shown->bounds.minX()) * scale));
        int x1 = static_cast<int>(std::lround((placed.frame.maxX() - shown->bounds.minX()) * scale));
        int inset = std::max(1, static_cast<int>(3 * scale));
        int y0 = inset;
        int y1 = height - inset;
        bool chevron = spec->title && spec->title->starts_with("Trelis.StatusItem");
        bool system = spec->pid == desktop.agentPID();
        if (chevron) {
            drawChevron(canvas, x0, x1, y0, y1);
            continue;
        }
        std::string owner = spec->identifier.value_or(spec->title.value_or("?"));
        Colour colour = system ? Colour{150, 150, 156} : ownerColour(owner);
        canvas.fill(x0 + inset, y0, x1 - inset, y1, colour);
        // A darker stripe stands for the glyph.
        Colour glyph{static_cast<std::uint8_t>(colour.r / 2), static_cast<std::uint8_t>(colour.g / 2),
                     static_cast<std::uint8_t>(colour.b / 2)};
        int midY = (y0 + y1) / 2;
        // At scale 2 the inset is 6, so the stripe is 12 pixels high. An item no wider than four
        // insets gets an inverted or empty range and so no stripe.
        canvas.fill(x0 + 2 * inset, midY - inset, x1 - 2 * inset, midY + inset, glyph);
    }
    return encode(canvas, file);
}

} // namespace trelis::SimBarPicture
