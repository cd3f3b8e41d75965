#pragma once

// A string table: the program's texts keyed by their English form, with the translation of one
// language. A text the table lacks shows in English, so a missing or partial table never leaves a
// label empty.
//
// The table file has the platform's strings-file form, one entry a line or several:
//
//   /* The button that reopens the program */
//   "Relaunch Now" = "Jetzt neu starten";
//   // a line comment
//   "Items: %@" = "Objekte: %@";
//
// Strings are in double quotes with the escapes \" \\ \n \t \r and \uXXXX (UTF-16, pairs joined).
// The file is outside input: `parse` reports the first fault with its line and keeps nothing of a
// faulty table; `load` also refuses files over `largestFile`.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace trelis {

struct StringTableError {
    std::size_t line = 0;  // 1-based; 0 when the file could not be read at all
    std::string message;
    bool operator==(const StringTableError&) const = default;
};

class StringTable {
public:
    static constexpr std::size_t largestFile = 4 * 1024 * 1024;

    StringTable() = default;
    static std::expected<StringTable, StringTableError> parse(std::string_view text);
    static std::expected<StringTable, StringTableError> load(const std::filesystem::path& file);

    // The translation of `english`, or `english` itself when the table has none.
    std::string operator()(std::string_view english) const;
    bool contains(std::string_view english) const { return entries.find(english) != entries.end(); }
    std::size_t size() const { return entries.size(); }
    bool operator==(const StringTable&) const = default;

private:
    std::map<std::string, std::string, std::less<>> entries;
};

} // namespace trelis
