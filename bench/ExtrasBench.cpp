// The extras manager's hot path: the refresh that follows every transition, snapshot and source
// change, with one extra of each of the 13 kinds on the bar and nothing changed since the last one
// (`RefreshAllKindsUnchanged`). Budget: under 20 µs, making no image and writing no log line.
// And one frame of the animated media bars at 12 frames per second once every picture of their
// swing is cached (`MediaBarsFrameWarm`): the timer's turn, the frame and the button's new image.
// Budget: under 20 µs.

#include "Trelis/extras/ExtraAnimator.h"
#include "Trelis/extras/ExtraGlyphs.h"
#include "Trelis/extras/MediaControls.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"
#include "sim/SimStatusBar.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace {

void RefreshAllKindsUnchanged(benchmark::State& state) {
    const auto home = std::filesystem::temp_directory_path() / "ambrel-extras-bench";
    std::filesystem::create_directories(home);
    ::setenv("AMBREL_HOME", home.c_str(), 1);
    trelis::VirtualTime time;
    trelis::SimDesktop desktop(trelis::runtimeTimeSource());
    desktop.addDisplay({1, trelis::Rect::make(0, 0, 1512, 982), 24, 2});
    trelis::SimStatusBar bar(desktop, desktop.ownPID());
    int logLines = 0;
    auto manager = trelis::MediaControls::make(
        {}, {desktop.services(), &bar, nullptr, trelis::UserDefaults::standard(), [&](std::string_view) { ++logLines; }, {}});
    std::vector<trelis::ExtraItemSpec> specs;
    int n = 0;
    for (auto kind : trelis::allExtraKinds) {
        trelis::ExtraItemSpec spec;
        char id[40];
        std::snprintf(id, sizeof id, "0D3A6B2E-4F1C-4C8B-9E27-%012d", ++n);
        spec.id = id;
        spec.kind = kind;
        specs.push_back(spec);
    }
    manager->reconcile(specs);
    const std::map<trelis::ItemID, trelis::Section> assignments;
    manager->refresh(assignments, {}, false);
    time.runFor(std::chrono::seconds(1));
    const int linesBefore = logLines;
    for (auto _ : state) manager->refresh(assignments, {}, false);
    if (logLines != linesBefore) state.SkipWithError("an unchanged refresh wrote a log line");
    manager->reconcile({});
}
BENCHMARK(RefreshAllKindsUnchanged)->Unit(benchmark::kMicrosecond);

void MediaBarsFrameWarm(benchmark::State& state) {
    trelis::VirtualTime time;
    // An item of no bar: setting its image costs what it costs the platform, no simulated bar.
    auto item = trelis::StatusBarBackendAccess::make(nullptr, {});
    auto bars = trelis::ExtraAnimator::make(item, nullptr);
    bars->start("bars", [](double at, double level) {
        return trelis::StatusImage{trelis::ExtraGlyphs::mediaBars(true, at, level).name, std::nullopt, true};
    }, 12);
    const auto frame = std::chrono::microseconds(1'000'000 / 12);
    // The swing repeats every 6 s at this rate: a full round fills the cache.
    time.runFor(std::chrono::seconds(7));
    if (!bars->running() || bars->rate() != 12) state.SkipWithError("the bars are not animating at 12 fps");
    for (auto _ : state) time.runFor(frame);
    bars->stop();
}
BENCHMARK(MediaBarsFrameWarm)->Unit(benchmark::kMicrosecond);

} // namespace
