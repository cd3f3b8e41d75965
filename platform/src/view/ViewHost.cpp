#include "platform/view/ViewHost.h"

#include "platform/Layers.h"
#include "platform/RunLoop.h"
#include "platform/view/ViewHitTest.h"
#include "platform/view/ViewTooltip.h"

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
std::function<void()> actionOf(const PlacedView& control) {
    if (control.environment.disabled) return {};
    if (const auto* button = std::get_if<ViewNode::Button>(&control.source.content().node)) return button->action;
    if (const auto* toggle = std::get_if<ViewNode::Toggle>(&control.source.content().node)) {
        if (!toggle->onChange) return {};
        return [change = toggle->onChange, next = !toggle->isOn] { change(next); };
    }
    return {};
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

// Virtual key codes of the keys that press a window's default and cancel buttons.
constexpr std::int64_t returnKey = 36;
constexpr std::int64_t keypadEnterKey = 76;
constexpr std::int64_t escapeKey = 53;

// The enabled button a keyboard shortcut presses; none when there is none.
const PlacedView* shortcutButton(const PlacedView& root, KeyboardShortcut wanted) {
    const PlacedView* found = nullptr;
    visit(root, [&](const PlacedView& view) {
        const auto* shortcut = std::get_if<ViewNode::Shortcut>(&view.source.content().node);
        if (found || !shortcut || shortcut->shortcut != wanted) return;
        visit(view, [&](const PlacedView& inner) {
            if (!found && std::holds_alternative<ViewNode::Button>(inner.source.content().node) && !inner.environment.disabled)
                found = &inner;
        });
    });
    return found;
}

// Animations run at the display's refresh rate.
constexpr double frameInterval = 1.0 / 60;

// Completions run on a later turn, once the host is consistent again.
void runLater(std::vector<std::function<void()>> calls) {
    for (auto& call : calls) RunLoop::main().post(std::move(call));
}

struct Naming {
    std::optional<std::string> label, identifier;
};

} // namespace

ViewHost::ViewHost(const DesktopServices& services, WindowSpec spec, View root, ViewEnvironment environment)
    : server(*services.windowServer), graphics(*services.viewGraphics), accessibility(services.accessibilityServer),
      frame(spec.frame), root(std::move(root)), environment(environment), texts(graphics), layout(texts, graphics),
      tooltip(std::make_unique<ViewTooltip>(services)), self(std::make_shared<ViewHost*>(this)) {
    number = server.create(spec);
    server.setKeyHandler(number, [weak = std::weak_ptr<ViewHost*>(self)](const InputEvent& event) {
        if (auto host = weak.lock()) (*host)->handleKey(event);
    });
    server.setMouseHandler(number, [weak = std::weak_ptr<ViewHost*>(self)](const WindowMouseEvent& event) {
        if (auto host = weak.lock()) (*host)->handle(event);
    });
    update();
}

ViewHost::~ViewHost() {
    if (frameTimer) RunLoop::main().cancelTimer(*frameTimer);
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

void ViewHost::setRoot(View next, Animation animation, std::function<void()> completion) {
    root = std::move(next);
    update(std::move(animation), std::move(completion));
}

void ViewHost::displayNow() { display(); }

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

Rect ViewHost::screenRect(Rect inWindow) const {
    return Rect::make(frame.minX() + inWindow.minX(), frame.maxY() - inWindow.maxY(), inWindow.width(), inWindow.height());
}

ControlState ViewHost::stateOf(const std::string& identity) const {
    return {hovered.contains(identity), pressed == identity};
}

void ViewHost::update(std::optional<Animation> animation, std::function<void()> completion) {
    const Size size = contentSize();
    model = layout.place(root, Rect::make(0, 0, size.width, size.height), environment);
    tasks.update(model);
    runLater(animator.update(model, Layer::currentTime(), std::move(animation), std::move(completion)));
    display();
}

void ViewHost::scheduleFrame() {
    if (frameTimer || !animator.isAnimating()) return;
    const double now = Layer::currentTime();
    double next = now + frameInterval;
    if (auto end = animator.nextEnd()) next = std::min(next, std::max(*end, now + 1e-6));
    frameTimer = RunLoop::main().postAt(
        MonotonicClock::now() + toDuration(std::chrono::duration<double>(next - now)),
        [weak = std::weak_ptr<ViewHost*>(self)] {
            auto host = weak.lock();
            if (!host) return;
            (*host)->frameTimer.reset();
            (*host)->display();
        });
}

void ViewHost::display() {
    const Size size = contentSize();
    runLater(animator.present(Layer::currentTime(), placed));
    scheduleFrame();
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
        contents.elements.push_back(std::move(element));
    };
    collect(placed, {});
    accessibility->publish(number, std::move(contents),
                           [weak = std::weak_ptr<ViewHost*>(self)](std::uint64_t element, const std::string& action) {
                               if (auto host = weak.lock()) (*host)->performAction(element, action);
                           });
}

void ViewHost::performAction(std::uint64_t element, const std::string& action) {
    if (action != "AXPress") return;
    for (const auto& [identity, id] : elementIDs) {
        if (id != element) continue;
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
    const PlacedView* help = nullptr;
    for (const PlacedView* view : path) {
        const auto& node = view->source.content().node;
        if (isControl(*view) || std::holds_alternative<ViewNode::Hover>(node)) now.insert(view->identity);
        if (std::holds_alternative<ViewNode::Help>(node)) help = view;
    }
    if (help) tooltip->hover(std::get<ViewNode::Help>(help->source.content().node).text, screenRect(help->frame));
    else tooltip->hover(std::nullopt, {});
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
        tooltip->dismiss();
        const PlacedView* control = ViewHitTest::control(ViewHitTest::path(placed, point));
        if (!control || control->environment.disabled) return;
        pressed = control->identity;
        update();
        return;
    }
    case EventType::leftMouseUp: {
        if (!pressed) return;
        const std::string wentDown = *std::exchange(pressed, std::nullopt);
        const PlacedView* control = ViewHitTest::control(ViewHitTest::path(placed, point));
        std::function<void()> act;
        if (control && control->identity == wentDown) act = actionOf(*control);
        update();
        if (act) act();
        return;
    }
    default: return;
    }
}

void ViewHost::handleKey(const InputEvent& event) {
    if (event.type != EventType::keyDown) return;
    std::optional<KeyboardShortcut> shortcut;
    if (event.keyCode == returnKey || event.keyCode == keypadEnterKey) shortcut = KeyboardShortcut::defaultAction;
    if (event.keyCode == escapeKey) shortcut = KeyboardShortcut::cancelAction;
    if (!shortcut) return;
    const PlacedView* button = shortcutButton(placed, *shortcut);
    if (!button) return;
    if (auto act = actionOf(*button)) act();
}

} // namespace trelis
