#pragma once

// Reads the Do Not Disturb daemon's unified-log lines: which Focus mode a state update names,
// whether a line settles the state (snapshots that list active assertions do not: they say a
// Focus is on without always naming it), and what a stretch of history says at start-up.
// Pure functions of their texts; the Focus source keeps the state.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace trelis {

struct FocusMode {
    std::string identifier;
    // The identifier when the line names none.
    std::string name;
    // "moon.fill" when the line names none.
    std::string symbol;

    bool operator==(const FocusMode&) const = default;
};

// What a stretch of history says about Focus at its end.
struct FocusBootRead {
    enum class Kind {
        settled, // `mode` is on, or no Focus is on when it is none
        unnamed, // a Focus is on but no line names it
        nothing, // the history held no line
    };

    Kind kind = Kind::nothing;
    std::optional<FocusMode> mode; // only ever set for settled

    static FocusBootRead settled(std::optional<FocusMode> mode) { return {Kind::settled, std::move(mode)}; }
    static FocusBootRead unnamed() { return {Kind::unnamed, std::nullopt}; }
    static FocusBootRead nothing() { return {Kind::nothing, std::nullopt}; }

    bool operator==(const FocusBootRead&) const = default;
};

namespace FocusLogParser {

inline constexpr std::string_view snapshotPrefix = "Calculate DND state for snapshot";

// The mode a line names as on; none when it says no Focus is on or names nothing readable.
std::optional<FocusMode> parse(std::string_view line);

// True for every line but a snapshot that lists active assertions (or whose list does not read).
bool settles(std::string_view line);

// The state at the end of the given messages, oldest first.
FocusBootRead bootRead(std::span<const std::string> lines);

bool isClearSnapshot(std::string_view line);
bool isActiveSnapshot(std::string_view line);

// The value after " key: " up to the next ";" or ">", trimmed of spaces and tabs; none when the
// key is missing or its value is empty.
std::optional<std::string> field(std::string_view text, std::string_view key);

} // namespace FocusLogParser

} // namespace trelis
