#pragma once

// The log of refusals of one port or socket: whatever a peer sends that is not taken, said in a
// way no peer can turn into a flood. Each peer (by process number) is named the first time it is
// refused for a kind of reason, then at most once per `interval` with the count of refusals in
// between; and however many peers there are, at most `linesPerInterval` lines go out per
// interval, the rest counted into each peer's next line. So a second peer's number always shows, and one
// peer sending a million small frames writes a handful of lines. On the runtime's monotonic clock.

#include "platform/Clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace trelis {

class RefusalLog {
public:
    using Log = std::function<void(const std::string&)>;

    static constexpr std::chrono::seconds interval{10};
    static constexpr std::size_t linesPerInterval = 20;
    // Peers remembered at once; the one refused longest ago is forgotten first.
    static constexpr std::size_t keptPeers = 64;

    explicit RefusalLog(Log log) : log(std::move(log)) {}

    // Says `line` (which names the peer) unless this peer's refusals of `kind` or all refusals
    // are over their allowance; then only counts it.
    void refuse(int kind, std::int32_t pid, const std::string& line);

private:
    struct Record {
        std::optional<MonotonicInstant> lastSaid;
        MonotonicInstant lastSeen{};
        std::size_t unsaid = 0;
    };

    Log log;
    std::map<std::pair<int, std::int32_t>, Record> records;
    MonotonicInstant windowStart{};
    std::size_t linesInWindow = 0;
};

} // namespace trelis
