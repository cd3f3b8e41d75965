// The simulated desktop's stand-ins for the system tools the status sources run: "log" (show and
// stream), "pgrep" and "tmutil". One source, built once per tool name. A test scripts them through
// files under "$AMBREL_HOME/SimTools/<tool>/"; every run appends its arguments to "calls".
//
// log: the predicate picks a channel (each source's predicate names its own daemon):
//   <channel>/show-<span> or <channel>/show    printed by "show --last <span>"
//   <channel>/show.hang                        "show" never ends (until it is terminated)
//   <channel>/stream.pids                      each "stream" adds its process number; the n-th
//                                              stream of the channel then follows:
//   <channel>/stream.feed.<n>                  bytes written to its output as they appear there
//                                              (a byte 0x1E cuts them into chunks written apart)
//   <channel>/stream.end.<n>                   once it exists, the stream prints it on standard
//                                              error and exits with status 1
// pgrep: prints pgrep/out-<channel> (channel from the marker) as it stands.
// tmutil: "status" prints tmutil/status (an idle status when missing); tmutil/status.hang makes
//   it hang; "startbackup" and "stopbackup" print nothing.
// shortcuts: "list" prints shortcuts/list; "list --folders" prints shortcuts/folders; "list --folder-name F --show-identifiers"
//   prints shortcuts/folder-F ("folder-none" for the unfiled ones); "run X" prints nothing. A
//   missing file prints nothing; shortcuts/list.hang makes every "list" hang; shortcuts/fail makes
//   every run print it on standard error and exit with status 1.
// tccutil: "reset" "Accessibility" <bundle id> prints nothing and exits with the number in
//   tccutil/status (0 when missing); any other call exits with 64.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef AMBREL_SIMTOOL_NAME
#error "AMBREL_SIMTOOL_NAME names the tool this build stands in for"
#endif

namespace fs = std::filesystem;

namespace {

fs::path toolFolder() {
    const char* home = std::getenv("AMBREL_HOME");
    fs::path root = (home && *home) ? fs::path(home) : fs::path("/nonexistent");
    return root / "SimTools" / AMBREL_SIMTOOL_NAME;
}

std::string channelOf(const std::string& text) {
    static const std::vector<std::pair<std::string, std::string>> channels{
        {"donotdisturbd", "focus"},       {"Did receive state update", "focus"},
        {"mobiletimerd", "clocktimer"},   {"faceTime", "shareplay"},
        {"MenuBarAgent", "liveactivity"}, {"Create client element for Live Activity", "liveactivity"},
        {"recording", "recording"},
    };
    for (const auto& [marker, channel] : channels)
        if (text.find(marker) != std::string::npos) return channel;
    return "other";
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void appendLine(const fs::path& path, const std::string& line) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string whole = line + "\n";
    (void)!::write(fd, whole.data(), whole.size());
    ::close(fd);
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void hang() {
    while (true) ::pause();
}

std::string argumentAfter(const std::vector<std::string>& args, const std::string& flag) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == flag) return args[i + 1];
    return {};
}

int runLogShow(const fs::path& folder, const std::vector<std::string>& args) {
    if (fs::exists(folder / "show.hang")) hang();
    const auto span = argumentAfter(args, "--last");
    auto text = readFile(folder / ("show-" + span));
    if (!text) text = readFile(folder / "show");
    if (text) writeAll(1, *text);
    return 0;
}

