/*
 * Fades status items in and out of the bar. A button's fade is a chain of short timed steps on the
 * main run loop, numbered per button so that a newer fade stops the older one. When an item goes,
 * fadeStatusButton puts a picture of it in a separate window that fades by itself, while the real
 * button is blanked at once and then collapsed and hidden after two delays. The tables of windows
 * and fades are statics without a lock, so all of this belongs on the main thread.
 */
#include "Trelis/statusitem/StatusItemFader.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <map>

namespace trelis {

namespace {

// The picture windows; a window leaves the table when it is freed (its fade's completion).
std::vector<std::weak_ptr<FadePictureWindow>>& pictureTable() {
    // The entries are weak, and expired ones are removed only when fadeStatusButton adds a window,
    // so every reader has to test lock().
    static std::vector<std::weak_ptr<FadePictureWindow>> table;
    return table;
}

// The fade running on each button: a newer one replaces it (the animation key "trelisAlphaFade").
std::map<const StatusItem*, std::uint64_t>& runningFades() {
    // The pointer is only an identity and is never dereferenced. The count stays when a fade
    // finishes, so the next fade of that button gets a higher number.
    static std::map<const StatusItem*, std::uint64_t> fades;
    return fades;
}

// One step of a button's fade: about a frame of the display.
constexpr double fadeFrame = 1.0 / 60;

// A posted step is not cancelled from here; that is why the steps check their condition, their
// item or their generation when they run.
void after(double seconds, std::function<void()> step) {
    RunLoop::main().postAt(MonotonicClock::now() + toDuration(Seconds(seconds)), std::move(step));
}

bool intersects(const Rect& a, const Rect& b) {
    // The comparisons are strict, so rectangles that only share an edge do not intersect: spans 0
    // to 10 and 10 to 20 fail at 10 < 10.
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

void delayedFade(const std::shared_ptr<StatusItem>& item, FadeCondition condition, double alpha, double delay) {
    // The condition is asked when the delay is over, not when the fade is requested, and an empty
    // one counts as met. The item is held weakly so that a waiting fade does not keep a removed
    // item alive.
    after(delay, [weak = std::weak_ptr<StatusItem>(item), condition = std::move(condition), alpha] {
        if (condition && !condition()) return;
        auto strong = weak.lock();
        if (!strong || !strong->button()) return;
        fadeButton(strong, alpha);
    });
}

} // namespace

void fadeQuick(const std::shared_ptr<StatusItem>& item, FadeCondition condition, double alpha) {
    delayedFade(item, std::move(condition), alpha, quickFadeDelay);
}

void fadeSlow(const std::shared_ptr<StatusItem>& item, FadeCondition condition, double alpha) {
    delayedFade(item, std::move(condition), alpha, slowFadeDelay);
}

void fadeButton(const std::shared_ptr<StatusItem>& item, double alpha) {
    if (!item || !item->button()) return;
    // From the value on screen (the middle of a running fade) to the target along the curve; a
    // newer fade of the same button takes over from where this one stands.
    const auto generation = ++runningFades()[item.get()];
    const auto curve = LayerAnimation::basic(LayerKeyPath::opacity, item->button()->alpha(), alpha, fadeDuration,
                                             TimingCurve{0.16, 1.0, 0.3, 1.0});
    const auto began = MonotonicClock::now();
    auto step = std::make_shared<std::function<void()>>();
    *step = [weak = std::weak_ptr<StatusItem>(item), key = item.get(), generation, curve, began, alpha,
             next = std::weak_ptr<std::function<void()>>(step)] {
        auto strong = weak.lock();
        if (!strong) {
            runningFades().erase(key);
            return;
        }
        // If a second fade has raised the count from 1 to 2, the first one's next step sees 2 and
        // ends its chain. Otherwise both would keep setting the alpha in turn.
        if (runningFades()[key] != generation) return;
        auto* button = strong->button();
        if (!button) return;
        const double progress = Seconds(MonotonicClock::now() - began).count() / fadeDuration;
        if (progress >= 1) {
            // Sets the exact target instead of a curve value and schedules nothing more, which
            // also lets the step function go.
            button->setAlpha(alpha);
            return;
        }
        button->setAlpha(curve.valueAt(progress));
        // The last step lands on the fade's end, not a frame after it.
        const double left = (1 - progress) * fadeDuration;
        if (auto again = next.lock()) after(std::min(fadeFrame, left), [again] { (*again)(); });
    };
    // The step holds itself only weakly; each scheduled turn keeps it alive until it runs.
    after(fadeFrame, [step] { (*step)(); });
}

void fadeStatusButton(const std::shared_ptr<StatusItem>& item) {
    // No picture is made while the ghost strip is open or a live cover lies over the item's frame;
    // the caller's other steps go on regardless.
    if (StatusItemFader::ghostStripOpen && StatusItemFader::ghostStripOpen()) return;
    if (!item || !item->button()) return;
    auto frame = item->windowFrame();
    if (!frame) return;
    if (StatusItemFader::liveCoverOver && StatusItemFader::liveCoverOver(*frame)) return;
    auto window = std::make_shared<FadePictureWindow>();
    window->frame = *frame;
    std::optional<StatusItemFader::PictureServices> services;
    if (StatusItemFader::pictureServices) services = StatusItemFader::pictureServices();
    // Without services the window remains a plain record with a frame: it has no number on a
    // server, but it is still listed and counted until the fade time is over.
    if (services && services->windows && services->draw) {
        WindowSpec spec;
        spec.level = window->level;
        spec.frame = *frame;
        spec.ignoresMouseEvents = true;
        const WindowNumber number = services->windows->create(spec);
        // The window is created before the drawing because the picture needs that window's backing
        // scale.
        auto drawn = services->draw(*item, frame->size, services->windows->backingScale(number));
        if (!drawn) {
            // The record does not know the server or number yet, so its destructor would not close
            // this window; it has to be closed here.
            services->windows->close(number);
            return;
        }
        window->server = services->windows;
        window->serverOwner = services->owner;
        window->number = number;
        window->picture = Layer::make();
        window->picture->setFrame(Rect::make(0, 0, frame->width(), frame->height()));
        window->picture->setContents(std::move(drawn));
        services->windows->setContentLayer(number, window->picture);
        services->windows->orderFront(number);
    }
    auto& table = pictureTable();
    std::erase_if(table, [](const auto& weak) { return weak.expired(); });
    table.push_back(window);
    // The fade's completion orders the window out and lets it go.
    auto done = [window]() mutable {
        // Hidden explicitly, because someone holding a pointer from fadePictureWindows can keep
        // the window from being freed by the reset.
        window->orderOut();
        window.reset();
    };
    if (!window->picture) {
        // With no picture there is no animation to complete, so a timer of the same length
        // releases the record.
        after(fadeDuration, std::move(done));
        return;
    }
    LayerTransaction transaction;
    transaction.setCompletion(std::move(done));
    window->picture->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, window->picture->presentation().opacity,
                                                        0, fadeDuration, TimingCurve{0.55, 0, 0.8, 0.4}),
                                  "trelisAlphaFade");
    // The layer's own opacity gets the animation's end value, so the picture does not show again
    // once the animation is over.
    window->picture->setOpacity(0);
}

