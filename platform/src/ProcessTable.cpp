#include "platform/ProcessTable.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace trelis {

namespace {

// Read with plain system calls: a process's files under /proc fail their read once the process
// is gone (ESRCH), which a file stream would throw from inside its buffer. A process that ends
// between the open and the read is simply no longer there.
std::optional<std::string> readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        ::close(fd);
        if (got < 0) return std::nullopt;
        return text;
    }
}

// The boot time ("btime" in /proc/stat) in seconds since 1970; read once, it never changes.
std::optional<std::uint64_t> bootTime() {
    static const std::optional<std::uint64_t> seconds = []() -> std::optional<std::uint64_t> {
        auto text = readSmallFile("/proc/stat");
        if (!text) return std::nullopt;
        const auto at = text->find("\nbtime ");
        if (at == std::string::npos) return std::nullopt;
        std::uint64_t value = 0;
        const char* begin = text->data() + at + 7;
        const auto [end, error] = std::from_chars(begin, text->data() + text->size(), value);
        if (error != std::errc() || end == begin) return std::nullopt;
        return value;
    }();
    return seconds;
}

template <typename T> std::optional<T> number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

namespace ProcessTable {

std::optional<StatFields> parseStat(std::string_view text) {
    // "pid (comm) S ppid ...": fields are counted after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    std::vector<std::string_view> fields;
    while (!rest.empty() && fields.size() < 20) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        const auto space = rest.find(' ');
        fields.push_back(rest.substr(0, space));
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space);
    }
    // fields[0] is the state (field 3), fields[19] the start time (field 22).
    if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
    auto ticks = number<std::uint64_t>(fields[19]);
    if (!ticks) return std::nullopt;
    return StatFields{fields[0].front(), *ticks};
}

std::optional<ProcessRecord> record(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string folder = "/proc/" + std::to_string(pid);
    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
    auto stat = readSmallFile(folder + "/stat");
    if (!stat) return std::nullopt;
    auto fields = parseStat(*stat);
    if (!fields) return std::nullopt;
    ProcessRecord result;
    result.pid = pid;
    result.uid = info.st_uid;
    result.startTicks = fields->startTicks;
    result.zombie = fields->state == 'Z' || fields->state == 'X';
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (auto boot = bootTime(); boot && perSecond > 0) {
        const double seconds =
            static_cast<double>(*boot) + static_cast<double>(fields->startTicks) / static_cast<double>(perSecond);
        result.startedAt = static_cast<double>(static_cast<std::int64_t>(seconds * 1e6)) / 1e6;
    }
    return result;
}

std::optional<std::string> executablePath(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || target.empty()) return std::nullopt;
    return target.string();
}

std::int32_t currentProcessID() { return static_cast<std::int32_t>(::getpid()); }

std::optional<Activity> activity(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    Activity result{.asleep = true};
    // Stepped with an error code: the listing of a process that ends meanwhile fails its next
    // step, which the range form would throw.
    for (std::filesystem::directory_iterator task(folder, error), end; !error && task != end; task.increment(error)) {
        auto stat = readSmallFile((task->path() / "stat").string());
        auto status = readSmallFile((task->path() / "status").string());
        // A thread that ended between the listing and the read ran just now.
        if (!stat || !status) return Activity{.canRun = true};
        auto fields = parseStat(*stat);
        if (!fields) return std::nullopt;
        if (fields->state != 'S') result.asleep = false;
        // Running or waiting for the processor ('R'), or for the disk ('D').
        if (fields->state == 'R' || fields->state == 'D') result.canRun = true;
        for (std::string_view key : {"\nvoluntary_ctxt_switches:", "\nnonvoluntary_ctxt_switches:"}) {
            const auto at = status->find(key);
            if (at == std::string::npos) return std::nullopt;
            std::string_view rest = std::string_view(*status).substr(at + key.size());
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
            auto count = number<std::uint64_t>(rest.substr(0, rest.find('\n')));
            if (!count) return std::nullopt;
            result.switches += *count;
        }
        ++result.threads;
    }
    if (error || result.threads == 0) return std::nullopt;
    return result;
}

} // namespace ProcessTable

ProcessExitWatch::ProcessExitWatch(std::int32_t pid) {
    if (pid <= 0) return;
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    descriptor = fd >= 0 ? static_cast<int>(fd) : -1;
}

ProcessExitWatch::~ProcessExitWatch() {
    if (descriptor >= 0) ::close(descriptor);
}

ProcessExitWatch::ProcessExitWatch(ProcessExitWatch&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)) {}

ProcessExitWatch& ProcessExitWatch::operator=(ProcessExitWatch&& other) noexcept {
    if (this != &other) {
        if (descriptor >= 0) ::close(descriptor);
        descriptor = std::exchange(other.descriptor, -1);
    }
    return *this;
}

bool ProcessExitWatch::hasEnded() const {
    if (descriptor < 0) return true;
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool ProcessExitWatch::sendSignal(int signo) const {
    if (descriptor < 0) return false;
    return ::syscall(SYS_pidfd_send_signal, descriptor, signo, nullptr, 0) == 0;
}

} // namespace trelis
