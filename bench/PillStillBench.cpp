// One pill's still at 2x as a snapshot cuts it: the crop of its visual frame, its texts painted
// over, the capsule clip, and the count of pixels that moved between two captures where its text
// and pictures are.

#include "Trelis/live/LivePictures.h"
#include "Trelis/live/PillStill.h"

#include <benchmark/benchmark.h>

namespace trelis {
namespace {

PillTree pill() {
    PillTree tree;
    tree.frame = Rect::make(900, 2, 96, 22);
    tree.nodes.push_back({{}, "AXStaticText", "", "12:34", Rect::make(930, 5, 40, 16), true});
    tree.nodes.push_back({{}, "AXStaticText", "", "left", Rect::make(972, 5, 20, 16), true});
    tree.nodes.push_back({{}, "AXImage", "logo", "", Rect::make(906, 5, 16, 16), true});
    return tree;
}

Bitmap capture(const Rect& rect, double scale, std::uint8_t shade) {
    Bitmap picture = Bitmap::clear(static_cast<int>(rect.width() * scale), static_cast<int>(rect.height() * scale));
    for (std::size_t i = 0; i < picture.bytes.size(); i += 4) {
        picture.bytes[i] = static_cast<std::uint8_t>(shade + i % 7);
        picture.bytes[i + 1] = 60;
        picture.bytes[i + 2] = static_cast<std::uint8_t>(i / 4 % 200);
        picture.bytes[i + 3] = 255;
    }
    return picture;
}

void CutOnePillStillAt2x(benchmark::State& state) {
    const double scale = 2;
    const PillTree tree = pill();
    const Rect rect = PillStill::captureRect({tree.visualFrame(tree.frame)});
    const Bitmap first = capture(rect, scale, 20), second = capture(rect, scale, 21);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            imagesDifferInRect(first, second, PillStill::motionRects(tree, rect, scale), DiffArea::insideRects));
        benchmark::DoNotOptimize(PillStill::cut(first, rect, scale, tree));
    }
}
BENCHMARK(CutOnePillStillAt2x)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace trelis
