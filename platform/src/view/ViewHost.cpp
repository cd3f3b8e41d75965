#include "platform/view/ViewHost.h"

#include "platform/Images.h"
#include "platform/Layers.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"
#include "platform/view/ViewDamage.h"
#include "platform/view/ViewHitTest.h"
#include "platform/view/ViewTooltip.h"

#include "ControlParts.h"
#include "ViewDragImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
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

// Whether the identity's last part is this explicit id.
bool namedBy(const std::string& identity, const std::string& id) {
    const auto slash = identity.rfind('/');
    const std::string_view last = std::string_view(identity).substr(slash == std::string::npos ? 0 : slash + 1);
    return last.size() == id.size() + 1 && last.front() == '#' && last.substr(1) == id;
}

const PlacedView* findNamed(const PlacedView& root, const std::string& id) {
    const PlacedView* found = nullptr;
    visit(root, [&](const PlacedView& view) {
        if (!found && namedBy(view.identity, id)) found = &view;
    });
    return found;
}

// Where a lazy container's child of this id stands (or would stand when made), window points.
std::optional<Rect> lazySlot(const PlacedView& view, const std::string& id) {
    const auto& node = view.source.content().node;
    const auto slotOf = [&](const ViewNode::LazyChildren& children) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < children.ids.size(); ++i)
            if (children.ids[i] == id) return i;
        return std::nullopt;
    };
    if (const auto* stack = std::get_if<ViewNode::LazyStack>(&node)) {
        const auto index = slotOf(stack->children);
        if (!index) return std::nullopt;
        const double at = static_cast<double>(*index) * (stack->children.length + stack->spacing);
        const Rect f = view.frame;
        return stack->horizontal ? Rect::make(f.minX() + at, f.minY(), stack->children.length, f.height())
                                 : Rect::make(f.minX(), f.minY() + at, f.width(), stack->children.length);
    }
    if (const auto* grid = std::get_if<ViewNode::LazyGrid>(&node)) {
        const auto index = slotOf(grid->children);
        if (!index) return std::nullopt;
        // The row is what scrolling needs; a made child of the row tells its columns.
        const std::size_t columns = std::max<std::size_t>(1, view.children.size());
        const double y = static_cast<double>(*index / columns) * (grid->children.length + grid->rowSpacing);
        return Rect::make(view.frame.minX(), view.frame.minY() + y, view.frame.width(), grid->children.length);
    }
    return std::nullopt;
}

// The frame of the view with this id and the innermost scroll view around it.
bool findTarget(const PlacedView& view, const std::string& id, const PlacedView* scroller, Rect& target,
                const PlacedView*& targetScroller) {
    if (view.scroll) scroller = &view;
    if (namedBy(view.identity, id) && scroller && scroller != &view) {
        target = view.frame;
        targetScroller = scroller;
        return true;
    }
    // A lazy child counts by its slot, made or not, so that the same call scrolls the same way.
    if (auto slot = lazySlot(view, id); slot && scroller) {
        target = *slot;
        targetScroller = scroller;
        return true;
    }
    for (const auto& child : view.children)
        if (findTarget(child, id, scroller, target, targetScroller)) return true;
    return false;
}

// The offset along one axis that puts [start, end) at the anchor of a viewport of `length` now at `offset`.
double anchored(double start, double end, double length, double offset, std::optional<int> position) {
    if (!position) {
        if (start < offset) return start;
        if (end > offset + length) return end - length;
        return offset;
    }
    return *position == 0 ? start : *position == 1 ? (start + end - length) / 2 : end - length;
}

// The animation of a press look in the control's label, if it has one that moves (nested controls
// show their own presses).
std::optional<Animation> pressLookAnimation(const PlacedView& view) {
    for (const auto& child : view.children) {
        if (isControl(child)) continue;
        if (const auto* look = std::get_if<ViewNode::PressLook>(&child.source.content().node); look && look->animation)
            return look->animation;
        if (auto inner = pressLookAnimation(child)) return inner;
    }
    return std::nullopt;
}

// Animations run at the display's refresh rate.
constexpr double frameInterval = 1.0 / 60;

// Completions run on a later turn, once the host is consistent again.
void runLater(std::vector<std::function<void()>> calls) {
    for (auto& call : calls) RunLoop::main().post(std::move(call));
}

struct Naming {
    std::optional<std::string> label, identifier, value;
    std::optional<bool> selected;
    bool updatesFrequently = false;
};

} // namespace

