// The settings controls' hot paths. The icon picker searches the symbol catalog (some 7,000
// names) on every keystroke and asks again on every redraw: a search should take under 1 ms, a
// repeat from the cache under 1 µs. A custom accent colour's tones are derived on every drawing
// of an accent-coloured view: under 20 µs.

#include "Trelis/settings/SymbolCatalog.h"
#include "core/model/AccentColor.h"
#include "sim/SimMainBundle.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

using namespace trelis;

// The program's bundle beside the benchmark programs' folder holds the catalog.
const std::vector<SymbolCatalog::Entry>& catalog() {
    static SimMainBundle bundle(std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "Ambrel.app");
    return SymbolCatalog::all();
}

void BM_SymbolSearch(benchmark::State& state, std::string query) {
    if (catalog().empty()) {
        state.SkipWithError("no symbol catalog in the built bundle");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(SymbolCatalog::matches(query, 240));
    state.counters["entries"] = static_cast<double>(catalog().size());
}
BENCHMARK_CAPTURE(BM_SymbolSearch, oneLetter, std::string("s"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SymbolSearch, twoLetters, std::string("ar"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SymbolSearch, fiveLetters, std::string("chart"))->Unit(benchmark::kMicrosecond);

void BM_SymbolSearchRepeat(benchmark::State& state) {
    if (catalog().empty()) {
        state.SkipWithError("no symbol catalog in the built bundle");
        return;
    }
    (void)SymbolCatalog::search("star", 240);
    for (auto _ : state) benchmark::DoNotOptimize(SymbolCatalog::search("star", 240).data());
}
BENCHMARK(BM_SymbolSearchRepeat)->Unit(benchmark::kNanosecond);

void BM_AccentTonePair(benchmark::State& state) {
    std::uint32_t colour = 0x123456;
    for (auto _ : state) {
        benchmark::DoNotOptimize(accentTonePair(colour));
        colour = (colour * 1103515245u + 12345u) & 0xFFFFFF;
    }
}
BENCHMARK(BM_AccentTonePair)->Unit(benchmark::kMicrosecond);

} // namespace
