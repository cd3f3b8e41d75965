// The settings window left open on the About tab, at 2×: the program's icon moves its trails for
// 1.35 s of every 5.7 s cycle, a frame every sixtieth of a second, and the window draws each
// frame. One iteration is one whole cycle of the window standing open (its rest included), on
// virtual time: the CPU time the open window costs for 5.7 s. Budget: under 2 % of a core while it
// stands open (114 ms a cycle).

#include "HubOnDisplay.h"
#include "Trelis/settings/AnimatedAppIcon.h"
#include "Trelis/settings/SettingsWindowController.h"
#include "platform/view/ViewWindow.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace trelis;
using namespace std::chrono_literals;

void aboutTabOpenForACycle(benchmark::State& state) {
    HubOnDisplay bench("ambrel-settings-about-bench");
    bench.hub->showSettingsWindow(SettingsTab::about);
    bench.time.runFor(100ms);
    if (!SettingsWindowController::shared().window()) {
        state.SkipWithError("no settings window");
        return;
    }
    const auto cycle = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(AnimatedAppIcon::cycle));
    for (auto _ : state) bench.time.runFor(cycle);
    if (auto* window = SettingsWindowController::shared().window()) window->close();
    bench.time.runFor(100ms);
}
BENCHMARK(aboutTabOpenForACycle)->Unit(benchmark::kMillisecond);

} // namespace