ViewHost::ViewHost(const DesktopServices& services, WindowSpec spec, View root, ViewEnvironment environment)
    : server(*services.windowServer), graphics(*services.viewGraphics), accessibility(services.accessibilityServer),
      frame(spec.frame), root(std::move(root)), environment(environment), texts(graphics), layout(texts, graphics),
      tooltip(std::make_unique<ViewTooltip>(services)), self(std::make_shared<ViewHost*>(this)) {
    inputMethod = services.inputMethod;
    displays = services.displays;
    opaque = spec.opaque;
    workspace = services.workspace;
    workspaceCenter = services.workspaceCenter;
    images = services.images;
    distributedCenter = services.distributedCenter;
    if (workspace) this->environment.reduceMotion = workspace->accessibilityDisplayShouldReduceMotion();
    if (workspaceCenter)
        displayOptionsWatch = workspaceCenter->addObserver(
            WorkspaceNotification::accessibilityDisplayOptionsDidChange, [weak = std::weak_ptr<ViewHost*>(self)] {
                // Posted on whichever thread changed the setting; the content lives on the main loop.
                RunLoop::main().post([weak] {
                    if (auto host = weak.lock()) (*host)->followDisplayOptions();
                });
            });
    number = server.create(spec);
    defaultCenter = services.defaultCenter;
    if (defaultCenter)
        occlusionWatch = defaultCenter->addNotificationObserver(
            WindowNotification::didChangeOcclusionState,
            [weak = std::weak_ptr<ViewHost*>(self), window = std::to_string(number)](const Notification& notification) {
                if (notification.object != window) return;
                RunLoop::main().post([weak] {
                    if (auto host = weak.lock()) (*host)->followOcclusion();
                });
            });
    if (defaultCenter)
        for (const auto& name : {WindowNotification::didBecomeKey, WindowNotification::didResignKey})
            keyWatches.push_back(defaultCenter->addNotificationObserver(
                name, [weak = std::weak_ptr<ViewHost*>(self), window = std::to_string(number)](const Notification& notification) {
                    if (notification.object != window) return;
                    // A field draws its caret only while its window takes the keys.
                    RunLoop::main().post([weak] {
                        if (auto host = weak.lock(); host && (*host)->focused) (*host)->display();
                    });
                }));
    server.setKeyHandler(number, [weak = std::weak_ptr<ViewHost*>(self)](const InputEvent& event) {
        if (auto host = weak.lock()) (*host)->handleKey(event);
    });
    server.setMouseHandler(number, [weak = std::weak_ptr<ViewHost*>(self)](const WindowMouseEvent& event) {
        if (auto host = weak.lock()) (*host)->handle(event);
    });
    enlist(true);
    update();
}

