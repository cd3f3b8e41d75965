/*
 * Keeps a window's frame, its glass rectangle and the layers drawn in it in step. Setters change
 * the fields and call `render`, which builds the layers through `root` and gives them to the view
 * host. During a hold, `moveWindow` and `render` only note what is pending, and the last hold to
 * end passes it on through `release`. Visibility, alpha and collection behaviour are read back
 * from the window server, not remembered here, and a fade is a repeating timer that writes the
 * alpha there.
 */
#include "Trelis/panel/GlassPanel.h"

#include "core/pictures/BarBand.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/WindowList.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

WindowSpec panelSpec() {
    WindowSpec spec;
    spec.level = GlassPanel::statusBarLevel;
    spec.isPanel = true;
    // Non-activating only: the resizable bit is never set, and the window has no title bar.
    spec.styleMask = WindowStyle::nonActivatingPanel;
    spec.collectionBehavior = GlassPanel::collection;
    spec.opaque = false;
    spec.hasShadow = true;
    // The panel never activates its program, so it is normally up while another one is active;
    // hiding on deactivation would take it away.
    spec.hidesOnDeactivate = false;
    return spec;
}

} // namespace

GlassPanel::GlassPanel(const DesktopServices& desktop, View contentView, double cornerRadius, bool keyable)
    : desktop(desktop), keyable(keyable), cornerRadius(cornerRadius), body(std::move(contentView)) {
    RunLoop::assertMainThread();
    // The host starts with an empty view because `render` needs it to exist. The glass has no size
    // yet, so this first picture is only the transparent layer.
    host = std::make_unique<ViewHost>(desktop, panelSpec(), View());
    render();
}

void GlassPanel::setContentView(View view, std::optional<Animation> animation) {
    body = std::move(view);
    render(std::move(animation));
}

// This redraw changes the accessory's width only. The glass rectangle takes up the new margin at
// the next `layoutGlass`.
void GlassPanel::setLeadingMargin(double value) {
    margin = value;
    render();
}

void GlassPanel::setEdgeAccessory(std::optional<View> next, std::optional<Animation> animation) {
    accessory = std::move(next);
    render(std::move(animation));
}

void GlassPanel::setScheme(ColourScheme next) {
    if (scheme == next) return;
    scheme = next;
    render();
}

Rect GlassPanel::frame() const { return currentFrame(); }

// Layout code asks here rather than the host, so within a hold it computes with the frame already
// set and not with the one still on screen.
Rect GlassPanel::currentFrame() const { return heldFrame ? *heldFrame : host->frameOnScreen(); }

GlassPanel::DrawingHold::~DrawingHold() {
    if (--panel->holds == 0) panel->release();
}

void GlassPanel::release() {
    // Both notes are cleared before the host is called. `currentFrame` then means the host's own
    // frame again, which is why a new frame's size is passed to `root` explicitly; frame and
    // picture go to the host in one call.
    const auto frame = std::exchange(heldFrame, std::nullopt);
    const bool draw = std::exchange(heldRender, false);
    if (frame && draw) host->setFrame(*frame, root(frame->size));
    else if (frame) host->setFrame(*frame);
    else if (draw) host->setRoot(root(currentFrame().size));
}

void GlassPanel::moveWindow(Rect next) {
    if (holds > 0) heldFrame = next;
    else host->setFrame(next);
}

void GlassPanel::layoutGlass(double height) {
    const Size bounds = currentFrame().size;
    const double shown = std::min(bounds.height, height);
    // In a 400 by 300 window with a margin of 10, a requested height of 500 gives a glass at x 10,
    // 390 wide and 300 high. The outer limits keep width and height from going negative.
    const Rect next = Rect::make(margin, 0, std::max(bounds.width - margin, 0.0), std::max(shown, 0.0));
    // A window that only moved shows what it showed.
    if (next == glass && bounds == host->frameOnScreen().size && !heldRender) return;
    glass = next;
    render();
}

void GlassPanel::setFrameKeepingGlass(Rect next, bool display) {
    (void)display;
    const auto held = holdDrawing();
    // Only the height is cut to the new window; a glass 300 high in a window going to 200 becomes
    // 200, while its left edge and width stay.
    const Rect kept = Rect::make(glass.minX(), glass.minY(), glass.width(), std::min(next.height(), glass.height()));
    // A window that only moved shows what it showed.
    const bool changes = kept != glass || next.size != currentFrame().size;
    moveWindow(next);
    glass = kept;
    if (changes) render();
    invalidateShadow();
}

void GlassPanel::setFrame(Rect next, bool display, double glassHeight) {
    (void)display;
    // The glass height is compared after the same cut to the window that `layoutGlass` makes, so
    // asking for 500 in a window 300 high counts as unchanged. A window that is not visible always
    // goes through the full layout.
    if (isVisible() && frame() == next && glass.height() == std::min(next.height(), glassHeight)) return;
    const auto held = holdDrawing();
    moveWindow(next);
    layoutGlass(glassHeight);
    invalidateShadow();
}

void GlassPanel::invalidateShadow() { shadow = glass.height(); }

