/*
 * Ties a trigger noted beforehand to the trace of the work that follows it. noteTrigger fills one
 * static slot, and the constructor consumes it if it is under 1 s old. From then on mark stores
 * times counted from construction, and finish joins them into one log line.
 */
#include "Trelis/reveal/PerfTrace.h"

#include "platform/Clock.h"

#include <cmath>

namespace trelis {

namespace {

struct PendingTrigger {
    std::string label;
    double at = 0;
};

// Main thread only, like every trace.
std::optional<PendingTrigger>& pendingTrigger() {
    static std::optional<PendingTrigger> slot;
    return slot;
}

long long roundedMs(double seconds) { return std::llround(seconds * 1000.0); }

} // namespace

void PerfTrace::noteTrigger(const std::string& label) {
    double now = WallClock::secondsSince1970();
    auto& slot = pendingTrigger();
    // A second trigger 0.4 s after the first is dropped, so the wait counts from the first; one
    // pending for 1 s or longer is replaced.
    if (slot && now - slot->at < 1.0) return;
    slot = PendingTrigger{label, now};
}

PerfTrace::PerfTrace(std::string kindText, std::optional<RevealReason> reason, LogSink sink)
    : started(WallClock::secondsSince1970()), log(std::move(sink)) {
    auto& slot = pendingTrigger();
    if (slot && started - slot->at < 1.0) {
        triggerNote = "trigger→dispatch " + std::to_string(roundedMs(started - slot->at)) + "ms";
        // Emptied so that a later trace cannot claim the same trigger.
        slot.reset();
    }
    // Without a reason the kind reads, for example, "reveal(engine)".
    kind = std::move(kindText) + "(" + (reason ? std::string(toRaw(*reason)) : std::string("engine")) + ")";
}

long long PerfTrace::elapsedMs() const { return roundedMs(WallClock::secondsSince1970() - started); }

void PerfTrace::mark(const std::string& label, const std::optional<std::string>& detail) {
    marks.push_back({detail ? label + " (" + *detail + ")" : label, elapsedMs()});
}

void PerfTrace::tagLastMark(const std::optional<ConvergeTiming>& timing) {
    if (!timing || marks.empty()) return;
    marks.back().label += " [" + timing->summary() + "]";
}

void PerfTrace::finish(const std::string& label) {
    if (finished) return;
    finished = true;
    // The closing label becomes a step itself, so its time is the trace's total.
    mark(label);
    std::string line = "perf " + kind + ": ";
    bool first = true;
    if (!triggerNote.empty()) {
        line += triggerNote;
        first = false;
    }
    for (const auto& step : marks) {
        line += (first ? "" : ", ") + step.label + " " + std::to_string(step.ms) + "ms";
        first = false;
    }
    if (log) log(line);
}

} // namespace trelis
