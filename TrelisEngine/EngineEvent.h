#pragma once

// What the engine tells the application through its one event stream, and what it can do.

#include "TrelisEngine/EngineSnapshot.h"

#include <string>
#include <utility>
#include <variant>

namespace trelis {

struct EngineCapabilities {
    bool canHide = false;  // the concealing interface was found when the engine was created
    bool operator==(const EngineCapabilities&) const = default;
};

struct EngineEvent {
    struct AvailabilityChanged {
        bool available = false;
        bool operator==(const AvailabilityChanged&) const = default;
    };
    struct ConvergeFailed {
        std::string reason;
        bool operator==(const ConvergeFailed&) const = default;
    };
    // `walk`: the read that saw the change, the only read of an item that a conceal takes off the
    // bar at once.
    struct ItemsChanged {
        EngineSnapshot walk;
        bool operator==(const ItemsChanged&) const = default;
    };
    struct MirrorAtRest {
        bool operator==(const MirrorAtRest&) const = default;
    };
    struct AssertionTornDown {
        bool operator==(const AssertionTornDown&) const = default;
    };

    std::variant<AvailabilityChanged, ConvergeFailed, ItemsChanged, MirrorAtRest, AssertionTornDown> value;
    bool operator==(const EngineEvent&) const = default;

    static EngineEvent availabilityChanged(bool available) { return {AvailabilityChanged{available}}; }
    static EngineEvent convergeFailed(std::string reason) { return {ConvergeFailed{std::move(reason)}}; }
    static EngineEvent itemsChanged(EngineSnapshot walk = {}) { return {ItemsChanged{std::move(walk)}}; }
    static EngineEvent mirrorAtRest() { return {MirrorAtRest{}}; }
    static EngineEvent assertionTornDown() { return {AssertionTornDown{}}; }

    template <typename Case> bool is() const { return std::holds_alternative<Case>(value); }
};

} // namespace trelis
