#pragma once

// The countdown timer of the timer extra: its state, a 0.25 s tick while it counts down, eight
// rings of "Glass" three seconds apart when the time is up with one notification, a running or
// paused timer kept across launches in two user-defaults keys, and, while its own timer is idle,
// the phase of the Clock application's timers that its owner copies in. Main thread only.

#include "TrelisEngine/EngineLog.h"
#include "core/logs/ClockTimers.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trelis {

class TrelisTimer : public std::enable_shared_from_this<TrelisTimer> {
public:
    struct State {
        enum class Kind { running, paused, idle, done };
        Kind kind = Kind::idle;
        double fireDate = 0;   // running: seconds since 1970
        double remaining = 0;  // paused: seconds left

        static State running(double fireDate) { return {Kind::running, fireDate, 0}; }
        static State paused(double remaining) { return {Kind::paused, 0, remaining}; }
        static State idle() { return {}; }
        static State done() { return {Kind::done, 0, 0}; }
        // Same case and equal payload.
        bool operator==(const State& other) const;
    };

    static constexpr std::string_view fireDateKey = "trelis.timer.fireDate";
    static constexpr std::string_view pausedRemainingKey = "trelis.timer.pausedRemaining";
    static constexpr std::string_view notificationID = "app.vesk9.Trelis.timer";

    TrelisTimer(std::shared_ptr<UserDefaults> defaults, LogSink log);
    TrelisTimer(const TrelisTimer&) = delete;
    TrelisTimer& operator=(const TrelisTimer&) = delete;

    const State& state() const { return current; }
    // The own state, or the Clock timer's while the own one is idle.
    State shownState() const;
    bool isShowingClockTimer() const;
    // The remaining time of the shown state as text; none while idle.
    std::optional<std::string> title() const;
    int rings() const { return ringCount; }

    void start(double seconds);
    void pause();
    void resume();
    void addMinute();
    void cancel();
    void dismiss();
    void restore();
    // The owner stored the new Clock phase in `clock` first.
    void clockDidChange(const std::optional<ClockTimers::Phase>& previous);
    void stopRinging();

    std::function<void()> onChange = [] {};
    std::optional<ClockTimers::Phase> clock;

private:
    void setState(State state);
    void writeDefaults();
    void startTick();
    void tickStep();
    void fire();
    void ringStep();

    std::shared_ptr<UserDefaults> defaults;
    LogSink log;
    State current;
    RunLoop::Timer tick;
    RunLoop::Timer ringer;
    int ringCount = 0;
    std::optional<std::string> lastShown;
};

} // namespace trelis
