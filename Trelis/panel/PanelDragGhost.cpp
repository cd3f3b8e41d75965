/*
 * Runs two small click-through windows of a tile drag: an enlarged picture of the tile on a glass
 * panel, and a thin capsule line on a view host of its own. Each has one timer, and assigning to
 * it ends the animation before, so a new move or fade takes over from the current position and
 * alpha. The ghost starts transparent, is shown by `moveCentre`, and leaves the screen once `fly`
 * or `fadeOut` has run to its end.
 */
#include "Trelis/panel/PanelDragGhost.h"

#include "Trelis/panel/PanelView.h"
#include "platform/Clock.h"
#include "platform/Layers.h"
#include "platform/WindowServer.h"

#include <cmath>

namespace trelis {

namespace {

constexpr TimingCurve flight{0.16, 1, 0.3, 1};
constexpr TimingCurve easeOut{0, 0, 0.58, 1};

double now() { return MonotonicClock::seconds(); }

// The well is drawn with this radius before scaling, and the constructor multiplies it by the same
// scale for the glass, so both corners agree.
double wellRadius(PanelLayout layout) { return layout == PanelLayout::row ? 8 : 13; }

View face(const PanelTileArt& art, const PanelGrid& grid, double width, double height, const PanelInk& ink) {
    const ViewColour fill = ink(0.13, 0.085);
    // The well and its picture as the tile draws them, a little larger, centred in the window.
    const double scale = PanelDragGhost::scale;
    // Scaling changes the drawing but not the layout size, so the second frame reserves the
    // enlarged size. It is rounded up exactly as the constructor rounds the window: at a scale of
    // 1.1, a width of 44 gives 48.4 and so 49.
    return Views::zStack({Views::roundedRectangle(wellRadius(grid.layout), fill), panelTileLabel(art, grid, width, ink, true)},
                         Alignment::center)
        .frame(width, height)
        .scaleEffect(scale)
        .frame(std::ceil(width * scale), std::ceil(height * scale))
        .colourScheme(ink.scheme);
}

} // namespace

PanelDragGhost::PanelDragGhost(const DesktopServices& desktop, const PanelTileArt& art, const PanelGrid& grid,
                               std::optional<double> tileWidth, ColourScheme scheme) {
    RunLoop::assertMainThread();
    const Size well = grid.wellSize(std::nullopt);
    // Only the row layout takes the caller's tile width; the other layouts use the grid's well
    // even when one is given.
    const double w = grid.layout == PanelLayout::row && tileWidth ? *tileWidth : well.width;
    const double h = well.height;
    panel = std::make_unique<GlassPanel>(desktop, face(art, grid, w, h, PanelInk{scheme}), scale * wellRadius(grid.layout));
    panel->setScheme(scheme);
    panel->setLevel(level);
    panel->setIgnoresMouseEvents(true);
    panel->setAlpha(0);
    const double height = std::ceil(h * scale);
    // The window gets its size first because `layoutGlass` cuts the glass to the window's height.
    panel->setFrameKeepingGlass(Rect::make(0, 0, std::ceil(w * scale), height), true);
    panel->layoutGlass(height);
    // The frame call above recorded the shadow while the glass was still 0 high. A glass now 49
    // high differs by more than a point, so the height is recorded again.
    if (std::abs(panel->glassFrame().height() - panel->shadowHeight()) >= 1) panel->invalidateShadow();
}

// The timer and the posted task hold their own copy of this flag and do nothing once it is false.
PanelDragGhost::~PanelDragGhost() { *alive = false; }

void PanelDragGhost::moveCentre(Point centre) {
    const Rect frame = panel->frame();
    const Rect next = Rect::make(std::round(centre.x - frame.width() / 2), std::round(centre.y - frame.height() / 2),
                                 frame.width(), frame.height());
    // Ends a running flight or fade, whose next tick would otherwise pull the window back to its
    // own path.
    timer = {};
    if (next != frame) panel->setFrameKeepingGlass(next, false);
    if (!panel->isVisible() || panel->alpha() < 1) {
        panel->orderFrontRegardless();
        panel->setAlpha(1);
    }
}

void PanelDragGhost::fly(std::optional<Point> to, bool reduceMotion) {
    Rect target = panel->frame();
    // Without a destination, or with reduced motion, the target stays the current frame and the
    // ghost fades where it is.
    if (to && !reduceMotion)
        target = Rect::make(std::round(to->x - target.width() / 2), std::round(to->y - target.height() / 2),
                            target.width(), target.height());
    animate(target, 0.18, flight);
}

void PanelDragGhost::fadeOut() { animate(panel->frame(), 0.12, easeOut); }

void PanelDragGhost::animate(Rect to, double duration, TimingCurve curve) {
    const Rect from = panel->frame();
    const double alpha = panel->alpha();
    const double start = now();
    timer = RunLoop::main().addRepeatingTimer(
        toDuration(Seconds(1.0 / 120)),
        [this, alive = alive, from, to, alpha, start, duration, curve] {
            if (!*alive) return;
            const double progress = std::min((now() - start) / duration, 1.0);
            const double eased = curve.valueAt(progress);
            const auto mix = [&](double a, double b) { return a + (b - a) * eased; };
            panel->setFrameKeepingGlass(Rect::make(std::round(mix(from.minX(), to.minX())),
                                                   std::round(mix(from.minY(), to.minY())), from.width(), from.height()),
                                        false);
            // Scales the starting alpha down to 0: a ghost at 0.8 stands at 0.4 when the eased
            // progress is 0.5.
            panel->setAlpha(alpha * (1 - eased));
            if (progress < 1) return;
            timer = {};
            RunLoop::main().post([alive, this] {
                // Checked again because the ghost can be destroyed between the last tick and this
                // task.
                if (*alive) panel->orderOut();
            });
        },
        {{}, RunLoop::Mode::common});
}

// --- The insertion line ------------------------------------------------------------------------

namespace {

WindowSpec lineSpec() {
    WindowSpec spec;
    spec.level = PanelInsertionLine::level;
    spec.frame = Rect::make(0, 0, 2, 20);
    // Ordering the line in shows nothing until `setAlpha` or `fade` raises this.
    spec.alpha = 0;
    spec.ignoresMouseEvents = true;
    spec.isPanel = true;
    spec.styleMask = WindowStyle::nonActivatingPanel;
    spec.collectionBehavior = GlassPanel::collection;
    spec.opaque = false;
    spec.hasShadow = false;
    return spec;
}

} // namespace

PanelInsertionLine::PanelInsertionLine(const DesktopServices& desktop) : desktop(desktop) {
    RunLoop::assertMainThread();
    // The label colour follows the light and dark appearance; the ends are round.
    host = std::make_unique<ViewHost>(desktop, lineSpec(), Views::capsule(ViewColour::of(ViewColour::Role::label)));
    setAlpha(0);
}

PanelInsertionLine::~PanelInsertionLine() {
    timer = {};
    if (desktop.windowServer) desktop.windowServer->orderOut(host->window());
}

void PanelInsertionLine::setFrame(Rect frame) { host->setFrame(frame); }

void PanelInsertionLine::orderFrontRegardless() { host->show(); }

// A fade cut short here leaves the alpha partway, and the line comes back at that value if it is
// shown again as it is.
void PanelInsertionLine::orderOut() {
    timer = {};
    if (desktop.windowServer) desktop.windowServer->orderOut(host->window());
}

void PanelInsertionLine::setAlpha(double alpha) {
    timer = {};
    if (desktop.windowServer) desktop.windowServer->setAlpha(host->window(), alpha);
}

void PanelInsertionLine::fade(double alpha) {
    if (!desktop.windowServer) return;
    const auto state = desktop.windowServer->window(host->window());
    // Starting from the alpha the window has avoids a jump when the direction turns midway: from
    // 0.4 towards 1, half the eased way is 0.7. Fading to 0 leaves the window ordered in;
    // `orderOut` is a separate call.
    const double from = state ? state->spec.alpha : 0;
    const double start = now();
    timer = RunLoop::main().addRepeatingTimer(
        toDuration(Seconds(1.0 / 120)),
        [this, from, alpha, start] {
            const double progress = std::min((now() - start) / 0.1, 1.0);
            desktop.windowServer->setAlpha(host->window(), from + (alpha - from) * easeOut.valueAt(progress));
            if (progress >= 1) timer = {};
        },
        {{}, RunLoop::Mode::common});
}

} // namespace trelis
