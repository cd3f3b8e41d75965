#include "core/model/JSONCoding.h"

#include <array>
#include <cmath>

namespace trelis::JSONCoding {

namespace {

// Depth of the deepest array/object in JSON-ish text, looking past strings. Runs before the real
// parser so that a hostile document is refused without building anything.
bool textWithinDepth(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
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

constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

std::expected<Json, ParseError> parse(std::string_view text, std::size_t maxDepth) {
    if (!textWithinDepth(text, maxDepth)) {
        return std::unexpected(ParseError::tooDeep);
    }
    try {
        Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) {
            return std::unexpected(ParseError::malformed);
        }
        return value;
    } catch (const std::exception&) {
        return std::unexpected(ParseError::malformed);
    }
}

bool withinDepth(const Json& value, std::size_t maxDepth) {
    // Iterative, so that checking a deep value cannot itself exhaust the stack.
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (current->is_array() || current->is_object()) {
            if (depth + 1 > maxDepth) {
                return false;
            }
            for (const auto& child : *current) {
                pending.emplace_back(&child, depth + 1);
            }
        }
    }
    return true;
}

std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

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

std::optional<double> readDouble(const Json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    return value.get<double>();
}

std::optional<std::int64_t> readInt(const Json& value) {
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
        out[index] = "0123456789ABCDEF"[digit];
    }
    return out;
}

std::optional<std::string> uuidFromJSON(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return canonicalUUID(value.get_ref<const std::string&>());
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        const std::uint32_t triple = (std::uint32_t{bytes[index]} << 16) | (std::uint32_t{bytes[index + 1]} << 8) |
                                     std::uint32_t{bytes[index + 2]};
        out.push_back(base64Alphabet[(triple >> 18) & 63]);
        out.push_back(base64Alphabet[(triple >> 12) & 63]);
        out.push_back(base64Alphabet[(triple >> 6) & 63]);
        out.push_back(base64Alphabet[triple & 63]);
    }
    const std::size_t rest = bytes.size() - index;
    if (rest == 1) {
        const std::uint32_t triple = std::uint32_t{bytes[index]} << 16;
        out.push_back(base64Alphabet[(triple >> 18) & 63]);
        out.push_back(base64Alphabet[(triple >> 12) & 63]);
        out.append("==");
    } else if (rest == 2) {
        const std::uint32_t triple = (std::uint32_t{bytes[index]} << 16) | (std::uint32_t{bytes[index + 1]} << 8);
        out.push_back(base64Alphabet[(triple >> 18) & 63]);
        out.push_back(base64Alphabet[(triple >> 12) & 63]);
        out.push_back(base64Alphabet[(triple >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        const bool last = index + 4 == text.size();
        std::array<int, 4> values{};
        int padding = 0;
        for (std::size_t offset = 0; offset < 4; ++offset) {
            const char c = text[index + offset];
            if (c == '=') {
                // Padding only at the end of the last group, and at most two of it.
                if (!last || offset < 2) {
                    return std::nullopt;
                }
                ++padding;
                values[offset] = 0;
                continue;
            }
            if (padding > 0) {
                return std::nullopt;
            }
            values[offset] = base64Value(c);
            if (values[offset] < 0) {
                return std::nullopt;
            }
        }
        const std::uint32_t triple = (static_cast<std::uint32_t>(values[0]) << 18) |
                                     (static_cast<std::uint32_t>(values[1]) << 12) |
                                     (static_cast<std::uint32_t>(values[2]) << 6) | static_cast<std::uint32_t>(values[3]);
        out.push_back(static_cast<std::uint8_t>(triple >> 16));
        if (padding < 2) {
            out.push_back(static_cast<std::uint8_t>(triple >> 8));
        }
        if (padding < 1) {
            out.push_back(static_cast<std::uint8_t>(triple));
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> bytesFromJSON(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return base64Decode(value.get_ref<const std::string&>());
}

double secondsSinceReferenceDate(Instant instant) {
    return instant.time_since_epoch().count();
}

Instant instantFromReferenceSeconds(double seconds) {
    return Instant{std::chrono::duration<double>{seconds}};
}

Instant instantFromSystem(std::chrono::system_clock::time_point time) {
    const std::chrono::duration<double> unix = time.time_since_epoch();
    return instantFromReferenceSeconds(unix.count() - referenceDateUnixSeconds);
}

std::chrono::system_clock::time_point systemFromInstant(Instant instant) {
    const std::chrono::duration<double> unix{secondsSinceReferenceDate(instant) + referenceDateUnixSeconds};
    return std::chrono::system_clock::time_point{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(unix)};
}

Json instantJSON(Instant instant) {
    return Json(secondsSinceReferenceDate(instant));
}

std::optional<Instant> instantFromJSON(const Json& value) {
    const auto seconds = readDouble(value);
    if (!seconds || !std::isfinite(*seconds)) {
        return std::nullopt;
    }
    return instantFromReferenceSeconds(*seconds);
}

} // namespace trelis::JSONCoding
