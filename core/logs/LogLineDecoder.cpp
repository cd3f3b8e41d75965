#include "core/logs/LogLineDecoder.h"

#include "core/model/JSONCoding.h"

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace trelis {

namespace ondemand = simdjson::ondemand;

namespace {

// This simdjson does not yet say whether a document was read to its end; its iterator does.
struct ReadDocument : ondemand::document {
    bool atEnd() const { return iter.at_end(); }
};

enum class Field { eventMessage, timestamp, processID, userID, other };

Field fieldNamed(std::string_view key) {
    if (key == "eventMessage") return Field::eventMessage;
    if (key == "timestamp") return Field::timestamp;
    if (key == "processID") return Field::processID;
    if (key == "userID") return Field::userID;
    return Field::other;
}

// The integer a JSON number stands for exactly, as `JSONCoding::readInt` reads it. `text` is the
// number as it stands in the line: the reader's own double is 0 for some numbers with a fraction
// and 19 significant digits, so a fraction is read again from the text the way the full parse
// reads it (strtod: correctly rounded, an underflow to zero, an overflow to infinity).
std::optional<std::int64_t> exactInteger(ondemand::number number, std::string_view text) {
    switch (number.get_number_type()) {
    case ondemand::number_type::signed_integer: return number.get_int64();
    case ondemand::number_type::unsigned_integer: {
        const std::uint64_t value = number.get_uint64();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    case ondemand::number_type::floating_point_number: {
        const std::string number(text);
        const double value = std::strtod(number.c_str(), nullptr);
        if (std::isfinite(value) && std::trunc(value) == value && value >= -9223372036854775808.0 &&
            value < 9223372036854775808.0) {
            return static_cast<std::int64_t>(value);
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

enum class Check {
    valid,
    invalid,
    // A number the fast reader refuses: malformed, or an integer too long for 64 bits, which is
    // valid JSON. Only a full parse tells the two apart; such lines are rare.
    undecided,
};

// Reads through one value and everything inside it, so that the whole line is checked the way a
// full parse checks it. `depth` counts the arrays and objects around the value.
Check checkValue(ondemand::value value, std::size_t depth) {
    ondemand::json_type type;
    if (value.type().get(type)) return Check::invalid;
    switch (type) {
    case ondemand::json_type::object: {
        if (depth + 1 > JSONCoding::defaultMaxDepth) return Check::invalid;
        ondemand::object object;
        if (value.get_object().get(object)) return Check::invalid;
        for (auto field : object) {
            std::string_view key;
            if (field.error() || field.unescaped_key().get(key)) return Check::invalid;
            if (const Check inner = checkValue(field.value(), depth + 1); inner != Check::valid) return inner;
        }
        return Check::valid;
    }
    case ondemand::json_type::array: {
        if (depth + 1 > JSONCoding::defaultMaxDepth) return Check::invalid;
        ondemand::array array;
        if (value.get_array().get(array)) return Check::invalid;
        for (auto element : array) {
            if (element.error()) return Check::invalid;
            if (const Check inner = checkValue(element.value_unsafe(), depth + 1); inner != Check::valid) return inner;
        }
        return Check::valid;
    }
    case ondemand::json_type::string: {
        std::string_view text;
        return value.get_string().get(text) ? Check::invalid : Check::valid;
    }
    case ondemand::json_type::number: {
        ondemand::number number;
        const auto error = value.get_number().get(number);
        if (error == simdjson::NUMBER_ERROR) return Check::undecided;
        return error ? Check::invalid : Check::valid;
    }
    case ondemand::json_type::boolean: {
        bool flag = false;
        return value.get_bool().get(flag) ? Check::invalid : Check::valid;
    }
    case ondemand::json_type::null: {
        bool null = false;
        return !value.is_null().get(null) && null ? Check::valid : Check::invalid;
    }
    }
    return Check::invalid;
}

// Whether any byte is below 0x20, sixteen bytes at a time where the processor allows.
bool hasControlByte(std::string_view text) {
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i highestControl = _mm_set1_epi8(0x1F);
    __m128i found = _mm_setzero_si128();
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        found = _mm_or_si128(found, _mm_cmpeq_epi8(_mm_min_epu8(bytes, highestControl), bytes));
    }
    if (_mm_movemask_epi8(found) != 0) return true;
#endif
    for (; at < text.size(); ++at)
        if (static_cast<unsigned char>(text[at]) < 0x20) return true;
    return false;
}

} // namespace

struct LogLineDecoder::Parser {
    ondemand::parser parser;
    std::vector<char> padded;
};

LogLineDecoder::LogLineDecoder() : parser(std::make_unique<Parser>()) {}
LogLineDecoder::~LogLineDecoder() = default;
LogLineDecoder::LogLineDecoder(LogLineDecoder&&) noexcept = default;
LogLineDecoder& LogLineDecoder::operator=(LogLineDecoder&&) noexcept = default;

std::optional<LogLineFields> LogLineDecoder::decodeWhole(std::string_view line) {
    // The JSON reader ends its input at a NUL byte and would judge only the text before it; no
    // log line holds one, so a line with one is refused whole.
    if (!line.starts_with('{') || line.find('\0') != std::string_view::npos) return std::nullopt;
    const auto parsed = JSONCoding::parse(line);
    if (!parsed || !parsed->is_object() || parsed->empty()) return std::nullopt;
    LogLineFields fields;
    if (const Json* message = JSONCoding::member(*parsed, "eventMessage"); message && message->is_string())
        fields.eventMessage = message->get<std::string>();
    if (const Json* timestamp = JSONCoding::member(*parsed, "timestamp"); timestamp && timestamp->is_string())
        fields.timestamp = timestamp->get<std::string>();
    if (const Json* process = JSONCoding::member(*parsed, "processID")) fields.processID = JSONCoding::readInt(*process);
    if (const Json* user = JSONCoding::member(*parsed, "userID")) fields.userID = JSONCoding::readInt(*user);
    return fields;
}

std::optional<LogLineFields> LogLineDecoder::decode(std::string_view line) {
    if (!line.starts_with('{')) return std::nullopt;
    // Control bytes: outside strings only tab, line feed and carriage return may stand (as white
    // space), inside strings none may. The fast reader tells these apart from each other no
    // better than it must, so a line with any of these three goes the slow way, and one with any
    // other control byte (NUL among them) is refused.
    bool needsFullParse = false;
    if (hasControlByte(line)) {
        for (const char c : line) {
            if (static_cast<unsigned char>(c) >= 0x20) continue;
            if (c != '\t' && c != '\n' && c != '\r') return std::nullopt;
            needsFullParse = true;
        }
    }
    if (needsFullParse) return decodeWhole(line);

    // The reader looks a little past the end of its input.
    auto& buffer = parser->padded;
    if (buffer.size() < line.size() + simdjson::SIMDJSON_PADDING) buffer.resize(line.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(buffer.data(), line.data(), line.size());

    ReadDocument document;
    if (parser->parser.iterate(buffer.data(), line.size(), buffer.size()).get(static_cast<ondemand::document&>(document)))
        return std::nullopt;
    ondemand::object object;
    if (document.get_object().get(object)) return std::nullopt;

    LogLineFields fields;
    bool anyKey = false;
    for (auto field : object) {
        std::string_view key;
        if (field.error() || field.unescaped_key().get(key)) return std::nullopt;
        anyKey = true;
        ondemand::value value = field.value();
        const Field which = fieldNamed(key);
        if (which == Field::other) {
            if (const Check check = checkValue(value, 1); check != Check::valid)
                return check == Check::undecided ? decodeWhole(line) : std::nullopt;
            continue;
        }
        // A key given again replaces what it said before.
        ondemand::json_type type;
        if (value.type().get(type)) return std::nullopt;
        switch (which) {
        case Field::eventMessage:
        case Field::timestamp: {
            auto& slot = which == Field::eventMessage ? fields.eventMessage : fields.timestamp;
            slot.reset();
            if (type != ondemand::json_type::string) {
                if (const Check check = checkValue(value, 1); check != Check::valid)
                    return check == Check::undecided ? decodeWhole(line) : std::nullopt;
                break;
            }
            std::string_view text;
            if (value.get_string().get(text)) return std::nullopt;
            slot.emplace(text);
            break;
        }
        case Field::processID:
        case Field::userID: {
            auto& slot = which == Field::processID ? fields.processID : fields.userID;
            slot.reset();
            if (type != ondemand::json_type::number) {
                if (const Check check = checkValue(value, 1); check != Check::valid)
                    return check == Check::undecided ? decodeWhole(line) : std::nullopt;
                break;
            }
            const std::string_view text = value.raw_json_token();
            ondemand::number number;
            const auto error = value.get_number().get(number);
            if (error == simdjson::NUMBER_ERROR) return decodeWhole(line);
            if (error) return std::nullopt;
            slot = exactInteger(number, text);
            break;
        }
        case Field::other: break;
        }
    }
    // Nothing but white space may follow the object.
    if (!anyKey || !document.atEnd()) return std::nullopt;
    return fields;
}

} // namespace trelis
