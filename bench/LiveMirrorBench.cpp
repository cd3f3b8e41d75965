// Live mode's reading of the displays with no bar drawn, fresh each time as the entry and the bar
// watch after a Space change ask it: three screens and 300 windows of another program, one of them
// a full-screen window over the third display (budget 0.3 ms). And one pass of the covers' order keeper while live
// mode runs: the Mission Control look and the stacking check of 6 overlays among 300 windows, over
// one read of the window list. Budget: CPU time of a keeper pass (`OrderKeeperPass`) under 0.2 ms;
// the keeper runs one every 50 ms while anything moves.

#include "BarScene.h"

#include "Trelis/live/LiveMirror.h"
#include "sim/SimWindowServer.h"

#include <benchmark/benchmark.h>

namespace trelis {
namespace {

// Another program's windows, side by side below the bar; its process.
std::int32_t openFolioWindows(BarScene& scene, int count) {
    SimProcess process;
    process.localizedName = "Folio";
    const auto pid = scene.desktop->launch(process);
    for (int index = 0; index < count; ++index) {
        WindowSpec spec;
        spec.frame = Rect::make(10.0 * index, 200, 400, 300);
        scene.desktop->windowServer().open(pid, spec);
    }
    return pid;
}

void ReadBarlessDisplays(benchmark::State& state) {
    BarScene scene(true);
    scene.desktop->addDisplay({3, Rect::make(4920, 0, 1920, 1080), 24, 1});
    const auto pid = openFolioWindows(scene, 299);
    scene.desktop->enterFullScreen(pid, 3);
    auto live = std::make_shared<LiveMirror>(scene.hub);
    for (auto _ : state) benchmark::DoNotOptimize(live->readBarlessDisplays(0));
}
BENCHMARK(ReadBarlessDisplays)->Unit(benchmark::kMicrosecond);

void OrderKeeperPass(benchmark::State& state) {
    BarScene scene;
    ConcealGhostOverlay::Services services;
    services.desktop = scene.desktop->services();
    services.ownPID = scene.desktop->ownPID();
    services.log = [](std::string_view) {};
    ConcealGhostOverlay::install(std::move(services));
    openFolioWindows(scene, 294);
    auto picture = std::make_shared<const Bitmap>(Bitmap::clear(600, 48));
    std::vector<std::shared_ptr<ConcealGhostOverlay>> overlays;
    for (int index = 0; index < 6; ++index)
        overlays.push_back(ConcealGhostOverlay::make({picture, Rect::make(400.0 * index, 958, 300, 24), WallClock::now()},
                                                     false, std::nullopt, true, 600));
    auto live = std::make_shared<LiveMirror>(scene.hub);
    live->isActive = true;
    for (auto _ : state) live->keeperChecks(true, "keeper");
    ConcealGhostOverlay::GhostSet{overlays}.finish();
    overlays.clear();
    scene.time->runFor(std::chrono::seconds(61));
    ConcealGhostOverlay::install({});
}
BENCHMARK(OrderKeeperPass)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace trelis
