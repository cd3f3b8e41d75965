// The ghost overlay's pixel work on a full-width menu-bar strip of a two-times display, 3024 × 74
// pixels: the cut of a strip against its background, and the cut of a bar picture down to its
// icons with a radius of 2. Target: under 1 ms each.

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

// A bar blending from top to bottom, with a 32 × 32 glyph every 88 pixels when `glyphs` is set;
// `alphaOnlyGlyphs` leaves the bar clear and only the glyphs opaque (an icons picture).
Bitmap barStrip(bool glyphs, bool alphaOnlyGlyphs = false) {
    Bitmap bitmap = Bitmap::clear(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bitmap.bytes[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4];
            const bool glyph = glyphs && x % 88 >= 28 && x % 88 < 60 && y >= 21 && y < 53;
            const auto base = static_cast<std::uint8_t>(200 + y / 4);
            p[0] = glyph ? 30 : base;
            p[1] = glyph ? 30 : base;
            p[2] = glyph ? 30 : static_cast<std::uint8_t>(base + 10);
            p[3] = alphaOnlyGlyphs ? (glyph ? 255 : 0) : 255;
        }
    return bitmap;
}

void CutStripAgainstBackground(benchmark::State& state) {
    const Rect frame = Rect::make(0, 958, 1512, 37);
    const ConcealGhostOverlay::BarSnapshot strip{std::make_shared<const Bitmap>(barStrip(true)), frame, {}};
    const ConcealGhostOverlay::BarSnapshot background{std::make_shared<const Bitmap>(barStrip(false)), frame, {}};
    for (auto _ : state) {
        auto cut = ConcealGhostOverlay::cutStrip(strip, background, {});
        benchmark::DoNotOptimize(cut);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * height * 4);
}
BENCHMARK(CutStripAgainstBackground)->Unit(benchmark::kMicrosecond);

void CutToIconsRadiusTwo(benchmark::State& state) {
    const auto picture = std::make_shared<const Bitmap>(barStrip(true));
    const auto icons = std::make_shared<const Bitmap>(barStrip(true, true));
    for (auto _ : state) {
        auto cut = ConcealGhostOverlay::cutToIcons(picture, icons, 2, {}, {});
        benchmark::DoNotOptimize(cut);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * height * 4);
}
BENCHMARK(CutToIconsRadiusTwo)->Unit(benchmark::kMicrosecond);

} // namespace
