// The body of one log-line kernel: included once by each kernel's source, which compiles it for
// its instruction set. Everything here has internal linkage but the kernel table the source
// hands out, so no function compiled for one instruction set can stand in for another's at link
// time. Include <simdjson.h> first.

#include "core/logs/LogLineKernel.h"
#include "core/model/JSONCoding.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace trelis::logline {
namespace {

namespace ondemand = simdjson::ondemand;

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

// The length of the number at the start of `token`, which ends at the first byte no number holds
// (white space, a structural byte).
std::size_t numberLength(std::string_view token) {
    std::size_t length = 0;
    while (length < token.size() && std::string_view("+-.0123456789eE").find(token[length]) != std::string_view::npos)
        ++length;
    return length;
}

// Longer fractions, rare, are left to the full parse.
constexpr std::size_t maxFractionLength = 63;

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
        char digits[maxFractionLength + 1];
        const std::size_t length = numberLength(text);
        std::memcpy(digits, text.data(), length);
        digits[length] = '\0';
        const double value = std::strtod(digits, nullptr);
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

// A line without a backslash holds no escape: each of its strings is then valid as it stands (the
// reader has checked UTF-8 and closed every string, the decoder refused control bytes), and its
// text is its bytes between the quotes. Only a line with escapes unescapes what it reads.

// A string value's text where it stands: its token runs from its opening quote to the next
// structural byte, so the closing quote is the token's last quote.
std::string_view plainText(std::string_view token) {
    return token.substr(1, token.rfind('"') - 1);
}

// The field a key names, read where it stands in a line without escapes (the reader's buffer is
// padded, so the comparison may look past a shorter key).
Field fieldNamed(ondemand::raw_json_string key) {
    switch (key.raw()[0]) {
    case 'e': return key.unsafe_is_equal("eventMessage") ? Field::eventMessage : Field::other;
    case 't': return key.unsafe_is_equal("timestamp") ? Field::timestamp : Field::other;
    case 'p': return key.unsafe_is_equal("processID") ? Field::processID : Field::other;
    case 'u': return key.unsafe_is_equal("userID") ? Field::userID : Field::other;
    default: return Field::other;
    }
}

// Reads through one value and everything inside it, so that the whole line is checked the way a
// full parse checks it. `depth` counts the arrays and objects around the value.
Check checkValue(ondemand::value value, std::size_t depth, bool escapes) {
    ondemand::json_type type;
    if (value.type().get(type)) return Check::invalid;
    switch (type) {
    case ondemand::json_type::object: {
        if (depth + 1 > JSONCoding::defaultMaxDepth) return Check::invalid;
        ondemand::object object;
        if (value.get_object().get(object)) return Check::invalid;
        for (auto field : object) {
            if (field.error()) return Check::invalid;
            std::string_view key;
            if (escapes && field.unescaped_key().get(key)) return Check::invalid;
            if (const Check inner = checkValue(field.value(), depth + 1, escapes); inner != Check::valid) return inner;
        }
        return Check::valid;
    }
    case ondemand::json_type::array: {
        if (depth + 1 > JSONCoding::defaultMaxDepth) return Check::invalid;
        ondemand::array array;
        if (value.get_array().get(array)) return Check::invalid;
        for (auto element : array) {
            if (element.error()) return Check::invalid;
            if (const Check inner = checkValue(element.value_unsafe(), depth + 1, escapes); inner != Check::valid)
                return inner;
        }
        return Check::valid;
    }
    case ondemand::json_type::string: {
        // Valid as it stands without escapes; read past, so the iteration checks what follows it.
        if (!escapes) {
            ondemand::raw_json_string raw;
            return value.get_raw_json_string().get(raw) ? Check::invalid : Check::valid;
        }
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

Verdict fromCheck(Check check) { return check == Check::undecided ? Verdict::undecided : Verdict::refused; }

void* makeReader() { return new (std::nothrow) ondemand::parser(); }

void destroyReader(void* reader) { delete static_cast<ondemand::parser*>(reader); }

Verdict readLine(void* reader, const char* padded, std::size_t length, std::size_t capacity, bool escapes,
                 Reading& out) {
    auto& parser = *static_cast<ondemand::parser*>(reader);
    ReadDocument document;
    if (parser.iterate(padded, length, capacity).get(static_cast<ondemand::document&>(document))) return Verdict::refused;
    ondemand::object object;
    if (document.get_object().get(object)) return Verdict::refused;

    bool anyKey = false;
    for (auto field : object) {
        if (field.error()) return Verdict::refused;
        Field which = Field::other;
        if (escapes) {
            std::string_view key;
            if (field.unescaped_key().get(key)) return Verdict::refused;
            which = fieldNamed(key);
        } else {
            which = fieldNamed(field.value_unsafe().key());
        }
        anyKey = true;
        ondemand::value value = field.value();
        if (which == Field::other) {
            if (const Check check = checkValue(value, 1, escapes); check != Check::valid) return fromCheck(check);
            continue;
        }
        // A key given again replaces what it said before.
        ondemand::json_type type;
        if (value.type().get(type)) return Verdict::refused;
        switch (which) {
        case Field::eventMessage:
        case Field::timestamp: {
            auto& slot = which == Field::eventMessage ? out.eventMessage : out.timestamp;
            slot.reset();
            if (type != ondemand::json_type::string) {
                if (const Check check = checkValue(value, 1, escapes); check != Check::valid) return fromCheck(check);
                break;
            }
            if (!escapes) {
                slot = plainText(value.raw_json_token());
                // Read past it, so the iteration checks what follows it as a full parse does.
                ondemand::raw_json_string raw;
                if (value.get_raw_json_string().get(raw)) return Verdict::refused;
                break;
            }
            std::string_view text;
            if (value.get_string().get(text)) return Verdict::refused;
            slot = text;
            break;
        }
        case Field::processID:
        case Field::userID: {
            auto& slot = which == Field::processID ? out.processID : out.userID;
            slot.reset();
            if (type != ondemand::json_type::number) {
                if (const Check check = checkValue(value, 1, escapes); check != Check::valid) return fromCheck(check);
                break;
            }
            const std::string_view text = value.raw_json_token();
            ondemand::number number;
            const auto error = value.get_number().get(number);
            if (error == simdjson::NUMBER_ERROR) return Verdict::undecided;
            if (error) return Verdict::refused;
            if (number.get_number_type() == ondemand::number_type::floating_point_number &&
                numberLength(text) > maxFractionLength)
                return Verdict::undecided;
            slot = exactInteger(number, text);
            break;
        }
        case Field::other: break;
        }
    }
    // Nothing but white space may follow the object.
    if (!anyKey || !document.atEnd()) return Verdict::refused;
    return Verdict::read;
}

} // namespace
} // namespace trelis::logline
