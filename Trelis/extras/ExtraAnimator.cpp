/*
 * Drives an animation by calling a frame function from a repeating timer and putting the resulting
 * image on a status item's button. `start` draws once and then calls `schedule`, the one place
 * that decides whether a timer runs and how fast; `tick` moves the level toward its target and
 * calls `schedule` again on arrival. The button is held weakly, so the animation does not keep it
 * alive.
 */
#include "Trelis/extras/ExtraAnimator.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace trelis {

namespace {

constexpr double nearEnough = 0.005;
// Time constant of the easing: each tick closes the share dt / 0.12 of the remaining gap.
constexpr double easeSeconds = 0.12;

bool atTarget(double level, double target) { return std::abs(level - target) < nearEnough; }

} // namespace

std::shared_ptr<ExtraAnimator> ExtraAnimator::make(std::weak_ptr<StatusItem> button, NotificationCenter* center) {
    // Observing starts after construction because the handler needs a weak reference, which exists
    // only once a shared pointer owns the animator.
    auto animator = std::shared_ptr<ExtraAnimator>(new ExtraAnimator(std::move(button), center));
    if (center)
        animator->occlusionObserver = center->addNotificationObserver(
            WindowNotification::didChangeOcclusionState, [weak = std::weak_ptr<ExtraAnimator>(animator)](const Notification& note) {
                RunLoop::main().post([weak, note] {
                    if (auto self = weak.lock()) self->occlusionChanged(note);
                });
            });
    return animator;
}

ExtraAnimator::ExtraAnimator(std::weak_ptr<StatusItem> button, NotificationCenter* center)
    : button(std::move(button)), center(center), epoch(MonotonicClock::now()) {
    RunLoop::assertMainThread();
}

ExtraAnimator::~ExtraAnimator() {
    if (center && occlusionObserver) center->removeObserver(*occlusionObserver);
}

// Only the button's own window counts; its new state starts or stops the timer.
void ExtraAnimator::occlusionChanged(const Notification& notification) {
    auto item = button.lock();
    if (!item) return;
    auto window = item->windowNumber();
    if (!window || notification.object != std::to_string(*window)) return;
    schedule();
}

double ExtraAnimator::now() const { return std::chrono::duration<double>(MonotonicClock::now() - epoch).count(); }

void ExtraAnimator::start(const std::string& newTag, Frame newFrame, double newFps) {
    RunLoop::assertMainThread();
    if (frame && newTag == tag) return;
    tag = newTag;
    fps = newFps;
    frame = std::move(newFrame);
    // Shows the first frame at once instead of one interval later.
    tick();
    schedule();
}

void ExtraAnimator::stop() {
    timer = {};
    frame = nullptr;
    tag.clear();
    // Forgotten so that the next `start` sets the button's image even if its first frame equals
    // the last one shown.
    lastImage.reset();
}

void ExtraAnimator::schedule() {
    RunLoop::assertMainThread();
    // The old timer is dropped first, so every early return below leaves the animation stopped.
    timer = {};
    if (!frame || paused) return;
    // No frames while the bar cannot be seen.
    if (auto item = button.lock(); item && item->windowVisible() == false) return;
    if (atTarget(level, targetLevel) && targetLevel == 0) return;
    // Restarts the tick clock, so time spent without a timer is not counted as easing time.
    lastTick = now();
    double rate = fps;
    // An owner's rate of 10 rises to 30 during easing; a rate of 60 stays.
    if (!atTarget(level, targetLevel)) rate = std::max(fps, 30.0);
    // Written this way so that a NaN rate is refused as well as zero or less.
    if (!(rate > 0)) return;
    currentRate = rate;
    const auto interval = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1 / rate));
    timer = RunLoop::main().addRepeatingTimer(
        interval,
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->tick();
        },
        {.tolerance = interval / 10, .mode = RunLoop::Mode::common});
}

void ExtraAnimator::tick() {
    auto item = button.lock();
    if (!frame || !item || !item->button()) return;
    const double t = now();
    const double dt = t - lastTick;
    lastTick = t;
    bool arrived = false;
    if (!atTarget(level, targetLevel)) {
        // A tick of 0.03 s closes a quarter of the gap, so 0 goes to 0.25 and then 0.4375 on the
        // way to 1. Longer gaps count as 0.1 s, a share of about 0.83, so the level never
        // overshoots.
        const double step = dt < 0 ? 0 : dt < 0.1 ? dt / easeSeconds : 0.1 / easeSeconds;
        level += (targetLevel - level) * step;
        // The gap only shrinks by a share each time, so the level is set to the target once it is
        // close enough.
        if (atTarget(level, targetLevel)) {
            level = targetLevel;
            arrived = true;
        }
    }
    auto image = frame(t, level);
    if (image != lastImage) {
        lastImage = image;
        item->button()->setImage(std::move(image));
    }
    // Back to the owner's rate, or off at rest at zero.
    if (arrived) schedule();
}

} // namespace trelis
