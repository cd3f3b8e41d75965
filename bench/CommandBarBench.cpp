// The command bar over a corpus of about 300 entries (260 placed applications that do not run, the
// program's commands and the settings rows). `Keystroke`: what one key in the field costs before
// anything is drawn (`rank`, the rows applied, the glass fitted), for queries of 1 to 12
// characters; budget under 4 ms. `Opening`: gathering the corpus, the rest rows and the first
// layout of the window; budget under 10 ms.

#include "HubOnDisplay.h"
#include "Trelis/commandbar/CommandBarController.h"
#include "sim/SimSystemServices.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace trelis;

// Invented application names: 20 stems × 13 endings.
constexpr std::array stems{"Bram", "Cor",  "Dell", "Fen", "Gal", "Hap", "Jun", "Kel", "Lom", "Mar",
                           "Nov",  "Pell", "Quin", "Rav", "Sol", "Tam", "Vex", "Wim", "Yar", "Zel"};
constexpr std::array endings{"ly", "wick", "io", "ster", "box", "ware", "kit", "dash", "note", "loop", "ish", "ara", "ion"};

// The program's hub on a simulated desktop, not started: its command bar reads the placed
// applications from the settings and the desktop's bundles on disk.
struct Bench : HubOnDisplay {
    SimSystemServices services;

    Bench() : HubOnDisplay("ambrel-commandbar-bench") { placeHiddenApps(stems, endings); }
    // The hub goes before the system services it was made beside.
    ~Bench() { hub.reset(); }
};

void Keystroke(benchmark::State& state) {
    Bench bench;
    auto& bar = bench.hub->commandBar();
    bar.open("hotkey", std::nullopt);
    bench.time.runFor(std::chrono::seconds(1));
    if (bar.candidateList().size() < 300) state.SkipWithError("the corpus is smaller than 300 entries");
    const std::string typed = std::string("Tamwick note").substr(0, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        bar.rank(typed);
        benchmark::DoNotOptimize(bar.model().state().rows.size());
    }
    bar.close("escape");
    bench.time.runFor(std::chrono::seconds(1));
}
BENCHMARK(Keystroke)->DenseRange(1, 12, 1)->Unit(benchmark::kMicrosecond);

void Opening(benchmark::State& state) {
    Bench bench;
    auto& bar = bench.hub->commandBar();
    bar.makePanel();
    for (auto _ : state) {
        bar.open("hotkey", std::nullopt);
        state.PauseTiming();
        bar.close("escape");
        bench.time.runFor(std::chrono::seconds(1));
        state.ResumeTiming();
    }
    state.counters["candidates"] = static_cast<double>(bar.candidateList().size());
}
BENCHMARK(Opening)->Unit(benchmark::kMillisecond);

} // namespace
