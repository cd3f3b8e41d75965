#pragma once

// What the application tells one helper program: host exactly these items, or quit. Every sync
// carries the complete list, so a lost or dropped message is repaired by the next one.

#include "core/wire/HostedItem.h"

#include <variant>
#include <vector>

namespace trelis {

struct HelperCommand {
    struct Sync {
        std::vector<HostedItem> items;
        bool operator==(const Sync&) const = default;
    };
    struct Quit {
        bool operator==(const Quit&) const = default;
    };

    std::variant<Sync, Quit> value;
    bool operator==(const HelperCommand&) const = default;

    static constexpr std::size_t maxItems = 256;

    static HelperCommand sync(std::vector<HostedItem> items) { return {Sync{std::move(items)}}; }
    static HelperCommand quit() { return {Quit{}}; }

    // Whether the command may be sent or acted on: at most 256 items, titles unique (canonically
    // equivalent spellings count as one title), each item within its limits. Quit always passes.
    bool passesMessageChecks() const;
};

} // namespace trelis
