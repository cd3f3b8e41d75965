#pragma once

// Which copy of the application survives when several run for one user: the newest wins. A copy
// that finds a newer one yields to it; the newest asks all older ones to quit. Ties in start time
// go to the higher process identifier, so two copies given the same facts never both take over.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace trelis::SingleInstance {

struct Copy {
    std::int32_t pid = 0;
    double startedAt = 0;  // seconds, any epoch shared by all copies
    bool operator==(const Copy&) const = default;
};

struct Verdict {
    // This copy is the newest: ask these older copies (ascending) to quit.
    struct TakeOver {
        std::vector<std::int32_t> pids;
        bool operator==(const TakeOver&) const = default;
    };
    // A newer copy runs: quit in its favour.
    struct Yield {
        std::int32_t to = 0;
        bool operator==(const Yield&) const = default;
    };
    // No other copy runs.
    struct Start {
        bool operator==(const Start&) const = default;
    };

    std::variant<TakeOver, Yield, Start> value;
    bool operator==(const Verdict&) const = default;

    static Verdict takeOver(std::vector<std::int32_t> pids) { return {TakeOver{std::move(pids)}}; }
    static Verdict yield(std::int32_t to) { return {Yield{to}}; }
    static Verdict start() { return {Start{}}; }
};

// `running` may or may not include this copy, in any order.
Verdict decide(std::int32_t pid, double startedAt, std::span<const Copy> running);

} // namespace trelis::SingleInstance
