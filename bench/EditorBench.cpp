// The layout editor's hot paths: the list of one section, built from a full bar each time a
// surface asks, and the insertion index worked out on every pointer move of a drag.

#include "Trelis/editor/EditorDragSession.h"
#include "Trelis/editor/EditorItemsBuilder.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace trelis {
namespace {

// Two timing loops over made-up data. The first fills a fixture once, then has the builder list
// the Hidden section from sources that point back into it, so the fixture must outlive them. The
// fixture's running-application lookup counts its calls, reported beside the time. The second lays
// 200 icons out in a grid and sweeps a pointer along one row.
constexpr const char* own = "app.vesk9.Trelis";

// A 60-item bar: 30 concealed icons, 15 extras, 10 separators and 100 assignments, held where the
// builder reads them in place.
struct CrowdedBar {
    SectionModel model;
    int lookups = 0;
    std::vector<ObservedItem> barItems;
    std::set<ItemID> concealed;
    std::vector<ExtraItemSpec> extras;
    std::vector<SeparatorSpec> separators;
    std::set<ItemID> destroyedKeys;
    std::set<std::string> absentBundles;
    MenuBarPolicy::LearnedHosts learnedHosts;
    std::function<std::optional<RunningApplication>(const std::string&)> runningApp;
    std::function<bool(const ItemID&)> seenRecently = [](const ItemID&) { return true; };
    std::function<bool(const ObservedItem&)> outNow = [](const ObservedItem&) { return false; };

    CrowdedBar() {
        for (int i = 0; i < 60; ++i) {
            // Bundles repeat after 40, so app0 to app19 own two items each: item 5 is concealed
            // while item 45, also of app5, is on the bar.
            const std::string bundle = "com.example.app" + std::to_string(i % 40);
            ObservedItem item;
            item.id = ItemID::status(bundle, "Item" + std::to_string(i));
            item.frame = Rect::make(200 + i * 24.0, 0, 22, 24);
            if (i < 30) concealed.insert(item.id);
            else barItems.push_back(item);
        }
        for (int i = 0; i < 15; ++i) {
            ExtraItemSpec extra;
            // Counting from 10 keeps two digits at the end, so the last group has the twelve a
            // UUID needs.
            extra.id = "00000000-0000-4000-8000-0000000000" + std::to_string(10 + i);
            extra.kind = ExtraKind::shortcut;
            extra.shortcutName = "Shortcut " + std::to_string(i);
            extras.push_back(extra);
        }
        for (int i = 0; i < 10; ++i) {
            SeparatorSpec separator;
            separator.id = "10000000-0000-4000-8000-0000000000" + std::to_string(10 + i);
            separators.push_back(separator);
        }
        // Only app0 to app39 have items; the other 60 assignments name bundles without one.
        for (int i = 0; i < 100; ++i)
            model.assignments[ItemID::bundle("com.example.app" + std::to_string(i))] =
                i % 2 ? Section::hidden : Section::alwaysHidden;
        runningApp = [this](const std::string& bundle) -> std::optional<RunningApplication> {
            ++lookups;
            RunningApplication app;
            app.bundleIdentifier = bundle;
            // Drops the 12 characters of "com.example.", leaving "app7"; substr throws on a
            // shorter identifier.
            app.localizedName = bundle.substr(12);
            return app;
        };
    }
    // The lookup captures this, so a copy's lookup would still count into the original, or dangle
    // once that is gone.
    CrowdedBar(const CrowdedBar&) = delete;
    CrowdedBar& operator=(const CrowdedBar&) = delete;

    EditorItemsBuilder::Sources sources() const {
        EditorItemsBuilder::Sources in;
        in.barItems = barItems;
        in.concealed = &concealed;
        in.extras = extras;
        in.separators = separators;
        in.model = &model;
        in.ownBundleID = own;
        in.destroyedKeys = &destroyedKeys;
        in.absentBundles = &absentBundles;
        in.learnedHosts = &learnedHosts;
        in.runningApp = &runningApp;
        in.seenRecently = &seenRecently;
        in.outNow = &outNow;
        return in;
    }
};

void BM_EditorItemsBuilderBuild(benchmark::State& state) {
    CrowdedBar bar;
    const auto sources = bar.sources();
    for (auto _ : state) {
        // A new cache for each pass, so lookups kept by one pass cannot make the next cheaper.
        EditorItemsBuilder::RunningAppCache cache;
        benchmark::DoNotOptimize(EditorItemsBuilder::buildBoard(sources, cache, Section::hidden));
    }
    state.counters["lookups/call"] = benchmark::Counter(bar.lookups, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EditorItemsBuilderBuild)->Unit(benchmark::kMicrosecond);

void BM_InsertionIndex(benchmark::State& state) {
    std::vector<ItemID> order;
    StripDropDelegate::Frames frames;
    // Fifteen frames to a row, 6 apart; the integer division picks the row, so icon 199 lands in
    // row 13, column 4, counted from 0.
    for (int i = 0; i < 200; ++i) {
        order.push_back(ItemID::bundle("com.example.app" + std::to_string(i)));
        frames[order.back()] = Rect::make(8 + (i % 15) * 46.0, 8 + (i / 15) * 52.0, 40, 46);
    }
    double x = 0;
    for (auto _ : state) {
        // Runs 0, 13 and so on to 702, then back to 0, passing both ends of a row that spans 8 to
        // 692. At y 300 the pointer is within the sixth row, 268 to 314.
        x = x > 700 ? 0 : x + 13;
        benchmark::DoNotOptimize(StripDropDelegate::insertionIndex(order, frames, {x, 300}));
    }
}
BENCHMARK(BM_InsertionIndex)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace trelis
