#pragma once

// The user's Shortcuts library as the Shortcuts tool lists it: folder names one a line, and a
// folder's shortcuts as "name (UUID)" lines.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelis {

struct ShortcutsLibrary {
    struct Entry {
        std::string name;  // trimmed of blanks and tabs
        std::string id;    // the identifier exactly as printed
        bool operator==(const Entry&) const = default;
    };
    struct Folder {
        std::string name;
        std::vector<Entry> shortcuts;
        bool operator==(const Folder&) const = default;
    };
    std::vector<Entry> unfiled;
    std::vector<Folder> folders;  // only folders with at least one entry
    bool operator==(const ShortcutsLibrary&) const = default;

    // "name (UUID)": the last parenthesised text of a line ending in ")" when it is a UUID.
    static std::optional<Entry> parseEntry(std::string_view line);
    // The non-empty lines of a tool's output, split at line feeds; bytes that are no UTF-8 (a
    // name cut short, a listing in another encoding) read as U+FFFD.
    static std::vector<std::string> lines(std::string_view output);
};

} // namespace trelis