int runLogStream(const fs::path& folder) {
    appendLine(folder / "stream.pids", std::to_string(::getpid()));
    // This is the n-th stream of the channel: it follows stream.feed.<n> and ends on stream.end.<n>.
    const auto pids = readFile(folder / "stream.pids").value_or("");
    const auto n = std::to_string(std::count(pids.begin(), pids.end(), '\n'));
    const auto feed = folder / ("stream.feed." + n);
    const auto end = folder / ("stream.end." + n);
    std::size_t offset = 0;
    auto pass = [&]() -> bool {
        auto text = readFile(feed);
        if (!text || text->size() <= offset) return true;
        std::string fresh = text->substr(offset);
        offset = text->size();
        // A record separator splits the feed into chunks written apart, as a pipe may deliver them.
        std::size_t start = 0;
        while (true) {
            const auto cut = fresh.find('\x1e', start);
            if (!writeAll(1, fresh.substr(start, cut == std::string::npos ? std::string::npos : cut - start))) return false;
            if (cut == std::string::npos) return true;
            ::usleep(5000);
            start = cut + 1;
        }
    };
    // A stream whose reader has gone (its program ended or was killed) ends too, as the system's
    // tool does on its next write; this one may have nothing to write for as long as it runs.
    auto readerGone = [] {
        pollfd out{1, 0, 0};
        return ::poll(&out, 1, 0) > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    };
    // The stream sleeps until its folder changes (a feed written, its end made) or its reader
    // goes; the watch is set before the first look, so nothing written after it is missed.
    // Without inotify it looks every few milliseconds.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0 &&
        ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        ::close(watch);
        watch = -1;
    }
    auto wait = [&] {
        if (watch < 0) {
            ::usleep(3000);
            return;
        }
        pollfd waits[2]{{watch, POLLIN, 0}, {1, 0, 0}};
        if (::poll(waits, 2, -1) < 0) return;
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
    };
    while (true) {
        if (!pass() || readerGone()) return 1;
        if (fs::exists(end)) {
            if (!pass()) return 1;
            if (auto text = readFile(end)) writeAll(2, *text);
            return 1;
        }
        wait();
    }
}

int runLog(const fs::path& root, const std::vector<std::string>& args) {
    const auto folder = root / channelOf(argumentAfter(args, "--predicate"));
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    if (!args.empty() && args[0] == "show") return runLogShow(folder, args);
    if (!args.empty() && args[0] == "stream") return runLogStream(folder);
    ::dprintf(2, "log: unknown command\n");
    return 64;
}

int runPgrep(const fs::path& root, const std::vector<std::string>& args) {
    const auto marker = args.empty() ? std::string() : args.back();
    if (auto text = readFile(root / ("out-" + channelOf(marker)))) {
        writeAll(1, *text);
        return 0;
    }
    return 1;
}

int runTmutil(const fs::path& root, const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "status") {
        if (fs::exists(root / "status.hang")) hang();
        auto text = readFile(root / "status");
        writeAll(1, text.value_or("Backup session status:\n{\n    ClientID = \"com.apple.backupd\";\n    Running = 0;\n}\n"));
        return 0;
    }
    if (args.size() == 1 && (args[0] == "startbackup" || args[0] == "stopbackup")) return 0;
    ::dprintf(2, "tmutil: unknown command\n");
    return 64;
}

int runShortcuts(const fs::path& root, const std::vector<std::string>& args) {
    if (auto failure = readFile(root / "fail")) {
        writeAll(2, *failure);
        return 1;
    }
    if (!args.empty() && args[0] == "list") {
        if (fs::exists(root / "list.hang")) hang();
        std::optional<std::string> text;
        if (args.size() == 1) text = readFile(root / "list");
        else if (args.size() == 2 && args[1] == "--folders") text = readFile(root / "folders");
        else if (args.size() == 4 && args[1] == "--folder-name" && args[3] == "--show-identifiers")
            text = readFile(root / ("folder-" + args[2]));
        else {
            ::dprintf(2, "shortcuts: unknown arguments\n");
            return 64;
        }
        if (text) writeAll(1, *text);
        return 0;
    }
    if (args.size() == 2 && args[0] == "run") return 0;
    ::dprintf(2, "shortcuts: unknown command\n");
    return 64;
}

int runTccutil(const fs::path& root, const std::vector<std::string>& args) {
    if (args.size() != 3 || args[0] != "reset" || args[1] != "Accessibility") return 64;
    if (auto text = readFile(root / "status")) return std::atoi(text->c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto root = toolFolder();
    std::string joined;
    for (const auto& arg : args) joined += (joined.empty() ? "" : " ") + arg;
    appendLine(root / "calls", joined);
    const std::string tool = AMBREL_SIMTOOL_NAME;
    if (tool == "log") return runLog(root, args);
    if (tool == "pgrep") return runPgrep(root, args);
    if (tool == "tmutil") return runTmutil(root, args);
    if (tool == "shortcuts") return runShortcuts(root, args);
    if (tool == "tccutil") return runTccutil(root, args);
    return 64;
}
