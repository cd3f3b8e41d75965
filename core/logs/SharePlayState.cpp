/*
 * Recognises a few log messages by their opening words and folds each into the two fields.
 * Activation sets the flag and may supply a mode, deactivation clears both, and session lines
 * change the mode alone. A mode can therefore be set while the controller is inactive, which is
 * why avLess tests both fields.
 */
#include "core/logs/SharePlayState.h"

#include "core/logs/LogLineText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

namespace trelis {

namespace {

using LogLineText::contains;
using LogLineText::startsWith;

// The run of numeric characters at the start of text, read as a decimal number. A run that holds
// digits of other scripts (or fractions, numerals) does not read, like any other unreadable mode.
std::optional<std::int64_t> leadingNumber(std::string_view text) {
    std::int32_t end = 0;
    // ICU offsets are signed 32-bit integers, so the length is capped before the cast.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    while (end < length) {
        std::int32_t next = end;
        UChar32 c = 0;
        U8_NEXT(text.data(), next, length, c);
        // U8_NEXT gives a negative value for malformed UTF-8, which ends the run just as a letter
        // does.
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) break;
        end = next;
    }
    if (end == 0) return std::nullopt;
    const auto run = text.substr(0, static_cast<std::size_t>(end));
    std::int64_t value = 0;
    const auto [last, error] = std::from_chars(run.data(), run.data() + run.size(), value);
    // The whole run must be read: "2½" counts as one numeric run, but from_chars stops after the
    // 2, so it is refused. Overflow is refused too.
    if (error != std::errc{} || last != run.data() + run.size()) return std::nullopt;
    return value;
}

// The closing tick keeps a longer word that merely begins with `word` from matching.
bool containsTicked(std::string_view text, std::string_view word) {
    std::string ticked = "`";
    ticked.append(word);
    ticked.push_back('`');
    return contains(text, ticked);
}

} // namespace

bool SharePlayState::apply(std::string_view message) {
    if (startsWith(message, "[Controller] is activating")) {
        controllerActive = true;
        constexpr std::string_view marker = "avMode = `";
        if (const auto at = message.find(marker); at != std::string_view::npos) {
            // An unreadable mode leaves the earlier avMode in place.
            if (const auto mode = leadingNumber(message.substr(at + marker.size()))) avMode = mode;
        }
        return true;
    }
    if (startsWith(message, "[Controller] is now inactive") ||
        startsWith(message, "[Controller] is already inactive")) {
        controllerActive = false;
        avMode.reset();
        return true;
    }
    if (startsWith(message, "[Session] Updating state for avMode")) {
        if (containsTicked(message, ".none")) {
            avMode = 0;
        } else if (containsTicked(message, ".audio")) {
            avMode = 1;
        } else if (containsTicked(message, ".video")) {
            avMode = 2;
        }
        // A mode other than these three still counts as followed, but leaves avMode as it was.
        return true;
    }
    if (startsWith(message, "[Controller] User requested to continue AVLess SharePlay")) {
        avMode = 0;
        return true;
    }
    return false;
}

} // namespace trelis
