// One redraw of the Panel settings preview: the content built through the panel presenter (as
// the preview builds it on every drawing) and its layout measured, for 100 hidden applications
// shown with their names (placed, not running: the panel lists them as closed apps). Budget:
// under 2 ms a redraw.

#include "Trelis/AppState.h"
#include "Trelis/panel/PanelPresenter.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimApplication.h"
#include "sim/SimDesktop.h"
#include "sim/SimStatusBar.h"

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace trelis;

// Invented application names: 10 stems × 10 endings.
constexpr std::array stems{"Bram", "Cor", "Dell", "Fen", "Gal", "Hap", "Jun", "Kel", "Lom", "Mar"};
constexpr std::array endings{"ly", "wick", "io", "ster", "box", "ware", "kit", "dash", "note", "loop"};

struct Bench {
    std::filesystem::path home = std::filesystem::temp_directory_path() / "ambrel-panel-preview-bench";
    VirtualTime time;
    std::unique_ptr<SimDesktop> desktop;
    std::unique_ptr<SimStatusBar> bar;
    std::unique_ptr<SimApplication> application;
    std::shared_ptr<AppState> hub;
    std::shared_ptr<PanelPresenter> presenter;

    Bench() {
        std::filesystem::create_directories(home);
        ::setenv("AMBREL_HOME", home.c_str(), 1);
        desktop = std::make_unique<SimDesktop>(runtimeTimeSource());
        desktop->addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
        bar = std::make_unique<SimStatusBar>(*desktop, desktop->ownPID());
        application = std::make_unique<SimApplication>(RunLoop::main());
        AppEnvironment environment;
        environment.desktop = desktop->services();
        environment.statusBar = bar.get();
        environment.application = application.get();
        environment.defaults = UserDefaults::standard();
        environment.log = [](std::string_view) {};
        hub = std::make_shared<AppState>(environment);
        hub->settings.modify([&](SettingsStore& settings) {
            settings.panel.showsNames = true;
            settings.panel.showsClosedApps = true;
            for (const char* stem : stems)
                for (const char* ending : endings) {
                    const std::string name = std::string(stem) + ending;
                    const std::string bundle = "com.example." + name;
                    desktop->addBundleOnDisk("/Applications/" + name + ".app", bundle);
                    settings.sectionModel.assignments[ItemID::bundle(bundle)] = Section::hidden;
                }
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
