// Start-up against the size of the preferences document: the program started, as a process, on a
// home whose settings hold a layout of many items (a third in each section, a fifth with a search
// alias), timed from its log's "app: launched" to its start step ("start: axTrusted=..."), which
// comes once the settings are read and applied. Reports each size's time, the program's peak memory
// at the start step, and the exponent of the time in the item count between the larger two sizes
// (1 is linear). Budget: linear. The program's share of a core at rest after such a start: the
// same at every size. Against the number of aliases at 100,000 items: the processor time to the
// start step, and the peak memory of a first start, which repairs the document and saves it,
// beside a second start that finds nothing to repair. Budget: linear in the aliases; a first
// start's peak within 1.3 times a second's.

#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/UserDefaults.h"

#include "ManyItems.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace trelis;
namespace fs = std::filesystem;

// The program built beside this benchmark, or another build of it (to set two side by side) named
// by AMBREL_MEASURED_PROGRAM.
const fs::path program = std::getenv("AMBREL_MEASURED_PROGRAM") ? fs::path(std::getenv("AMBREL_MEASURED_PROGRAM"))
                                                                 : fs::path(AMBREL_PROGRAM_PATH);

std::string readFile(const fs::path& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Seconds since midnight of the log line that begins with a time and holds `text`.
std::optional<double> loggedAt(const std::string& log, std::string_view text) {
    const auto found = log.find(text);
    if (found == std::string::npos) return std::nullopt;
    const auto lineStart = log.rfind('\n', found);
    const std::string line = log.substr(lineStart == std::string::npos ? 0 : lineStart + 1, 12);
    int hours = 0, minutes = 0, seconds = 0, millis = 0;
    if (std::sscanf(line.c_str(), "%d:%d:%d.%d", &hours, &minutes, &seconds, &millis) != 4) return std::nullopt;
    return hours * 3600.0 + minutes * 60.0 + seconds + millis / 1000.0;
}

double peakMB(pid_t pid) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const auto found = status.find("VmHWM:");
    return found == std::string::npos ? 0 : std::atof(status.c_str() + found + 6) / 1024;
}

struct Start {
    double seconds = -1;
    double cpuSeconds = 0;  // the process's processor time at its start step
    double peakMB = 0;
    double settledPeakMB = 0;  // once it has shown its bar, the start's own saves done
    double documentMB = 0;
    bool savedSettings = false;  // the start wrote the settings document again
};

