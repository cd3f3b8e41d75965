/*
 * Trims, folds, checks, repairs and counts text one character at a time with ICU's decoding
 * macros. Those macros move the index past what they read and report an ill-formed part as a
 * negative value, and the UTF-8 functions here build on that. The functions share no state, and
 * `trimmed` returns a view into its input while the other text functions build new strings.
 */
#include "core/model/PlainText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace trelis::PlainText {

namespace {

bool isWhiteSpaceOrLineBreak(UChar32 c) {
    if (c < 0) {
        return false;
    }
    // Tab to carriage return and NEL are control characters to ICU, so the category test below
    // would miss them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) {
        return true;
    }
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

} // namespace

std::string_view trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        // Decoding moves `next`, and `start` follows only once the character proved to be white
        // space.
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (!isWhiteSpaceOrLineBreak(c)) {
            break;
        }
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        // Reads backwards but not past `start`. For the bytes 20 61 C2 A0, `start` is 1 and `end`
        // drops from 4 to 2, leaving "a"; text that is all white space skips this loop and comes
        // out empty.
        U8_PREV(bytes, start, previous, c);
        if (!isWhiteSpaceOrLineBreak(c)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

icu::UnicodeString withoutNonSpacingMarks(const icu::UnicodeString& text) {
    icu::UnicodeString bare;
    for (std::int32_t index = 0; index < text.length();) {
        const UChar32 c = text.char32At(index);
        // An accent that is part of a composed letter is no mark of its own: U+00E9 stays, while e
        // followed by U+0301 becomes e.
        if (u_charType(c) != U_NON_SPACING_MARK) {
            bare.append(c);
        }
        index += U16_LENGTH(c);
    }
    return bare;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Works on single bytes because the bytes of a multi-byte UTF-8 character never fall in
        // the range A to Z.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool isUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t index = 0; index < length;) {
        UChar32 c = 0;
        U8_NEXT(data, index, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::string repairedUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t index = 0; index < length;) {
        const std::int64_t start = index;
        UChar32 c = 0;
        U8_NEXT(data, index, length, c);
        if (c < 0) {
            // U+FFFD in UTF-8. It takes three bytes even for a single bad one, so the result can
            // outgrow the reserved size. The bytes 61 E2 82 7A become a, one U+FFFD and z.
            out.append("\xEF\xBF\xBD");
        } else {
            out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
        }
    }
    return out;
}

std::size_t scalarCount(std::string_view text) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::size_t count = 0;
    // Only the index matters here; each decoding step, well-formed or not, adds one.
    for (std::int64_t index = 0; index < length; ++count) {
        UChar32 c = 0;
        U8_NEXT(data, index, length, c);
    }
    return count;
}

} // namespace trelis::PlainText
