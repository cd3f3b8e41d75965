// The layout editor's hot paths: the list of one section, built from a full bar each time a
// surface asks, and the insertion index worked out on every pointer move of a drag.

#include "Trelis/editor/EditorDragSession.h"
#include "Trelis/editor/EditorItemsBuilder.h"

#include <benchmark/benchmark.h>

namespace trelis {
namespace {

constexpr const char* own = "app.vesk9.Trelis";

// A 60-item bar: 30 concealed icons, 15 extras, 10 separators and 100 assignments.
EditorItemsBuilder::Inputs crowdedBar(SectionModel& model, int& lookups) {
    EditorItemsBuilder::Inputs in;
    in.model = &model;
    in.ownBundleID = own;
    for (int i = 0; i < 60; ++i) {
        const std::string bundle = "com.example.app" + std::to_string(i % 40);
        ObservedItem item;
        item.id = ItemID::status(bundle, "Item" + std::to_string(i));
        item.frame = Rect::make(200 + i * 24.0, 0, 22, 24);
        if (i < 30) in.concealed.insert(item.id);
        else in.barItems.push_back(item);
    }
    for (int i = 0; i < 15; ++i) {
        ExtraItemSpec extra;
        extra.id = "00000000-0000-4000-8000-0000000000" + std::to_string(10 + i);
        extra.kind = ExtraKind::shortcut;
        extra.shortcutName = "Shortcut " + std::to_string(i);
        in.extras.push_back(extra);
    }
    for (int i = 0; i < 10; ++i) {
        SeparatorSpec separator;
        separator.id = "10000000-0000-4000-8000-0000000000" + std::to_string(10 + i);
        in.separators.push_back(separator);
    }
    for (int i = 0; i < 100; ++i)
        model.assignments[ItemID::bundle("com.example.app" + std::to_string(i))] =
            i % 2 ? Section::hidden : Section::alwaysHidden;
    in.runningApp = [&lookups](const std::string& bundle) -> std::optional<RunningApplication> {
        ++lookups;
        RunningApplication app;
        app.bundleIdentifier = bundle;
        app.localizedName = bundle.substr(12);
        return app;
    };
    in.seenRecently = [](const ItemID&) { return true; };
    in.outNow = [](const ObservedItem&) { return false; };
    return in;
}

void BM_EditorItemsBuilderBuild(benchmark::State& state) {
    SectionModel model;
    int lookups = 0;
    auto in = crowdedBar(model, lookups);
    in.section = Section::hidden;
    for (auto _ : state) {
        EditorItemsBuilder::RunningAppCache cache;
        benchmark::DoNotOptimize(EditorItemsBuilder::build(in, cache));
    }
    state.counters["lookups/call"] = benchmark::Counter(lookups, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EditorItemsBuilderBuild)->Unit(benchmark::kMicrosecond);

void BM_InsertionIndex(benchmark::State& state) {
    std::vector<ItemID> order;
    StripDropDelegate::Frames frames;
    for (int i = 0; i < 200; ++i) {
        order.push_back(ItemID::bundle("com.example.app" + std::to_string(i)));
        frames[order.back()] = Rect::make(8 + (i % 15) * 46.0, 8 + (i / 15) * 52.0, 40, 46);
    }
    double x = 0;
    for (auto _ : state) {
        x = x > 700 ? 0 : x + 13;
        benchmark::DoNotOptimize(StripDropDelegate::insertionIndex(order, frames, {x, 300}));
    }
}
BENCHMARK(BM_InsertionIndex)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace trelis
