#pragma once

// The JSON messages between the application and its helper programs: one compact JSON object per
// message, at most 4 MiB. An enumeration value is an object with exactly one case key whose value
// is an object of the payload ("_0" for sync's item list). Decoding does not run the message
// checks; `receive` does both, as every receiver must.

#include "core/wire/HelperCommand.h"
#include "core/wire/HelperEvent.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trelis::HelperWire {

inline constexpr std::size_t maxMessageBytes = 4194304;

using Bytes = std::vector<std::uint8_t>;

// Nothing when a float is not finite or the bytes would exceed `maxMessageBytes`.
std::optional<Bytes> encode(const HelperCommand& command);
std::optional<Bytes> encode(const HelperEvent& event);

// Nothing when the bytes exceed the limit (checked before parsing) or are no well-formed message
// of that type.
template <class T>
std::optional<T> decode(std::span<const std::uint8_t> bytes);
template <>
std::optional<HelperCommand> decode<HelperCommand>(std::span<const std::uint8_t> bytes);
template <>
std::optional<HelperEvent> decode<HelperEvent>(std::span<const std::uint8_t> bytes);

// Why a received message was not acted on.
struct Dropped {
    enum class Reason {
        tooLarge,
        undecodable,
        failsChecks,
    };
    Reason reason = Reason::undecodable;
    std::size_t byteCount = 0;
    bool operator==(const Dropped&) const = default;

    // "helpers: dropped a <n>-byte message that fails the message checks"
    std::string logLine() const;
};

// Decode, then check: only a value that comes back here may be acted on.
template <class T>
std::expected<T, Dropped> receive(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > maxMessageBytes) {
        return std::unexpected(Dropped{Dropped::Reason::tooLarge, bytes.size()});
    }
    std::optional<T> decoded = decode<T>(bytes);
    if (!decoded) {
        return std::unexpected(Dropped{Dropped::Reason::undecodable, bytes.size()});
    }
    if (!decoded->passesMessageChecks()) {
        return std::unexpected(Dropped{Dropped::Reason::failsChecks, bytes.size()});
    }
    return std::move(*decoded);
}

} // namespace trelis::HelperWire
