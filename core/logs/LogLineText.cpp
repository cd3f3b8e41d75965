/*
 * Cuts text by user-visible characters and by white space, and returns views into the caller's
 * bytes instead of copies. The character cuts share one boundary search, which answers from the
 * byte count for plain ASCII and asks ICU's break iterator for the rest. The white-space scans
 * decode UTF-8 one code point at a time and take bytes that do not decode as ordinary content.
 */
#include "core/logs/LogLineText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace trelis::LogLineText {

namespace {

// Byte offset where the character after the first `count` characters starts; none when text
// holds fewer characters.
std::optional<std::size_t> characterBoundary(std::string_view text, std::size_t count) {
    // Log texts are nearly always ASCII: there every byte is a character of its own, except that
    // CR LF is one and a non-ASCII mark may still join the byte before it.
    const auto look = std::min(text.size(), count + 1);
    // The byte after the cut is looked at too: for "e" followed by U+0301 and a count of 1, that
    // second byte is not ASCII, so ICU decides and keeps the mark with its letter.
    const bool plain = std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(look),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
    if (plain) {
        if (text.size() < count) return std::nullopt;
        return count;
    }

    UErrorCode status = U_ZERO_ERROR;
    // Over a UTF-8 UText the iterator reports byte offsets, so `at` can cut the view directly.
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) return std::nullopt;
    breaks->setText(utext.get(), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::int32_t at = breaks->first();
    // A count of 0 gives offset 0, and text with exactly `count` characters gives its full size.
    for (std::size_t taken = 0; taken < count; ++taken) {
        at = breaks->next();
        if (at == icu::BreakIterator::DONE) return std::nullopt;
    }
    return static_cast<std::size_t>(at);
}

std::int32_t clampedLength(std::string_view text) {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
}

// U8_NEXT gives a negative value for ill-formed bytes.
bool isWhiteSpace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

} // namespace

std::optional<std::string_view> firstCharacters(std::string_view text, std::size_t count) {
    const auto boundary = characterBoundary(text, count);
    if (!boundary) return std::nullopt;
    return text.substr(0, *boundary);
}

std::string_view prefixCharacters(std::string_view text, std::size_t count) {
    return firstCharacters(text, count).value_or(text);
}

// Empty text counts as all white space.
bool isAllWhiteSpace(std::string_view text) {
    const auto length = clampedLength(text);
    std::int32_t at = 0;
    while (at < length) {
        UChar32 c = 0;
        U8_NEXT(text.data(), at, length, c);
        if (!isWhiteSpace(c)) return false;
    }
    return true;
}

std::string_view upToWhiteSpaceOr(std::string_view text, std::string_view stops) {
    const auto length = clampedLength(text);
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(text.data(), at, length, c);
        // The range test must come before the narrowing cast: U+012C would otherwise shrink to
        // 0x2C, a comma.
        const bool stop = c >= 0 && c < 0x80 && stops.find(static_cast<char>(c)) != std::string_view::npos;
        if (stop || isWhiteSpace(c)) return text.substr(0, static_cast<std::size_t>(start));
    }
    return text;
}

} // namespace trelis::LogLineText
