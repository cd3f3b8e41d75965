// The picture routines on a full menu-bar strip of a two-times display: 3024 × 74 pixels.
// Budget: CPU time per routine and strip under 16 ms (one frame), the reference fit included;
// they run off the main thread during a picture pass.

#include "core/pictures/BarReference.h"
#include "core/pictures/InkBox.h"
#include "core/pictures/MaskEnlargement.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int width = 3024;
constexpr int height = 74;

// A bar background blending from top to bottom, with a 32 × 32 glyph every 88 pixels.
std::vector<std::uint8_t> barStrip(int glyphShade) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            const bool glyph = x % 88 >= 28 && x % 88 < 60 && y >= 21 && y < 53;
            const auto base = static_cast<std::uint8_t>(200 + y / 4);
            p[0] = glyph ? static_cast<std::uint8_t>(glyphShade) : base;
            p[1] = glyph ? static_cast<std::uint8_t>(glyphShade) : base;
            p[2] = glyph ? static_cast<std::uint8_t>(glyphShade) : static_cast<std::uint8_t>(base + 10);
            p[3] = glyph ? 255 : 0;
        }
    }
    return pixels;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * height * 4);
}

void InkBoxScan(benchmark::State& state) {
    const auto pixels = barStrip(20);
    for (auto _ : state) benchmark::DoNotOptimize(trelis::InkBox::scan(pixels, width, height));
    setBytes(state);
}
BENCHMARK(InkBoxScan);

void InkFraction(benchmark::State& state) {
    const auto pixels = barStrip(20);
    for (auto _ : state) benchmark::DoNotOptimize(trelis::BarReference::inkFraction(pixels, width, height));
    setBytes(state);
}
BENCHMARK(InkFraction);

// Picture and reference mostly agree: the usual case.
void UnexplainedFractionTypical(benchmark::State& state) {
    const auto picture = barStrip(20);
    const auto reference = barStrip(30);
    for (auto _ : state)
        benchmark::DoNotOptimize(trelis::BarReference::unexplainedFraction(picture, reference, width, height));
    setBytes(state);
}
BENCHMARK(UnexplainedFractionTypical);

// No column agrees anywhere: the worst case for the neighbour search.
void UnexplainedFractionNothingAgrees(benchmark::State& state) {
    const auto picture = barStrip(20);
    std::vector<std::uint8_t> reference(picture.size());
    for (std::size_t i = 0; i < reference.size(); ++i) reference[i] = static_cast<std::uint8_t>(picture[i] ^ 0x80);
    for (auto _ : state)
        benchmark::DoNotOptimize(trelis::BarReference::unexplainedFraction(picture, reference, width, height));
    setBytes(state);
}
BENCHMARK(UnexplainedFractionNothingAgrees);

void FitReference(benchmark::State& state) {
    const auto picture = barStrip(20);
    const auto original = barStrip(40);
    std::vector<std::uint8_t> reference = original;
    for (auto _ : state) {
        state.PauseTiming();
        reference = original;
        state.ResumeTiming();
        benchmark::DoNotOptimize(trelis::BarReference::fitReference(reference, picture, width, height));
    }
    setBytes(state);
}
BENCHMARK(FitReference);

// The strip's mask at one-times size, sharpened into its two-times enlargement.
void SharpenEdges(benchmark::State& state) {
    constexpr int smallWidth = width / 2;
    constexpr int smallHeight = height / 2;
    std::vector<std::uint8_t> small(static_cast<std::size_t>(smallWidth) * smallHeight);
    for (int y = 0; y < smallHeight; ++y)
        for (int x = 0; x < smallWidth; ++x)
            small[static_cast<std::size_t>(y) * smallWidth + x] = (x % 44 >= 14 && x % 44 < 30 && y > 10 && y < 26) ? 255 : 0;
    std::vector<std::uint8_t> big(small.size() * 4);
    for (int y = 0; y < height - 1; ++y)
        for (int x = 0; x < width; ++x)
            big[static_cast<std::size_t>(y) * width + x] = small[static_cast<std::size_t>(y / 2) * smallWidth + x / 2] / 2 + 60;
    for (auto _ : state)
        benchmark::DoNotOptimize(trelis::MaskEnlargement::sharpenEdges(big, small, smallWidth, smallHeight));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(big.size()));
}
BENCHMARK(SharpenEdges);

} // namespace
