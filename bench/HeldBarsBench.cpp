// The held bars' verdict, asked on every check of the held covers: whether the kept pictures still
// serve (the windows over the bar and the backdrop behind it) and which spans stay in sight, over
// a desktop with 300 windows of other programs, a hundred of them reaching into the bar, and a bar
// of 60 applications' icons on two displays.

#include "BarScene.h"

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/transitions/HeldBarRules.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "sim/SimWindowServer.h"

#include <benchmark/benchmark.h>

namespace trelis {
namespace {

struct HeldScene {
    // `agentItem`: an item of a system agent that is none of the known system items stands in the
    // run, so the apply pass's plan is asked which icons it still moves.
    explicit HeldScene(bool agentItem = false) : scene(true) {
        if (agentItem)
            scene.walk.items.insert(scene.walk.items.begin() + 30,
                                    ObservedItem{ItemID::status("com.apple.controlcenter", "Unlisted"),
                                                 Rect::make(2000, 0, 22, 24), std::nullopt, false, 90});
        ConcealGhostOverlay::Services services;
        services.desktop = scene.desktop->services();
        services.ownPID = scene.desktop->ownPID();
        ConcealGhostOverlay::install(std::move(services));
        SimProcess process;
        process.localizedName = "Folio";
        const auto pid = scene.desktop->launch(process);
        for (int index = 0; index < 300; ++index) {
            WindowSpec spec;
            const double y = index % 3 == 0 ? 10 : 300;  // every third reaches into the bar
            spec.frame = Rect::make(10.0 * index, y, 400, 120);
            scene.desktop->windowServer().open(pid, spec);
        }
        scene.hub->snapshot.set(scene.walk);
        scene.hub->settings.modify([&](SettingsStore& s) { s.sectionModel = scene.model; });
        windows = scene.desktop->windowServer().onScreenWindows();
        auto& coordinator = scene.hub->transitions();
        coordinator.heldPictures.heldPicturesRun = span;
        coordinator.heldPictures.heldPicturesBackdrop = heldbars::backdropKey(span, windows);
    }
    ~HeldScene() { ConcealGhostOverlay::install({}); }

    BarScene scene;
    TransitionCoordinator::Run span{1900, 2420};
    std::optional<std::vector<WindowInfo>> windows;
};

void HeldPicturesStill(benchmark::State& state) {
    HeldScene held;
    auto& coordinator = held.scene.hub->transitions();
    for (auto _ : state) benchmark::DoNotOptimize(coordinator.heldPicturesStill(held.windows, held.span));
}
BENCHMARK(HeldPicturesStill);

void HeldPlan(benchmark::State& state) {
    HeldScene held;
    auto& coordinator = held.scene.hub->transitions();
    for (auto _ : state) benchmark::DoNotOptimize(coordinator.heldPlan(held.span));
}
BENCHMARK(HeldPlan);

void HeldPlanWithAnAgentItem(benchmark::State& state) {
    HeldScene held(true);
    auto& coordinator = held.scene.hub->transitions();
    for (auto _ : state) benchmark::DoNotOptimize(coordinator.heldPlan(held.span));
}
BENCHMARK(HeldPlanWithAnAgentItem);

} // namespace
} // namespace trelis
