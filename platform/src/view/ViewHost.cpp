#include "platform/view/ViewHost.h"

#include "platform/view/ViewHitTest.h"

#include "ControlParts.h"

#include <functional>
#include <utility>
#include <vector>

namespace trelis {

namespace {

using ViewHitTest::isControl;

void visit(const PlacedView& view, const std::function<void(const PlacedView&)>& each) {
    each(view);
    for (const auto& child : view.children) visit(child, each);
}

const PlacedView* findControl(const PlacedView& root, const std::string& identity) {
    const PlacedView* found = nullptr;
    visit(root, [&](const PlacedView& view) {
        if (!found && view.identity == identity && isControl(view)) found = &view;
    });
    return found;
}

// What acting on the control does, taken out of the tree so that the action may replace it.
std::function<void()> actionOf(const PlacedView& control, std::optional<Point> at = std::nullopt) {
    return ControlParts::pressAction(control, at);
}

// The texts inside a view, joined: what a control without an accessibility label is called.
std::string textsIn(const PlacedView& view) {
    std::string joined;
    visit(view, [&](const PlacedView& inner) {
        if (const auto* text = std::get_if<ViewNode::Text>(&inner.source.content().node)) {
            if (!joined.empty()) joined += " ";
            joined += text->text;
        }
    });
    return joined;
}

struct Naming {
    std::optional<std::string> label, identifier;
};

} // namespace

ViewHost::ViewHost(const DesktopServices& services, WindowSpec spec, View root, ViewEnvironment environment)
    : server(*services.windowServer), graphics(*services.viewGraphics), accessibility(services.accessibilityServer),
      frame(spec.frame), root(std::move(root)), environment(environment), texts(graphics), layout(texts, graphics),
      self(std::make_shared<ViewHost*>(this)) {
    inputMethod = services.inputMethod;
    number = server.create(spec);
    server.setMouseHandler(number, [weak = std::weak_ptr<ViewHost*>(self)](const WindowMouseEvent& event) {
        if (auto host = weak.lock()) (*host)->handle(event);
    });
    server.setKeyHandler(number, [weak = std::weak_ptr<ViewHost*>(self)](const InputEvent& event) {
        if (auto host = weak.lock()) (*host)->handleKey(event);
    });
    update();
}

ViewHost::~ViewHost() {
    if (accessibility) accessibility->withdraw(number);
    server.setMouseHandler(number, {});
    server.setKeyHandler(number, {});
    server.close(number);
}

void ViewHost::show() { server.orderFront(number); }

void ViewHost::setRoot(View next) {
    root = std::move(next);
    update();
}

void ViewHost::setEnvironment(ViewEnvironment next) {
    environment = next;
    update();
}

void ViewHost::setFrame(Rect next) {
    frame = next;
    server.setFrame(number, frame);
    update();
}

Size ViewHost::sizeThatFits(ProposedSize proposal) { return layout.sizeThatFits(root, proposal, environment); }

Size ViewHost::contentSize() const { return frame.size; }

ControlState ViewHost::stateOf(const std::string& identity) const {
    ControlState state;
    state.hovered = hovered.contains(identity);
    state.pressed = pressed == identity;
    state.focused = focused == identity;
    if (state.focused) state.field = fieldMarks;
    return state;
}

void ViewHost::update() {
    const Size size = contentSize();
    placed = layout.place(root, Rect::make(0, 0, size.width, size.height), environment);
    // Focus changes the new tree brings are told once the window shows it.
    struct RunAfter {
        std::vector<std::function<void()>> calls;
        ~RunAfter() {
            for (const auto& call : calls) call();
        }
    } after{reconcileFocus()};
    markField();
    auto drawings = ViewPainting::drawings(placed, [this](const std::string& identity) { return stateOf(identity); });
    const double scale = server.backingScale(number);
    const auto background = environment.resolve(ViewColour::of(ViewColour::Role::windowBackground));
    if (drawings != shownDrawings || size != shownSize || scale != shownScale || background != shownBackground) {
        server.setContent(number, std::make_shared<const Bitmap>(graphics.paint(drawings, size, scale, background)));
        shownDrawings = std::move(drawings);
        shownSize = size;
        shownScale = scale;
        shownBackground = background;
    }
    if (!accessibility) return;

    AccessibleWindow contents;
    std::function<void(const PlacedView&, Naming)> collect = [&](const PlacedView& view, Naming naming) {
        const auto& node = view.source.content().node;
        if (const auto* text = std::get_if<ViewNode::AccessibilityText>(&node)) {
            if (text->label) naming.label = text->label;
            if (text->identifier) naming.identifier = text->identifier;
        }
        AccessibleElement element;
        if (std::holds_alternative<ViewNode::Text>(node)) {
            element.role = "AXStaticText";
            element.label = std::get<ViewNode::Text>(node).text;
            element.value = AXValue(std::get<ViewNode::Text>(node).text);
        } else if (const auto* symbol = std::get_if<ViewNode::Symbol>(&node)) {
            if (view.frame.isEmpty()) return;
            element.role = "AXImage";
            element.label = symbol->name;
        } else if (std::holds_alternative<ViewNode::Button>(node)) {
            element.role = "AXButton";
            element.label = textsIn(view);
            element.actions = {"AXPress"};
        } else if (const auto* toggle = std::get_if<ViewNode::Toggle>(&node)) {
            element.role = "AXCheckBox";
            if (toggle->style == ToggleStyle::switchStyle) element.subrole = "AXSwitch";
            element.label = textsIn(view);
            element.value = AXValue(toggle->isOn ? 1.0 : 0.0);
            element.actions = {"AXPress"};
        } else if (ControlParts::isControl(view.source.content())) {
            auto described = describeControl(view);
            for (std::size_t i = 0; i < described.size(); ++i) {
                auto& [identity, part] = described[i];
                auto [id, fresh] = elementIDs.try_emplace(identity, nextElementID);
                if (fresh) ++nextElementID;
                part.id = id->second;
                if (i == 0) {
                    if (part.label.empty()) part.label = textsIn(view);
                    if (naming.label) part.label = *naming.label;
                    part.identifier = naming.identifier;
                }
                part.enabled = !view.environment.disabled;
                contents.elements.push_back(std::move(part));
            }
            return;
        } else {
            for (const auto& child : view.children) collect(child, naming);
            return;
        }
        auto [id, fresh] = elementIDs.try_emplace(view.identity, nextElementID);
        if (fresh) ++nextElementID;
        element.id = id->second;
        if (naming.label) element.label = *naming.label;
        element.identifier = naming.identifier;
        element.frame = view.frame;
        element.enabled = !view.environment.disabled;
        if (focused == view.identity) element.attributes["AXFocused"] = AXValue(true);
        contents.elements.push_back(std::move(element));
    };
    collect(placed, {});
    accessibility->publish(number, std::move(contents),
                           [weak = std::weak_ptr<ViewHost*>(self)](std::uint64_t element, const std::string& action) {
                               if (auto host = weak.lock()) (*host)->performAction(element, action);
                           });
}

void ViewHost::performAction(std::uint64_t element, const std::string& action) {
    for (const auto& [identity, id] : elementIDs) {
        if (id != element) continue;
        if (performControlAction(identity, action) || action != "AXPress") return;
        const PlacedView* control = findControl(placed, identity);
        if (!control) return;
        if (auto act = actionOf(*control)) act();
        return;
    }
}

void ViewHost::hoverAt(std::optional<Point> point) {
    std::vector<const PlacedView*> path;
    if (point) path = ViewHitTest::path(placed, *point);
    std::set<std::string> now;
    for (const PlacedView* view : path)
        if (isControl(*view) || std::holds_alternative<ViewNode::Hover>(view->source.content().node)) now.insert(view->identity);
    if (now == hovered) return;
    std::vector<std::function<void()>> calls;
    visit(placed, [&](const PlacedView& view) {
        const auto* hover = std::get_if<ViewNode::Hover>(&view.source.content().node);
        if (!hover || !hover->action) return;
        const bool was = hovered.contains(view.identity), is = now.contains(view.identity);
        if (was != is) calls.push_back([action = hover->action, is] { action(is); });
    });
    hovered = std::move(now);
    update();
    for (const auto& call : calls) call();
}

void ViewHost::handle(const WindowMouseEvent& event) {
    // The window server counts from the bottom left, y up; views from the top left, y down.
    const Point point{event.locationInWindow.x, frame.height() - event.locationInWindow.y};
    const bool inside = point.x >= 0 && point.y >= 0 && point.x < frame.width() && point.y < frame.height();
    switch (event.type) {
    case EventType::mouseMoved:
        hoverAt(inside ? std::optional(point) : std::nullopt);
        return;
    case EventType::leftMouseDown: {
        hoverAt(point);
        // A control-click is a right click.
        if (event.flags & EventFlags::control) {
            contextMenuAt(point);
            return;
        }
        mouseDown(point, event.clickCount, event.flags);
        const PlacedView* control = ViewHitTest::control(ViewHitTest::path(placed, point));
        if (!control || control->environment.disabled) return;
        pressed = control->identity;
        update();
        return;
    }
    case EventType::leftMouseDragged: mouseDragged(point); return;
    case EventType::leftMouseUp: {
        const std::int64_t clicks = tracking ? tracking->clickCount : event.clickCount;
        // A drag that went past its minimum distance is no click.
        if (mouseUp(point)) {
            if (pressed) {
                pressed.reset();
                update();
            }
            return;
        }
        if (!pressed) {
            tapGestures(point, clicks);
            return;
        }
        const std::string wentDown = *std::exchange(pressed, std::nullopt);
        const PlacedView* control = ViewHitTest::control(ViewHitTest::path(placed, point));
        std::function<void()> act;
        if (control && control->identity == wentDown) act = actionOf(*control, point);
        update();
        if (act) act();
        else tapGestures(point, clicks);
        return;
    }
    case EventType::rightMouseDown: contextMenuAt(point); return;
    case EventType::scrollWheel: scrollAt(point, event.scrollDeltaX, event.scrollDeltaY); return;
    default: return;
    }
}

} // namespace trelis
