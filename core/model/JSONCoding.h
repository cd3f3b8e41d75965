#pragma once

// The JSON vocabulary every stored record of the core speaks: optional fields left out when
// absent (null reads as missing), enumerations as raw texts, maps keyed by `Section` or `ItemID`
// as arrays of alternating keys and values, sets as arrays, upper-case UUIDs, Base64 byte strings,
// instants as seconds since 2001-01-01 UTC, and a bounded parse of outside text that reports
// failure as a value. Nothing here throws.
//
// Decoders are callables `const Json& -> std::optional<T>`; encoders are `const T& -> Json`.

#include "core/model/JSONTypes.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace trelis {

namespace JSONCoding {

// Deeper documents than this are refused: nobody writes them, and they only cost stack.
inline constexpr std::size_t defaultMaxDepth = 64;

enum class ParseError {
    malformed,  // not JSON at all, or trailing garbage
    tooDeep,    // nests arrays/objects deeper than allowed
};

// Parses outside text. Never throws; depth counts nested arrays and objects (a scalar is 0, `[]`
// is 1). Invalid UTF-8 inside strings is malformed.
std::expected<Json, ParseError> parse(std::string_view text, std::size_t maxDepth = defaultMaxDepth);

// Compact text of a value; invalid UTF-8 in strings is replaced instead of throwing.
std::string dump(const Json& value);

// --- Fields -------------------------------------------------------------------------------

// The member under `key`, or nullptr when `object` is no object, the key is missing or null.
const Json* member(const Json& object, std::string_view key);

// Plain scalars. Numbers: any JSON number reads as a double; integers must be exact and in range.
std::optional<std::string> readString(const Json& value);
std::optional<bool> readBool(const Json& value);
std::optional<double> readDouble(const Json& value);
std::optional<std::int64_t> readInt(const Json& value);

// Writes `value` under `key` only when present.
template <class T, class Encode>
void putOptional(Json& object, const char* key, const std::optional<T>& value, Encode encode) {
    if (value) {
        object[key] = encode(*value);
    }
}

template <class T>
void putOptional(Json& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object[key] = *value;
    }
}

// Reads an optional field: missing or null gives `std::optional<T>{}` inside a success; a present
// value that does not decode gives nullopt (the outer optional), i.e. a failure.
template <class Decode>
auto readOptional(const Json& object, std::string_view key, Decode decode)
    -> std::optional<std::optional<std::remove_cvref_t<decltype(*decode(std::declval<const Json&>()))>>> {
    using T = std::remove_cvref_t<decltype(*decode(std::declval<const Json&>()))>;
    using Result = std::optional<std::optional<T>>;
    const Json* found = member(object, key);
    if (found == nullptr) {
        return Result{std::optional<T>{}};
    }
    auto decoded = decode(*found);
    if (!decoded) {
        return std::nullopt;
    }
    return Result{std::optional<T>{std::move(*decoded)}};
}

// Reads a field tolerantly: missing, null or a value that does not decode gives `fallback`.
template <class T, class Decode>
T readOr(const Json& object, std::string_view key, Decode decode, T fallback) {
    const Json* found = member(object, key);
    if (found == nullptr) {
        return fallback;
    }
    return decode(*found).value_or(fallback);
}

// --- Enumerations -------------------------------------------------------------------------

template <class E>
Json rawJSON(E value) {
    return Json(std::string(toRaw(value)));
}

// Exact raw text only.
template <class E>
std::optional<E> rawFromJSON(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return fromRaw<E>(value.get_ref<const std::string&>());
}

// --- Collections --------------------------------------------------------------------------

template <class Range, class Encode>
Json arrayOf(const Range& range, Encode encode) {
    Json out = Json::array();
    for (const auto& element : range) {
        out.push_back(encode(element));
    }
    return out;
}

// A list read whole: one element that does not decode fails the list.
template <class Decode>
auto listFrom(const Json& value, Decode decode)
    -> std::optional<std::vector<std::remove_cvref_t<decltype(*decode(std::declval<const Json&>()))>>> {
    using T = std::remove_cvref_t<decltype(*decode(std::declval<const Json&>()))>;
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto decoded = decode(element);
        if (!decoded) {
            return std::nullopt;
        }
        out.push_back(std::move(*decoded));
    }
    return out;
}

// A set as an array in no particular order (a sorted set writes sorted); duplicates collapse.
template <class Set, class Decode>
std::optional<Set> setFrom(const Json& value, Decode decode) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    Set out;
    for (const auto& element : value) {
        auto decoded = decode(element);
        if (!decoded) {
            return std::nullopt;
        }
        out.insert(std::move(*decoded));
    }
    return out;
}

// A map keyed by a non-text key as [key, value, key, value, …].
template <class Map, class EncodeKey, class EncodeValue>
Json alternatingArray(const Map& map, EncodeKey encodeKey, EncodeValue encodeValue) {
    Json out = Json::array();
    for (const auto& [key, value] : map) {
        out.push_back(encodeKey(key));
        out.push_back(encodeValue(value));
    }
    return out;
}

// Reads the form above; an odd count or any element that does not decode fails the map. A key
// given twice keeps its last value.
template <class Map, class DecodeKey, class DecodeValue>
std::optional<Map> mapFromAlternatingArray(const Json& value, DecodeKey decodeKey, DecodeValue decodeValue) {
    if (!value.is_array() || value.size() % 2 != 0) {
        return std::nullopt;
    }
    Map out;
    for (std::size_t index = 0; index < value.size(); index += 2) {
        auto key = decodeKey(value[index]);
        if (!key) {
            return std::nullopt;
        }
        auto mapped = decodeValue(value[index + 1]);
        if (!mapped) {
            return std::nullopt;
        }
        out.insert_or_assign(std::move(*key), std::move(*mapped));
    }
    return out;
}

// A map keyed by text as a JSON object.
template <class Map, class EncodeValue>
Json objectOf(const Map& map, EncodeValue encodeValue) {
    Json out = Json::object();
    for (const auto& [key, value] : map) {
        out[std::string(key)] = encodeValue(value);
    }
    return out;
}

template <class Map, class DecodeValue>
std::optional<Map> mapFromObject(const Json& value, DecodeValue decodeValue) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    Map out;
    for (const auto& [key, element] : value.items()) {
        auto mapped = decodeValue(element);
        if (!mapped) {
            return std::nullopt;
        }
        out.insert_or_assign(key, std::move(*mapped));
    }
    return out;
}

// --- UUIDs, bytes, instants ---------------------------------------------------------------

// The canonical 36-character upper-case form of a UUID text (8-4-4-4-12 hexadecimal digits,
// either case accepted), or nullopt when the text is no UUID.
std::optional<std::string> canonicalUUID(std::string_view text);
std::optional<std::string> uuidFromJSON(const Json& value);

// Byte strings are Base64 texts ("base/Base64.h"); strict, so anything else gives none.
std::optional<std::vector<std::uint8_t>> bytesFromJSON(const Json& value);

Json instantJSON(Instant instant);
// Any finite JSON number.
std::optional<Instant> instantFromJSON(const Json& value);

} // namespace JSONCoding

} // namespace trelis
