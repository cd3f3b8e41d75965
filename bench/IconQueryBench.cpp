// The icon query of the Shortcuts actions, which the Shortcuts editor may ask on every keystroke.
// `BM_IconQuery`: the icon matcher over a board of 500 icons in three sections. `IconEntityQuery`:
// the whole entity query by text on the program's own assembly started on the simulated desktop
// with 500 icons of invented applications in Visible, Hidden and Always Hidden (the board read
// from the layout editor's lists, each icon named, then matched), including the hop onto the main
// run loop. Budget for both: under 1 ms a query, the worst being a text no icon has (every tier is
// tried) and a short part that many names hold.

#include "ProgramOnDisplay.h"

#include "Trelis/AppState.h"
#include "Trelis/automation/AutomationIntents.h"
#include "Trelis/startup/AppDelegate.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/model/IconMatch.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimApplication.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDesktop.h"
#include "sim/SimStatusBar.h"
#include "sim/SimSystemTools.h"
#include "sim/SimWindowServer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

// Invented application names: 20 stems × 25 endings.
constexpr std::array stems{"Bram", "Cor", "Dell", "Fen", "Gal", "Hap", "Jun", "Kel", "Lom", "Mar",
                           "Nim", "Orv", "Pell", "Quen", "Ros", "Sal", "Tam", "Ulv", "Ves", "Wyn"};
constexpr std::array endings{"ly", "wick", "io", "ster", "box", "ware", "kit", "dash", "note", "loop", "mint", "port", "cast",
                             "grid", "wave", "nest", "leaf", "hub", "byte", "dock", "lane", "fold", "ring", "spark", "tide"};

// The program started with its 500 icons assigned a third to each section. Made once for the
// benchmarks of the process and left to its end: its layout pass is still dragging icons, whose
// mover must not post into a desktop that is gone. Its home goes when the process exits.
struct Started : ProgramOnDisplay {
    Started() : ProgramOnDisplay("ambrel-icon-query-bench", Rect::make(0, 0, 16000, 1000), stems, endings) {
        hub->settings.modify([&](SettingsStore& s) {
            int i = 0;
            for (const char* stem : stems)
                for (const char* ending : endings) {
                    const int third = i++ % 3;
                    if (third == 0) continue;
                    s.sectionModel.place(ItemID::bundle("com.example." + std::string(stem) + ending),
                                         third == 1 ? Section::hidden : Section::alwaysHidden);
                }
        });
        // The editor lists each icon in its section at once; the layout pass that drags them
        // there one at a time goes on meanwhile.
        time.runFor(std::chrono::minutes(2));
    }
};

Started& startedOnce() {
    static Started* once = [] {
        auto* started = new Started();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(startedOnce().home, ignored);
        });
        return started;
    }();
    return *once;
}

void IconEntityQuery(benchmark::State& state, std::string query) {
    Started& started = startedOnce();
    for (const Section section : {Section::visible, Section::hidden, Section::alwaysHidden})
        state.counters[std::string(toRaw(section))] = static_cast<double>(started.hub->editorItems(section).size());
    std::size_t found = 0;
    for (auto _ : state) {
        auto entities = started.time.runTask(MenuBarIconQuery::entities(query), std::chrono::minutes(1));
        if (!entities || !entities->has_value()) {
            state.SkipWithError("the query did not answer");
            return;
        }
        found = (*entities)->size();
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(IconEntityQuery, partOfManyNames, std::string("ti"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(IconEntityQuery, noIcon, std::string("zzz not here"))->Unit(benchmark::kMicrosecond);

} // namespace
