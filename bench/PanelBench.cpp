// The hidden-icons panel over 100 Hidden icons of invented applications on a 4000 × 4000 display,
// the program's own assembly started on the simulated desktop. `Keystroke`: what one typed
// character costs before anything is drawn, `placeAndShow()` (the model, the grids, the layout
// and the placement), in the panel layout (0) and the row layout (1); budget under 2 ms.
// `TypedKeystroke`: what a user feels when a typed key changes the tiles at 2×: "m" typed over the
// hundred tiles (which keeps one stem's ten), then erased, each key posted as the keyboard posts it
// and run until the program is idle again, the window's new picture painted; per keystroke, in the
// panel layout (0) and the row layout (1); budget under 2 ms. Both count the heap allocations
// of one keystroke ("allocations").
// `TypedForward`: the same, each key a letter typed further ("m", "a", "r", then again), so that
// no key draws what the window showed two keys before (a key erased shows that picture again);
// the word is erased between rounds outside the timing, with a letter typed and erased after it.
// `Painting`: one whole 2× picture of the panel's window as the key left it (the drawing engine
// alone, no layout), over the hundred tiles (0) and with "m" typed (1); a figure, no budget of its
// own: it is the painting part of `TypedKeystroke`.
// `DragTick`: one tick of a tile drag whose pointer and panel have not changed; budget under
// 2 µs, with no allocation (the "allocations" counter is per tick).

#include "HeapCount.h"
#include "ProgramOnDisplay.h"

#include "Trelis/AppState.h"
#include "Trelis/panel/PanelPresenter.h"
#include "Trelis/startup/AppDelegate.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/EventSystem.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "platform/view/ViewPainting.h"
#include "sim/SimApplication.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimStatusBar.h"
#include "sim/SimViewGraphics.h"
#include "sim/SimSystemTools.h"
#include "sim/SimWindowServer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace trelis;

// Invented application names: 10 stems × 10 endings.
constexpr std::array stems{"Bram", "Cor", "Dell", "Fen", "Gal", "Hap", "Jun", "Kel", "Lom", "Mar"};
constexpr std::array endings{"ly", "wick", "io", "ster", "box", "ware", "kit", "dash", "note", "loop"};

struct Bench : ProgramOnDisplay {
    explicit Bench(RevealTarget layout)
        : ProgramOnDisplay("ambrel-panel-bench", Rect::make(0, 0, 4000, 4000), stems, endings) {
        hub->settings.modify([&](SettingsStore& s) {
            s.hiddenIconsIn = layout;
            for (const char* stem : stems)
                for (const char* ending : endings)
                    s.sectionModel.place(ItemID::bundle("com.example." + std::string(stem) + ending), Section::hidden);
        });
        // The layout pass moves the hundred icons behind the divider one drag at a time.
        time.runFor(std::chrono::minutes(10));
    }

    ~Bench() {
        time.runTask(hub->engine->stop(), std::chrono::minutes(1));
        time.runFor(std::chrono::seconds(5));
        hub->transitions().dropHeld("bench end");
        time.runFor(std::chrono::seconds(61));
        hub.reset();
        delegate.reset();
    }

    PanelPresenter& panel() { return *std::dynamic_pointer_cast<PanelPresenter>(hub->panelPresenter); }

    // A key posted as the keyboard posts it, run until the program is idle again.
    void key(std::int64_t code, const char* characters) {
        InputEvent event;
        event.type = EventType::keyDown;
        event.keyCode = code;
        event.characters = characters;
        desktop->events().post(TapLocation::hid, EventSource{}, event);
        event.type = EventType::keyUp;
        desktop->events().post(TapLocation::hid, EventSource{}, event);
        time.runUntilIdle();
    }

    bool open() {
        panel().show({Section::hidden}, RevealReason::hotkey, nullptr);
        time.runFor(std::chrono::seconds(10));
        return panel().isOpen() && panel().lastContent() && panel().lastContent()->art.size() >= 100;
    }
};

