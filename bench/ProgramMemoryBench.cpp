// What the program holds in memory, run as a user runs it: the built program started as a process
// on a fresh home (the guide open, looping its demo bar), and the demo played through its last
// picture. Figures, read from the kernel's account of the process: peak resident ("peak MB",
// VmHWM) and resident at the end ("resident MB"); of that, the program file's and the shared
// libraries' pages ("file MB"), which other programs share and the system can drop and read
// again, and what the process alone has written ("own MB": its anonymous pages, heap, stacks and
// written data, and any of them swapped out), the figure a user's activity monitor shows as a
// process's memory footprint; "own peak MB" is the highest own figure, looked at every 10 ms from
// the start. The demo also reports the real time from its start to its concealed picture
// ("concealed s"). Both then leave the program alone for 30 s and report the share of one core it
// used meanwhile ("rest CPU %", the program's own threads; its helper programs not counted). One
// run each; the time of a run is how long the program took to get there.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The program built beside this benchmark, or another build of it (to set two side by side) named
// by AMBREL_MEASURED_PROGRAM.
const fs::path program = std::getenv("AMBREL_MEASURED_PROGRAM") ? fs::path(std::getenv("AMBREL_MEASURED_PROGRAM"))
                                                                 : fs::path(AMBREL_PROGRAM_PATH);

// A folder of its own under the system's temporary folder, removed with the run.
struct Scratch {
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "ambrel-memory-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The program started with `arguments`, its home at `home`; ended (SIGTERM, then waited for) when
// this goes.
struct Running {
    pid_t pid = -1;
    Running(const std::vector<std::string>& arguments, const fs::path& home) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::string_view(*entry).starts_with("AMBREL_HOME=")) continue;
            environment.emplace_back(*entry);
        }
        environment.push_back("AMBREL_HOME=" + home.string());
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> all{program.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Running() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    bool alive() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    // The processor time the process has used so far (all its threads), in seconds.
    double cpuSeconds() const {
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double user = 0, system = 0;
        // After the name: state is field 3, user time field 14 and system time field 15.
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index == 14) user = std::stod(field);
            if (index == 15) system = std::stod(field);
        }
        return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    // The process's "Vm…" and "Rss…" lines, in kB.
    std::map<std::string, double> status() const {
        std::map<std::string, double> out;
        std::ifstream file("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(file, line);) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::istringstream value(line.substr(colon + 1));
            double kB = 0;
            if (value >> kB) out[line.substr(0, colon)] = kB;
        }
        return out;
    }

    // What the process alone has written, in kB: its anonymous pages (a private page of a file
    // that was written is one too), and those swapped out. Read from the kernel's counters, which
    // agree with the resident figures at every moment; a walk of the mappings meanwhile changed
    // (smaps_rollup) can count a moved mapping twice.
    double ownKB() const {
        const auto figures = status();
        const auto get = [&](const char* key) { return figures.contains(key) ? figures.at(key) : 0.0; };
        return get("RssAnon") + get("VmSwap");
    }

    // The highest `ownKB` seen at each `look`.
    double ownPeakKB = 0;
    void look() { ownPeakKB = std::max(ownPeakKB, ownKB()); }
};

std::string readFile(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Waits, looking every 10 ms, until `done` or the program ends or `limit` passes; true when done.
// Each look also notes the program's own pages.
bool waitFor(Running& running, const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until && running.alive()) {
        running.look();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Waits `span`, looking at the program's own pages every 10 ms.
void watch(Running& running, std::chrono::seconds span) {
    waitFor(running, [] { return false; }, span);
}

// The share of one core the program uses while it is left alone for `span` ("rest CPU %").
void measureRest(benchmark::State& state, const Running& running, std::chrono::seconds span) {
    const double before = running.cpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(span);
    const double used = running.cpuSeconds() - before;
    state.counters["rest CPU %"] = 100 * used / std::chrono::duration<double>(Clock::now() - start).count();
}

void report(benchmark::State& state, Running& running) {
    running.look();
    const auto figures = running.status();
    auto mb = [&](const char* key) { return figures.contains(key) ? figures.at(key) / 1024 : 0.0; };
    state.counters["peak MB"] = mb("VmHWM");
    state.counters["resident MB"] = mb("VmRSS");
    state.counters["file MB"] = mb("RssFile");
    state.counters["own MB"] = running.ownKB() / 1024;
    state.counters["own peak MB"] = running.ownPeakKB / 1024;
}

// A fresh home: the program starts, shows its guide and says what the bar shows; measured five
// seconds on, while the guide's demo bar loops.
void BM_FreshHomeStart(benchmark::State& state) {
    for (auto _ : state) {
        Scratch home;
        Running running({}, home.path);
        const fs::path log = home.path / "Library" / "Logs" / "Ambrel" / "ambrel.log";
        if (!waitFor(running, [&] { return readFile(log).find("sim: bar after launch") != std::string::npos; },
                     std::chrono::seconds(120))) {
            state.SkipWithError("the program did not report its bar");
            return;
        }
        watch(running, std::chrono::seconds(5));
        state.PauseTiming();
        report(state, running);
        measureRest(state, running, std::chrono::seconds(30));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FreshHomeStart)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The demo played through its last picture (live mode covering the bar), measured five seconds on.
void BM_DemoRun(benchmark::State& state) {
    for (auto _ : state) {
        Scratch folder;
        const auto start = Clock::now();
        Running running({"--demo", (folder.path / "demo").string()}, folder.path / "unused-home");
        auto pictureExists = [&](const std::string& prefix) {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(folder.path / "demo", ignored))
                if (entry.path().filename().string().starts_with(prefix)) return true;
            return false;
        };
        if (!waitFor(running, [&] { return pictureExists("05-"); }, std::chrono::seconds(300))) {
            state.SkipWithError("the demo did not conceal");
            return;
        }
        state.counters["concealed s"] = std::chrono::duration<double>(Clock::now() - start).count();
        if (!waitFor(running, [&] { return pictureExists("19-"); }, std::chrono::seconds(300))) {
            state.SkipWithError("the demo did not reach its last picture");
            return;
        }
        watch(running, std::chrono::seconds(5));
        state.PauseTiming();
        report(state, running);
        measureRest(state, running, std::chrono::seconds(30));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DemoRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