ViewHost::~ViewHost() {
    if (workspaceCenter && displayOptionsWatch) workspaceCenter->removeObserver(*displayOptionsWatch);
    if (distributedCenter && appearanceWatch) distributedCenter->removeObserver(*appearanceWatch);
    if (defaultCenter && occlusionWatch) defaultCenter->removeObserver(*occlusionWatch);
    if (defaultCenter)
        for (const int watch : keyWatches) defaultCenter->removeObserver(watch);
    enlist(false);
    ViewDragImage::end(this);
    if (frameTimer) RunLoop::main().cancelTimer(*frameTimer);
    if (backTimer) RunLoop::main().cancelTimer(*backTimer);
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

namespace {

// `view` with what the view of explicit id `id` holds made `content`, its containers made anew
// around it; none when it holds no such view.
std::optional<View> withReplaced(const View& view, const std::string& id, const View& content) {
    if (const auto* named = std::get_if<ViewNode::Identified>(&view.content().node); named && named->id == id)
        return content.id(id);
    std::optional<View> result;
    std::visit(
        [&]<typename Node>(const Node& node) {
            const auto rebuilt = [&](Node changed) {
                ViewContent copy = view.content();
                copy.node = std::move(changed);
                result = makeView(std::move(copy));
            };
            const auto one = [&](View Node::*member) {
                if (result) return;
                if (auto inner = withReplaced(node.*member, id, content)) {
                    Node changed = node;
                    changed.*member = std::move(*inner);
                    rebuilt(std::move(changed));
                }
            };
            const auto many = [&](std::vector<View> Node::*member) {
                for (std::size_t i = 0; i < (node.*member).size() && !result; ++i)
                    if (auto inner = withReplaced((node.*member)[i], id, content)) {
                        Node changed = node;
                        (changed.*member)[i] = std::move(*inner);
                        rebuilt(std::move(changed));
                    }
            };
            // Children made on demand (`LazyChildren`) are not looked into.
            if constexpr (requires { requires std::is_same_v<decltype(Node::child), View>; }) one(&Node::child);
            if constexpr (requires { requires std::is_same_v<decltype(Node::label), View>; }) one(&Node::label);
            if constexpr (requires { requires std::is_same_v<decltype(Node::content), View>; }) one(&Node::content);
            if constexpr (requires { requires std::is_same_v<decltype(Node::decoration), View>; }) one(&Node::decoration);
            if constexpr (requires { requires std::is_same_v<decltype(Node::children), std::vector<View>>; })
                many(&Node::children);
            if constexpr (requires { requires std::is_same_v<decltype(Node::arrangements), std::vector<View>>; })
                many(&Node::arrangements);
        },
        view.content().node);
    return result;
}

} // namespace

void ViewHost::replace(const std::string& id, View content) {
    auto next = withReplaced(root, id, content);
    if (!next) return;
    root = std::move(*next);
    update();
}

void ViewHost::displayNow() { display(); }

void ViewHost::setEnvironment(ViewEnvironment next) {
    next.reduceMotion = environment.reduceMotion;
    if (appearanceWatch) next.scheme = environment.scheme;
    environment = next;
    update();
}

void ViewHost::followSystemAppearance() {
    if (appearanceWatch || !images || !distributedCenter) return;
    appearanceWatch = distributedCenter->addObserver(SpaceNotification::themeChanged, [weak = std::weak_ptr<ViewHost*>(self)] {
        // Posted on whichever thread changed the appearance; the content lives on the main loop.
        RunLoop::main().post([weak] {
            if (auto host = weak.lock()) (*host)->followAppearance();
        });
    });
    followAppearance();
}

void ViewHost::followAppearance() {
    const ColourScheme scheme = images->darkAppearance() ? ColourScheme::dark : ColourScheme::light;
    if (scheme == environment.scheme) return;
    environment.scheme = scheme;
    update();
    if (onEnvironmentChange) onEnvironmentChange();
}

void ViewHost::followDisplayOptions() {
    if (!workspace) return;
    const bool reduce = workspace->accessibilityDisplayShouldReduceMotion();
    if (reduce == environment.reduceMotion) return;
    environment.reduceMotion = reduce;
    update();
    if (onEnvironmentChange) onEnvironmentChange();
}

void ViewHost::followOcclusion() {
    const bool now = server.isOccluded(number);
    if (now == occluded) return;
    occluded = now;
    // Frames while it could be seen give way to the animations' ends alone, and back. Unseen, it
    // keeps only the picture it shows: the next one is made from that when it shows again.
    if (occluded) forgetBack();
    if (frameTimer) RunLoop::main().cancelTimer(*frameTimer);
    frameTimer.reset();
    display();
}

void ViewHost::setFrame(Rect next) {
    const bool resized = next.size != frame.size;
    frame = next;
    server.setFrame(number, frame);
    if (resized || server.backingScale(number) != shownScale) update();
}

void ViewHost::setFrame(Rect next, View nextRoot) {
    frame = next;
    server.setFrame(number, frame);
    root = std::move(nextRoot);
    update();
}

Size ViewHost::sizeThatFits(ProposedSize proposal) { return layout.sizeThatFits(root, proposal, environment); }

Size ViewHost::contentSize() const { return frame.size; }

Rect ViewHost::screenRect(Rect inWindow) const {
    return Rect::make(frame.minX() + inWindow.minX(), frame.maxY() - inWindow.maxY(), inWindow.width(), inWindow.height());
}

void ViewHost::scrollTo(const std::string& id, std::optional<Alignment> anchor, std::optional<Animation> animation) {
    Rect target;
    const PlacedView* scroller = nullptr;
    if (!findTarget(*placed, id, nullptr, target, scroller)) return;
    const ScrollGeometry& geometry = *scroller->scroll;
    const Point origin{scroller->frame.minX() - geometry.contentOffset.x, scroller->frame.minY() - geometry.contentOffset.y};
    const auto horizontal = [&]() -> std::optional<int> {
        if (!anchor) return std::nullopt;
        return anchor->horizontal == HorizontalAlignment::leading ? 0 : anchor->horizontal == HorizontalAlignment::center ? 1 : 2;
    };
    const auto vertical = [&]() -> std::optional<int> {
        if (!anchor) return std::nullopt;
        return anchor->vertical == VerticalAlignment::center ? 1 : anchor->vertical == VerticalAlignment::bottom ? 2 : 0;
    };
    Point offset{anchored(target.minX() - origin.x, target.maxX() - origin.x, scroller->frame.width(), geometry.contentOffset.x, horizontal()),
                 anchored(target.minY() - origin.y, target.maxY() - origin.y, scroller->frame.height(), geometry.contentOffset.y, vertical())};
    scrollOffsets[scroller->identity] = offset;
    update(std::move(animation));
}

void ViewHost::setScrollOffset(const std::string& id, Point offset) {
    const PlacedView* scroller = findNamed(*placed, id);
    while (scroller && !scroller->scroll && scroller->children.size() == 1 && scroller->children.front().identity == scroller->identity)
        scroller = &scroller->children.front();  // past the modifiers the id wraps
    if (!scroller || !scroller->scroll) return;
    scrollOffsets[scroller->identity] = offset;
    update();
}

std::optional<ScrollGeometry> ViewHost::scrollGeometry(const std::string& id) const {
    for (const auto& [identity, geometry] : reportedGeometry)
        if (namedBy(identity, id)) return geometry;
    return std::nullopt;
}

std::vector<std::function<void()>> ViewHost::keepScrollGeometry() {
    ScrollOffsets offsets;
    std::map<std::string, ScrollGeometry> geometries;
    std::vector<std::function<void()>> calls;
    visit(model, [&](const PlacedView& view) {
        if (!view.scroll) return;
        offsets[view.identity] = view.scroll->contentOffset;
        geometries[view.identity] = *view.scroll;
        const auto* scroll = std::get_if<ViewNode::Scroll>(&view.source.content().node);
        const auto was = reportedGeometry.find(view.identity);
        if (scroll && scroll->onGeometry && (was == reportedGeometry.end() || was->second != *view.scroll))
            calls.push_back([report = scroll->onGeometry, geometry = *view.scroll] { report(geometry); });
    });
    scrollOffsets = std::move(offsets);
    reportedGeometry = std::move(geometries);
    return calls;
}

namespace {

// Copies pixels inside a picture of the same size from another: each copy's destination from
// where it was before the move.
void copyPixels(const Bitmap& from, Bitmap& to, const std::vector<ViewDamage::Moved::Copy>& copies) {
    for (const auto& copy : copies) {
        const auto x = static_cast<std::size_t>(copy.pixels.minX()), width = static_cast<std::size_t>(copy.pixels.width());
        for (int row = static_cast<int>(copy.pixels.minY()); row < static_cast<int>(copy.pixels.maxY()); ++row)
            std::memcpy(&to.bytes[static_cast<std::size_t>(row) * to.bytesPerRow() + x * Bitmap::bytesPerPixel],
                        &from.bytes[static_cast<std::size_t>(row - copy.dy) * from.bytesPerRow() +
                                    (x - static_cast<std::size_t>(copy.dx)) * Bitmap::bytesPerPixel],
                        width * Bitmap::bytesPerPixel);
    }
}

} // namespace

namespace {

// The materials' backdrops of a window that is not opaque, for the window server to blur what
// lies behind the window there: each inside the clips around it, rounded as the innermost clip
// that fits it is.
std::vector<WindowBackdrop> backdropsOf(const std::vector<Drawing>& drawings) {
    std::vector<WindowBackdrop> found;
    std::vector<const DrawCommand::BeginClip*> clips;
    for (const Drawing& drawing : drawings) {
        if (const auto* clip = std::get_if<DrawCommand::BeginClip>(&drawing)) clips.push_back(clip);
        else if (std::holds_alternative<DrawCommand::EndClip>(drawing) && !clips.empty()) clips.pop_back();
        const auto* backdrop = std::get_if<DrawCommand::Backdrop>(&drawing);
        if (!backdrop) continue;
        WindowBackdrop part{backdrop->frame, 0, backdrop->radius};
        for (const DrawCommand::BeginClip* clip : clips) {
            const Rect f = part.frame, c = clip->frame;
            const double left = std::max(f.minX(), c.minX()), top = std::max(f.minY(), c.minY());
            part.frame = Rect::make(left, top, std::max(0.0, std::min(f.maxX(), c.maxX()) - left),
                                    std::max(0.0, std::min(f.maxY(), c.maxY()) - top));
            if (part.frame == c)
                part.cornerRadius = clip->kind == ShapeKind::roundedRectangle ? clip->cornerRadius
                                    : clip->kind == ShapeKind::capsule       ? std::min(c.width(), c.height()) / 2
                                                                             : 0;
        }
        if (!part.frame.isEmpty()) found.push_back(part);
    }
    return found;
}

} // namespace

void ViewHost::present(std::vector<Drawing> drawings, Size size, double scale, std::uint32_t background,
                       std::map<std::string, std::pair<Rect, Point>> scrolls) {
    // A window that changed its size keeps the pixels the two sizes share (its content hangs from
    // the top left) and paints what changed, what it uncovered and what its edges cut differently.
    const bool sameCanvas = front && !front->isEmpty() && scale == shownScale && background == shownBackground;
    const bool resized = size != shownSize;
    const Rect canvas = Rect::make(0, 0, size.width, size.height);
    const auto afresh = [&] {
        front = std::make_shared<Bitmap>(graphics.paint(drawings, size, scale, background));
        forgetBack();
        frontDamage = std::vector<Rect>{canvas};
    };
    const auto keepBackAWhile = [&] {
        backUsedAt = MonotonicClock::now();
        if (!backTimer) releaseBackAt(backUsedAt + backKeptFor);
    };
    const int width = static_cast<int>(std::lround(size.width * scale)), height = static_cast<int>(std::lround(size.height * scale));
    if (!sameCanvas) {
        afresh();
    } else if (back && back->width == width && back->height == height && backDrawings == drawings) {
        // The older picture shows these very drawings: the two change places, and nothing is
        // painted. What tells them apart is worked out only if the next update needs it.
        std::swap(front, back);
        std::swap(shownDrawings, backDrawings);
        frontDamage.reset();
        keepBackAWhile();
    } else {
        // Content a scroll view moved by whole pixels is copied to its new place, not painted again.
        std::vector<ViewDamage::Scroll> moves;
        for (const auto& [identity, now] : scrolls)
            if (auto was = shownScrolls.find(identity); !resized && was != shownScrolls.end() && was->second.first == now.first &&
                                                        was->second.second != now.second)
                moves.push_back({now.first, {now.second.x - was->second.second.x, now.second.y - was->second.second.y}});
        std::optional<ViewDamage::Moved> moved;
        if (!moves.empty()) moved = ViewDamage::moved(shownDrawings, moves, scale, front->width, front->height);
        std::vector<Rect> damage = ViewDamage::changed(moved ? moved->before : shownDrawings, drawings);
        if (resized) {
            if (size.width > shownSize.width)
                damage.push_back(Rect::make(shownSize.width, 0, size.width - shownSize.width, size.height));
            if (size.height > shownSize.height)
                damage.push_back(Rect::make(0, shownSize.height, size.width, size.height - shownSize.height));
            for (const auto* list : {&shownDrawings, &drawings})
                for (const Rect& rect : ViewDamage::acrossEdges(*list, shownSize, size)) damage.push_back(rect);
        }
        if (damage.empty() && !moved && !resized) {  // different commands, the same pixels
            shownDrawings = std::move(drawings);
            shownScrolls = std::move(scrolls);
            return;
        }
        if (moved) damage.insert(damage.end(), moved->damage.begin(), moved->damage.end());
        // A material shows what lies behind it blurred: a change within its reach changes it.
        std::vector<Rect> changedAreas = damage;
        if (moved)
            for (const auto& copy : moved->copies)
                changedAreas.push_back(Rect::make(copy.pixels.minX() / scale, copy.pixels.minY() / scale,
                                                  copy.pixels.width() / scale, copy.pixels.height() / scale));
        const auto behind = ViewDamage::behindBackdrops(moved ? moved->before : shownDrawings, drawings, std::move(changedAreas));
        damage.insert(damage.end(), behind.begin(), behind.end());
        damage = ViewDamage::merged(std::move(damage));
        // A new size whose picture is (nearly) all new, such as a new list of tiles, is painted
        // afresh: nothing kept is worth copying.
        double damagedArea = 0;
        for (const Rect& rect : damage) {
            const double across = std::min(rect.maxX(), canvas.maxX()) - std::max(rect.minX(), 0.0);
            const double down = std::min(rect.maxY(), canvas.maxY()) - std::max(rect.minY(), 0.0);
            if (across > 0 && down > 0) damagedArea += across * down;
        }
        const bool allNew = resized && damagedArea >= 0.9 * canvas.width() * canvas.height();
        const bool backFits = back && back.use_count() == 1 && back->width == width && back->height == height;
        const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * Bitmap::bytesPerPixel;
        std::shared_ptr<Bitmap> target;
        if (allNew && back && back.use_count() == 1 && back->bytes.capacity() >= bytes && width > 0 && height > 0) {
            // Painted whole over the older picture's memory: nothing of it is kept, and a picture
            // made afresh would be zeroed and paged in only to be painted over.
            target = std::move(back);
            target->width = width;
            target->height = height;
            target->bytes.resize(bytes);
            damage = {canvas};
        } else if (!allNew && backFits) {
            // The older picture lacks what the shown one changed: those pixels are copied over.
            target = std::move(back);
            std::vector<ViewDamage::Moved::Copy> catchUp;
            if (!frontDamage)
                frontDamage = front->width == target->width && front->height == target->height
                                  ? ViewDamage::changed(backDrawings, shownDrawings)
                                  : std::vector<Rect>{Rect::make(0, 0, std::max(size.width, shownSize.width),
                                                                 std::max(size.height, shownSize.height))};
            for (const Rect& rect : ViewDamage::merged(*frontDamage))
                catchUp.push_back({ViewDamage::pixelsOf(rect, scale, std::min(width, front->width), std::min(height, front->height)), 0, 0});
            copyPixels(*front, *target, catchUp);
        } else if (!allNew && !resized) {
            target = std::make_shared<Bitmap>(*front);
        } else if (!allNew) {
            // A canvas of the new size over what both sizes share; one no larger either way is all
            // shared, the shown picture's top left, with no canvas cleared only to be copied over.
            const bool within = width <= front->width && height <= front->height;
            target = std::make_shared<Bitmap>(within ? front->cropped(0, 0, width, height) : graphics.paint({}, size, scale, background));
            if (target->isEmpty()) target.reset();
            else if (!within)
                copyPixels(*front, *target, {{Rect::make(0, 0, std::min(width, front->width), std::min(height, front->height)), 0, 0}});
        }
        if (target) {
            if (moved) copyPixels(*front, *target, moved->copies);
            graphics.repaint(*target, drawings, scale, background, damage);
            // The next picture made in this one's place lacks the moved pixels too.
            if (moved)
                for (const auto& copy : moved->copies)
                    damage.push_back(Rect::make(copy.pixels.minX() / scale, copy.pixels.minY() / scale,
                                                copy.pixels.width() / scale, copy.pixels.height() / scale));
            back = std::exchange(front, std::move(target));
            backDrawings = std::move(shownDrawings);
            frontDamage = std::move(damage);
            keepBackAWhile();
        } else if (allNew) {
            // The picture shown now lends its memory to the next that is all new.
            std::shared_ptr<Bitmap> shown = std::move(front);
            afresh();
            back = std::move(shown);
            backDrawings = std::move(shownDrawings);
            keepBackAWhile();
        } else {
            afresh();
        }
    }
    server.setContent(number, front);
    shownDrawings = std::move(drawings);
    shownScrolls = std::move(scrolls);
    shownSize = size;
    shownScale = scale;
    shownBackground = background;
}

void ViewHost::forgetBack() {
    back.reset();
    backDrawings = {};
}

void ViewHost::releaseBackAt(MonotonicInstant deadline) {
    backTimer = RunLoop::main().postAt(deadline, [weak = std::weak_ptr<ViewHost*>(self)] {
        auto host = weak.lock();
        if (!host) return;
        ViewHost& self = **host;
        self.backTimer.reset();
        if (!self.back) return;
        const MonotonicInstant due = self.backUsedAt + backKeptFor;
        if (MonotonicClock::now() >= due) self.forgetBack();
        else self.releaseBackAt(due);
    });
}

ControlState ViewHost::stateOf(const std::string& identity) const {
    ControlState state;
    state.hovered = hovered.contains(identity);
    state.pressed = pressed == identity;
    if (!pressMotions.empty())
        if (auto motion = pressMotions.find(identity); motion != pressMotions.end())
            state.pressAmount = motion->second.at(Layer::currentTime());
    state.focused = focused == identity;
    if (state.focused) state.field = fieldMarks;
    // The caret marks where typing goes: only the key window's field takes it.
    if (state.field && state.field->caret && !isKey()) state.field->caret.reset();
    return state;
}

void ViewHost::update(std::optional<Animation> animation, std::function<void()> completion) {
    const Size size = contentSize();
    // What did not change is taken over from the last layout rather than laid out again.
    animator.replacing(animation.has_value());
    PlacedView previous = std::move(model);
    model = layout.place(root, Rect::make(0, 0, size.width, size.height), environment, &scrollOffsets, previous);
    // Focus changes the new tree brings are told once the window shows it.
    struct RunAfter {
        std::vector<std::function<void()>> calls;
        ~RunAfter() {
            for (const auto& call : calls) call();
        }
    } after{reconcileFocus()};
    markField();
    const auto geometryReports = keepScrollGeometry();
    tasks.update(model);
    runLater(animator.update(model, Layer::currentTime(), std::move(animation), std::move(completion)));
    display();
    for (const auto& report : geometryReports) report();
}

void ViewHost::showPress() {
    // A press changes how its control is drawn, never the layout: the tree laid out last stands.
    // While something animates an update moves the animations on with it, as before.
    if (animator.isAnimating()) update();
    else display();
}

void ViewHost::followPress(double now) {
    if (pressed != shownPressed) {
        // Where each look stands as last drawn, and where it goes now.
        const auto drawnAt = [&](const std::string& identity) {
            auto motion = pressMotions.find(identity);
            return motion != pressMotions.end() ? motion->second.at(now) : shownPressed == identity ? 1.0 : 0.0;
        };
        std::vector<std::pair<std::string, double>> changes;
        if (shownPressed) changes.emplace_back(*shownPressed, 0.0);
        if (pressed) changes.emplace_back(*pressed, 1.0);
        for (const auto& [identity, to] : changes) {
            const PlacedView* control = findControl(*placed, identity);
            auto animation = control ? pressLookAnimation(*control) : std::nullopt;
            if (animation) pressMotions[identity] = PressMotion{std::move(*animation), now, drawnAt(identity), to};
            else pressMotions.erase(identity);
        }
        shownPressed = pressed;
    }
    std::erase_if(pressMotions, [now](const auto& entry) { return entry.second.over(now); });
}

void ViewHost::scheduleFrame() {
    if (frameTimer || (!animator.isAnimating() && pressMotions.empty())) return;
    const double now = Layer::currentTime();
    // Unseen, the window wakes only where an animation ends, for its completion. Seen, it draws
    // a frame once what moves has moved by half a pixel or faded by two levels of 255, at most
    // every frame interval: a spring's slow tail, or an animation waiting out its delay, takes
    // few frames.
    double next = std::numeric_limits<double>::infinity();
    if (!occluded && !pressMotions.empty()) next = now + frameInterval;
    else if (!occluded)
        next = animator.nextVisibleChange(now, frameInterval, 0.5 / std::max(1.0, server.backingScale(number)), 2.0 / 255)
                   .value_or(next);
    if (auto end = animator.nextEnd()) next = std::min(next, std::max(*end, now + 1e-6));
    for (const auto& [identity, motion] : pressMotions)
        next = std::min(next, std::max(motion.start + motion.animation.totalDuration(), now + 1e-6));
    if (!std::isfinite(next)) return;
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
    std::vector<std::function<void()>> due;
    placed = &animator.present(Layer::currentTime(), presentation, due);
    // A presentation copied for animations that have ended goes with them.
    if (placed == &model && !presentation.children.empty()) presentation = PlacedView{};
    runLater(std::move(due));
    followPress(Layer::currentTime());
    scheduleFrame();
    if (occluded) {
        publishElements();
        return;
    }
    auto drawings = ViewPainting::drawings(*placed, [this](const std::string& identity) { return stateOf(identity); });
    const double scale = server.backingScale(number);
    const std::uint32_t background = opaque ? environment.resolve(ViewColour::of(ViewColour::Role::windowBackground)) : 0;
    if (!opaque) {
        auto backdrops = backdropsOf(drawings);
        if (backdrops != shownBackdrops) {
            shownBackdrops = std::move(backdrops);
            server.setBackdrops(number, shownBackdrops);
        }
    }
    if (drawings != shownDrawings || size != shownSize || scale != shownScale || background != shownBackground) {
        std::map<std::string, std::pair<Rect, Point>> scrolls;
        visit(*placed, [&](const PlacedView& view) {
            if (view.scroll && !view.children.empty()) scrolls[view.identity] = {view.frame, view.children.front().frame.origin};
        });
        present(std::move(drawings), size, scale, background, std::move(scrolls));
    }
    publishElements();
}

void ViewHost::publishElements() {
    if (!accessibility) return;

    AccessibleWindow contents;
    std::function<void(const PlacedView&, Naming)> collect = [&](const PlacedView& view, Naming naming) {
        // What is on its way out is gone for assistive readers already, as it is for the pointer.
        if (view.leaving) return;
        const auto& node = view.source.content().node;
        if (const auto* text = std::get_if<ViewNode::AccessibilityText>(&node)) {
            if (text->label) naming.label = text->label;
            if (text->identifier) naming.identifier = text->identifier;
            if (text->hidden) return;
            if (text->selected) naming.selected = text->selected;
            if (text->value) naming.value = text->value;
            if (text->updatesFrequently) naming.updatesFrequently = true;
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
                    if (naming.value) part.value = AXValue(*naming.value);
                    if (naming.selected) part.attributes["AXSelected"] = AXValue(*naming.selected);
                    if (naming.updatesFrequently) part.attributes["AXUpdatesFrequently"] = AXValue(true);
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
        if (naming.selected) element.attributes["AXSelected"] = AXValue(*naming.selected);
        if (naming.value) element.value = AXValue(*naming.value);
        if (naming.updatesFrequently) element.attributes["AXUpdatesFrequently"] = AXValue(true);
        element.frame = view.frame;
        element.enabled = !view.environment.disabled;
        if (focused == view.identity) element.attributes["AXFocused"] = AXValue(true);
        contents.elements.push_back(std::move(element));
    };
    collect(*placed, {});
    accessibility->publish(number, std::move(contents),
                           [weak = std::weak_ptr<ViewHost*>(self)](std::uint64_t element, const std::string& action) {
                               if (auto host = weak.lock()) (*host)->performAction(element, action);
                           });
}

void ViewHost::performAction(std::uint64_t element, const std::string& action) {
    for (const auto& [identity, id] : elementIDs) {
        if (id != element) continue;
        if (performControlAction(identity, action) || action != "AXPress") return;
        const PlacedView* control = findControl(*placed, identity);
        if (!control) return;
        if (auto act = actionOf(*control)) act();
        return;
    }
}

void ViewHost::hoverAt(std::optional<Point> point) {
    std::vector<const PlacedView*> path;
    if (point) path = ViewHitTest::path(*placed, *point);
    std::set<std::string> now;
    const PlacedView* help = nullptr;
    PointerStyle pointer = PointerStyle::arrow;
    for (const PlacedView* view : path) {
        const auto& node = view->source.content().node;
        if (isControl(*view) || std::holds_alternative<ViewNode::Hover>(node) || std::holds_alternative<ViewNode::HoverTint>(node))
            now.insert(view->identity);
        if (std::holds_alternative<ViewNode::Help>(node)) help = view;
        if (const auto* shape = std::get_if<ViewNode::PointerShape>(&node)) pointer = shape->style;
    }
    if (pointer != shownPointer) {
        shownPointer = pointer;
        server.setPointerStyle(number, pointer);
    }
    if (help) tooltip->hover(std::get<ViewNode::Help>(help->source.content().node).text, screenRect(help->frame));
    else tooltip->hover(std::nullopt, {});
    if (now == hovered) return;
    std::vector<std::function<void()>> calls;
    visit(*placed, [&](const PlacedView& view) {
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
        // A control-click is a right click.
        if (event.flags & EventFlags::control) {
            contextMenuAt(point);
            return;
        }
        mouseDown(point, event.clickCount, event.flags);
        const PlacedView* control = ViewHitTest::control(ViewHitTest::path(*placed, point));
        if (!control || control->environment.disabled) return;
        pressed = control->identity;
        showPress();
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
        const PlacedView* control = ViewHitTest::control(ViewHitTest::path(*placed, point));
        std::function<void()> act;
        if (control && control->identity == wentDown) act = actionOf(*control, point);
        showPress();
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
