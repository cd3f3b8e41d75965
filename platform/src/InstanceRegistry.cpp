#include "platform/InstanceRegistry.h"

#include "platform/AmbrelHome.h"
#include "platform/MainBundle.h"
#include "platform/ProcessTable.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelis::InstanceRegistry {

namespace {

// Bundle identifiers are reverse-DNS names; anything else could walk out of the folder.
bool isPlainIdentifier(std::string_view id) {
    if (id.empty() || id.size() > 255 || id.front() == '.') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
}

std::optional<Entry> readEntry(const std::filesystem::path& file) {
    // An entry is one short line; anything longer is not ours.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[128];
    const auto n = ::read(fd, buffer, sizeof(buffer));
    ::close(fd);
    if (n <= 0) return std::nullopt;
    return parseEntry(std::string_view(buffer, static_cast<std::size_t>(n)));
}

template <typename T> std::optional<T> decimal(std::string_view text) {
    T value{};
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The program a process runs, as a path; a program replaced on disk since it started (an update)
// still names its path.
std::optional<std::string> programPath(const std::string& exe) {
    std::error_code error;
    auto path = std::filesystem::read_symlink(exe, error).string();
    if (error || path.empty()) return std::nullopt;
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
}

// Whether the program at `running` lies in its bundle as `expected` lies in its own: the same
// bundle folder name, "Contents", "MacOS" and program name.
bool liesAlike(const std::filesystem::path& running, const std::filesystem::path& expected) {
    auto a = running.end(), b = expected.end();
    int compared = 0;
    while (a != running.begin() && b != expected.begin()) {
        --a;
        --b;
        if (*a != *b) return false;
        if (++compared >= 4 && a->extension() == ".app") return true;
    }
    return false;
}

// Whether `pid` runs the program of `bundleID`: `program` itself (none: this process's own
// program), the same file or the same path, or the program that a bundle of that identifier names
// wherever that bundle lies (a second copy of the application elsewhere), as a copy is any
// application with the identifier. A copy deleted from disk while it ran has no bundle left to
// read: its program counts when it lay in its bundle as `program` lies in this one. An entry is a
// file anyone of this user can write, so it alone never makes a process a copy.
bool runsProgram(std::string_view bundleID, std::int32_t pid, const std::optional<std::filesystem::path>& program) {
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    const std::string expected = program ? program->string() : std::string("/proc/self/exe");
    struct stat own{}, other{};
    if (::stat(expected.c_str(), &own) == 0 && ::stat(exe.c_str(), &other) == 0 && own.st_dev == other.st_dev &&
        own.st_ino == other.st_ino)
        return true;
    const auto expectedPath = program ? std::optional<std::string>(std::filesystem::weakly_canonical(*program).string())
                                      : programPath(expected);
    const auto running = programPath(exe);
    if (!running) return false;
    if (expectedPath == running) return true;
    const std::filesystem::path runningPath(*running);
    std::error_code error;
    if (std::filesystem::read_symlink(exe, error).string().ends_with(" (deleted)") &&
        !std::filesystem::exists(runningPath, error))
        return expectedPath && liesAlike(runningPath, *expectedPath);
    const auto bundle = MainBundle::bundleOfExecutable(runningPath);
    if (!bundle) return false;
    const auto named = MainBundle::executable(*bundle);
    return named && named->filename() == runningPath.filename() &&
           MainBundle::infoString(*bundle, "CFBundleIdentifier") == bundleID;
}

// The home folder a registered copy holds open for as long as it runs: how another process tells
// that it runs on this home and not on a copy of it elsewhere. Held until the process ends, or
// until it registers again on another home.
void holdHome() {
    static std::mutex guard;
    static int held = -1;
    static std::filesystem::path heldPath;
    const std::lock_guard lock(guard);
    const auto home = ambrelHome();
    if (held >= 0 && heldPath == home) return;
    if (held >= 0) ::close(held);
    held = ::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    heldPath = home;
}

// Whether `pid` holds this home's folder open (a copy registered on this home does).
bool runsOnThisHome(std::int32_t pid) {
    struct stat home{};
    if (::stat(ambrelHome().c_str(), &home) != 0) return false;
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (std::filesystem::directory_iterator it(descriptors, error), end; !error && it != end; it.increment(error)) {
        struct stat held{};
        if (::stat(it->path().c_str(), &held) == 0 && S_ISDIR(held.st_mode) && held.st_dev == home.st_dev &&
            held.st_ino == home.st_ino)
            return true;
    }
    return false;
}

// The entry names a live process of this user that is the very process that wrote it, running
// the program of `bundleID` on this home.
std::optional<ProcessRecord> confirm(std::string_view bundleID, const Entry& entry,
                                     const std::optional<std::filesystem::path>& program) {
    auto record = ProcessTable::record(entry.pid);
    if (!record || record->zombie) return std::nullopt;
    if (record->uid != ::getuid() || entry.uid != ::getuid()) return std::nullopt;
    if (record->startTicks != entry.startTicks) return std::nullopt;
    if (!runsProgram(bundleID, entry.pid, program)) return std::nullopt;
    if (!runsOnThisHome(entry.pid)) return std::nullopt;
    return record;
}

bool ensurePrivateFolder(const std::filesystem::path& path) {
    if (!createPrivateFolders(path)) return false;
    return ::chmod(path.c_str(), 0700) == 0;
}

// Temporary entries ".<pid>.tmp" whose writer is gone: left by a write that failed half-way (a
// full disk) or was killed before its rename.
void removeLeftoverTemporaries(const std::filesystem::path& where) {
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(where, error)) {
        const auto name = item.path().filename().string();
        if (name.size() < 6 || name.front() != '.' || !name.ends_with(".tmp")) continue;
        std::int32_t pid = 0;
        const auto digits = std::string_view(name).substr(1, name.size() - 5);
        const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        const bool writerAlive = failure == std::errc() && end == digits.data() + digits.size() && pid > 0 &&
                                 ProcessTable::record(pid).has_value();
        if (!writerAlive) std::filesystem::remove(item.path(), error);
    }
}

} // namespace

