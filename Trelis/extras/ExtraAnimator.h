#pragma once

// Redraws one extra's button over time: a frame function of the animation time and an intensity
// level, run by a timer at the owner's rate (at no less than 30 frames per second while the level
// eases toward a new target). No timer runs without a frame, while paused, while the button's
// window cannot be seen, or at rest at level 0; the button's image is set only when the frame
// differs from the last; a window that is covered or uncovered schedules it again. The extras
// manager keeps one per animated extra. Main thread only.

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/StatusBar.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trelis {

class ExtraAnimator : public std::enable_shared_from_this<ExtraAnimator> {
public:
    using Frame = std::function<StatusImage(double time, double level)>;

    // `center`, the program's own notification centre, tells of the windows' occlusion; it outlives
    // the animator.
    static std::shared_ptr<ExtraAnimator> make(std::weak_ptr<StatusItem> button, NotificationCenter* center);
    ~ExtraAnimator();
    ExtraAnimator(const ExtraAnimator&) = delete;
    ExtraAnimator& operator=(const ExtraAnimator&) = delete;

    // A running animation of the same tag is left as it is, rate and all.
    void start(const std::string& tag, Frame frame, double fps);
    void stop();
    // Starts, re-rates or stops the timer; the owner calls it after changing the target or pause.
    void schedule();
    void tick();

    double level = 1;
    double targetLevel = 1;
    bool paused = false;
    double fps = 30;
    std::string tag;
    bool running() const { return timer.isValid(); }
    // Frames per second of the running timer; 0 when none runs.
    double rate() const { return running() ? currentRate : 0; }

private:
    ExtraAnimator(std::weak_ptr<StatusItem> button, NotificationCenter* center);
    void occlusionChanged(const Notification& notification);
    double now() const;

    std::weak_ptr<StatusItem> button;
    NotificationCenter* center = nullptr;
    std::optional<NotificationCenter::Token> occlusionObserver;
    RunLoop::Timer timer;
    Frame frame;
    MonotonicInstant epoch;
    double lastTick = 0;
    double currentRate = 0;
    std::optional<StatusImage> lastImage;
};

} // namespace trelis
