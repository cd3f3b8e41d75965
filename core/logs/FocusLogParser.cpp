/*
 * Works out from a daemon's log lines whether a Focus is on and which one. parse reads the mode
 * out of a single line. settles tells whether a line is final by itself, and bootRead uses both to
 * find the state at the end of a stretch of history. Nothing is kept between calls.
 */
#include "core/logs/FocusLogParser.h"

#include "core/logs/LogLineText.h"

namespace trelis::FocusLogParser {

namespace {

using LogLineText::startsWith;

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

// A list of nothing but white space is clear. A missing list or closing bracket gives false, so
// isActiveSnapshot then takes the snapshot for an active one.
bool isClearSnapshot(std::string_view line) {
    if (!startsWith(line, snapshotPrefix)) return false;
    constexpr std::string_view marker = "activeAssertionUUIDs=(";
    const auto open = line.find(marker);
    if (open == std::string_view::npos) return false;
    const auto listStart = open + marker.size();
    const auto close = line.find(')', listStart);
    if (close == std::string_view::npos) return false;
    return LogLineText::isAllWhiteSpace(line.substr(listStart, close - listStart));
}

bool isActiveSnapshot(std::string_view line) {
    return startsWith(line, snapshotPrefix) && !isClearSnapshot(line);
}

bool settles(std::string_view line) { return !isActiveSnapshot(line); }

std::optional<std::string> field(std::string_view text, std::string_view key) {
    // The leading space keeps a key from matching the tail of a longer one: "name" is not found in
    // "symbolImageName: ".
    std::string marker = " ";
    marker.append(key);
    marker.append(": ");
    const auto at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    auto value = text.substr(at + marker.size());
    // With neither sign present find_first_not_of is not involved: find_first_of gives npos, and
    // the value runs to the end of the text.
    value = value.substr(0, value.find_first_of(";>"));
    value = trimmed(value);
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

std::optional<FocusMode> parse(std::string_view line) {
    // Updates carry the daemon's previous state after the new one; only the new one counts.
    const auto cut = line.substr(0, line.find("previousState:"));
    if (cut.find("activeModeConfiguration: (null)") != std::string_view::npos) return std::nullopt;
    constexpr std::string_view modeMarker = "mode: <DNDMode";
    const auto modeAt = cut.find(modeMarker);
    if (modeAt == std::string_view::npos) return std::nullopt;
    // Looking from here on skips names and symbols that belong to fields ahead of the mode.
    const auto modeText = cut.substr(modeAt + modeMarker.size());

    auto identifier = field(modeText, "modeIdentifier");
    // The mode's own identifier comes first; the one given for the whole state stands in when it
    // is missing.
    if (!identifier) identifier = field(cut, "activeModeIdentifier");
    if (!identifier || *identifier == "(null)") return std::nullopt;

    FocusMode mode;
    // The identifier is copied here as a fallback name, so it must not be moved from until the
    // name is set.
    mode.name = field(modeText, "name").value_or(*identifier);
    mode.symbol = field(modeText, "symbolImageName").value_or("moon.fill");
    mode.identifier = std::move(*identifier);
    return mode;
}

FocusBootRead bootRead(std::span<const std::string> lines) {
    if (lines.empty()) return FocusBootRead::nothing();
    std::optional<std::size_t> lastSettling;
    std::optional<std::size_t> lastActive;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (settles(lines[i])) {
            lastSettling = i;
        } else {
            lastActive = i;
        }
    }
    // The history is not empty, so without an active snapshot there is a settling line and the
    // dereference below holds.
    if (!lastActive || (lastSettling && *lastSettling > *lastActive)) {
        return FocusBootRead::settled(parse(lines[*lastSettling]));
    }
    // The newest word is a snapshot that only says a Focus is on: the nearest older line that
    // names a mode tells which.
    for (std::size_t i = *lastActive + 1; i-- > 0;) {
        if (auto mode = parse(lines[i])) return FocusBootRead::settled(std::move(mode));
    }
    return FocusBootRead::unnamed();
}

} // namespace trelis::FocusLogParser
