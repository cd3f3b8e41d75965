// The icon query of the Shortcuts actions, which the Shortcuts editor may ask on every keystroke:
// the icon matcher over a board of 500 icons in three sections. Budget: under 1 ms a query, the
// worst being a text no icon has (every tier is tried) and a short part that many names hold.

#include "core/model/IconMatch.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace trelis;

const std::vector<std::string> words{"Mail", "Clock", "Wi-Fi", "Battery", "Tunnelo", "Gaugely", "Crateship", "Café",
                                     "Résumé", "Meetvia", "Boxwell", "Sync", "Cloud", "Timer", "Notes", "Überblick"};

// Icons of the three sections in board order: visible, hidden, always hidden.
std::vector<IconMatch::Candidate> makeBoard(std::size_t count) {
    std::mt19937 random(20261215);
    std::uniform_int_distribution<std::size_t> word(0, words.size() - 1);
    std::vector<IconMatch::Candidate> board;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = words[word(random)] + " " + words[word(random)];
        std::string id = "com.example.app" + std::to_string(i) + "::" + name;
        board.push_back({std::move(name), std::move(id)});
    }
    return board;
}

void BM_IconQuery(benchmark::State& state, std::string query) {
    const auto board = makeBoard(500);
    for (auto _ : state) benchmark::DoNotOptimize(IconMatch::candidates(query, board));
}

BENCHMARK_CAPTURE(BM_IconQuery, exactId, std::string("com.example.app250::Mail Clock"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IconQuery, wholeName, std::string("cafe resume"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IconQuery, partOfManyNames, std::string("ti"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IconQuery, noIcon, std::string("zzz not here"))->Unit(benchmark::kMicrosecond);

} // namespace
