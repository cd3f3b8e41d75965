// The pending count behind the Apply button, which runs on every refresh of the button: a 60-item
// bar over two displays with pending edits in all three sections. After the first call the line is
// unchanged, so no log line is written. The hub runs on virtual time in a scratch home.

#include "BarScene.h"

#include <benchmark/benchmark.h>

#include <utility>

namespace trelis {
namespace {

// Pending edits in all three sections: each swaps two items of its stored order.
struct Scene : BarScene {
    Scene() : BarScene(true) {
        OrderEdits edits;
        for (auto section : {Section::visible, Section::hidden, Section::alwaysHidden}) {
            auto wanted = model.order[section];
            std::swap(wanted[1], wanted[3]);
            edits.order[section] = wanted;
            edits.previousOrder[section] = model.order[section];
            edits.dropped.insert(wanted[1]);
        }
        hub->settings.modify([&](SettingsStore& s) {
            s.sectionModel = model;
            s.orderEdits = edits;
        });
        hub->snapshot.set(walk);
    }
};

void PendingCount(benchmark::State& state) {
    Scene scene;
    int total = scene.hub->pendingCount();
    const int linesBefore = scene.logged;
    for (auto _ : state) benchmark::DoNotOptimize(total = scene.hub->pendingCount());
    state.counters["total"] = total;
    state.counters["linesWritten"] = scene.logged - linesBefore;
}
BENCHMARK(PendingCount)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace trelis