void GlassPanel::render(std::optional<Animation> animation) {
    if (holds > 0 && !animation) {
        heldRender = true;
        return;
    }
    // An animated change starts from the window as it is: a frame kept back goes first.
    if (const auto frame = std::exchange(heldFrame, std::nullopt)) host->setFrame(*frame);
    // The picture below is built from the current fields and so includes whatever was waiting;
    // leaving the mark set would make `release` draw it a second time.
    heldRender = false;
    View drawn = root(currentFrame().size);
    if (animation) host->setRoot(std::move(drawn), *animation);
    else host->setRoot(std::move(drawn));
}

View GlassPanel::root(Size bounds) const {
    std::vector<View> layers;
    // The transparent window: only the glass and the accessory take the pointer.
    layers.push_back(View().frame(bounds.width, bounds.height));
    if (glass.width() > 0 && glass.height() > 0) {
        View surface = Views::zStack({Views::material(Material::regular), body}, Alignment::topLeading)
                           .frame(FrameSpec{.width = glass.width(), .height = glass.height(),
                                            .alignment = Alignment::topLeading})
                           .clipShape(ShapeKind::roundedRectangle, cornerRadius);
        layers.push_back(surface.offset(glass.minX(), glass.minY()));
    }
    // Starting at x 0 and twice the margin wide, the accessory is centred on the glass's left
    // edge: a margin of 10 spans 0 to 20 around x 10.
    if (accessory && glass.height() > 0)
        layers.push_back(accessory->frame(2 * margin, glass.height()).offset(0, glass.minY()));
    View whole = Views::zStack(std::move(layers), Alignment::topLeading);
    return scheme ? whole.colourScheme(*scheme) : whole;
}

void GlassPanel::orderFrontRegardless() { host->show(); }

void GlassPanel::orderOut() { desktop.windowServer->orderOut(window()); }

void GlassPanel::makeKey() {
    if (keyable) host->makeKey();
}

bool GlassPanel::isKey() const { return host->isKey(); }

bool GlassPanel::isVisible() const {
    const auto state = desktop.windowServer->window(window());
    return state && state->onScreen;
}

// Answers false only when the window server has the window on screen and the window list says it
// is not. A hidden window, no list service or no entry for the window all give true.
bool GlassPanel::isOnActiveSpace() const {
    // Ordered in, yet not on screen: the window stays on a Space the user has left (the panel is
    // stationary, so Mission Control never takes it off screen).
    if (!isVisible() || !desktop.windows) return true;
    const auto listed = desktop.windows->windowInfo(window());
    return !listed || listed->isOnScreen.value_or(true);
}

void GlassPanel::setAlpha(double alpha) {
    fadeTimer = {};
    fade.reset();
    desktop.windowServer->setAlpha(window(), alpha);
}

void GlassPanel::fadeAlpha(double to, double duration, TimingCurve curve, std::function<void()> completion) {
    fadeTimer = {};
    // The start value is the alpha the window has now, so a fade that replaces another goes on
    // from where that one stood.
    fade = Fade{MonotonicClock::seconds(), duration, alpha(), to, curve, std::move(completion)};
    stepFade();
    // A duration of zero finishes inside the step above, which clears `fade`, and no timer is
    // started.
    if (fade)
        fadeTimer = RunLoop::main().addRepeatingTimer(toDuration(Seconds(1.0 / 120)), [this] { stepFade(); },
                                                      {{}, RunLoop::Mode::common});
}

void GlassPanel::stepFade() {
    if (!fade) return;
    const double progress =
        fade->duration > 0 ? std::clamp((MonotonicClock::seconds() - fade->start) / fade->duration, 0.0, 1.0) : 1;
    desktop.windowServer->setAlpha(window(), fade->from + (fade->to - fade->from) * fade->curve.valueAt(progress));
    if (progress < 1) return;
    // The fade is cleared before its completion runs, so a completion that starts another fade
    // does not have it wiped out afterwards.
    auto completion = std::move(fade->completion);
    fade.reset();
    fadeTimer = {};
    if (completion) completion();
}

double GlassPanel::alpha() const {
    const auto state = desktop.windowServer->window(window());
    return state ? state->spec.alpha : 0;
}

void GlassPanel::setIgnoresMouseEvents(bool ignores) { desktop.windowServer->setIgnoresMouseEvents(window(), ignores); }

void GlassPanel::setLevel(int level) { desktop.windowServer->setLevel(window(), level); }

void GlassPanel::setCollectionBehavior(std::uint32_t behavior) {
    desktop.windowServer->setCollectionBehavior(window(), behavior);
}

std::uint32_t GlassPanel::collectionBehavior() const {
    const auto state = desktop.windowServer->window(window());
    return state ? state->spec.collectionBehavior : 0;
}

double menuBarThickness(const DesktopServices& desktop, const Screen& screen, const LogSink& log) {
    const BarHeight measured = windowServerBarHeight(desktop, screen, false, std::nullopt, log);
    // With y pointing up, a screen top at 900 and a visible top at 875 give a gap of 25.
    const double gap = screen.frame.maxY() - screen.visibleFrame.maxY();
    const double choice = BarBand::thickness(measured.fellBack ? std::nullopt : std::optional(measured.height),
                                             screen.safeAreaTop, gap);
    if (choice > 0) return choice;
    // Reached when the weighing finds no positive thickness: a real measurement is then used as it
    // is, and 24 stands in for a failed one.
    return measured.fellBack ? 24 : measured.height;
}

} // namespace trelis
