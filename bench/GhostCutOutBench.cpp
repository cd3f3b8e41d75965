// The ghost overlay's pixel work on a full menu-bar strip of a two-times display: 3024 × 74
// pixels (1512 × 37 points). Budget: under 1 ms per call for the cut against the background and
// for the cut to the icons with radius 2; both run on the main thread while a cover goes up.

#include "Trelis/ghosts/ConcealGhostOverlay.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

using trelis::Bitmap;
using trelis::ConcealGhostOverlay;
using trelis::Rect;

constexpr int width = 3024;
constexpr int height = 74;

// A bar background blending from top to bottom and, with `glyphs`, a 32 × 32 glyph every 88
// pixels (a quarter of the strip differs), faintly translucent edges included.
Bitmap barStrip(bool glyphs) {
    Bitmap picture = Bitmap::clear(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &picture.bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            const bool glyph = glyphs && x % 88 >= 28 && x % 88 < 60 && y >= 21 && y < 53;
            const bool edge = glyphs && x % 88 == 27 && y >= 21 && y < 53;
            const auto base = static_cast<std::uint8_t>(200 + y / 4);
            const std::uint8_t shade = glyph ? 30 : edge ? static_cast<std::uint8_t>(base - 15) : base;
            p[0] = shade;
            p[1] = shade;
            p[2] = glyph ? shade : static_cast<std::uint8_t>(shade + 10);
            p[3] = 255;
        }
    return picture;
}

ConcealGhostOverlay::BarSnapshot snapshot(Bitmap picture) {
    return {std::make_shared<const Bitmap>(std::move(picture)), Rect::make(0, 945, 1512, 37), {}};
}

void CutStripAgainstBackground(benchmark::State& state) {
    const auto strip = snapshot(barStrip(true));
    const auto background = snapshot(barStrip(false));
    for (auto _ : state) {
        auto cut = ConcealGhostOverlay::cutStrip(strip, background, {});
        benchmark::DoNotOptimize(cut);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * width * height);
}
BENCHMARK(CutStripAgainstBackground)->Unit(benchmark::kMicrosecond);

void CutToIconsRadius2(benchmark::State& state) {
    const Bitmap picture = barStrip(true);
    // The icons alone: the glyphs opaque, the bar clear.
    Bitmap icons = picture;
    for (std::size_t i = 0; i < icons.bytes.size(); i += 4)
        if (icons.bytes[i] != 30) std::fill_n(&icons.bytes[i], 4, 0);
    for (auto _ : state) {
        auto cut = ConcealGhostOverlay::cutToIcons(picture, icons, 2, {}, {});
        benchmark::DoNotOptimize(cut);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * width * height);
}
BENCHMARK(CutToIconsRadius2)->Unit(benchmark::kMicrosecond);

} // namespace
