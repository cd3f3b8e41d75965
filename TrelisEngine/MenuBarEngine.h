#pragma once

// What the menu-bar engine promises: an actor that reads, conceals and reveals the bar, and
// reports through one event stream. Every member but `capabilities` and `events` runs on the
// engine's own executor; callers await it.

#include "TrelisEngine/EngineEvent.h"
#include "TrelisEngine/EngineSnapshot.h"
#include "core/model/Section.h"
#include "core/model/SectionModel.h"
#include "platform/AsyncStream.h"
#include "platform/Task.h"

#include <set>

namespace trelis {

class MenuBarEngine {
public:
    virtual ~MenuBarEngine() = default;

    // Fixed at creation; read without awaiting the actor.
    virtual EngineCapabilities capabilities() const = 0;
    // The one stream for the engine's whole life: unbounded, one consumer.
    virtual AsyncStream<EngineEvent> events() const = 0;

    virtual Task<void> start() = 0;
    virtual Task<void> stop() = 0;
    // A snapshot younger than 0.5 s is handed out again instead of walking.
    virtual Task<EngineSnapshot> snapshot() = 0;
    virtual Task<void> setModel(SectionModel model) = 0;
    virtual Task<void> reveal(std::set<Section> sections) = 0;
    // Ends whole-section reveals; items revealed on their own stay revealed.
    virtual Task<void> conceal() = 0;
    // True when more than `seconds` have passed since the last assertion swap.
    virtual Task<bool> quiesced(double seconds) = 0;
};

} // namespace trelis
