#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trelis {

// One value of a defaults domain, as a property list can hold it.
struct DefaultsValue {
    struct Date {
        double secondsSince2001 = 0;
        bool operator==(const Date&) const = default;
    };
    // An integer of 2^63 and over: property lists keep such values unsigned (a binary list in
    // sixteen bytes), and so do we, instead of reading them back negative.
    struct Unsigned {
        std::uint64_t value = 0;
        bool operator==(const Unsigned&) const = default;
    };
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<std::string, DefaultsValue>;

    std::variant<bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary, Unsigned> value;

    DefaultsValue() : value(false) {}
    template <typename T>
        requires std::is_constructible_v<decltype(value), T&&>
    DefaultsValue(T&& v) : value(std::forward<T>(v)) {}
    DefaultsValue(int v) : value(std::int64_t{v}) {}
    DefaultsValue(const char* v) : value(std::string(v)) {}

    bool operator==(const DefaultsValue&) const = default;

    template <typename T> const T* get() const { return std::get_if<T>(&value); }
};

// What a typed read found: a value of the asked kind, nothing, or a value of another kind.
enum class DefaultsLookup { found, absent, wrongType };

template <typename T> struct DefaultsRead {
    DefaultsLookup lookup = DefaultsLookup::absent;
    std::optional<T> value;
};

// A named defaults domain ("app.vesk9.Trelis", "com.apple.MenuBarAgent", ...), kept as one property
// list at $AMBREL_HOME/Library/Preferences/<domain>.plist and written through on every change.
// A write reads the document as it is on disk now and puts only the keys changed here over it
// (temporary file, fsync, rename), so another process's keys survive and a crash mid-write keeps
// the previous document. A damaged file reads as empty and is set aside under a new name, never
// overwritten; a file that cannot be read (or is no file) is left in place and nothing is saved
// over it. `damageReport()` tells the caller, which logs it. Thread-safe.
class UserDefaults {
public:
    // The one object for this domain under the current home. Objects for the same domain and
    // home are shared, so every reader sees every write.
    static std::shared_ptr<UserDefaults> domain(const std::string& name);

    // The program's own domain.
    static std::shared_ptr<UserDefaults> standard();

    const std::string& name() const { return domainName; }
    const std::filesystem::path& fileURL() const { return file; }

    std::optional<DefaultsValue> object(std::string_view key) const;
    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<DefaultsValue::Data> data(std::string_view key) const;
    std::optional<DefaultsValue::Date> date(std::string_view key) const;
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
    std::optional<DefaultsValue::Dictionary> dictionary(std::string_view key) const;
    template <typename T> DefaultsRead<T> read(std::string_view key) const;

    // The whole persistent domain as stored, not merged with any other.
    DefaultsValue::Dictionary dictionaryRepresentation() const;

    // False when the document could not be written; the value is still held in memory.
    bool set(std::string_view key, DefaultsValue value);
    bool remove(std::string_view key);

    // Why the stored file was unreadable at load, and where it was set aside; none when it was fine.
    std::optional<std::string> damageReport() const;
    // A document a write found damaged (after looking again, in case another program was
    // rewriting it in place) and set aside, or a hard link a write parted from its other names,
    // since the last call: the line for the log.
    std::optional<std::string> takeSetAsideOnSave();

    // Why the last write failed (with the system's error), while changes wait to be written; none
    // once they are on disk.
    std::optional<std::string> writeFailure() const;
    // Writes the changes a failed write left waiting; true when nothing waits any more.
    bool retryWrite();

    // Called after every change with the key that changed (tests see writes through it).
    using Observer = std::function<void(const std::string& key)>;
    int addObserver(Observer observer);
    void removeObserver(int token);

    UserDefaults(std::string name, std::filesystem::path file);

private:
    bool persistLocked(const std::string& changedKey);
    void notify(const std::string& key);

    std::string domainName;
    std::filesystem::path file;
    mutable std::mutex lock;
    DefaultsValue::Dictionary values;
    std::optional<std::string> damage;
    std::optional<std::string> setAsideOnSave;
    bool hardLinkSaid = false;
    std::set<std::string> unwritten;  // keys changed here and not yet on disk
    std::optional<std::string> failure;
    std::map<int, Observer> observers;
    int nextObserver = 1;
};

template <typename T> DefaultsRead<T> UserDefaults::read(std::string_view key) const {
    auto stored = object(key);
    if (!stored) return {DefaultsLookup::absent, std::nullopt};
    if (const T* typed = stored->template get<T>()) return {DefaultsLookup::found, *typed};
    return {DefaultsLookup::wrongType, std::nullopt};
}

} // namespace trelis
