#pragma once

// The timing trace of one reveal, narrow or conceal: the code that carries the transition out marks
// its steps, and the first finish writes one "perf <kind>(<reason>): …" line with every step's
// milliseconds since the trace began, led by the time from the user's trigger to the start of the
// work when a trigger was pending. Main thread only; the pending trigger is one process-wide slot.

#include "TrelisEngine/ConvergeTiming.h"
#include "TrelisEngine/EngineLog.h"
#include "core/bar/RehideStateMachine.h"

#include <optional>
#include <string>
#include <vector>

namespace trelis {

class PerfTrace final {
public:
    struct Mark {
        std::string label;
        long long ms = 0;
        bool operator==(const Mark&) const = default;
    };

    // Notes a user's trigger, unless one younger than 1 s is already pending.
    static void noteTrigger(const std::string& label);

    // `kind` such as "reveal"; takes a pending trigger younger than 1 s.
    PerfTrace(std::string kind, std::optional<RevealReason> reason, LogSink log);

    void mark(const std::string& label, const std::optional<std::string>& detail = std::nullopt);
    // Appends the engine's convergence timing to the last step.
    void tagLastMark(const std::optional<ConvergeTiming>& timing);
    // Appends the last step and writes the line; only the first finish does.
    void finish(const std::string& label);

    std::string kind;
    double started = 0;  // seconds since 1970 on the wall clock
    std::vector<Mark> marks;
    std::string triggerNote;
    bool finished = false;

private:
    long long elapsedMs() const;
    LogSink log;
};

} // namespace trelis
