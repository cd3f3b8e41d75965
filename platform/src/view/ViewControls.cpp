// Builders of the controls, gestures and drop targets.

#include "platform/view/View.h"

#include <utility>

namespace trelis {

namespace {

// Turns input handlers and control settings into view nodes. Modifiers leave the view they are
// called on unchanged and return a new one whose node holds it as content, so in a chain the last
// call ends up outermost. The functions in Views start from plain values instead. Either way the
// node passes through wrap, and callbacks are stored, not run.
template <typename Node> View wrap(Node node) { return makeView(ViewContent{std::move(node)}); }

} // namespace

View View::onTapGesture(std::function<void()> action, int count) const {
    // Counts below 1 become 1, so 0 or -3 asks for a single tap while 2 stays 2.
    return wrap(ViewNode::TapGesture{count < 1 ? 1 : count, std::move(action), *this});
}
View View::gesture(DragGestureSpec drag) const { return wrap(ViewNode::DragGesture{std::move(drag), *this}); }
View View::onDrag(std::function<std::string()> provider, std::function<void()> onEnded) const {
    return wrap(ViewNode::DragSource{std::move(provider), std::move(onEnded), *this});
}
View View::onDrop(std::shared_ptr<DropDelegate> delegate) const {
    // The node shares ownership, keeping the delegate alive as long as it holds it.
    return wrap(ViewNode::DropTarget{std::move(delegate), *this});
}
View View::contextMenu(std::function<std::vector<MenuChoice>()> choices) const {
    return wrap(ViewNode::ContextMenu{std::move(choices), *this});
}
View View::onScroll(std::function<void(const ScrollEvent&)> action) const {
    return wrap(ViewNode::ScrollHandler{std::move(action), *this});
}
View View::coordinateSpace(std::string name) const { return wrap(ViewNode::CoordinateSpace{std::move(name), *this}); }

namespace Views {

View slider(SliderSpec spec) { return wrap(ViewNode::Slider{std::move(spec)}); }

View segmentedPicker(std::string label, std::vector<std::string> options, int selection, std::function<void(int)> onSelect) {
    return wrap(ViewNode::SegmentedPicker{std::move(label), std::move(options), selection, std::move(onSelect)});
}

View pullDown(View label, std::vector<MenuChoice> choices, PullDownStyle style) {
    return wrap(ViewNode::PullDown{std::move(label), std::move(choices), style});
}

View pullDown(std::string title, std::vector<MenuChoice> choices, PullDownStyle style) {
    // The title becomes a View first, which selects the overload above rather than this one again.
    return pullDown(text(std::move(title)), std::move(choices), style);
}

View textField(TextFieldSpec spec) { return wrap(ViewNode::TextField{std::move(spec)}); }

View link(std::string title, std::string url, std::function<void(const std::string&)> open) {
    return wrap(ViewNode::Link{text(std::move(title)), std::move(url), std::move(open)});
}

} // namespace Views

} // namespace trelis
