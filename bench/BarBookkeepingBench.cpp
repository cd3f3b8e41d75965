// The bar bookkeeping's hot paths on a 60-item bar: the snapshot intake of a walk that repeats the
// bar (it runs on every walk) and the section grouper's plan (strays and drift) for one pass. The
// hub runs on virtual time in a scratch home; nothing is drawn or moved.

#include "Trelis/AppState.h"
#include "Trelis/bookkeeping/SectionGrouper.h"
#include "core/model/MovePlan.h"
#include "core/model/TrelisBundle.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace trelis {
namespace {

struct Scene {
    Scene() {
        char pattern[] = "/tmp/ambrel-bench-XXXXXX";
        home = ::mkdtemp(pattern);
        ::setenv("AMBREL_HOME", home.c_str(), 1);
        time = std::make_unique<VirtualTime>();
        desktop = std::make_unique<SimDesktop>(runtimeTimeSource());
        desktop->addDisplay({1, Rect::make(0, 0, 3000, 982), 24, 2});
        AppEnvironment env;
        env.desktop = desktop->services();
        env.defaults = UserDefaults::standard();
        env.log = [](std::string_view) {};
        hub = std::make_shared<AppState>(env);
        hub->ownItemsAdoptedAt.set(MonotonicClock::now() - std::chrono::hours(1));

        SectionModel model;
        for (int index = 0; index < 60; ++index) {
            const std::string bundle = "com.example.app" + std::to_string(index);
            ObservedItem item{ItemID::status(bundle, "Item"), Rect::make(2900 - 24.0 * index, 0, 22, 24),
                              std::nullopt, false, 500 + index};
            walk.items.insert(walk.items.begin(), item);
            auto section = index < 20 ? Section::visible : index < 45 ? Section::hidden : Section::alwaysHidden;
            model.place(ItemID::bundle(bundle), section);
        }
        // The chevron stands between the visible and the hidden items; two items drifted.
        walk.items.insert(walk.items.begin() + 40,
                          ObservedItem{ItemID::status(TrelisBundle::ownID(), "Trelis.StatusItem"),
                                       Rect::make(2900 - 24.0 * 19.5, 0, 10, 24), std::nullopt, false, 400});
        std::swap(model.order[Section::hidden][3], model.order[Section::hidden][7]);
        hub->settings.modify([&](SettingsStore& s) { s.sectionModel = model; });
        walk.itemsAtRest = true;
        walk.takenAt = WallClock::now();
        hub->processSnapshot(walk);
    }
    ~Scene() {
        hub.reset();
        time->runUntilIdle();
        std::filesystem::remove_all(home);
    }

    std::string home;
    std::unique_ptr<VirtualTime> time;
    std::unique_ptr<SimDesktop> desktop;
    std::shared_ptr<AppState> hub;
    EngineSnapshot walk;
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
