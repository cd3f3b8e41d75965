// The engine's hot paths on a simulated bar: one walk of the agent's Accessibility tree into raw
// items, and one converge plan over the walked identities. The desktop answers at once (no settle
// times), so the figures are the engine's own work plus the Accessibility reads it makes.
// Budget: CPU time of one pass (walk + converge plan) under 1 ms at 150 items (`EnginePass`) on a
// loaded machine, so under 0.6 ms in a quiet run; the engine runs it on its own executor after
// every bar change, so it is the budget, not a wait. `EnginePass` also runs at 50, 500 and 1,000
// items and reports how it grows (the fitted order and its error), and every figure its heap
// allocations per pass.

#include "HeapCount.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "TrelisEngine/ConvergePlan.h"
#include "TrelisEngine/ItemEnumerator.h"
#include "core/model/Roster.h"
#include "sim/SimDesktop.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace trelis {
namespace {

struct Bar {
    std::unique_ptr<SimDesktop> desktop;
    std::unique_ptr<ItemEnumerator> enumerator;
    SectionModel model;
    std::set<std::string> running;
};

Bar makeBar(int count) {
    Bar bar;
    bar.desktop = std::make_unique<SimDesktop>(SimTimeSource{[] { return 0.0; }, [](double, std::function<void()>) {}});
    bar.desktop->setOwnProcess(999'999);  // no own-process reads: the bench thread runs no main loop
    bar.desktop->addDisplay({1, Rect::make(0, 0, 4096, 1200), 24, 2});
    for (int index = 0; index < count; ++index) {
        SimItemSpec spec;
        spec.width = 22;
        if (index % 10 == 0) {
            spec.pid = bar.desktop->agentPID();
            spec.shape = SimItemSpec::Shape::agentItem;
            spec.identifier = "com.apple.menuextra.extra" + std::to_string(index);
        } else {
            std::string bundle = "com.example.app" + std::to_string(index);
            spec.pid = bar.desktop->launch({0, bundle, "App" + std::to_string(index), std::nullopt, std::nullopt, true});
            spec.shape = index % 5 == 0 ? SimItemSpec::Shape::standIn : SimItemSpec::Shape::button;
            spec.title = "Item" + std::to_string(index);
            spec.extrasTitle = spec.title;
            bar.running.insert(bundle);
            if (index % 3 == 0) Roster::assign(ItemID::bundle(bundle), Section::hidden, bar.model.assignments);
            if (index % 7 == 0) Roster::assign(ItemID::bundle(bundle), Section::alwaysHidden, bar.model.assignments);
        }
        bar.desktop->addItem(spec);
    }
    bar.enumerator = std::make_unique<ItemEnumerator>(bar.desktop->services(), [](std::string_view) {});
    return bar;
}

void EngineWalk(benchmark::State& state) {
    auto bar = makeBar(static_cast<int>(state.range(0)));
    const auto before = heapCount::allocations.load();
    for (auto _ : state) {
        auto items = bar.enumerator->walkNow();
        benchmark::DoNotOptimize(items);
        if (static_cast<int>(items.size()) != state.range(0)) state.SkipWithError("walk lost items");
    }
    state.counters["items"] = static_cast<double>(state.range(0));
    state.counters["allocs/iter"] = heapCount::perIteration(before);
}
BENCHMARK(EngineWalk)->Arg(40)->Arg(150)->Unit(benchmark::kMicrosecond);

void EngineConvergePlan(benchmark::State& state) {
    auto bar = makeBar(static_cast<int>(state.range(0)));
    std::set<ItemID> observed;
    for (const auto& item : bar.enumerator->walkNow()) observed.insert(item.id);
    std::set<ItemID> remembered;
    for (const auto& id : observed)
        if (Roster::section(id, bar.model.assignments) != Section::visible) remembered.insert(id);
    const auto before = heapCount::allocations.load();
    for (auto _ : state) {
        auto plan = ConvergePlan::make(bar.model, observed, remembered, bar.running, {}, {}, true, false,
                                       AgentBarEngine::identityExemptBundles());
        benchmark::DoNotOptimize(plan);
    }
    state.counters["allocs/iter"] = heapCount::perIteration(before);
}
BENCHMARK(EngineConvergePlan)->Arg(40)->Arg(150)->Unit(benchmark::kMicrosecond);

// One pass as the engine makes it: the walk, then the plan over what it found.
void EnginePass(benchmark::State& state) {
    auto bar = makeBar(static_cast<int>(state.range(0)));
    const auto before = heapCount::allocations.load();
    for (auto _ : state) {
        std::set<ItemID> observed;
        for (const auto& item : bar.enumerator->walkNow()) observed.insert(item.id);
        std::set<ItemID> remembered;
        for (const auto& id : observed)
            if (Roster::section(id, bar.model.assignments) != Section::visible) remembered.insert(id);
        auto plan = ConvergePlan::make(bar.model, observed, remembered, bar.running, {}, {}, true, false,
                                       AgentBarEngine::identityExemptBundles());
        benchmark::DoNotOptimize(plan);
    }
    state.counters["allocs/iter"] = heapCount::perIteration(before);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(EnginePass)->Arg(50)->Arg(150)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity();

} // namespace
} // namespace trelis
