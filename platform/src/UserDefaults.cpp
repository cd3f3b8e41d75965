#include "platform/UserDefaults.h"

#include "platform/AmbrelHome.h"
#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace trelis {
namespace {

// Temporary files of this document left by a writer that was killed before its rename: those of
// a process that is gone, whatever their age, and old ones of writers that did not sign their
// name. A writer in a live process may be between its write and its rename right now.
void removeLeftoverTemporaries(const std::filesystem::path& file) {
    const std::string prefix = "." + file.filename().string() + ".";
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        const auto name = entry.path().filename().string();
        std::error_code stale;
        if (auto writer = temporaryFileWriter(file, name)) {
            if (*writer != ::getpid() && ::kill(*writer, 0) != 0 && errno == ESRCH)
                std::filesystem::remove(entry.path(), stale);
            continue;
        }
        if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
        const auto written = std::filesystem::last_write_time(entry.path(), stale);
        if (!stale && now - written > std::chrono::minutes(1)) std::filesystem::remove(entry.path(), stale);
    }
}

// What the document on disk holds right now.
struct OnDisk {
    enum class Kind {
        absent,
        dictionary,
        damaged,     // to be set aside: not a property list, not a dictionary, a symbolic link
        unreadable,  // to be left alone: cannot be opened or read, or not a file
    };
    Kind kind = Kind::absent;
    DefaultsValue::Dictionary values;
    std::string why;
    // An empty file, or bytes that do not decode: what a program that rewrites the document in
    // place (truncate, then write) leaves for a moment.
    bool midRewrite = false;
    // Its size and change time as the read found them, to tell a file another program keeps
    // writing from one that stays as it is.
    std::pair<std::int64_t, std::int64_t> stamp{};
    // Still being written by another program when the looks ran out: its size or change time
    // moved between the last two.
    bool moving = false;
};

std::string errorText(int number) { return std::string(std::strerror(number)) + ", errno " + std::to_string(number); }

OnDisk readDocument(const std::filesystem::path& file) {
    // The link itself: a document reached through a symbolic link is not read or written
    // through it, since a write would replace the link with a file behind the user's back.
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return {OnDisk::Kind::unreadable, {}, errorText(errno)};
    }
    if (S_ISLNK(info.st_mode)) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(file, ec);
        return {OnDisk::Kind::damaged, {}, "a symbolic link" + (ec ? std::string() : " to " + target.string()) + ", not followed"};
    }
    // A folder, a pipe or a device is no document of ours to move or replace.
    if (!S_ISREG(info.st_mode)) return {OnDisk::Kind::unreadable, {}, "not a file"};
    if (static_cast<std::uint64_t>(info.st_size) > PropertyList::maxBytes)
        return {OnDisk::Kind::damaged, {}, "larger than " + std::to_string(PropertyList::maxBytes) + " bytes"};
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {OnDisk::Kind::unreadable, {}, errorText(errno)};
    const std::pair<std::int64_t, std::int64_t> stamp{
        info.st_size, static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
    std::string bytes;
    int failure = 0;
    for (char buffer[65536];;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = errno;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > PropertyList::maxBytes) break;
    }
    ::close(fd);
    if (failure) return {OnDisk::Kind::unreadable, {}, errorText(failure)};
    if (bytes.empty()) return {OnDisk::Kind::absent, {}, {}, true, stamp};
    auto parsed = PropertyList::decode(bytes);
    if (!parsed) return {OnDisk::Kind::damaged, {}, parsed.error(), true, stamp};
    auto* dict = std::get_if<DefaultsValue::Dictionary>(&parsed->value);
    if (!dict) return {OnDisk::Kind::damaged, {}, "the top value is not a dictionary", true, stamp};
    return {OnDisk::Kind::dictionary, std::move(*dict), {}};
}

// The document as it settles. One found empty or cut short may be another program's rewrite in
// place, caught half-way: it is read again a few times before it counts as empty or damaged, so
// that the other program's keys are kept rather than set aside; while its size or change time
// keeps moving between looks, a few more (a program that rewrites it without a pause). One still
// moving when the looks run out is a write in progress, never damage.
OnDisk readSettledDocument(const std::filesystem::path& file) {
    constexpr int looks = 10;
    constexpr int looksWhileMoving = 50;
    constexpr auto pause = std::chrono::milliseconds(20);
    auto onDisk = readDocument(file);
    for (int look = 1; look < looksWhileMoving && onDisk.midRewrite; ++look) {
        if (look >= looks && !onDisk.moving) break;
        std::this_thread::sleep_for(pause);
        auto again = readDocument(file);
        again.moving = again.stamp != onDisk.stamp;
        onDisk = std::move(again);
    }
    if (!onDisk.midRewrite) onDisk.moving = false;
    return onDisk;
}

