// The film of the icons slid beside a stray on a wide bar at twice the pixels: the ink test of
// every slid icon in the cut and the composition of their glyphs, on a 3200 × 80 px still with
// twenty icons slid 52 px right.

#include "Trelis/live/SlidGlyphs.h"

#include <benchmark/benchmark.h>

namespace trelis {
namespace {

void ComposeSlidGlyphs(benchmark::State& state) {
    constexpr int width = 3200, height = 80;
    Bitmap still = Bitmap::clear(width, height);
    for (std::size_t i = 0; i < still.bytes.size(); i += 4) {
        still.bytes[i] = still.bytes[i + 1] = still.bytes[i + 2] = static_cast<std::uint8_t>(i / 4 % 200);
        still.bytes[i + 3] = 255;
    }
    // A glyph in the middle of every icon's 44 columns, the rest of the cut clear.
    Bitmap cut = Bitmap::clear(width, height);
    std::vector<slidglyphs::Columns> slides;
    for (int icon = 0; icon < 20; ++icon) {
        const int source = icon * 156;
        slides.push_back({source, source + 52, 44});
        for (int y = 20; y < 60; ++y)
            for (int x = source + 10; x < source + 34; ++x)
                cut.bytes[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4 + 3] = 255;
    }
    const auto column = slidglyphs::clearColumn(height);
    for (auto _ : state) {
        const bool ink = slidglyphs::glyphsHaveInk(cut, slides, 250);
        benchmark::DoNotOptimize(ink);
        auto film = slidglyphs::composeSlidGlyphs(*column, width, still, cut, slides);
        benchmark::DoNotOptimize(film);
    }
}
BENCHMARK(ComposeSlidGlyphs)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace trelis
