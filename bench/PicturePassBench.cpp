// The picture pass's main-thread pixel work on a strip of the bar of a two-times display, 1600 × 48
// pixels (800 × 24 points) with 40 icons: the comparison of two film frames (budget under 0.2 ms)
// and the cut of all 40 icons out of the strip against the empty bar, with the whole-strip cut-out,
// each column's crops, ink share, difference, analysis and ink box (budget under 4 ms).

#include "Trelis/transitions/TransitionCoordinator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

using trelis::Bitmap;
using trelis::ItemID;
using trelis::Rect;
using trelis::TransitionCoordinator;

constexpr int scale = 2;
constexpr int width = 1600;
constexpr int height = 48;
constexpr int items = 40;
constexpr double stripX = 400;

// The bar blending from top to bottom; with `icons`, a 12 × 14 pt dark glyph in each 20 pt slot.
Bitmap strip(bool icons) {
    Bitmap picture = Bitmap::clear(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &picture.bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            const int slot = x % (20 * scale);
            const bool glyph = icons && slot >= 4 * scale && slot < 16 * scale && y >= 5 * scale && y < 19 * scale;
            const auto shade = glyph ? std::uint8_t{30} : static_cast<std::uint8_t>(200 + y / 4);
            p[0] = shade;
            p[1] = shade;
            p[2] = shade;
            p[3] = 255;
        }
    return picture;
}

TransitionCoordinator::BarSnapshot snapshot(Bitmap picture) {
    return {std::make_shared<const Bitmap>(std::move(picture)), Rect::make(stripX, 958, width / scale, height / scale),
            {}};
}

void FrameDifference(benchmark::State& state) {
    const std::vector<TransitionCoordinator::BarSnapshot> a{snapshot(strip(true))};
    Bitmap moved = strip(true);
    moved.bytes[4 * 1000] = 0;
    const std::vector<TransitionCoordinator::BarSnapshot> b{snapshot(std::move(moved))};
    for (auto _ : state) {
        auto difference = TransitionCoordinator::frameDifference(a, b);
        benchmark::DoNotOptimize(difference);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * width * height);
}
BENCHMARK(FrameDifference)->Unit(benchmark::kMicrosecond);

void CutFortyItems(benchmark::State& state) {
    // Without a hub the coordinator reads no screens: the first strip picture is the primary's.
    auto coordinator = std::make_shared<TransitionCoordinator>(std::weak_ptr<trelis::AppState>{}, nullptr);
    const std::vector<TransitionCoordinator::BarSnapshot> revealed{snapshot(strip(true))};
    const std::vector<TransitionCoordinator::BarSnapshot> empty{snapshot(strip(false))};
    std::vector<TransitionCoordinator::StripItem> list;
    for (int i = 0; i < items; ++i)
        list.emplace_back(ItemID("bundle:com.example.item" + std::to_string(i)), Rect::make(stripX + 20 * i, 0, 20, 24));
    for (auto _ : state) {
        auto pictures = coordinator->cutPictures(list, revealed, empty, false, 0, std::nullopt);
        benchmark::DoNotOptimize(pictures);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * items);
}
BENCHMARK(CutFortyItems)->Unit(benchmark::kMillisecond);

} // namespace
