// The press's menu watch polls the window list every 30 ms: one read of a 200-window list from the
// simulated window server and its classification into counted, owner and turned-down windows.

#include "Trelis/press/ItemPress.h"
#include "platform/WindowServer.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"

#include <benchmark/benchmark.h>

namespace {

void ReadAndClassifyTwoHundredWindows(benchmark::State& state) {
    trelis::SimDesktop desktop(trelis::runtimeTimeSource());
    desktop.addDisplay({1, trelis::Rect::make(0, 0, 1512, 982), 24, 2});
    for (int i = 0; i < 198; ++i) {
        const std::int32_t layer = i % 10 == 0 ? 101 : (i % 7 == 0 ? 25 : 0);
        desktop.openWindow({std::nullopt, layer, 500 + i % 40, "Window " + std::to_string(i), std::nullopt, 1.0,
                            trelis::Rect::make(10.0 * (i % 50), 5.0 * (i % 30), 200 + i % 300, 20 + i % 400)});
    }
    for (auto _ : state) {
        auto windows = desktop.windowServer().onScreenWindows();
        benchmark::DoNotOptimize(trelis::ItemPress::classify(*windows, desktop.ownPID(), 520, 0, 24));
    }
}
BENCHMARK(ReadAndClassifyTwoHundredWindows)->Unit(benchmark::kMicrosecond);

} // namespace