// A document that is one of several names of one file (a hard link): a save replaces the name with
// a file of its own, and the other names keep what they held. The line that says so, or none.
std::optional<std::string> hardLinkLine(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink < 2) return std::nullopt;
    return "defaults: " + file.string() + " is a hard link (one of " + std::to_string(info.st_nlink) +
           " names of one file) — saved as a file of its own; the other names keep the document as it was";
}

std::string writtenMeanwhile() { return "another program is writing it: its size or change time kept moving"; }

std::mutex registryLock;
std::map<std::filesystem::path, std::weak_ptr<UserDefaults>>& registry() {
    static std::map<std::filesystem::path, std::weak_ptr<UserDefaults>> domains;
    return domains;
}

} // namespace

std::shared_ptr<UserDefaults> UserDefaults::domain(const std::string& name) {
    auto file = ambrelHome() / "Library" / "Preferences" / (name + ".plist");
    std::lock_guard guard(registryLock);
    auto& slot = registry()[file];
    if (auto existing = slot.lock()) return existing;
    auto created = std::make_shared<UserDefaults>(name, file);
    slot = created;
    return created;
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    // The program's domain is its bundle identifier.
    static const std::string ownDomain = "app.vesk9.Trelis";
    return domain(ownDomain);
}

// Moves a damaged document aside; the text says where it went, for the log.
static std::string setAside(const std::filesystem::path& file) {
    auto aside = unusedNameBeside(file, "damaged");
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    return ec ? "could not set it aside: " + ec.message() + ", it will be overwritten"
              : "the old file is kept as " + aside.string();
}

UserDefaults::UserDefaults(std::string name, std::filesystem::path path)
    : domainName(std::move(name)), file(std::move(path)) {
    removeLeftoverTemporaries(file);
    auto read = readSettledDocument(file);
    if (read.kind == OnDisk::Kind::damaged && read.moving) {
        // Not damage: read again before each save, and never set aside.
        damage = "defaults: " + file.string() + " could not be read (" + writtenMeanwhile() +
                 ") — read as empty; it is left in place and read again before each save";
        return;
    }
    switch (read.kind) {
    case OnDisk::Kind::absent: return;
    case OnDisk::Kind::dictionary:
        values = std::move(read.values);
        // Said once, from the start, as a symbolic link in its place is.
        hardLinkSaid = true;
        setAsideOnSave = hardLinkLine(file);
        return;
    case OnDisk::Kind::unreadable:
        // Unreadable is not empty: the user's keys may all be in it.
        damage = "defaults: " + file.string() + " could not be read (" + read.why +
                 ") — read as empty; it is left in place and nothing is saved over it";
        return;
    case OnDisk::Kind::damaged:
        damage = "defaults: " + file.string() + " could not be read (" + read.why + ") — read as empty; " + setAside(file);
        return;
    }
}

std::optional<DefaultsValue> UserDefaults::object(std::string_view key) const {
    std::lock_guard guard(lock);
    auto found = values.find(std::string(key));
    if (found == values.end()) return std::nullopt;
    return found->second;
}

std::optional<bool> UserDefaults::boolValue(std::string_view key) const { return read<bool>(key).value; }
std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
    return read<std::int64_t>(key).value;
}
std::optional<double> UserDefaults::doubleValue(std::string_view key) const {
    auto stored = object(key);
    if (!stored) return std::nullopt;
    if (auto* d = stored->get<double>()) return *d;
    if (auto* i = stored->get<std::int64_t>()) return static_cast<double>(*i);
    return std::nullopt;
}
std::optional<std::string> UserDefaults::string(std::string_view key) const {
    return read<std::string>(key).value;
}
std::optional<DefaultsValue::Data> UserDefaults::data(std::string_view key) const {
    return read<DefaultsValue::Data>(key).value;
}
std::optional<DefaultsValue::Date> UserDefaults::date(std::string_view key) const {
    return read<DefaultsValue::Date>(key).value;
}
std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
    auto array = read<DefaultsValue::Array>(key).value;
    if (!array) return std::nullopt;
    std::vector<std::string> strings;
    for (const auto& element : *array) {
        const auto* text = element.get<std::string>();
        if (!text) return std::nullopt;
        strings.push_back(*text);
    }
    return strings;
}
std::optional<DefaultsValue::Dictionary> UserDefaults::dictionary(std::string_view key) const {
    return read<DefaultsValue::Dictionary>(key).value;
}

