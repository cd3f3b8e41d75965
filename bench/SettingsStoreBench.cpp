// Loading and saving a full settings document of a busy bar: dozens of items across the
// sections, pending order edits, extras, separators, hot keys and aliases.
// Budget: wall time under 5 ms for a load (start-up waits for it) and for a save (each change).

#include "core/model/SettingsStoreKept.h"

#include "ManyItems.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using namespace trelis;

// Holds the stored bytes in a map, so the timed loads and saves touch no file. Its writes always
// report success.
class MemoryStorage : public SettingsStorage {
public:
    // The transparent std::less<> lets find and contains take a string_view without building a
    // std::string for the lookup.
    std::map<std::string, std::string, std::less<>> values;

    std::optional<std::string> data(std::string_view key) const override {
        const auto found = values.find(key);
        // An absent key gives nullopt, which stays distinct from a key stored with empty bytes; a
        // present one is handed out as a copy.
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    bool contains(std::string_view key) const override { return values.contains(key); }
    bool setData(std::string_view key, std::string_view bytes) override {
        values.insert_or_assign(std::string(key), std::string(bytes));
        return true;
    }
};

std::string uuid(int n) {
    char text[37];
    // The text is 36 characters plus the terminator, hence 37. For n = 100 it is
    // 00000064-0000-4000-8000-0000000C155C (100 * 7919 = 791900). The product is an int, so n may
    // not exceed 271,181.
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", n, n * 7919);
    return text;
}

SettingsStore busySettings() {
    SettingsStore s;
    s.onboardingCompleted = true;
    for (int i = 0; i < 60; ++i) {
        // The remainder deals the 60 items out in turn, 20 to each of the first three entries of
        // allSections. The returned item keys the alias and hot key below: 30 items get an alias,
        // and 15 of those a hot key too.
        const auto item = manyItems::addItem(s, "com.example.app" + std::to_string(i), allSections[static_cast<std::size_t>(i % 3)]);
        if (i % 2 == 0) {
            s.itemAliases[item.rawValue()] = "alias " + std::to_string(i);
        }
        if (i % 4 == 0) {
            s.itemHotkeys[item.rawValue()] = HotkeySpec{static_cast<std::uint32_t>(i), 0x900, "⌥⌘" + std::to_string(i)};
        }
    }
    s.orderEdits.order[Section::hidden] = s.sectionModel.order[Section::hidden];
    s.orderEdits.previousOrder[Section::hidden] = s.sectionModel.order[Section::hidden];
    // front() needs a non-empty order, so this has to come after the loop that adds the items.
    s.orderEdits.dropped = {s.sectionModel.order[Section::hidden].front()};
    const ExtraKind kinds[] = {ExtraKind::mediaControls, ExtraKind::timer,    ExtraKind::focus,
                               ExtraKind::appLauncher,   ExtraKind::shortcut, ExtraKind::airdrop};
    for (int i = 0; i < 12; ++i) {
        ExtraItemSpec extra;
        extra.id = uuid(i);
        // Twelve extras over six kinds make two of each; the launchers, which carry the additional
        // fields, are i = 3 and i = 9.
        extra.kind = kinds[i % 6];
        if (extra.kind == ExtraKind::appLauncher) {
            extra.bundleID = "com.example.app" + std::to_string(i);
            extra.appName = "App " + std::to_string(i);
            extra.symbol = "app.badge";
        }
        s.extraItems.push_back(extra);
    }
    for (int i = 0; i < 16; ++i) {
        // Numbering from 100 keeps these ids apart from those of the extras, which use 0 to 11.
        s.separators.push_back(SeparatorSpec{uuid(100 + i), allSeparatorStyles[i % 6], 0.55, 14.0});
    }
    s.displayOverrides = {{"display-A", DisplayBehavior::alwaysShowAll}, {"display-B", DisplayBehavior::collapse}};
    s.displayRevealTargets = {{"display-A", RevealTarget::panel}};
    s.hiddenLiveActivities = {"music", "timer"};
    s.seededLiveActivityDefaults = {"music", "timer", "maps", "sports"};
    return s;
}

void BM_SettingsLoad(benchmark::State& state) {
    MemoryStorage storage;
    SettingsStore::Kept kept;
    // The document is written once, before the loop, so only loading is timed.
    if (!SettingsStore::save(busySettings(), storage, kept)) {
        state.SkipWithError("save failed");
        return;
    }
    state.counters["bytes"] = static_cast<double>(storage.values.begin()->second.size());
    for (auto _ : state) {
        auto loaded = SettingsStore::load(storage);
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_SettingsLoad)->UseRealTime();

void BM_SettingsSave(benchmark::State& state) {
    MemoryStorage storage;
    const auto settings = busySettings();
    // Shared by all iterations along with the storage, so only the first save starts with both
    // fresh.
    SettingsStore::Kept kept;
    for (auto _ : state) {
        auto saved = SettingsStore::save(settings, storage, kept);
        benchmark::DoNotOptimize(saved);
    }
}
BENCHMARK(BM_SettingsSave)->UseRealTime();

// What one settings change costs at most: the document read at start, then changed and saved.
void BM_SettingsLoadChangeSave(benchmark::State& state) {
    MemoryStorage storage;
    SettingsStore::Kept kept;
    if (!SettingsStore::save(busySettings(), storage, kept)) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        auto loaded = SettingsStore::load(storage);
        // Makes the settings differ from those just read. The storage carries over, so each pass
        // loads what the previous one saved.
        loaded.settings.rehideDelay += 1;
        // Passes the kept state that came with this load, not the one from the setup save.
        auto saved = SettingsStore::save(loaded.settings, storage, loaded.kept);
        benchmark::DoNotOptimize(saved);
    }
}
BENCHMARK(BM_SettingsLoadChangeSave)->UseRealTime();

// Loading a document whose layout holds 1,000, 10,000 and 100,000 items: the time of each (least
// of three) and the exponent of the time in the item count from 1,000 to 100,000 (1 is linear).
void BM_SettingsLoadScaling(benchmark::State& state) {
    const int counts[] = {1'000, 10'000, 100'000};
    std::vector<MemoryStorage> storages(3);
    for (std::size_t k = 0; k < 3; ++k) {
        SettingsStore::Kept kept;
        if (!SettingsStore::save(manyItems::layoutOf(counts[k]), storages[k], kept)) {
            state.SkipWithError("save failed");
            return;
        }
    }
    // Larger than any real time, so the first measurement always replaces it.
    std::vector<double> least(3, 1e300);
    for (auto _ : state) {
        for (std::size_t k = 0; k < 3; ++k) {
            const auto start = std::chrono::steady_clock::now();
            auto loaded = SettingsStore::load(storages[k]);
            benchmark::DoNotOptimize(loaded);
            // The clock is read before loaded is destroyed, so freeing the document is left out of
            // these times, though the benchmark's own total includes it.
            least[k] = std::min(least[k], std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["1k ms"] = least[0];
    state.counters["10k ms"] = least[1];
    state.counters["100k ms"] = least[2];
    state.counters["100k MB"] = static_cast<double>(storages[2].values.begin()->second.size()) / 1e6;
    // The item count grows 100-fold between the outer sizes. Times of 0.5 ms and 50 ms give
    // log(100) / log(100) = 1; 0.5 ms and 500 ms would give 1.5.
    state.counters["exponent"] = std::log(least[2] / least[0]) / std::log(100.0);
}
// Three iterations supply the three samples behind each minimum; the benchmark's own time per
// iteration covers all three sizes together.
BENCHMARK(BM_SettingsLoadScaling)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
