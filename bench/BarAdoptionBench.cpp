// Bar adoption on a bar of 60 items: 10 Always Hidden, 20 Hidden, the chevron, 29 visible.
// Budget: CPU time of one adoption under 1 ms; it runs on the main thread at every snapshot.

#include "core/bar/BarAdoption.h"
#include "core/model/TrelisBundle.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using namespace trelis;

struct Scene {
    std::vector<std::pair<ItemID, std::optional<double>>> bar;
    SectionModel model;
    std::string own = TrelisBundle::ownID();
    ItemID chevron = ItemID::status(TrelisBundle::ownID(), "Trelis.StatusItem");

    Scene() {
        double x = 100;
        auto add = [&](int i, Section section) {
            const ItemID id = ItemID::status("com.bench.app" + std::to_string(i), "item");
            bar.emplace_back(id, x);
            x += 28;
            model.order[section].push_back(id.rosterKey());
            if (section != Section::visible) model.assignments[id.rosterKey()] = section;
        };
        int i = 0;
        for (; i < 10; ++i) add(i, Section::alwaysHidden);
        for (; i < 30; ++i) add(i, Section::hidden);
        bar.emplace_back(chevron, x);
        x += 28;
        for (; i < 59; ++i) add(i, Section::visible);
    }
};

// The first pass over the scene's bar: it only records.
BarAdoption::Result firstPass(const Scene& scene) {
    BarAdoption::Input input;
    input.bar = scene.bar;
    input.model = scene.model;
    input.ownBundle = scene.own;
    return BarAdoption::adopt(input);
}

// The next pass over `bar`, with the bookkeeping of `previous`.
BarAdoption::Input nextPass(const Scene& scene, const BarAdoption::Result& previous,
                            std::vector<std::pair<ItemID, std::optional<double>>> bar) {
    return {std::move(bar), previous.model, previous.zones, previous.chevronX, previous.positions,
            previous.pendingZones, false, scene.own, std::nullopt, {}};
}

// A pass over an unchanged bar, with the bookkeeping of the previous pass: the common case.
void AdoptSteadyBar(benchmark::State& state) {
    Scene scene;
    const auto input = nextPass(scene, firstPass(scene), scene.bar);
    for (auto _ : state) benchmark::DoNotOptimize(BarAdoption::adopt(input));
}
BENCHMARK(AdoptSteadyBar);

// The user dragged the rightmost Hidden item across the chevron.
void AdoptAfterDrop(benchmark::State& state) {
    Scene scene;
    auto dropped = scene.bar;
    const ItemID moved = dropped[29].first;
    dropped[29].second = *dropped[30].second + 14;  // now right of the chevron
    std::rotate(dropped.begin() + 29, dropped.begin() + 30, dropped.begin() + 31);
    auto input = nextPass(scene, firstPass(scene), std::move(dropped));
    input.afterDrop = true;
    input.droppedItem = moved;
    for (auto _ : state) benchmark::DoNotOptimize(BarAdoption::adopt(input));
}
BENCHMARK(AdoptAfterDrop);

void DroppedItemAndKeys(benchmark::State& state) {
    Scene scene;
    std::vector<std::pair<ItemID, std::optional<Rect>>> frames;
    for (const auto& [id, x] : scene.bar) frames.emplace_back(id, Rect::make(*x, 0, 24, 24));
    for (auto _ : state) {
        benchmark::DoNotOptimize(BarAdoption::droppedItem(frames, std::string("com.bench.app29"), true, 24, 941));
        benchmark::DoNotOptimize(BarAdoption::keysByPosition(frames));
    }
}
BENCHMARK(DroppedItemAndKeys);

} // namespace
