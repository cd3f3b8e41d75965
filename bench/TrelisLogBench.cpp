// The log call as its callers pay for it. Budget: the caller's CPU time per call, at most 0.7× of
// spdlog's asynchronous logger doing the same (time stamp, text, hand-off to a writer thread),
// measured in the same run when libspdlog-dev is installed. Throughput to the file is wall time.

#include "TrelisEngine/TrelisLog.h"

#include <benchmark/benchmark.h>

#ifdef AMBREL_PEER_SPDLOG
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Every run logs into a throw-away home, never into the user's log, and takes it away at exit:
// the loggers write about a gigabyte a run. The home outlives the log's own state (made inside
// `open`, so destroyed after it), so both loggers are drained before the folder goes.
class ScratchHome {
public:
    ScratchHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ambrel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            folder = pattern;
            trelis::TrelisLog::open(folder);
        }
    }
    ~ScratchHome() {
        if (folder.empty()) return;
        trelis::TrelisLog::logBlocking("bench: done");
#ifdef AMBREL_PEER_SPDLOG
        spdlog::shutdown();
#endif
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;
    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};

const std::filesystem::path& scratchHome() {
    static const ScratchHome home;
    return home.path();
}

const std::string message =
    "converge: assertion active — 12 items concealed, 3 shown → bar settled after 0.25 s wait, 100 bytes";

// Lines per burst: a burst fits the queue, so every call is a line handed over, none dropped.
constexpr int burst = 1000;

// Per call inside a burst of lines; the writer drains between bursts, outside the timing.
void LogCallInBursts(benchmark::State& state) {
    scratchHome();
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) trelis::TrelisLog::log(message);
        state.PauseTiming();
        trelis::TrelisLog::logBlocking("bench: drained");
        state.ResumeTiming();
    }
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * burst,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(LogCallInBursts)->Unit(benchmark::kMicrosecond);

// A drained writer may still be finishing its last line or spinning before it sleeps; a call then
// finds it awake and costs no wake-up. Both loggers get this long to be asleep in the kernel.
void letTheWriterFallAsleep() { std::this_thread::sleep_for(std::chrono::microseconds(500)); }

// One call while the writer sleeps: the hand-off includes waking it.
void LogCallOnIdleWriter(benchmark::State& state) {
    scratchHome();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        trelis::TrelisLog::log(message);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        trelis::TrelisLog::logBlocking("bench: drained");
        letTheWriterFallAsleep();
    }
}
BENCHMARK(LogCallOnIdleWriter)->UseManualTime()->Iterations(4000)->Unit(benchmark::kNanosecond);

// Lines that reach the file per second (wall time), in bursts the queue holds.
void LinesToFile(benchmark::State& state) {
    scratchHome();
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) trelis::TrelisLog::log(message);
        trelis::TrelisLog::logBlocking("bench: batch written");
    }
    state.SetItemsProcessed(state.iterations() * (burst + 1));
}
BENCHMARK(LinesToFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef AMBREL_PEER_SPDLOG
std::shared_ptr<spdlog::async_logger> peerLogger() {
    static const auto logger = [] {
        spdlog::init_thread_pool(8192, 1);
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((scratchHome() / "peer.log").string(), true);
        auto made = std::make_shared<spdlog::async_logger>("peer", sink, spdlog::thread_pool(),
                                                           spdlog::async_overflow_policy::block);
        made->set_pattern("%H:%M:%S.%e %v");
        return made;
    }();
    return logger;
}

// The peer's asynchronous logger, same bursts and the same drain between them.
void PeerSpdlogAsyncInBursts(benchmark::State& state) {
    auto logger = peerLogger();
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) logger->info(message);
        state.PauseTiming();
        logger->flush();
        while (spdlog::thread_pool()->queue_size() > 0) std::this_thread::yield();
        state.ResumeTiming();
    }
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * burst,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(PeerSpdlogAsyncInBursts)->Unit(benchmark::kMicrosecond);

void PeerSpdlogAsyncOnIdleWriter(benchmark::State& state) {
    auto logger = peerLogger();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        logger->info(message);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        while (spdlog::thread_pool()->queue_size() > 0) std::this_thread::yield();
        letTheWriterFallAsleep();
    }
}
BENCHMARK(PeerSpdlogAsyncOnIdleWriter)->UseManualTime()->Iterations(4000)->Unit(benchmark::kNanosecond);
#endif

} // namespace
