// The bar bookkeeping's hot paths on a 60-item bar: the snapshot intake of a walk that repeats the
// bar (it runs on every walk) and the section grouper's plan (strays and drift) for one pass. The
// hub runs on virtual time in a scratch home; nothing is drawn or moved.

#include "BarScene.h"

#include "Trelis/bookkeeping/SectionGrouper.h"
#include "core/model/MovePlan.h"

#include <benchmark/benchmark.h>

#include <utility>

namespace trelis {
namespace {

// Two Hidden items drifted from their stored order.
struct Scene : BarScene {
    Scene() {
        hub->ownItemsAdoptedAt.set(MonotonicClock::now() - std::chrono::hours(1));
        std::swap(model.order[Section::hidden][3], model.order[Section::hidden][7]);
        hub->settings.modify([&](SettingsStore& s) { s.sectionModel = model; });
        hub->processSnapshot(walk);
    }
};

void BM_SnapshotIntakeOfAnUnchangedBar(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.hub->processSnapshot(scene.walk);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SnapshotIntakeOfAnUnchangedBar)->Unit(benchmark::kMicrosecond);

void BM_GrouperPlanOfASixtyItemBar(benchmark::State& state) {
    Scene scene;
    auto& grouper = scene.hub->grouper();
    for (auto _ : state) {
        auto scope = scene.hub->applyScope(scene.walk, true);
        auto strays = MovePlan::misplacedItems(scope.order, scope.assignments, scope.chevron, {}, scope.pinned);
        auto drift = grouper.driftItems(*scene.hub, scene.walk);
        benchmark::DoNotOptimize(strays);
        benchmark::DoNotOptimize(drift);
    }
}
BENCHMARK(BM_GrouperPlanOfASixtyItemBar)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace trelis