void Keystroke(benchmark::State& state) {
    Bench bench(state.range(0) == 0 ? RevealTarget::panel : RevealTarget::row);
    if (!bench.open()) {
        state.SkipWithError("the panel did not open with 100 tiles");
        return;
    }
    const long long before = heapCount::allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(bench.panel().placeAndShow().tiles);
    state.counters["allocations"] = heapCount::perIteration(before);
    state.counters["tiles"] = static_cast<double>(bench.panel().lastContent()->art.size());
}
BENCHMARK(Keystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void TypedKeystroke(benchmark::State& state) {
    Bench bench(state.range(0) == 0 ? RevealTarget::panel : RevealTarget::row);
    if (!bench.open()) {
        state.SkipWithError("the panel did not open with 100 tiles");
        return;
    }
    const auto key = [&](std::int64_t code, const char* characters) { bench.key(code, characters); };
    // The scale the panel's window draws at, and the tiles each key leaves.
    key(46, "m");
    const double typedTiles = static_cast<double>(bench.panel().lastContent()->art.size());
    key(51, "\x7f");
    if (bench.panel().query() != "" || typedTiles >= 100) {
        state.SkipWithError("typing did not change the tiles");
        return;
    }
    bool typed = false;
    const long long before = heapCount::allocations.load();
    for (auto _ : state) {
        typed = !typed;
        if (typed) key(46, "m");
        else key(51, "\x7f");
    }
    state.counters["allocations"] = heapCount::perIteration(before);
    state.counters["tiles typed"] = typedTiles;
    state.counters["scale"] = bench.desktop->windowServer().backingScale(bench.panel().window()->window());
}
BENCHMARK(TypedKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void TypedForward(benchmark::State& state) {
    Bench bench(state.range(0) == 0 ? RevealTarget::panel : RevealTarget::row);
    if (!bench.open()) {
        state.SkipWithError("the panel did not open with 100 tiles");
        return;
    }
    // Key codes and characters of "m", "a", "r".
    constexpr std::array<std::pair<std::int64_t, const char*>, 3> word{{{46, "m"}, {0, "a"}, {15, "r"}}};
    const auto erase = [&] {
        for (std::size_t i = 0; i < word.size(); ++i) bench.key(51, "\x7f");
        bench.key(7, "x");
        bench.key(51, "\x7f");
    };
    std::size_t typed = 0;
    double tiles = 0;
    long long untimed = 0;  // allocations of the erasing
    const long long before = heapCount::allocations.load();
    for (auto _ : state) {
        if (typed == word.size()) {
            state.PauseTiming();
            const long long at = heapCount::allocations.load();
            erase();
            untimed += heapCount::allocations.load() - at;
            typed = 0;
            state.ResumeTiming();
        }
        bench.key(word[typed].first, word[typed].second);
        ++typed;
        tiles += static_cast<double>(bench.panel().lastContent()->art.size());
    }
    state.counters["allocations"] = heapCount::perIteration(before + untimed);
    state.counters["tiles"] = tiles / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (bench.panel().query() != "mar" && bench.panel().query() != "ma" && bench.panel().query() != "m")
        state.SkipWithError("typing did not reach the query");
}
BENCHMARK(TypedForward)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void Painting(benchmark::State& state) {
    Bench bench(RevealTarget::panel);
    if (!bench.open()) {
        state.SkipWithError("the panel did not open with 100 tiles");
        return;
    }
    if (state.range(0) == 1) bench.key(46, "m");
    ViewHost& host = bench.panel().window()->content();
    const auto drawings =
        ViewPainting::drawings(host.laidOut(), [&](const std::string& identity) { return host.stateOf(identity); });
    const double scale = bench.desktop->windowServer().backingScale(host.window());
    const Size size = host.frameOnScreen().size;
    for (auto _ : state) benchmark::DoNotOptimize(bench.desktop->viewGraphics().paint(drawings, size, scale, 0));
    state.counters["tiles"] = static_cast<double>(bench.panel().lastContent()->art.size());
    state.counters["scale"] = scale;
}
BENCHMARK(Painting)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void DragTick(benchmark::State& state) {
    Bench bench(RevealTarget::panel);
    if (!bench.open()) {
        state.SkipWithError("the panel did not open with 100 tiles");
        return;
    }
    auto& panel = bench.panel();
    const Rect glass = panel.window()->frame();
    // The button goes down on the glass and stays down while the tile is dragged.
    InputEvent down;
    down.type = EventType::leftMouseDown;
    down.location = {glass.midX(), 4000 - glass.midY()};
    bench.desktop->events().userEvent(down);
    bench.time.runFor(std::chrono::milliseconds(50));
    PanelTile tile = panel.lastContent()->blocks.front().grid.rows.front().front().tile;
    panel.beginTileDrag(tile, {10, 10}, {20, 20});
    bench.time.runFor(std::chrono::milliseconds(300));
    if (!panel.tileDragInFlight()) {
        state.SkipWithError("the tile drag did not start");
        return;
    }
    panel.dragTick();
    const long long before = heapCount::allocations.load();
    for (auto _ : state) panel.dragTick();
    state.counters["allocations"] = heapCount::perIteration(before);
    panel.endTileDrag(true, true);
}
BENCHMARK(DragTick);

} // namespace