FadePictureWindow::~FadePictureWindow() {
    // The server is called only while its owner still lives; after that there is nothing to close.
    if (server && number && !serverOwner.expired()) server->close(*number);
}

void FadePictureWindow::orderOut() {
    visible = false;
    if (server && number && !serverOwner.expired()) server->orderOut(*number);
}

int orderOutOverlayWindows(const Rect& rect) {
    int count = 0;
    for (const auto& weak : pictureTable()) {
        auto window = weak.lock();
        // Windows already ordered out are skipped, so a second call for the same area does not
        // count them again. They stay in the table until they are freed.
        if (!window || !window->visible || !intersects(window->frame, rect)) continue;
        window->orderOut();
        ++count;
    }
    return count;
}

void fadeInStatusItem(const std::shared_ptr<StatusItem>& item, double length, double alpha, FadeCondition condition) {
    if (!item) return;
    item->setVisible(true);
    item->setLength(length);
    // Transparent before the delay starts, so the item takes up its room first and appears only
    // with the fade. The condition governs the fade alone; visibility and length are already set.
    if (auto* button = item->button()) button->setAlpha(0);
    fadeQuick(item, std::move(condition), alpha);
}

void fadeOutStatusItem(const std::shared_ptr<StatusItem>& item, FadeCondition condition) {
    if (!item) return;
    // The picture is taken before the button's alpha drops to 0 on the next line.
    fadeStatusButton(item);
    if (auto* button = item->button()) button->setAlpha(0);
    // Collapsing and hiding each ask the condition at their own time, so a caller can stop either
    // one if the item is wanted again meanwhile.
    after(fadeCollapseDelay, [weak = std::weak_ptr<StatusItem>(item), condition] {
        if (condition && !condition()) return;
        if (auto strong = weak.lock()) strong->setLength(0);
    });
    after(fadeHideDelay, [weak = std::weak_ptr<StatusItem>(item), condition] {
        if (condition && !condition()) return;
        if (auto strong = weak.lock()) strong->setVisible(false);
    });
}

// The result holds strong pointers, so keeping it delays the closing of those windows.
std::vector<std::shared_ptr<FadePictureWindow>> fadePictureWindows() {
    std::vector<std::shared_ptr<FadePictureWindow>> live;
    for (const auto& weak : pictureTable())
        if (auto window = weak.lock()) live.push_back(window);
    return live;
}

} // namespace trelis
