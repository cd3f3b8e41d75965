// A reveal's cover from the kept idle picture of a two-times bar: the chevron's run punched out of
// a 3024 × 48 pixel picture (1512 × 24 points). Budget: under 1 ms; it runs on the main thread
// between the decision to reveal and the engine call. The second figure is the cached answer a
// reveal gets when nothing changed since the last one.

#include "Trelis/transitions/TransitionCoordinator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

using trelis::Bitmap;
using trelis::TransitionCoordinator;

TransitionCoordinator::BarSnapshot idlePicture() {
    Bitmap picture = Bitmap::clear(3024, 48);
    for (std::size_t i = 0; i < picture.bytes.size(); i += 4) {
        picture.bytes[i] = static_cast<std::uint8_t>(200 + i % 7);
        picture.bytes[i + 1] = 210;
        picture.bytes[i + 2] = 220;
        picture.bytes[i + 3] = 255;
    }
    return {std::make_shared<const Bitmap>(std::move(picture)), trelis::Rect::make(0, 958, 1512, 24), {}};
}

void PunchedCoverFromIdlePicture(benchmark::State& state) {
    TransitionCoordinator coordinator({}, nullptr);
    const std::vector<TransitionCoordinator::BarSnapshot> pictures{idlePicture()};
    double x = 1100;
    for (auto _ : state) {
        // A new chevron position each time, so the cache never answers.
        x = x > 1200 ? 1100 : x + 1;
        auto cover = coordinator.punchedCover(pictures, {{x + 6, x + 30}});
        benchmark::DoNotOptimize(cover);
    }
}
BENCHMARK(PunchedCoverFromIdlePicture)->Unit(benchmark::kMicrosecond);

void PunchedCoverCached(benchmark::State& state) {
    TransitionCoordinator coordinator({}, nullptr);
    const std::vector<TransitionCoordinator::BarSnapshot> pictures{idlePicture()};
    for (auto _ : state) {
        auto cover = coordinator.punchedCover(pictures, {{1106, 1130}});
        benchmark::DoNotOptimize(cover);
    }
}
BENCHMARK(PunchedCoverCached)->Unit(benchmark::kMicrosecond);

} // namespace
