#include "platform/view/ViewPopover.h"

#include "platform/RunLoop.h"

#include <cmath>
#include <functional>

namespace trelis {

namespace {

constexpr EventMask clicks = eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::rightMouseDown) |
                             eventMaskBit(EventType::otherMouseDown);

View framed(View content) {
    return content.padding(12).background(
        Views::roundedRectangle(10, ViewColour::of(ViewColour::Role::windowBackground)));
}

// The frame of the view carrying the accessibility identifier, in window points.
std::optional<Rect> identifiedFrame(const PlacedView& view, const std::string& identifier) {
    if (const auto* text = std::get_if<ViewNode::AccessibilityText>(&view.source.content().node);
        text && text->identifier == identifier)
        return view.frame;
    for (const auto& child : view.children)
        if (auto found = identifiedFrame(child, identifier)) return found;
    return std::nullopt;
}

Rect placedBeside(Rect anchor, Size size, ViewEdge edge) {
    const double gap = ViewPopover::arrowLength;
    switch (edge) {
    case ViewEdge::bottom:
        return Rect::make(std::round(anchor.midX() - size.width / 2), anchor.minY() - gap - size.height, size.width, size.height);
    case ViewEdge::top:
        return Rect::make(std::round(anchor.midX() - size.width / 2), anchor.maxY() + gap, size.width, size.height);
    case ViewEdge::leading:
        return Rect::make(anchor.minX() - gap - size.width, std::round(anchor.midY() - size.height / 2), size.width, size.height);
    case ViewEdge::trailing:
        return Rect::make(anchor.maxX() + gap, std::round(anchor.midY() - size.height / 2), size.width, size.height);
    }
    return anchor;
}

} // namespace

ViewPopover::ViewPopover(const DesktopServices& services, View content, PopoverOptions options)
    : services(services), content(std::move(content)), options(options), self(std::make_shared<ViewPopover*>(this)) {}

ViewPopover::~ViewPopover() = default;

void ViewPopover::show(const ViewHost& anchorHost, const std::string& anchor) {
    const Rect inWindow = identifiedFrame(anchorHost.laidOut(), anchor)
                              .value_or(Rect::make(0, 0, anchorHost.frameOnScreen().width(), anchorHost.frameOnScreen().height()));
    show(anchorHost.screenRect(inWindow));
}

void ViewPopover::show(Rect anchor) {
    if (!host) {
        WindowSpec spec;
        spec.level = WindowLevel::popUpMenu;
        spec.isPanel = true;
        spec.styleMask = WindowStyle::nonActivatingPanel;
        spec.hasShadow = true;
        spec.frame = Rect::make(anchor.minX(), anchor.minY(), 1, 1);
        host = std::make_unique<ViewHost>(services, spec, framed(content));
        const auto weak = std::weak_ptr<ViewPopover*>(self);
        host->onCancel = [weak] {
            if (auto popover = weak.lock()) (*popover)->close();
        };
    }
    const Size size = host->sizeThatFits({});
    host->setFrame(placedBeside(anchor, {std::ceil(size.width), std::ceil(size.height)}, options.arrowEdge));
    host->show();
    services.windowServer->makeKey(host->window());
    if (options.closesOnOutsideClick && services.monitors && !globalClicks) {
        const auto weak = std::weak_ptr<ViewPopover*>(self);
        globalClicks = services.monitors->addGlobalMonitor(clicks, [weak](const InputEvent& event) {
            if (auto popover = weak.lock()) (*popover)->outsideClick(event);
        });
        localClicks = services.monitors->addLocalMonitor(clicks, [weak](const InputEvent& event) -> std::optional<InputEvent> {
            if (auto popover = weak.lock()) (*popover)->outsideClick(event);
            return event;
        });
    }
}

void ViewPopover::outsideClick(const InputEvent& event) {
    if (!host || holdsAgainstOutsideClicks) return;
    if (services.windowServer->windowNumberAt(event.location) == host->window()) return;
    close();
}

void ViewPopover::close() {
    globalClicks.reset();
    localClicks.reset();
    if (!host) return;
    services.windowServer->orderOut(host->window());
    // Released on the next turn: a button inside the popover may be what closes it.
    RunLoop::main().post([released = std::shared_ptr<ViewHost>(std::move(host))] {});
    if (onClose) onClose();
}

std::optional<WindowNumber> ViewPopover::window() const {
    if (!host) return std::nullopt;
    return host->window();
}

Rect ViewPopover::frame() const { return host ? host->frameOnScreen() : Rect{}; }

void ViewPopover::setContent(View next) {
    content = std::move(next);
    if (host) host->setRoot(framed(content));
}

} // namespace trelis
