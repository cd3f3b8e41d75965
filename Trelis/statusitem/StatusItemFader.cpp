#include "Trelis/statusitem/StatusItemFader.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <map>

namespace trelis {

namespace {

// The picture windows; a window leaves the table when it is freed (its fade's completion).
std::vector<std::weak_ptr<FadePictureWindow>>& pictureTable() {
    static std::vector<std::weak_ptr<FadePictureWindow>> table;
    return table;
}

// The fade running on each button: a newer one replaces it (the animation key "trelisAlphaFade").
std::map<const StatusItem*, std::uint64_t>& runningFades() {
    static std::map<const StatusItem*, std::uint64_t> fades;
    return fades;
}

void after(double seconds, std::function<void()> step) {
    RunLoop::main().postAt(MonotonicClock::now() + toDuration(Seconds(seconds)), std::move(step));
}

bool intersects(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

void delayedFade(const std::shared_ptr<StatusItem>& item, FadeCondition condition, double alpha, double delay) {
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
    // The layer shows the fade at once; the button's own alpha takes the target when it ends.
    auto generation = ++runningFades()[item.get()];
    after(fadeDuration, [weak = std::weak_ptr<StatusItem>(item), key = item.get(), generation, alpha] {
        auto strong = weak.lock();
        if (!strong) {
            runningFades().erase(key);
            return;
        }
        if (runningFades()[key] != generation) return;
        if (auto* button = strong->button()) button->setAlpha(alpha);
    });
}

void fadeStatusButton(const std::shared_ptr<StatusItem>& item) {
    if (StatusItemFader::ghostStripOpen && StatusItemFader::ghostStripOpen()) return;
    if (!item || !item->button()) return;
    auto frame = item->windowFrame();
    if (!frame) return;
    if (StatusItemFader::liveCoverOver && StatusItemFader::liveCoverOver(*frame)) return;
    auto window = std::make_shared<FadePictureWindow>();
    window->frame = *frame;
    auto& table = pictureTable();
    std::erase_if(table, [](const auto& weak) { return weak.expired(); });
    table.push_back(window);
    // The fade's completion orders the window out and lets it go.
    after(fadeDuration, [window]() mutable {
        window->visible = false;
        window.reset();
    });
}

int orderOutOverlayWindows(const Rect& rect) {
    int count = 0;
    for (const auto& weak : pictureTable()) {
        auto window = weak.lock();
        if (!window || !window->visible || !intersects(window->frame, rect)) continue;
        window->visible = false;
        ++count;
    }
    return count;
}

void fadeInStatusItem(const std::shared_ptr<StatusItem>& item, double length, double alpha, FadeCondition condition) {
    if (!item) return;
    item->setVisible(true);
    item->setLength(length);
    if (auto* button = item->button()) button->setAlpha(0);
    fadeQuick(item, std::move(condition), alpha);
}

void fadeOutStatusItem(const std::shared_ptr<StatusItem>& item, FadeCondition condition) {
    if (!item) return;
    fadeStatusButton(item);
    if (auto* button = item->button()) button->setAlpha(0);
    after(0.26, [weak = std::weak_ptr<StatusItem>(item), condition] {
        if (condition && !condition()) return;
        if (auto strong = weak.lock()) strong->setLength(0);
    });
    after(0.7, [weak = std::weak_ptr<StatusItem>(item), condition] {
        if (condition && !condition()) return;
        if (auto strong = weak.lock()) strong->setVisible(false);
    });
}

std::vector<std::shared_ptr<FadePictureWindow>> fadePictureWindows() {
    std::vector<std::shared_ptr<FadePictureWindow>> live;
    for (const auto& weak : pictureTable())
        if (auto window = weak.lock()) live.push_back(window);
    return live;
}

} // namespace trelis
