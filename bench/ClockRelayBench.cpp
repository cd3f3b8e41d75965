// The clock relay's tap sees every left and right press and release of the session: its verdict on
// an event it lets pass must cost next to nothing and allocate nothing. And the clock's handling
// reads Notification Center's panel every 30 ms while it watches: one read over a 300-window list.

#include "HeapCount.h"
#include "Trelis/relays/ClockClickRelay.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"

#include <benchmark/benchmark.h>


namespace {

using trelis::ClockClickRelay;

struct Scene {
    Scene() : desktop(trelis::runtimeTimeSource()) {
        desktop.addDisplay({1, trelis::Rect::make(0, 0, 1512, 982), 24, 2});
        desktop.addDisplay({2, trelis::Rect::make(1512, 0, 1920, 1080), 24, 1});
        relay = std::make_shared<ClockClickRelay>(
            ClockClickRelay::Services{desktop.services(), nullptr, nullptr}, [](trelis::Point, trelis::Point, bool) {});
        relay->setEnabled(true);
    }
    trelis::SimDesktop desktop;
    std::shared_ptr<ClockClickRelay> relay;
};

// A press away from the clock: the display of the press is noted and the event passes.
void TapVerdictOnAPassingPress(benchmark::State& state) {
    Scene scene;
    scene.relay->setZone(trelis::Rect::make(1380, 0, 124, 24));
    const trelis::InputEvent press{.type = trelis::EventType::leftMouseDown, .location = {700, 400}};
    const auto before = heapCount::allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(scene.relay->handle(press));
    state.counters["allocs/iter"] = heapCount::perIteration(before);
}
BENCHMARK(TapVerdictOnAPassingPress);

// One read of the panel over 300 on-screen windows, Notification Center's panel among them.
void NotificationCenterReadOverThreeHundredWindows(benchmark::State& state) {
    Scene scene;
    const auto centre = scene.desktop.launch({0, "com.apple.notificationcenterui", "Notification Center",
                                              "/System/Library/CoreServices/NotificationCenter.app", std::nullopt, true});
    for (int i = 0; i < 299; ++i)
        scene.desktop.openWindow({std::nullopt, i % 9 == 0 ? 25 : 0, 500 + i % 40, std::nullopt, std::nullopt, 1.0,
                                  trelis::Rect::make(10.0 * (i % 50), 30 + 5.0 * (i % 30), 200 + i % 300, 20 + i % 400)});
    scene.desktop.openWindow({std::nullopt, 20, centre, std::nullopt, std::nullopt, 1.0, trelis::Rect::make(1150, 24, 352, 900)});
    for (auto _ : state) benchmark::DoNotOptimize(scene.relay->notificationCenterIsOpen());
}
BENCHMARK(NotificationCenterReadOverThreeHundredWindows)->Unit(benchmark::kMicrosecond);

} // namespace
