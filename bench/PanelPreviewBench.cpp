// One redraw of the Panel settings preview: the content built through the panel presenter (as
// the preview builds it on every drawing) and its layout measured, for 100 hidden applications
// shown with their names (placed, not running: the panel lists them as closed apps). Budget:
// under 2 ms a redraw.

#include "HubOnDisplay.h"
#include "Trelis/panel/PanelPresenter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

using namespace trelis;

// Invented application names: 10 stems × 10 endings.
constexpr std::array stems{"Bram", "Cor", "Dell", "Fen", "Gal", "Hap", "Jun", "Kel", "Lom", "Mar"};
constexpr std::array endings{"ly", "wick", "io", "ster", "box", "ware", "kit", "dash", "note", "loop"};

struct Bench : HubOnDisplay {
    std::shared_ptr<PanelPresenter> presenter;

    Bench() : HubOnDisplay("ambrel-panel-preview-bench") {
        placeHiddenApps(stems, endings, [](SettingsStore& settings) {
            settings.panel.showsNames = true;
            settings.panel.showsClosedApps = true;
        });
        presenter = PanelPresenter::make(hub);
        presenter->readCorpus();
    }
};

void Redraw(benchmark::State& state) {
    Bench bench;
    std::size_t tiles = 0;
    for (auto _ : state) {
        auto built = bench.presenter->buildContent(PanelLayout::panel, "", std::nullopt, false, false, std::nullopt);
        benchmark::DoNotOptimize(bench.presenter->measure(built.content));
        tiles = 0;
        for (const auto& section : built.model.sections) tiles += section.tiles.size();
    }
    state.counters["tiles"] = static_cast<double>(tiles);
    if (tiles < 100) state.SkipWithError("fewer than 100 tiles were built");
}
BENCHMARK(Redraw)->Unit(benchmark::kMicrosecond);

} // namespace