// The processor time the process has used so far, all its threads, in seconds.
double cpuSeconds(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    unsigned long user = 0, system = 0;
    // After the name: state, then fields 4 to 13, then user and system time (fields 14 and 15).
    std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A fresh home of this process whose settings hold `layout`.
fs::path homeHolding(const SettingsStore& layout) {
    const fs::path home = fs::temp_directory_path() / ("ambrel-start-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("AMBREL_HOME", home.c_str(), 1);
    DefaultsSettingsStorage storage(UserDefaults::standard());
    SettingsStore::Kept kept;
    if (!SettingsStore::save(layout, storage, kept)) return {};
    return home;
}

// The program started on `home` (made by `homeHolding`); its time to the start step, and `atRest`
// (when given) called with its process once it has shown its bar.
Start startIn(const fs::path& home, const std::function<void(pid_t)>& atRest = {}) {
    Start out;
    const fs::path document = UserDefaults::standard()->fileURL();
    std::error_code ignored;
    out.documentMB = static_cast<double>(fs::file_size(document, ignored)) / 1e6;
    const auto writtenBefore = fs::last_write_time(document, ignored);
    const fs::path log = home / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    // An earlier start on the same home left its lines: this start's begin after them.
    const auto logged = fs::file_size(log, ignored);
    const std::size_t earlierLines = ignored ? 0 : static_cast<std::size_t>(logged);
    std::vector<std::string> arguments{program.string()};
    std::vector<char*> argv{arguments[0].data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string whole = readFile(log);
        const std::string text = whole.size() >= earlierLines ? whole.substr(earlierLines) : std::string();
        const auto launched = loggedAt(text, "app: launched");
        const auto started = loggedAt(text, "start: axTrusted");
        if (launched && started && out.seconds < 0) {
            out.seconds = *started - *launched;
            out.cpuSeconds = cpuSeconds(pid);
            out.peakMB = peakMB(pid);
        }
        if (out.seconds >= 0 && text.find("sim: bar after launch") != std::string::npos) {
            out.settledPeakMB = peakMB(pid);
            if (atRest) atRest(pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    out.savedSettings = fs::last_write_time(document, ignored) != writtenBefore;
    return out;
}

// The program started on a fresh home holding `count` items, a fifth of them with an alias.
Start startWith(int count, const std::function<void(pid_t)>& atRest = {}) {
    const fs::path home = homeHolding(manyItems::layoutOf(count, count / 5));
    if (home.empty()) return {};
    const Start out = startIn(home, atRest);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return out;
}

// The three sizes a benchmark names, smallest first.
std::vector<int> countsOf(const benchmark::State& state) {
    std::vector<int> counts;
    for (int k = 0; k < 3; ++k) counts.push_back(static_cast<int>(state.range(k)));
    return counts;
}

// The start at each size named by the arguments, smallest first.
void BM_StartWithManyItems(benchmark::State& state) {
    const std::vector<int> counts = countsOf(state);
    std::vector<Start> starts;
    for (auto _ : state) {
        starts.clear();
        for (const int count : counts) {
            starts.push_back(startWith(count));
            if (starts.back().seconds < 0) {
                state.SkipWithError("the program did not reach its start step");
                return;
            }
        }
    }
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const std::string size = std::to_string(counts[k] / 1000) + "k";
        state.counters[size + " s"] = starts[k].seconds;
        state.counters[size + " peak MB"] = starts[k].peakMB;
    }
    state.counters["document MB"] = starts.back().documentMB;
    // Over the larger two sizes, where the fixed cost of a start no longer hides how it grows.
    state.counters["exponent"] = std::log(starts[2].seconds / starts[1].seconds) /
                                 std::log(static_cast<double>(counts[2]) / counts[1]);
}
BENCHMARK(BM_StartWithManyItems)->Args({1'000, 10'000, 100'000})->Args({1'000, 3'000, 10'000})->Args({1'000, 10'000, 30'000})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The program at rest after starting with each size named: its share of a core over ten seconds,
// from five seconds after it showed its bar.
void BM_RestWithManyItems(benchmark::State& state) {
    const std::vector<int> counts = countsOf(state);
    std::vector<double> shares;
    for (auto _ : state) {
        shares.clear();
        for (const int count : counts) {
            double share = -1;
            startWith(count, [&](pid_t pid) {
                std::this_thread::sleep_for(std::chrono::seconds(5));
                const double before = cpuSeconds(pid);
                std::this_thread::sleep_for(std::chrono::seconds(10));
                share = (cpuSeconds(pid) - before) / 10 * 100;
            });
            shares.push_back(share);
        }
    }
    for (std::size_t k = 0; k < counts.size(); ++k) {
        state.counters[std::to_string(counts[k] / 1000) + "k % of a core"] = shares[k];
    }
}
BENCHMARK(BM_RestWithManyItems)->Args({1'000, 10'000, 100'000})->Args({1'000, 10'000, 30'000})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 100,000 items with the number of aliases named: a first start on a fresh home (the generated
// document lacks what the start repairs, so it saves), then a second start on the same home.
void BM_StartWithAliases(benchmark::State& state) {
    const int items = 100'000;
    const int aliases = static_cast<int>(state.range(0));
    Start first, second;
    for (auto _ : state) {
        const fs::path home = homeHolding(manyItems::layoutOf(items, aliases));
        if (home.empty()) {
            state.SkipWithError("the document could not be written");
            return;
        }
        first = startIn(home);
        second = startIn(home);
        std::error_code ignored;
        fs::remove_all(home, ignored);
        if (first.seconds < 0 || second.seconds < 0) {
            state.SkipWithError("the program did not reach its start step");
            return;
        }
    }
    state.counters["first CPU s"] = first.cpuSeconds;
    state.counters["first peak MB"] = first.peakMB;
    state.counters["first saved"] = first.savedSettings ? 1 : 0;
    state.counters["second CPU s"] = second.cpuSeconds;
    state.counters["second peak MB"] = second.peakMB;
    state.counters["second saved"] = second.savedSettings ? 1 : 0;
    state.counters["first settled peak MB"] = first.settledPeakMB;
    state.counters["second settled peak MB"] = second.settledPeakMB;
    state.counters["peak ratio"] = first.settledPeakMB / second.settledPeakMB;
    state.counters["document MB"] = first.documentMB;
}
BENCHMARK(BM_StartWithAliases)->Arg(0)->Arg(20'000)->Arg(40'000)->Arg(80'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
