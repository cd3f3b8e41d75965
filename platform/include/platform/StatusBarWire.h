#pragma once

// The messages between a process's `RemoteStatusBar` and the status-bar server of the simulated
// desktop (`SimStatusBarServer`), over one Unix-domain stream connection per process. Each message
// is a 4-byte little-endian length and a JSON object with exactly one key naming the message.
// The connection itself says who the peer is (its credentials), so no message carries a process
// number. A length over the limit ends the connection (the stream cannot be trusted after it); a
// body that does not decode is dropped with its reason and the stream goes on.

#include "platform/StatusBar.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace trelis::StatusBarWire {

inline constexpr std::size_t maxMessageBytes = 1 << 20;
inline constexpr int maxDepth = 8;
inline constexpr std::size_t maxTextBytes = 4096;
inline constexpr std::size_t maxImageBytes = 512 * 1024;

// Client → server.
struct Hello {
    std::string bundle;
    std::string name;
    bool operator==(const Hello&) const = default;
    // Whether the bundle identifier can name a process on the desktop: 1 to 256 bytes, no
    // spaces or control characters.
    bool namesABundle() const;
};
struct ItemUpdate {  // creates the item the first time its id is seen
    std::uint64_t id = 0;
    StatusItemState state;
    bool operator==(const ItemUpdate&) const = default;
};
struct ItemRemove {
    std::uint64_t id = 0;
    bool operator==(const ItemRemove&) const = default;
};
// Server → client.
struct Click {
    std::uint64_t id = 0;
    StatusItemClick click;
    bool operator==(const Click&) const = default;
};
struct Hidden {  // the user dragged the item off the bar
    std::uint64_t id = 0;
    bool operator==(const Hidden&) const = default;
};

using Message = std::variant<Hello, ItemUpdate, ItemRemove, Click, Hidden>;

// Length prefix and body; none when the body would exceed the limit.
std::optional<std::vector<std::uint8_t>> frame(const Message& message);
// One body; none when it is not JSON of at most `maxDepth` levels or not a well-formed message.
std::optional<Message> decode(std::span<const std::uint8_t> body);

// Cuts a byte stream into messages.
class Reader {
public:
    struct Received {
        std::optional<Message> message;  // absent: dropped, see `dropped`
        std::string dropped;             // why, when absent
        bool fatal = false;              // the stream is unusable from here on
    };

    void append(std::span<const std::uint8_t> bytes);
    // The next message or drop; none until more bytes arrive.
    std::optional<Received> next();

private:
    std::vector<std::uint8_t> buffer;
    std::size_t consumed = 0;
    bool broken = false;
};

} // namespace trelis::StatusBarWire