std::optional<Entry> parseEntry(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    std::vector<std::string_view> fields;
    while (fields.size() < 5) {
        const auto space = text.find(' ');
        fields.push_back(text.substr(0, space));
        if (space == std::string_view::npos) break;
        text.remove_prefix(space + 1);
    }
    if (fields.size() != 3 && fields.size() != 4) return std::nullopt;
    auto pid = decimal<std::int32_t>(fields[0]);
    auto ticks = decimal<std::uint64_t>(fields[1]);
    auto uid = decimal<std::uint32_t>(fields[2]);
    auto follows = fields.size() == 4 ? decimal<std::int32_t>(fields[3]) : std::optional<std::int32_t>(0);
    if (!pid || *pid <= 0 || !ticks || !uid || !follows) return std::nullopt;
    return Entry{*pid, *ticks, *uid, *follows};
}

std::optional<std::filesystem::path> folder(std::string_view bundleID) {
    if (!isPlainIdentifier(bundleID)) return std::nullopt;
    return ambrelHome() / "Library" / "Application Support" / "Ambrel" / "Instances" / std::string(bundleID);
}

bool registerCurrentProcess(std::string_view bundleID, std::int32_t follows) {
    auto where = folder(bundleID);
    if (!where || !ensurePrivateFolder(*where)) return false;
    const auto pid = ProcessTable::currentProcessID();
    auto record = ProcessTable::record(pid);
    if (!record) return false;
    holdHome();
    removeLeftoverTemporaries(*where);
    const auto file = *where / std::to_string(pid);
    const auto temporary = *where / ("." + std::to_string(pid) + ".tmp");
    // Readable by this user only, whatever the umask; never through a link someone left there.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string line = std::to_string(pid) + ' ' + std::to_string(record->startTicks) + ' ' +
                             std::to_string(::getuid()) + ' ' + std::to_string(std::max(follows, 0)) + '\n';
    bool written = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; written && done < line.size();) {
        const auto n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else done += static_cast<std::size_t>(n);
    }
    written = ::close(fd) == 0 && written;
    std::error_code error;
    if (written) std::filesystem::rename(temporary, file, error);
    if (!written || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

void unregisterCurrentProcess(std::string_view bundleID) {
    auto where = folder(bundleID);
    if (!where) return;
    const auto file = *where / std::to_string(ProcessTable::currentProcessID());
    auto entry = readEntry(file);
    // Only our own entry: a reused number's entry belongs to someone else.
    auto self = ProcessTable::record(ProcessTable::currentProcessID());
    if (entry && self && entry->startTicks == self->startTicks) {
        std::error_code error;
        std::filesystem::remove(file, error);
    }
}

std::vector<RunningCopy> runningCopies(std::string_view bundleID, const std::optional<std::filesystem::path>& program) {
    std::vector<RunningCopy> copies;
    auto where = folder(bundleID);
    if (!where) return copies;
    std::error_code error;
    std::filesystem::directory_iterator it(*where, error);
    if (error) return copies;
    for (const auto& item : it) {
        const auto name = item.path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        auto entry = readEntry(item.path());
        if (!entry || std::to_string(entry->pid) != name) {
            std::error_code ignored;
            std::filesystem::remove(item.path(), ignored);
            continue;
        }
        auto record = confirm(bundleID, *entry, program);
        if (!record) {
            // A copy that ended without unregistering, a number now used by another process, or
            // an entry naming a process of another program. A zombie is left alone: its entry
            // goes once its parent has reaped it. An entry naming a copy on another home (a home
            // copied with its entries, or a forged one) is no copy here, and goes too.
            auto live = ProcessTable::record(entry->pid);
            if (!live || live->startTicks != entry->startTicks ||
                (!live->zombie && (!runsProgram(bundleID, entry->pid, program) || !runsOnThisHome(entry->pid)))) {
                std::error_code ignored;
                std::filesystem::remove(item.path(), ignored);
            }
            continue;
        }
        copies.push_back({entry->pid, record->startedAt, entry->follows});
    }
    std::sort(copies.begin(), copies.end(), [](const RunningCopy& a, const RunningCopy& b) {
        return a.startedAt != b.startedAt ? a.startedAt < b.startedAt : a.pid < b.pid;
    });
    return copies;
}

bool terminate(std::string_view bundleID, std::int32_t pid, Termination how,
               const std::optional<std::filesystem::path>& program) {
    auto where = folder(bundleID);
    if (!where || pid <= 0 || pid == ProcessTable::currentProcessID()) return false;
    // Hold the process first, then confirm it: a number reused after the check cannot be hit.
    ProcessExitWatch held(pid);
    if (!held.isValid()) return false;
    auto entry = readEntry(*where / std::to_string(pid));
    if (!entry || entry->pid != pid || !confirm(bundleID, *entry, program)) return false;
    return held.sendSignal(how == Termination::polite ? SIGTERM : SIGKILL);
}

} // namespace trelis::InstanceRegistry
