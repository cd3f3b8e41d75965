#include "platform/UserDefaults.h"

#include "platform/AmbrelHome.h"

#include <plist/plist.h>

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

// Deeper documents are refused rather than walked, so a hostile file cannot exhaust the stack.
constexpr int maxDepth = 128;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

plist_t toPlist(const DefaultsValue& value) {
    return std::visit(
        [](const auto& v) -> plist_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return plist_new_bool(v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // This libplist keeps integers unsigned; the bits round-trip a signed value.
                return plist_new_uint(static_cast<std::uint64_t>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                return plist_new_real(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return plist_new_string(v.c_str());
            } else if constexpr (std::is_same_v<T, DefaultsValue::Data>) {
                return plist_new_data(reinterpret_cast<const char*>(v.data()), v.size());
            } else if constexpr (std::is_same_v<T, DefaultsValue::Date>) {
                double whole = std::floor(v.secondsSince2001);
                return plist_new_date(static_cast<int32_t>(whole),
                                      static_cast<int32_t>(std::lround((v.secondsSince2001 - whole) * 1e6)));
            } else if constexpr (std::is_same_v<T, DefaultsValue::Array>) {
                plist_t array = plist_new_array();
                for (const auto& element : v) plist_array_append_item(array, toPlist(element));
                return array;
            } else {
                plist_t dict = plist_new_dict();
                for (const auto& [key, element] : v) plist_dict_set_item(dict, key.c_str(), toPlist(element));
                return dict;
            }
        },
        value.value);
}

std::optional<DefaultsValue> fromPlist(plist_t node, int depth) {
    if (!node || depth > maxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return DefaultsValue(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return DefaultsValue(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return DefaultsValue(d);
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        std::string text = s ? s : "";
        std::free(s);
        return DefaultsValue(std::move(text));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        DefaultsValue::Data data(bytes, bytes + length);
        std::free(bytes);
        return DefaultsValue(std::move(data));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return DefaultsValue(DefaultsValue::Date{sec + usec / 1e6});
    }
    case PLIST_ARRAY: {
        DefaultsValue::Array array;
        uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            auto element = fromPlist(plist_array_get_item(node, i), depth + 1);
            if (!element) return std::nullopt;
            array.push_back(std::move(*element));
        }
        return DefaultsValue(std::move(array));
    }
    case PLIST_DICT: {
        DefaultsValue::Dictionary dict;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            auto element = fromPlist(item, depth + 1);
            std::string name = key ? key : "";
            std::free(key);
            if (!element) {
                std::free(iter);
                return std::nullopt;
            }
            dict.emplace(std::move(name), std::move(*element));
        }
        std::free(iter);
        return DefaultsValue(std::move(dict));
    }
    default:
        return std::nullopt;
    }
}

// Writes `bytes` beside `target` and renames it over the target, so readers see the old document
// or the new one, never a torn one.
bool writeAtomically(const std::filesystem::path& target, const char* bytes, size_t length) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    size_t written = 0;
    while (ok && written < length) {
        ssize_t n = ::write(fd, bytes + written, length - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else written += static_cast<size_t>(n);
    }
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

// A name beside the damaged file that nothing else uses, so an earlier damaged copy survives too.
std::filesystem::path asideName(const std::filesystem::path& file) {
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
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
    auto status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) return; // no document yet
    if (!std::filesystem::is_regular_file(status)) {
        damage = "unreadable property list " + file.string() + " — not a file";
        return;
    }
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        bytes = content.str();
    }
    if (bytes.empty()) return;

    std::optional<DefaultsValue> parsed;
    if (bytes.size() <= std::numeric_limits<uint32_t>::max()) {
        plist_t root = nullptr;
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        PlistPtr owned(root);
        if (root && plist_get_node_type(root) == PLIST_DICT) parsed = fromPlist(root, 0);
    }
    if (parsed) {
        if (auto* dict = std::get_if<DefaultsValue::Dictionary>(&parsed->value)) {
            values = std::move(*dict);
            return;
        }
    }

    auto aside = asideName(file);
    std::filesystem::rename(file, aside, ec);
    damage = ec ? "unreadable property list " + file.string() + " — could not set it aside: " + ec.message()
                : "unreadable property list " + file.string() + " — kept as " + aside.string();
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
    PlistPtr root(toPlist(DefaultsValue(values)));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    if (!bytes) return false;
    bool ok = writeAtomically(file, bytes, length);
    plist_to_bin_free(bytes);
    return ok;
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
