// Composing and capturing the demo desktop (a 1512 × 982 display at 2×, a dozen applications'
// items and the clock): the bar band (3024 × 74 px) that covers and ghosts are made from, and the
// whole display.

#include "platform/Runtime.h"
#include "platform/Captures.h"
#include "sim/SimCaptures.h"
#include "sim/SimCompositor.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDesktop.h"

#include <benchmark/benchmark.h>

namespace trelis {
namespace {

struct Demo {
    Demo() {
        SimDemoBar::addLaptopDisplay(desktop);
        SimDemoBar::addRealisticBar(desktop);
    }
    SimDesktop desktop{runtimeTimeSource()};
};

void composeBarBand(benchmark::State& state) {
    Demo demo;
    SimCompositor::Request band;
    band.displayID = 1;
    band.area = Rect::make(0, 0, 1512, 37);
    for (auto _ : state) benchmark::DoNotOptimize(SimCompositor::compose(demo.desktop, band));
}
BENCHMARK(composeBarBand)->Unit(benchmark::kMillisecond);

void captureBarBand(benchmark::State& state) {
    Demo demo;
    const auto filter = ContentFilter::ofDisplay(1);
    const CaptureConfiguration configuration{Rect::make(0, 0, 1512, 37), 3024, 74};
    for (auto _ : state) benchmark::DoNotOptimize(demo.desktop.captures().still(filter, configuration));
}
BENCHMARK(captureBarBand)->Unit(benchmark::kMillisecond);

void composeWholeDisplay(benchmark::State& state) {
    Demo demo;
    SimCompositor::Request whole;
    whole.displayID = 1;
    for (auto _ : state) benchmark::DoNotOptimize(SimCompositor::compose(demo.desktop, whole));
}
BENCHMARK(composeWholeDisplay)->Unit(benchmark::kMillisecond);

void captureWholeDisplay(benchmark::State& state) {
    Demo demo;
    const auto filter = ContentFilter::ofDisplay(1);
    for (auto _ : state) benchmark::DoNotOptimize(demo.desktop.captures().still(filter, {}));
}
BENCHMARK(captureWholeDisplay)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace trelis
