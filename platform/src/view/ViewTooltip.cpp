/*
 * Shows a small text window below a hovered view after a delay. hover() records the text and
 * anchor and starts a timer on the main run loop, show() builds the window from that record when
 * the timer fires, and dismiss() undoes both stages.
 */
#include "platform/view/ViewTooltip.h"

#include "platform/RunLoop.h"
#include "platform/view/ViewHost.h"

namespace trelis {

namespace {

// Below the view, a little apart, as the pointer leaves the view's top part free.
constexpr double gap = 4;

View tooltipContent(const std::string& text) {
    return Views::text(text)
        .font(Font{11})
        .padding(EdgeInsets{3, 6, 3, 6})
        .background(Views::rectangle(ViewColour::of(ViewColour::Role::windowBackground)));
}

} // namespace

ViewTooltip::ViewTooltip(const DesktopServices& services) : services(services), self(std::make_shared<ViewTooltip*>(this)) {}

ViewTooltip::~ViewTooltip() {
    if (timer) RunLoop::main().cancelTimer(*timer);
}

void ViewTooltip::hover(std::optional<std::string> next, Rect at) {
    // The same text at the same anchor leaves a pending timer or an open window alone, so repeated
    // calls don't restart the delay.
    if (next == text && at == anchor) return;
    // This clears the text, so it has to come before the new one is stored.
    dismiss();
    text = std::move(next);
    anchor = at;
    if (!text) return;
    timer = RunLoop::main().postAt(MonotonicClock::now() + hoverDelay, [weak = std::weak_ptr<ViewTooltip*>(self)] {
        if (auto tooltip = weak.lock()) {
            (*tooltip)->timer.reset();
            (*tooltip)->show();
        }
    });
}

void ViewTooltip::dismiss() {
    if (timer) RunLoop::main().cancelTimer(*std::exchange(timer, std::nullopt));
    shown.reset();
    text.reset();
}

std::optional<WindowNumber> ViewTooltip::window() const {
    if (!shown) return std::nullopt;
    return shown->window();
}

void ViewTooltip::show() {
    if (!text) return;
    WindowSpec spec;
    spec.level = WindowLevel::popUpMenu;
    spec.ignoresMouseEvents = true;
    spec.hasShadow = true;
    // A placeholder frame: the size is known only once the host can measure the content.
    spec.frame = Rect::make(anchor.minX(), anchor.minY(), 1, 1);
    shown = std::make_unique<ViewHost>(services, spec, tooltipContent(*text));
    shown->followSystemAppearance();
    const Size size = shown->sizeThatFits({});
    // The y axis points up, so minY is the anchor's lower edge: at 100, a tooltip 20 high starts
    // at 76.
    shown->setFrame(Rect::make(anchor.minX(), anchor.minY() - gap - size.height, size.width, size.height));
    shown->show();
}

} // namespace trelis
