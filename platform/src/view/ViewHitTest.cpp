/*
 * Finds the views under a point of a laid-out tree, as a path from the root down to the view hit,
 * and the innermost control on it. The path points into the tree, so use it before the tree is
 * replaced.
 */
#include "platform/view/ViewHitTest.h"

#include "ControlParts.h"

namespace trelis::ViewHitTest {

namespace {

// Other containers and modifiers join a path only through something hit inside them; their empty
// space lets the point through to earlier siblings.
bool takesMouse(const PlacedView& view) {
    const auto& node = view.source.content().node;
    return isControl(view) || std::holds_alternative<ViewNode::Text>(node) ||
           std::holds_alternative<ViewNode::Symbol>(node) || std::holds_alternative<ViewNode::Shape>(node) ||
           std::holds_alternative<ViewNode::Divider>(node) || std::holds_alternative<ViewNode::Picture>(node) ||
           std::holds_alternative<ViewNode::Gradient>(node) || std::holds_alternative<ViewNode::MaterialFill>(node) ||
           std::holds_alternative<ViewNode::HoverTint>(node) || std::holds_alternative<ViewNode::PathShape>(node);
}

bool walk(const PlacedView& view, Point point, std::vector<const PlacedView*>& path) {
    if (!view.hitTestable) return false;
    // What a clip or a scroll view hides cannot be clicked.
    if (view.clip && !view.frame.contains(point)) return false;
    // Pushed before the children to keep root-first order, and popped on a miss, so a failed
    // branch leaves nothing behind.
    path.push_back(&view);
    // Where siblings overlap, the later one wins.
    for (auto child = view.children.rbegin(); child != view.children.rend(); ++child)
        if (walk(*child, point, path)) return true;
    if (takesMouse(view) && view.frame.contains(point)) return true;
    path.pop_back();
    return false;
}

} // namespace

bool isControl(const PlacedView& view) {
    const auto& node = view.source.content().node;
    return std::holds_alternative<ViewNode::Button>(node) || std::holds_alternative<ViewNode::Toggle>(node) ||
           ControlParts::isControl(view.source.content());
}

std::vector<const PlacedView*> path(const PlacedView& root, Point point) {
    std::vector<const PlacedView*> found;
    walk(root, point, found);
    return found;
}

const PlacedView* control(const std::vector<const PlacedView*>& path) {
    // From the hit end, so a nested control wins over the one around it.
    for (auto at = path.rbegin(); at != path.rend(); ++at)
        if (isControl(**at)) return *at;
    return nullptr;
}

} // namespace trelis::ViewHitTest
