// The backdrop check runs after every click anywhere: one read of a 300-window list, the windows
// over the changing stretch of the bar and the backdrop signature, compared with the ones kept
// with the idle and the strip pictures (unchanged here, the common case, so nothing is logged).

#include "Trelis/AppState.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

using trelis::Rect;

void CheckBackdropOverThreeHundredWindows(benchmark::State& state) {
    // The hub reads its settings from a home of its own, never the user's.
    const auto home = std::filesystem::temp_directory_path() / "ambrel-backdrop-bench";
    std::filesystem::create_directories(home);
    ::setenv("AMBREL_HOME", home.c_str(), 1);
    trelis::VirtualTime time;
    trelis::SimDesktop desktop(trelis::runtimeTimeSource());
    desktop.addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
    for (int i = 0; i < 300; ++i)
        desktop.openWindow({std::nullopt, i % 9 == 0 ? 3 : 0, 500 + i % 40, "Window " + std::to_string(i), std::nullopt,
                            1.0, Rect::make(10.0 * (i % 120), 30.0 + 5.0 * (i % 30), 200 + i % 300, 20 + i % 400)});

    trelis::AppEnvironment env;
    env.desktop = desktop.services();
    env.defaults = trelis::UserDefaults::standard();
    env.log = [](std::string_view) {};
    trelis::ConcealGhostOverlay::Services services;
    services.desktop = env.desktop;
    services.ownPID = desktop.ownPID();
    trelis::ConcealGhostOverlay::install(services);
    auto hub = std::make_shared<trelis::AppState>(env);
    auto& coordinator = hub->transitions();

    // An idle picture and a strip picture, each kept with the backdrop as it is now.
    const auto picture = std::make_shared<const trelis::Bitmap>(trelis::Bitmap::clear(960, 48));
    coordinator.setLastConcealedStripRect(Rect::make(700, 0, 300, 24));
    const auto rect = coordinator.changingBarRect();
    coordinator.revealCover.revealCoverSnapshot = {{picture, Rect::make(580, 958, 480, 24), trelis::WallClock::now()}};
    coordinator.revealCover.revealCoverBackdrop =
        trelis::ConcealGhostOverlay::windowsOverBar(rect, std::nullopt, false);
    for (auto value : trelis::ConcealGhostOverlay::backdropSignature())
        coordinator.revealCover.revealCoverBackdrop.push_back(value);
    coordinator.stripPicture.revealedStripSnapshot = coordinator.revealCover.revealCoverSnapshot;
    coordinator.stripPicture.revealedStripBackdrop = coordinator.revealCover.revealCoverBackdrop;

    for (auto _ : state) coordinator.checkBackdrop();
    state.counters["windowsOverBar"] =
        static_cast<double>((coordinator.revealCover.revealCoverBackdrop.size() - 2) / 5);
    trelis::ConcealGhostOverlay::install({});
    std::filesystem::remove_all(home);
}
BENCHMARK(CheckBackdropOverThreeHundredWindows)->Unit(benchmark::kMicrosecond);

} // namespace
