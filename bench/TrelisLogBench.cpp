#include "TrelisEngine/TrelisLog.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Every run logs into a throw-away home, never into the user's log.
void useScratchHome() {
    static const bool ready = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ambrel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) setenv("AMBREL_HOME", pattern.c_str(), 1);
        trelis::TrelisLog::testing::reset();
        return true;
    }();
    (void)ready;
}

const std::string message = "converge: assertion active — 12 items concealed, 3 shown → bar settled after 0.25 s wait";

// The cost on the caller's thread: format the line and hand it to the log queue.
void BM_LogCall(benchmark::State& state) {
    useScratchHome();
    std::string text = message + std::string(100 - std::min<size_t>(100, message.size()), '.');
    for (auto _ : state) trelis::TrelisLog::log(text);
    trelis::TrelisLog::logBlocking("bench: drained");
}
BENCHMARK(BM_LogCall);

// Lines that reach the file per second, queue included.
void BM_LinesToFile(benchmark::State& state) {
    useScratchHome();
    const int batch = 10'000;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) trelis::TrelisLog::log(message);
        trelis::TrelisLog::logBlocking("bench: batch written");
    }
    state.SetItemsProcessed(state.iterations() * (batch + 1));
}
BENCHMARK(BM_LinesToFile)->Unit(benchmark::kMillisecond);

} // namespace