DefaultsValue::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard guard(lock);
    return values;
}

bool UserDefaults::set(std::string_view key, DefaultsValue value) {
    DefaultsValue::Dictionary entry{{std::string(key), value}};
    // A key or value the document cannot hold exactly is refused whole, never stored cut short.
    if (!PropertyList::encodeBinary(DefaultsValue(std::move(entry)))) return false;
    bool saved;
    {
        std::lock_guard guard(lock);
        values[std::string(key)] = std::move(value);
        saved = persistLocked(std::string(key));
    }
    notify(std::string(key));
    return saved;
}

bool UserDefaults::remove(std::string_view key) {
    bool saved;
    {
        std::lock_guard guard(lock);
        if (values.erase(std::string(key)) == 0) return true;
        saved = persistLocked(std::string(key));
    }
    notify(std::string(key));
    return saved;
}

std::optional<std::string> UserDefaults::takeSetAsideOnSave() {
    std::lock_guard guard(lock);
    return std::exchange(setAsideOnSave, std::nullopt);
}

std::optional<std::string> UserDefaults::damageReport() const {
    std::lock_guard guard(lock);
    return damage;
}

int UserDefaults::addObserver(Observer observer) {
    std::lock_guard guard(lock);
    int token = nextObserver++;
    observers.emplace(token, std::move(observer));
    return token;
}

void UserDefaults::removeObserver(int token) {
    std::lock_guard guard(lock);
    observers.erase(token);
}

std::optional<std::string> UserDefaults::writeFailure() const {
    std::lock_guard guard(lock);
    return failure;
}

bool UserDefaults::retryWrite() {
    std::lock_guard guard(lock);
    return unwritten.empty() || persistLocked({});
}

bool UserDefaults::persistLocked(const std::string& changedKey) {
    if (!changedKey.empty()) unwritten.insert(changedKey);
    // The document as it is now, with this process's changes over it: keys another process wrote
    // since our last read stay.
    auto onDisk = readSettledDocument(file);
    DefaultsValue::Dictionary merged;
    switch (onDisk.kind) {
    case OnDisk::Kind::dictionary:
        merged = std::move(onDisk.values);
        for (const auto& key : unwritten) {
            if (auto mine = values.find(key); mine != values.end()) merged.insert_or_assign(key, mine->second);
            else merged.erase(key);
        }
        break;
    case OnDisk::Kind::absent: merged = values; break;
    case OnDisk::Kind::damaged: {
        if (onDisk.moving) {
            failure = "defaults: " + file.string() + " not written — " + writtenMeanwhile() +
                      "; it is left as it is and tried again";
            return false;
        }
        // Said to the caller, never silently: this process's values alone go on disk.
        const std::string line = "defaults: " + file.string() + " could not be read when saving (" + onDisk.why +
                                 ") — " + setAside(file) + "; this program's values are written in its place";
        if (!damage) damage = line;
        setAsideOnSave = line;
        merged = values;
        break;
    }
    case OnDisk::Kind::unreadable:
        failure = "defaults: " + file.string() + " not written — the file there could not be read (" + onDisk.why +
                  ") and is left as it is";
        return false;
    }
    // A hard link made since the document was read is said at the save that parts it from the others.
    if (!hardLinkSaid) {
        hardLinkSaid = true;
        if (auto line = hardLinkLine(file)) setAsideOnSave = line;
    }
    auto bytes = PropertyList::encodeBinary(DefaultsValue(merged));
    if (!bytes) {
        failure = "defaults: " + file.string() + " not written — " + bytes.error();
        return false;
    }
    if (auto written = writeFileAtomically(file, *bytes); !written) {
        failure = "defaults: " + file.string() + " not written (" + errorText(written.error()) +
                  ") — the document on disk stays as it was";
        return false;
    }
    values = std::move(merged);
    unwritten.clear();
    failure.reset();
    return true;
}

void UserDefaults::notify(const std::string& key) {
    std::vector<Observer> current;
    {
        std::lock_guard guard(lock);
        for (const auto& [token, observer] : observers) current.push_back(observer);
    }
    for (const auto& observer : current) observer(key);
}

} // namespace trelis
