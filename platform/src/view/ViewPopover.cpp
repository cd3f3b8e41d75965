#include "platform/view/ViewPopover.h"

#include "platform/RunLoop.h"

#include <cmath>
#include <functional>

namespace trelis {

namespace {

constexpr EventMask clicks = eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::rightMouseDown) |
                             eventMaskBit(EventType::otherMouseDown);

constexpr double cornerRadius = 10;
// The arrow's base along the popover's edge; its height is `ViewPopover::arrowLength`.
constexpr double arrowBase = 22;

// The side of the popover that faces its anchor, where the arrow stands.
ViewEdge facingSide(ViewEdge arrowEdge) {
    switch (arrowEdge) {
    case ViewEdge::bottom: return ViewEdge::top;
    case ViewEdge::top: return ViewEdge::bottom;
    case ViewEdge::leading: return ViewEdge::trailing;
    case ViewEdge::trailing: return ViewEdge::leading;
    }
    return ViewEdge::top;
}

// The arrow on the popover's `side`, its tip pointing away from the body, in the body's colour.
View arrow(ViewEdge side, const ViewColour& fill) {
    const bool across = side == ViewEdge::top || side == ViewEdge::bottom;
    const Size size = across ? Size{arrowBase, ViewPopover::arrowLength} : Size{ViewPopover::arrowLength, arrowBase};
    Path path;
    path.designSize = size;
    const double w = size.width, h = size.height;
    // The tip is softened a little, as the system's is.
    switch (side) {
    case ViewEdge::top: path.move({0, h}).line({w / 2 - 1.5, 1}).quadCurve({w / 2, 0}, {w / 2 + 1.5, 1}).line({w, h}); break;
    case ViewEdge::bottom: path.move({0, 0}).line({w / 2 - 1.5, h - 1}).quadCurve({w / 2, h}, {w / 2 + 1.5, h - 1}).line({w, 0}); break;
    case ViewEdge::leading: path.move({w, 0}).line({1, h / 2 - 1.5}).quadCurve({0, h / 2}, {1, h / 2 + 1.5}).line({w, h}); break;
    case ViewEdge::trailing: path.move({0, 0}).line({w - 1, h / 2 - 1.5}).quadCurve({w, h / 2}, {w - 1, h / 2 + 1.5}).line({0, h}); break;
    }
    path.close();
    return Views::fillPath(std::move(path), fill).frame(size.width, size.height);
}

// The content on the popover's rounded body, with the arrow on the side facing the anchor. The
// content keeps its own inset: the body adds none. The material behind the body gives the window
// its shape, so its shadow falls around the rounded body.
View framed(View content, ViewEdge arrowEdge) {
    const ViewColour fill = ViewColour::of(ViewColour::Role::windowBackground);
    const ViewEdge side = facingSide(arrowEdge);
    View body = content.background(Views::zStack({Views::material(Material::menu).clipShape(ShapeKind::roundedRectangle, cornerRadius),
                                                  Views::roundedRectangle(cornerRadius, fill)}));
    EdgeInsets room;
    Alignment at = Alignment::top;
    switch (side) {
    case ViewEdge::top: room.top = ViewPopover::arrowLength; at = Alignment::top; break;
    case ViewEdge::bottom: room.bottom = ViewPopover::arrowLength; at = Alignment::bottom; break;
    case ViewEdge::leading: room.leading = ViewPopover::arrowLength; at = Alignment::leading; break;
    case ViewEdge::trailing: room.trailing = ViewPopover::arrowLength; at = Alignment::trailing; break;
    }
    return body.padding(room).background(arrow(side, fill), at);
}

// The view carrying the accessibility identifier.
const PlacedView* identified(const PlacedView& view, const std::string& identifier) {
    if (const auto* text = std::get_if<ViewNode::AccessibilityText>(&view.source.content().node);
        text && text->identifier == identifier)
        return &view;
    for (const auto& child : view.children)
        if (const auto* found = identified(child, identifier)) return found;
    return nullptr;
}

// The popover's window beside the anchor, its arrow's tip at the anchor's edge.
Rect placedBeside(Rect anchor, Size size, ViewEdge edge) {
    const double gap = 0;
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
    const PlacedView* view = identified(anchorHost.laidOut(), anchor);
    const Rect inWindow =
        view ? view->frame : Rect::make(0, 0, anchorHost.frameOnScreen().width(), anchorHost.frameOnScreen().height());
    // The popover belongs to the window that presents it: its fonts and motion, and the scheme
    // and accent where the anchor stands (a part of the window may set its own).
    environment = anchorHost.currentEnvironment();
    if (view) {
        environment.scheme = view->environment.scheme;
        environment.accent = view->environment.accent;
    }
    show(anchorHost.screenRect(inWindow));
}

void ViewPopover::show(Rect anchor) {
    if (!host) {
        WindowSpec spec;
        spec.level = WindowLevel::popUpMenu;
        spec.isPanel = true;
        spec.styleMask = WindowStyle::nonActivatingPanel;
        spec.hasShadow = true;
        // Clear outside the rounded body and its arrow.
        spec.opaque = false;
        spec.frame = Rect::make(anchor.minX(), anchor.minY(), 1, 1);
        host = std::make_unique<ViewHost>(services, spec, framed(content, options.arrowEdge), environment);
        const auto weak = std::weak_ptr<ViewPopover*>(self);
        host->onCancel = [weak] {
            if (auto popover = weak.lock()) (*popover)->close();
        };
    } else {
        // The host keeps the system's reduce motion whatever it is given.
        ViewEnvironment given = environment;
        given.reduceMotion = host->currentEnvironment().reduceMotion;
        if (given != host->currentEnvironment()) host->setEnvironment(environment);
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
    if (host) host->setRoot(framed(content, options.arrowEdge));
}

} // namespace trelis
