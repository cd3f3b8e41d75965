// Small readers of the screens, the pointer and the window list that live mode asks while it
// decides where covers go and whether to start or leave.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "platform/Workspace.h"

#include <algorithm>

namespace trelis {

using namespace std::chrono_literals;

std::vector<LiveMirror::DisplayFrame> LiveMirror::screenFrames(const std::set<DisplayID>& displays) const {
    std::vector<DisplayFrame> out;
    for (const auto& screen : screens())
        if (screen.screenNumber && displays.contains(*screen.screenNumber))
            out.push_back({*screen.screenNumber, screen.frame});
    return out;
}

std::optional<LiveMirror::DisplayID> LiveMirror::displayAtTop(const std::vector<DisplayFrame>& frames, Point point,
                                                              double band) {
    // The left edge counts and the right one belongs to the next display; the top edge and the
    // band's lower edge both count.
    for (const auto& [display, frame] : frames)
        if (point.x >= frame.minX() && point.x < frame.maxX() && point.y <= frame.maxY() &&
            frame.maxY() - point.y <= band)
            return display;
    return std::nullopt;
}

bool LiveMirror::pointerNearTopOfScreen() const {
    auto p = pointer();
    if (!p) return false;
    // Inside a screen as the pointer is placed on it: the top edge is the screen's own, the
    // bottom edge belongs to the screen below.
    for (const auto& screen : screens()) {
        const Rect& f = screen.frame;
        const bool inside = p->x >= f.minX() && p->x < f.maxX() && p->y > f.minY() && p->y <= f.maxY();
        if (inside && p->y >= f.maxY() - 40) return true;
    }
    return false;
}

std::optional<LiveMirror::DisplayID> LiveMirror::frontWindowDisplay() {
    // Asked at every pill still: the window list is read at most five times a second. Its age is
    // told on the monotonic clock, so that a wall clock set back cannot keep an old answer.
    const auto now = MonotonicClock::now();
    if (frontWindowRead && now - frontWindowRead->at < 200ms) return frontWindowRead->display;
    auto answer = [&](std::optional<DisplayID> display) {
        frontWindowRead = FrontWindowRead{display, now};
        return display;
    };
    auto self = hub();
    if (!self) return answer(std::nullopt);
    const auto& desktop = self->environment().desktop;
    const auto front = desktop.workspace ? desktop.workspace->frontmostApplication() : std::nullopt;
    const auto list = front && desktop.windows ? desktop.windows->onScreenWindows() : std::nullopt;
    if (!list) return answer(std::nullopt);
    // The application's frontmost ordinary window decides; no window behind it is looked at.
    auto window = std::ranges::find_if(*list, [&](const WindowInfo& w) {
        return w.layer.value_or(-1) == 0 && w.ownerPID == front->processIdentifier && w.bounds;
    });
    if (window == list->end()) return answer(std::nullopt);
    const auto all = screens();
    if (all.empty()) return answer(std::nullopt);
    std::optional<DisplayID> best;
    double bestArea = 0;
    for (const auto& screen : all) {
        if (!screen.screenNumber) continue;
        const Rect onList = desktop.displays->globalRect(screen.frame);
        const Rect& b = *window->bounds;
        const double w = std::min(b.maxX(), onList.maxX()) - std::max(b.minX(), onList.minX());
        const double h = std::min(b.maxY(), onList.maxY()) - std::max(b.minY(), onList.minY());
        const double area = w > 0 && h > 0 ? w * h : 0;
        if (area > bestArea) {
            bestArea = area;
            best = *screen.screenNumber;
        }
    }
    return answer(best);
}

} // namespace trelis
