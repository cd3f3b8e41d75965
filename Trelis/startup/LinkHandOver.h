#pragma once

// How a link reaches the copy that already runs: a desktop's link handler starts the program
// with the link as its argument; that start hands the link to the running copy over a local
// port of the user's and ends, instead of replacing the running copy. The running copy serves the
// port once it has started and passes every link it receives to its application object, which
// opens it as any link. Only processes of the same user reach the port; what arrives is checked
// as outside input. Main thread only.

#include "platform/RunLoop.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

class MessagePortListener;

namespace LinkHandOver {

// Longer links than this are no links of the program's.
inline constexpr std::size_t maxLinkBytes = 8192;

std::string portName(std::string_view bundleID);

// The link a message carries: none when it is empty, too long, holds a NUL or is not a link of
// the "ambrel" scheme.
std::optional<std::string> decode(std::span<const std::uint8_t> bytes);

// A running copy that is busy for a moment (its queue full, or stopped) is waited for this long
// before the start gives up; a copy that is starting up, not yet serving the port, too.
inline constexpr std::chrono::seconds handOverPatience{20};

// How a start's links fared.
struct HandOverResult {
    enum class Rest {
        none,       // every link was handed over
        startHere,  // nobody runs to take the rest: this start carries them out itself
        notTaken,   // a copy runs but took none of the rest within the patience: they are not handed over
    };
    std::size_t handed = 0;  // the first links, in order, that the running copy took
    Rest rest = Rest::none;
};

// Hands the links, in order, to the running copy. A copy that serves the port but is busy, and a
// copy that runs (`copyRuns`) but serves the port not yet, are waited for up to `patience`: a start
// never takes a busy copy's place, and never says it handed over what it did not.
HandOverResult handOver(const std::vector<std::string>& links, std::string_view bundleID,
                        const std::function<bool()>& copyRuns, std::chrono::milliseconds patience = handOverPatience);

// A copy that ends before it took links still clears the port a crashed copy left behind: it takes
// the port over and lets it go at once. A port another copy serves is left alone.
void clearLeftOverPort(std::string_view bundleID);

// The running copy's end of the port.
class Receiver {
public:
    using Open = std::function<void(const std::string& link)>;
    using Log = std::function<void(const std::string& line)>;

    // Fails with the listener's explanation when the port cannot be served (another copy holds it).
    static std::expected<std::unique_ptr<Receiver>, std::string> start(std::string_view bundleID, Open open, Log log);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

private:
    Receiver() = default;
    std::unique_ptr<MessagePortListener> listener;
    RunLoop::Source readable;
};

} // namespace LinkHandOver
} // namespace trelis
