// Reveal control's hot paths: the pointer-move tap's work on every pointer move of the session
// over a two-display desktop, and one step of the rehide state machine with the effects it returns.

#include "Trelis/reveal/PointerMoveTap.h"
#include "core/bar/RehideStateMachine.h"
#include "platform/RunLoop.h"

#include <benchmark/benchmark.h>

namespace trelis {
namespace {

// Moves that stay below the bands: the common case, which the tap filters out on its own side.
void PointerMoveTapBelowTheBand(benchmark::State& state) {
    PointerMoveTap tap(nullptr, [] {});
    tap.setDisplays({{Rect::make(0, 0, 1512, 982), 24}, {Rect::make(1512, 0, 1920, 1080), 24}});
    InputEvent event;
    event.type = EventType::mouseMoved;
    double x = 1600;
    for (auto _ : state) {
        x = x > 3300 ? 1600 : x + 1;
        event.location = {x, 500};
        benchmark::DoNotOptimize(tap.handle(event));
    }
}
BENCHMARK(PointerMoveTapBelowTheBand);

// Moves along the second display's band: each one is handed to the main run loop.
void PointerMoveTapInTheBand(benchmark::State& state) {
    PointerMoveTap tap(nullptr, [] {});
    tap.setDisplays({{Rect::make(0, 0, 1512, 982), 24}, {Rect::make(1512, 0, 1920, 1080), 24}});
    InputEvent event;
    event.type = EventType::mouseMoved;
    double x = 1600;
    int pending = 0;
    for (auto _ : state) {
        x = x > 3300 ? 1600 : x + 1;
        event.location = {x, 10};
        benchmark::DoNotOptimize(tap.handle(event));
        if (++pending == 4096) {
            state.PauseTiming();
            while (RunLoop::main().runOnce()) {}
            pending = 0;
            state.ResumeTiming();
        }
    }
    while (RunLoop::main().runOnce()) {}
}
BENCHMARK(PointerMoveTapInTheBand);

// A toggle out and back in, each settling: four steps per iteration.
void RehideMachineStep(benchmark::State& state) {
    RehideStateMachine machine(RehidePolicy{true, 5.0, true});
    Instant now{};
    const RehideEvent events[] = {RehideEvent::toggleRequested({Section::hidden}, RevealReason::click),
                                  RehideEvent::transitionSettled(),
                                  RehideEvent::toggleRequested({Section::hidden}, RevealReason::click),
                                  RehideEvent::transitionSettled()};
    for (auto _ : state)
        for (const auto& event : events) {
            now += std::chrono::duration<double>(0.25);
            auto effects = machine.handle(event, now);
            benchmark::DoNotOptimize(effects);
        }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(RehideMachineStep);

} // namespace
} // namespace trelis
