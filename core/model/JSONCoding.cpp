/*
 * Reads and writes JSON so that bad input comes back as an error or an empty optional. Text goes
 * through a cheap depth scan before the real parser sees it. The readers then check a value's type
 * before taking it, since asking the library for the wrong type would throw. UUIDs, byte strings
 * and instants are built on these plain readers and add their own checks of form or range.
 */
#include "core/model/JSONCoding.h"

#include "base/Base64.h"

#include <array>
#include <cmath>

namespace trelis::JSONCoding {

namespace {

// Depth of the deepest array/object in JSON-ish text, looking past strings. Runs before the real
// parser so that a hostile document is refused without building anything.
bool textWithinDepth(std::string_view text, std::size_t maxDepth) {
    // With `maxDepth` 2, "[[1]]" passes and "[[[1]]]" is refused at its third bracket; with 0 only
    // scalars pass. Whether brackets pair up correctly is left to the parser.
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string, while in "\\" the second backslash is used up and the quote after it does.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth) {
                return false;
            }
            break;
        case ']':
        case '}':
            // A stray closing bracket must not take the unsigned depth below zero, where it would
            // wrap to a huge value.
            if (depth > 0) {
                --depth;
            }
            break;
        default:
            break;
        }
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::expected<Json, ParseError> parse(std::string_view text, std::size_t maxDepth) {
    // Runs first, so text that is both too deep and malformed is reported as too deep.
    if (!textWithinDepth(text, maxDepth)) {
        return std::unexpected(ParseError::tooDeep);
    }
    try {
        // Without exceptions a syntax error yields a discarded value, tested next. The catch
        // remains for what can still be thrown, such as a failed allocation.
        Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) {
            return std::unexpected(ParseError::malformed);
        }
        return value;
    } catch (const std::exception&) {
        return std::unexpected(ParseError::malformed);
    }
}

std::string dump(const Json& value) {
    // Compact output on one line with non-ASCII text left unescaped. Bytes that are no UTF-8 are
    // replaced by U+FFFD, where the default handler would throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A missing key, a null value and a non-object all give a null pointer. Otherwise the pointer
// leads into `object` and lasts only as long as that member does.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::optional<std::string> readString(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

std::optional<bool> readBool(const Json& value) {
    if (!value.is_boolean()) {
        return std::nullopt;
    }
    return value.get<bool>();
}

// Integers are accepted too; beyond 2^53 they may be rounded.
std::optional<double> readDouble(const Json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    return value.get<double>();
}

std::optional<std::int64_t> readInt(const Json& value) {
    // Tested before the signed case because the library counts unsigned numbers as integers too.
    // Without this, 9223372036854775808 would come out negative instead of being refused.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    // A float counts when it is whole: 3.0 reads as 3, 3.5 as nothing. The range is checked before
    // the cast, which is undefined for values that do not fit.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 itself is out of range; everything strictly inside with no fraction is exact.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

// Accepts only the 8-4-4-4-12 form without braces and returns it in upper case, so that two
// spellings of one UUID compare equal as strings. Version and variant digits are not examined.
std::optional<std::string> canonicalUUID(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::string out(text);
    for (std::size_t index = 0; index < out.size(); ++index) {
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        if (dash) {
            if (out[index] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int digit = hexValue(out[index]);
        if (digit < 0) {
            return std::nullopt;
        }
        // Writes the digit back in upper case: "b" has the value 11 and becomes "B".
        out[index] = "0123456789ABCDEF"[digit];
    }
    return out;
}

std::optional<std::string> uuidFromJSON(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    // The reference avoids a copy and is allowed only because the type was checked above.
    return canonicalUUID(value.get_ref<const std::string&>());
}

std::optional<std::vector<std::uint8_t>> bytesFromJSON(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return Base64::decode(value.get_ref<const std::string&>());
}

double secondsSinceReferenceDate(Instant instant) {
    return instant.time_since_epoch().count();
}

Instant instantFromReferenceSeconds(double seconds) {
    return Instant{std::chrono::duration<double>{seconds}};
}

Json instantJSON(Instant instant) {
    return Json(secondsSinceReferenceDate(instant));
}

std::optional<Instant> instantFromJSON(const Json& value) {
    const auto seconds = readDouble(value);
    // A value built in memory can hold NaN or infinity; a NaN instant would compare neither before
    // nor after any other.
    if (!seconds || !std::isfinite(*seconds)) {
        return std::nullopt;
    }
    return instantFromReferenceSeconds(*seconds);
}

} // namespace trelis::JSONCoding
