// The single-window on-screen query that the held-bar watch polls at 125 Hz while a held bar is off
// screen, on the demo desktop with a held bar's three windows, a few menus and ordinary windows up.
// Target: under 2 µs a query. Beside it, a whole step of the watch with a held bar off screen.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"

#include <benchmark/benchmark.h>

namespace trelis {
namespace {

struct HeldBarDesktop {
    HeldBarDesktop() {
        SimDemoBar::addLaptopDisplay(desktop);
        SimDemoBar::addRealisticBar(desktop);
        auto& server = desktop.windowServer();
        WindowSpec spec;
        spec.level = WindowLevel::status;
        spec.frame = Rect::make(600, 945, 900, 37);
        spec.isPanel = true;
        spec.collectionBehavior = WindowCollection::canJoinAllSpaces | WindowCollection::transient;
        ghost = server.create(spec);
        server.orderFront(ghost);
        auto catcher = server.create(spec);
        server.orderAbove(catcher, ghost);
        spec.collectionBehavior = WindowCollection::canJoinAllSpaces | WindowCollection::stationary;
        auto twin = server.create(spec);
        server.orderBelow(twin, ghost);
        const auto app = desktop.launch({0, "com.example.quill", "Quill", std::nullopt, std::nullopt, true});
        for (int index = 0; index < 12; ++index)
            server.open(app, {.level = index % 3 == 0 ? WindowLevel::popUpMenu : WindowLevel::normal,
                              .frame = Rect::make(40.0 * index, 300, 400, 500)});
    }
    SimDesktop desktop{runtimeTimeSource()};
    WindowNumber ghost = 0;
};

void singleWindowOnScreenQuery(benchmark::State& state) {
    HeldBarDesktop scene;
    const WindowList& list = scene.desktop.windowServer();
    for (auto _ : state) {
        auto info = list.windowInfo(scene.ghost);
        benchmark::DoNotOptimize(info && info->isOnScreen.value_or(false));
    }
}
BENCHMARK(singleWindowOnScreenQuery)->Unit(benchmark::kNanosecond);

void singleWindowQueryDuringMissionControl(benchmark::State& state) {
    HeldBarDesktop scene;
    scene.desktop.startMissionControl();
    const WindowList& list = scene.desktop.windowServer();
    for (auto _ : state) {
        auto info = list.windowInfo(scene.ghost);
        benchmark::DoNotOptimize(info && info->isOnScreen.value_or(false));
    }
}
BENCHMARK(singleWindowQueryDuringMissionControl)->Unit(benchmark::kNanosecond);

void heldBarWatchStepOffScreen(benchmark::State& state) {
    VirtualTime time;
    SimDesktop desktop{runtimeTimeSource()};
    SimDemoBar::addLaptopDisplay(desktop);
    SimDemoBar::addRealisticBar(desktop);
    ConcealGhostOverlay::Services services;
    services.desktop = desktop.services();
    services.ownPID = desktop.ownPID();
    services.log = [](std::string_view) {};
    ConcealGhostOverlay::install(std::move(services));
    auto picture = std::make_shared<const Bitmap>(Bitmap::clear(1800, 74));
    auto ghost = ConcealGhostOverlay::make({picture, Rect::make(600, 945, 900, 37), WallClock::now()}, false,
                                           std::nullopt, true, 600);
    desktop.startMissionControl();
    // The first step finds the held bar off screen; every later one polls it.
    ConcealGhostOverlay::heldBarWatchTick(0.008);
    for (auto _ : state) ConcealGhostOverlay::heldBarWatchTick(0.008);
    ConcealGhostOverlay::GhostSet{{ghost}}.finish();
    ghost.reset();
    ConcealGhostOverlay::install({});
}
BENCHMARK(heldBarWatchStepOffScreen)->Unit(benchmark::kNanosecond);

} // namespace
} // namespace trelis
