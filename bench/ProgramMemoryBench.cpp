// What the program holds in memory, run as a user runs it: the built program started as a process
// on a fresh home (the guide open, looping its demo bar), and the demo played through its last
// picture. Figures, read from the kernel's account of the process: peak resident ("peak MB",
// VmHWM) and resident at the end ("resident MB"); of that, the program file's and the shared
// libraries' pages ("file MB"), which other programs share and the system can drop and read
// again, and what the process alone has written ("own MB": its anonymous pages, heap, stacks and
// written data, and any of them swapped out), the figure a user's activity monitor shows as a
// process's memory footprint; "own peak MB" is the highest own figure, looked at every 10 ms from
// the start. The demo also reports the real time from its start to its concealed picture
// ("concealed s"). Both, and a home whose guide is done with (no window open, nothing happening),
// then leave the program alone for 30 s and report the share of one core used meanwhile ("rest
// CPU %": the program and every program it started, the item hosts and the system tools'
// stand-ins; "own CPU %" and "helpers CPU %" the two parts), and how often their threads woke
// meanwhile ("rest wakes/s": the times a thread was put on a core, helpers that kept running
// counted). One run each; the time of a run is how long the program took to get there.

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
#include <initializer_list>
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

    // The processor time the program has used so far (all its threads), in seconds.
    double cpuSeconds() const { return processSeconds(pid); }

    // The processor time used so far by each program this one started (and those they started),
    // by process number; and in `collected`, what those that ended and were collected had used.
    std::map<pid_t, double> helperSeconds(double& collected) const {
        collected = statFields(pid, {16, 17}) / static_cast<double>(sysconf(_SC_CLK_TCK));
        std::map<pid_t, pid_t> parents;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
            const auto name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t child = static_cast<pid_t>(std::stol(name));
            parents[child] = static_cast<pid_t>(statFields(child, {4}));
        }
        std::map<pid_t, double> out;
        for (const auto& [child, parent] : parents) {
            pid_t up = parent;
            for (int depth = 0; depth < 8 && up > 1 && up != pid; ++depth) up = parents.contains(up) ? parents.at(up) : 0;
            if (up == pid) out[child] = processSeconds(child);
        }
        return out;
    }

    // The sum of the numbered fields of /proc/<process>/stat (counted as proc(5) counts them).
    static double statFields(pid_t process, std::initializer_list<int> wanted) {
        std::ifstream file("/proc/" + std::to_string(process) + "/stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double sum = 0;
        for (int index = 3; fields >> field; ++index)
            if (std::find(wanted.begin(), wanted.end(), index) != wanted.end()) sum += std::stod(field);
        return sum;
    }

    // A process's processor time: its threads' run times to the nanosecond (schedstat), or its
    // user and system times in clock ticks where the kernel keeps no schedstat.
    static double processSeconds(pid_t process) {
        double sum = 0;
        bool any = false;
        forEachSchedstat(process, [&](double nanoseconds, double) {
            sum += nanoseconds / 1e9;
            any = true;
        });
        if (any) return sum;
        return statFields(process, {14, 15}) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    // How many times a process's threads have been put on a core so far (each wake-up of a
    // sleeping thread is one; schedstat's count of time slices), 0 where the kernel keeps none.
    static double processWakes(pid_t process) {
        double sum = 0;
        forEachSchedstat(process, [&](double, double slices) { sum += slices; });
        return sum;
    }

    // Calls `each` with the run time (ns) and time-slice count of every thread of `process`.
    template <typename Each>
    static void forEachSchedstat(pid_t process, Each&& each) {
        const fs::path tasks = "/proc/" + std::to_string(process) + "/task";
        std::error_code error;
        for (const auto& task : fs::directory_iterator(tasks, error)) {
            std::ifstream file(task.path() / "schedstat");
            double nanoseconds = 0, waiting = 0, slices = 0;
            if (file >> nanoseconds >> waiting >> slices) each(nanoseconds, slices);
        }
    }

    // The wake-ups so far of the program and of every program it started that is still running.
    double wakes() const {
        double collected = 0;
        double sum = processWakes(pid);
        for (const auto& [helper, seconds] : helperSeconds(collected)) sum += processWakes(helper);
        return sum;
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

// The share of one core the program and its helpers use while they are left alone for `span`.
void measureRest(benchmark::State& state, const Running& running, std::chrono::seconds span) {
    double collectedBefore = 0, collectedAfter = 0;
    const double wakesBefore = running.wakes();
    const double before = running.cpuSeconds();
    const auto helpersBefore = running.helperSeconds(collectedBefore);
    const auto start = Clock::now();
    std::this_thread::sleep_for(span);
    const double own = running.cpuSeconds() - before;
    const auto helpersAfter = running.helperSeconds(collectedAfter);
    const double wakesAfter = running.wakes();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // A helper started meanwhile counts whole; one that ended counts through its parent's account
    // of collected children (a grandchild's end is lost: the helpers start none that end).
    double helpers = collectedAfter - collectedBefore;
    for (const auto& [helper, seconds] : helpersAfter)
        helpers += seconds - (helpersBefore.contains(helper) ? helpersBefore.at(helper) : 0.0);
    state.counters["rest CPU %"] = 100 * (own + helpers) / elapsed;
    state.counters["own CPU %"] = 100 * own / elapsed;
    state.counters["helpers CPU %"] = 100 * helpers / elapsed;
    state.counters["helpers"] = static_cast<double>(helpersAfter.size());
    state.counters["rest wakes/s"] = (wakesAfter - wakesBefore) / elapsed;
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

// The program started on a home that `prepare` fills first; measured five seconds after it says
// what the bar shows.
void measureHome(benchmark::State& state, const std::function<void(const fs::path&)>& prepare) {
    for (auto _ : state) {
        Scratch home;
        prepare(home.path);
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

// A fresh home: the program starts and shows its guide, which loops its demo bar.
void BM_FreshHomeStart(benchmark::State& state) {
    measureHome(state, [](const fs::path&) {});
}
BENCHMARK(BM_FreshHomeStart)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A home whose guide was done with on an earlier run: the program starts with no window open, and
// nothing happens.
void BM_SetUpHomeStart(benchmark::State& state) {
    measureHome(state, [](const fs::path& home) {
        const fs::path preferences = home / "Library" / "Preferences";
        fs::create_directories(preferences);
        // The settings as the program keeps them: a JSON document in the application's domain
        // ({"onboardingCompleted":true}; every other setting at its default).
        std::ofstream(preferences / "app.vesk9.Trelis.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<plist version=\"1.0\"><dict><key>app.vesk9.Trelis.settings.v1</key>"
               "<data>eyJvbmJvYXJkaW5nQ29tcGxldGVkIjp0cnVlfQ==</data></dict></plist>\n";
    });
}
BENCHMARK(BM_SetUpHomeStart)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
