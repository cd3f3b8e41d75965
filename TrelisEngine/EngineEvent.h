#pragma once

// What the engine tells the application through its one event stream, and what it can do.

#include <string>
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
    struct ItemsChanged {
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
    static EngineEvent itemsChanged() { return {ItemsChanged{}}; }
    static EngineEvent mirrorAtRest() { return {MirrorAtRest{}}; }
    static EngineEvent assertionTornDown() { return {AssertionTornDown{}}; }

    template <typename Case> bool is() const { return std::holds_alternative<Case>(value); }
};

} // namespace trelis
