#pragma once

// The status sources the hub holds for their readers: the extras manager makes one when an extra
// of its kind is on the list (`start`, with its change callback) and drops it when none is left
// (`stop`); live mode and the relays read the Live Activity source. A source exists only between
// its start and its stop; at quit every running one is stopped, so no child outlives the program.
// Main thread only.

#include "Trelis/sources/ClockTimerStatus.h"
#include "Trelis/sources/FocusStatus.h"
#include "Trelis/sources/LiveActivityStatus.h"
#include "Trelis/sources/SharePlayStatus.h"
#include "Trelis/sources/TimeMachineBackup.h"
#include "TrelisEngine/EngineLog.h"
#include "platform/PreferenceDomains.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <functional>
#include <memory>

namespace trelis {

// One source of a kind, made on its first start and dropped at its stop.
template <class Source> class HeldSource {
public:
    using Make = std::function<std::shared_ptr<Source>()>;
    explicit HeldSource(Make make) : make(std::move(make)) {}

    // Makes the source, gives it `onChange` and starts it, unless one runs; the one running.
    Source& start(std::function<void()> onChange) {
        if (!source) {
            source = make();
            source->onChange = std::move(onChange);
            source->start();
        }
        return *source;
    }
    // Stops the running source and lets it go.
    void stop() {
        if (!source) return;
        source->onChange = nullptr;
        source->stop();
        source.reset();
    }
    Source* get() const { return source.get(); }
    std::shared_ptr<Source> shared() const { return source; }

private:
    Make make;
    std::shared_ptr<Source> source;
};

class StatusSources {
public:
    struct Services {
        LogSink log;
        std::shared_ptr<UserDefaults> defaults;
        Workspace* workspace = nullptr;
        PreferenceDomains* preferences = nullptr;
    };

    explicit StatusSources(Services services);
    StatusSources(const StatusSources&) = delete;
    StatusSources& operator=(const StatusSources&) = delete;

    HeldSource<FocusStatus> focus;
    HeldSource<ClockTimerStatus> clockTimers;
    HeldSource<SharePlayStatus> sharePlay;
    HeldSource<LiveActivityStatus> liveActivities;
    HeldSource<TimeMachineBackup> timeMachine;

    // Stops every running source (the program quits).
    void stopAll();
};

} // namespace trelis
