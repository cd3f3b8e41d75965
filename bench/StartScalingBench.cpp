// Start-up against the size of the preferences document: the program started, as a process, on a
// home whose settings hold a layout of many items (a third in each section), timed from its log's
// "app: launched" to its start step ("start: axTrusted=..."), which comes once the settings are
// read and applied. Reports each size's time, the program's peak memory at the start step, and
// the exponent of the time in the item count between the larger two sizes (1 is linear). Budget:
// linear. The program's share of a core at rest after such a start: the same at every size.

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
    double peakMB = 0;
    double documentMB = 0;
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

// The program started on a fresh home holding `count` items; its time to the start step, and
// `atRest` (when given) called with its process once it has shown its bar.
Start startWith(int count, const std::function<void(pid_t)>& atRest = {}) {
    const fs::path home = fs::temp_directory_path() / ("ambrel-start-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("AMBREL_HOME", home.c_str(), 1);
    Start out;
    {
        DefaultsSettingsStorage storage(UserDefaults::standard());
        SettingsStore::Kept kept;
        if (!SettingsStore::save(manyItems::layoutOf(count), storage, kept)) return out;
        out.documentMB = static_cast<double>(fs::file_size(UserDefaults::standard()->fileURL())) / 1e6;
    }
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
    const fs::path log = home / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = readFile(log);
        const auto launched = loggedAt(text, "app: launched");
        const auto started = loggedAt(text, "start: axTrusted");
        if (launched && started && out.seconds < 0) {
            out.seconds = *started - *launched;
            out.peakMB = peakMB(pid);
            if (!atRest) break;
        }
        if (atRest && out.seconds >= 0 && text.find("sim: bar after launch") != std::string::npos) {
            atRest(pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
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

} // namespace
