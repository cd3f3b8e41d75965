// Live mode's reading of the displays with no bar drawn, fresh each time as the entry and the bar
// watch after a Space change ask it: three screens and 300 windows of another program, one of them
// a full-screen window over the third display.

#include "BarScene.h"

#include "Trelis/live/LiveMirror.h"
#include "sim/SimWindowServer.h"

#include <benchmark/benchmark.h>

namespace trelis {
namespace {

void ReadBarlessDisplays(benchmark::State& state) {
    BarScene scene(true);
    scene.desktop->addDisplay({3, Rect::make(4920, 0, 1920, 1080), 24, 1});
    SimProcess process;
    process.localizedName = "Folio";
    const auto pid = scene.desktop->launch(process);
    for (int index = 0; index < 299; ++index) {
        WindowSpec spec;
        spec.frame = Rect::make(10.0 * index, 200, 400, 300);
        scene.desktop->windowServer().open(pid, spec);
    }
    scene.desktop->enterFullScreen(pid, 3);
    auto live = std::make_shared<LiveMirror>(scene.hub);
    for (auto _ : state) benchmark::DoNotOptimize(live->readBarlessDisplays(0));
}
BENCHMARK(ReadBarlessDisplays)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace trelis
