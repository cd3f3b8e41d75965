// Picture analysis of single items as the picture pass runs it: forty item columns of 48 × 74
// pixels (a 2x bar), each cut out against the empty bar, cropped to its ink box and enlarged.
// Budget: CPU time under 16 ms (one frame) for the forty columns, off the main thread.

#include "Trelis/press/ItemPictures.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int width = 48;
constexpr int height = 74;
constexpr int columns = 40;

// A bar blending from top to bottom; `glyph` draws a 28 × 28 ink block, darker per column.
trelis::PixelImage column(int index, bool glyph) {
    auto image = *trelis::PixelImage::make(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = &image.rgba[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4];
            const bool ink = glyph && x >= 10 && x < 38 && y >= 23 && y < 51 && (x + y + index) % 7 != 0;
            const auto base = static_cast<std::uint8_t>(200 + y / 4);
            p[0] = p[1] = ink ? static_cast<std::uint8_t>(20 + index) : base;
            p[2] = ink ? static_cast<std::uint8_t>(20 + index) : static_cast<std::uint8_t>(base + 6);
            p[3] = 255;
        }
    return image;
}

void FortyItemColumns(benchmark::State& state) {
    std::vector<trelis::PixelImage> items, bars;
    for (int i = 0; i < columns; ++i) {
        items.push_back(column(i, true));
        bars.push_back(column(i, false));
    }
    for (auto _ : state) {
        for (int i = 0; i < columns; ++i) {
            auto [cut, highlighted] = trelis::ItemPictures::inkCutOut(items[static_cast<std::size_t>(i)],
                                                                      bars[static_cast<std::size_t>(i)]);
            benchmark::DoNotOptimize(highlighted);
            if (!cut) continue;
            benchmark::DoNotOptimize(trelis::ItemPictures::inkBox(*cut));
            benchmark::DoNotOptimize(trelis::ItemPictures::enlargedCopy(*cut));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * columns);
}
BENCHMARK(FortyItemColumns)->Unit(benchmark::kMicrosecond);

} // namespace
