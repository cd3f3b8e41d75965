#include "platform/UserDefaults.h"

#include "platform/AmbrelHome.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace trelis {
namespace {

// Temporary files of this document left by a writer that was killed before its rename. Only old
// ones: a writer in another process may be between its write and its rename right now.
void removeLeftoverTemporaries(const std::filesystem::path& file) {
    const std::string prefix = "." + file.filename().string() + ".";
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
        std::error_code stale;
        const auto written = std::filesystem::last_write_time(entry.path(), stale);
        if (!stale && now - written > std::chrono::minutes(1)) std::filesystem::remove(entry.path(), stale);
    }
}

// A name beside the damaged file that nothing else uses, so an earlier damaged copy survives too.
std::filesystem::path asideName(const std::filesystem::path& file) {
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(WallClock::now().time_since_epoch()).count();
    for (int n = 0;; ++n) {
        std::ostringstream name;
        name << file.filename().string() << ".damaged-" << stamp;
        if (n > 0) name << "-" << n;
        auto candidate = file.parent_path() / name.str();
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
    }
}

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

UserDefaults::UserDefaults(std::string name, std::filesystem::path path)
    : domainName(std::move(name)), file(std::move(path)) {
    std::error_code ec;
    removeLeftoverTemporaries(file);
    // The link itself: a document reached through a symbolic link is not read or written
    // through it, since a write would replace the link with a file behind the user's back.
    auto status = std::filesystem::symlink_status(file, ec);
    if (!std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) return; // no document yet
    std::string why;
    if (std::filesystem::is_symlink(status)) {
        auto target = std::filesystem::read_symlink(file, ec);
        why = "a symbolic link" + (ec ? std::string() : " to " + target.string()) + ", not followed";
    } else if (!std::filesystem::is_regular_file(status)) {
        // A folder or a device is no document of ours to move; writes fail until it is gone.
        damage = "defaults: " + file.string() + " could not be read (not a file) — read as empty; it is left in place";
        return;
    } else if (auto size = std::filesystem::file_size(file, ec); ec || size > PropertyList::maxBytes) {
        why = ec ? "unreadable: " + ec.message() : "larger than " + std::to_string(PropertyList::maxBytes) + " bytes";
    } else {
        std::string bytes;
        {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            bytes = content.str();
        }
        if (bytes.empty()) return;
        auto parsed = PropertyList::decode(bytes);
        if (!parsed) {
            why = parsed.error();
        } else if (auto* dict = std::get_if<DefaultsValue::Dictionary>(&parsed->value)) {
            values = std::move(*dict);
            return;
        } else {
            why = "the top value is not a dictionary";
        }
    }

    auto aside = asideName(file);
    std::filesystem::rename(file, aside, ec);
    damage = "defaults: " + file.string() + " could not be read (" + why + ") — read as empty; " +
             (ec ? "could not set it aside: " + ec.message() + ", it will be overwritten"
                 : "the old file is kept as " + aside.string());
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
        saved = persistLocked();
    }
    notify(std::string(key));
    return saved;
}

bool UserDefaults::remove(std::string_view key) {
    bool saved;
    {
        std::lock_guard guard(lock);
        if (values.erase(std::string(key)) == 0) return true;
        saved = persistLocked();
    }
    notify(std::string(key));
    return saved;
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

bool UserDefaults::persistLocked() {
    auto bytes = PropertyList::encodeBinary(DefaultsValue(values));
    return bytes && writeFileAtomically(file, *bytes);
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
