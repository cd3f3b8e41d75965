/*
 * Builds the tree of views that layout and painting read. Each builder or modifier puts its values
 * into a node, and wrap sends it through makeView, which stamps it and freezes it behind a shared
 * pointer to const. A modifier leaves its view unchanged and returns a new one with the old as
 * child, so the order of calls is the order of nesting. Callbacks are only stored here, not run.
 * Path works differently: its methods change the path itself and return it for chaining.
 */
#include "platform/view/View.h"

#include "platform/view/CustomLayout.h"

#include "ViewFingerprint.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace trelis {

// The stamp has to come before the move, while the content can still be written; afterwards it is
// const and may be shared by many trees.
View makeView(ViewContent content) {
    ViewFingerprint::stamp(content);
    return View(std::make_shared<const ViewContent>(std::move(content)));
}

namespace {

template <typename Node> View wrap(Node node) { return makeView(ViewContent{std::move(node)}); }

// The child with one field of its environment set.
template <typename T> View patched(const View& child, std::optional<T> EnvironmentPatch::*field, T value) {
    EnvironmentPatch patch;
    patch.*field = std::move(value);
    return wrap(ViewNode::Environment{std::move(patch), child});
}

} // namespace

View::View()
    : node([] {
          // Built on first use and shared from then on, so default views cost no allocation of
          // their own.
          static const auto empty = makeView(ViewContent{ViewNode::Empty{}}).node;
          return empty;
      }()) {}

View View::frame(FrameSpec spec) const { return wrap(ViewNode::Frame{std::move(spec), *this}); }

// Sets both sides; use the FrameSpec overload to fix one and leave the other open.
View View::frame(double width, double height, Alignment alignment) const {
    FrameSpec spec;
    spec.width = width;
    spec.height = height;
    spec.alignment = alignment;
    return frame(spec);
}

// The padding belongs to the new outer view, so a background added after it also covers the
// padding, and one added before it does not.
View View::padding(EdgeInsets insets) const { return wrap(ViewNode::Padding{insets, *this}); }
View View::padding(double length) const { return padding(EdgeInsets::all(length)); }

// Shares its node with background; the last flag tells them apart, true placing the decoration in
// front.
View View::overlay(View decoration, Alignment alignment) const {
    return wrap(ViewNode::Decoration{*this, std::move(decoration), alignment, true});
}

View View::background(View decoration, Alignment alignment) const {
    return wrap(ViewNode::Decoration{*this, std::move(decoration), alignment, false});
}

View View::offset(double x, double y) const { return wrap(ViewNode::Offset{x, y, *this}); }
View View::opacity(double value) const { return wrap(ViewNode::Opacity{value, *this}); }
View View::layoutPriority(double priority) const { return wrap(ViewNode::Priority{priority, *this}); }
View View::fixedSize(bool horizontal, bool vertical) const { return wrap(ViewNode::FixedSize{horizontal, vertical, *this}); }
View View::id(std::string identifier) const { return wrap(ViewNode::Identified{std::move(identifier), *this}); }

// This modifier and the ones below it go through patched, so each adds an environment node of its
// own around the view.
View View::font(Font value) const { return patched(*this, &EnvironmentPatch::font, value); }
View View::bold() const { return patched(*this, &EnvironmentPatch::bold, true); }
View View::fontWeight(FontWeight weight) const { return patched(*this, &EnvironmentPatch::weight, weight); }
View View::monospacedDigits() const { return patched(*this, &EnvironmentPatch::monospacedDigits, true); }
View View::foreground(ViewColour colour) const { return patched(*this, &EnvironmentPatch::foreground, colour); }
View View::lineLimit(int lines) const { return patched(*this, &EnvironmentPatch::lineLimit, lines); }
View View::truncation(Truncation mode) const { return patched(*this, &EnvironmentPatch::truncation, mode); }
View View::disabled(bool isDisabled) const { return patched(*this, &EnvironmentPatch::disabled, isDisabled); }

View View::allowsHitTesting(bool allows) const { return wrap(ViewNode::HitTesting{allows, *this}); }
View View::onHover(std::function<void(bool)> action) const { return wrap(ViewNode::Hover{std::move(action), *this}); }

// Each accessibility modifier fills in one property and leaves the rest unset, so several in a row
// make nested nodes rather than one combined node.
View View::accessibilityLabel(std::string label) const {
    return wrap(ViewNode::AccessibilityText{std::move(label), std::nullopt, *this});
}

View View::accessibilityIdentifier(std::string identifier) const {
    return wrap(ViewNode::AccessibilityText{std::nullopt, std::move(identifier), *this});
}

View View::accessibilitySelected(bool selected) const {
    return wrap(ViewNode::AccessibilityText{std::nullopt, std::nullopt, *this, selected});
}

View View::accessibilityValue(std::string value) const {
    // The fields are named to skip those in between. Designated initialisers must keep the order
    // of declaration, so a new field in AccessibilityText has to respect it here too.
    return wrap(ViewNode::AccessibilityText{.label = std::nullopt, .identifier = std::nullopt, .child = *this, .value = std::move(value)});
}

View View::accessibilityHidden(bool hidden) const {
    return wrap(ViewNode::AccessibilityText{.label = std::nullopt, .identifier = std::nullopt, .child = *this, .hidden = hidden});
}

View View::accessibilityUpdatesFrequently() const {
    return wrap(ViewNode::AccessibilityText{.label = std::nullopt, .identifier = std::nullopt, .child = *this, .updatesFrequently = true});
}

// Clipping to the bounds and to rounded corners are both cases of clipShape, so all three make the
// same kind of node.
View View::clipped() const { return clipShape(ShapeKind::rectangle); }
View View::clipShape(ShapeKind kind, double cornerRadius) const { return wrap(ViewNode::Clip{kind, cornerRadius, *this}); }
View View::cornerRadius(double radius) const { return clipShape(ShapeKind::roundedRectangle, radius); }
View View::colourScheme(ColourScheme scheme) const { return patched(*this, &EnvironmentPatch::scheme, scheme); }
View View::accentColour(std::uint32_t argb) const { return patched(*this, &EnvironmentPatch::accent, argb); }

View View::animation(Animation animation, std::string value) const {
    return wrap(ViewNode::Animated{std::move(animation), std::move(value), *this});
}

View View::transition(Transition transition) const { return wrap(ViewNode::Transitioned{std::move(transition), *this}); }

// No key is not the same as an empty one: this overload stores nullopt, the next stores whatever
// string it is given.
View View::task(std::function<Task<void>()> body) const {
    return wrap(ViewNode::LifetimeTask{std::nullopt, std::move(body), *this});
}

View View::task(std::string key, std::function<Task<void>()> body) const {
    return wrap(ViewNode::LifetimeTask{std::move(key), std::move(body), *this});
}

View View::help(std::string text) const { return wrap(ViewNode::Help{std::move(text), *this}); }
View View::keyboardShortcut(KeyboardShortcut shortcut) const { return wrap(ViewNode::Shortcut{shortcut, *this}); }
View View::onKeyPress(std::function<KeyPressResult(const KeyPress&)> action) const {
    return wrap(ViewNode::KeyHandler{std::move(action), *this});
}
View View::hoverTint(ViewColour tint, ShapeKind shape, double cornerRadius, std::optional<ViewColour> whilePressed) const {
    return wrap(ViewNode::HoverTint{tint, shape, cornerRadius, *this, whilePressed});
}
View View::scaleEffect(double scale, UnitPoint anchor) const { return scaleEffect(scale, scale, anchor); }
View View::scaleEffect(double x, double y, UnitPoint anchor) const {
    // A scale of nothing or less would fold the view onto its anchor; it shows nothing instead.
    return wrap(ViewNode::ScaleEffect{std::max(0.0, x), std::max(0.0, y), anchor, *this});
}

// Only the radius is limited; the offsets may be negative to throw the shadow left or up.
View View::shadow(ViewColour colour, double radius, double x, double y) const {
    return wrap(ViewNode::Shadow{colour, std::max(0.0, radius), x, y, *this});
}

View View::blur(double radius, bool opaque) const {
    // std::max alone would let infinity through, so a radius that is not finite counts as no blur.
    return wrap(ViewNode::Blur{std::isfinite(radius) ? std::max(0.0, radius) : 0.0, opaque, *this});
}

// The scale is kept from going negative but may exceed 1, while the opacity is held between 0 and
// 1.
View View::whilePressed(double scale, double opacity, std::optional<Animation> animation) const {
    return wrap(ViewNode::PressLook{std::max(0.0, scale), std::clamp(opacity, 0.0, 1.0), *this, std::move(animation)});
}

View View::rotationEffect(double degrees) const { return wrap(ViewNode::Rotation{degrees, *this}); }
View View::pointerStyle(PointerStyle style) const { return wrap(ViewNode::PointerShape{style, *this}); }

Path& Path::move(Point to) {
    elements.push_back({PathElement::Kind::move, to});
    return *this;
}
Path& Path::line(Point to) {
    elements.push_back({PathElement::Kind::line, to});
    return *this;
}
// The single control point fills both control slots of the element.
Path& Path::quadCurve(Point control, Point to) {
    elements.push_back({PathElement::Kind::quadCurve, to, control, control});
    return *this;
}
Path& Path::curve(Point control1, Point control2, Point to) {
    elements.push_back({PathElement::Kind::curve, to, control1, control2});
    return *this;
}
// The slot that holds the end point in other elements holds the centre here. Angles are in
// degrees, 0 pointing right and 90 pointing down, as roundedRect uses them. A negative radius
// becomes 0.
Path& Path::arc(Point centre, double radius, double startAngle, double endAngle, bool clockwise) {
    elements.push_back({PathElement::Kind::arc, centre, {}, {}, std::max(0.0, radius), startAngle, endAngle, clockwise});
    return *this;
}
Path& Path::close() {
    elements.push_back({PathElement::Kind::close});
    return *this;
}
// Runs from the top left corner through top right, bottom right and bottom left, the same way
// round as roundedRect and ellipse.
Path& Path::rect(Rect r) {
    return move({r.minX(), r.minY()}).line({r.maxX(), r.minY()}).line({r.maxX(), r.maxY()}).line({r.minX(), r.maxY()}).close();
}
Path& Path::roundedRect(Rect r, double cornerRadius) {
    // The radius cannot pass half the shorter side, or opposite corners would overlap: 30 on a
    // rectangle of 100 by 40 becomes 20, which makes both ends half circles.
    const double radius = std::clamp(cornerRadius, 0.0, std::min(r.width(), r.height()) / 2);
    // Without a radius the four arcs would shrink to points, so the plain rectangle is used.
    if (radius <= 0) return rect(r);
    move({r.minX() + radius, r.minY()});
    // The straight edges have no elements of their own: the path relies on each arc being joined
    // from the current point to its start. The order of the arcs therefore matters; the last ends
    // where the move began.
    arc({r.maxX() - radius, r.minY() + radius}, radius, -90, 0);
    arc({r.maxX() - radius, r.maxY() - radius}, radius, 0, 90);
    arc({r.minX() + radius, r.maxY() - radius}, radius, 90, 180);
    arc({r.minX() + radius, r.minY() + radius}, radius, 180, 270);
    return close();
}
Path& Path::ellipse(Rect r) {
    // Four cubic quarters: the usual close fit of a quarter circle, stretched to the rectangle.
    constexpr double k = 0.5522847498307936;
    const double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    // Starts at the right and goes by the bottom, left and top, each curve beginning where the
    // last ended. For a rectangle of 200 by 100 at the origin, the first runs from (200, 50) to
    // (100, 100) with controls near (200, 77.6) and (155.2, 100).
    move({cx + rx, cy});
    curve({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    curve({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    curve({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    curve({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    return close();
}
View View::focusable(bool focused, std::function<void(bool)> onFocusChange) const {
    return wrap(ViewNode::Focusable{focused, std::move(onFocusChange), *this});
}

namespace Views {

// The caller chooses only the alignment across the stack; the one along it is filled with centre
// to complete the pair. vStack does the same with the axes exchanged.
View hStack(std::vector<View> children, VerticalAlignment alignment, double spacing) {
    return wrap(ViewNode::Stack{ViewNode::Stack::Kind::horizontal, {HorizontalAlignment::center, alignment}, spacing,
                                std::move(children)});
}

View vStack(std::vector<View> children, HorizontalAlignment alignment, double spacing) {
    return wrap(ViewNode::Stack{ViewNode::Stack::Kind::vertical, {alignment, VerticalAlignment::center}, spacing,
                                std::move(children)});
}

// Layers lie over each other, so there is no spacing to choose and both alignments count.
View zStack(std::vector<View> children, Alignment alignment) {
    return wrap(ViewNode::Stack{ViewNode::Stack::Kind::layered, alignment, 0, std::move(children)});
}

View spacer(double minLength) { return wrap(ViewNode::Spacer{minLength}); }
View divider() { return wrap(ViewNode::Divider{}); }
View text(std::string text) { return wrap(ViewNode::Text{std::move(text), {}}); }
View symbol(std::string name) { return wrap(ViewNode::Symbol{std::move(name)}); }
View rectangle(std::optional<ViewColour> fill) { return wrap(ViewNode::Shape{ShapeKind::rectangle, 0, fill}); }
View roundedRectangle(double cornerRadius, std::optional<ViewColour> fill) {
    return wrap(ViewNode::Shape{ShapeKind::roundedRectangle, cornerRadius, fill});
}
View capsule(std::optional<ViewColour> fill) { return wrap(ViewNode::Shape{ShapeKind::capsule, 0, fill}); }
View circle(std::optional<ViewColour> fill) { return wrap(ViewNode::Shape{ShapeKind::circle, 0, fill}); }

View button(View label, std::function<void()> action, ButtonStyle style) {
    return wrap(ViewNode::Button{std::move(label), std::move(action), style});
}

// Wraps the title in a text view and hands over to the overload above, so both kinds of button
// make the same node.
View button(std::string title, std::function<void()> action, ButtonStyle style) {
    return button(text(std::move(title)), std::move(action), style);
}

// The toggle keeps no state of its own: a press reports the opposite of isOn, and the caller has
// to build a new toggle with that value for it to show.
View toggle(std::string title, bool isOn, std::function<void(bool)> onChange, ToggleStyle style) {
    return wrap(ViewNode::Toggle{text(std::move(title)), isOn, std::move(onChange), style});
}

// make is kept for later, so no row is built here. All rows share rowHeight, and the empty list in
// the node means they have no ids.
View lazyVStack(std::size_t count, double rowHeight, std::function<View(std::size_t)> make, HorizontalAlignment alignment,
                double spacing) {
    return wrap(ViewNode::LazyStack{false, {alignment, VerticalAlignment::center}, spacing,
                                    {count, rowHeight, {}, std::move(make)}});
}

// The same node as the vertical one with its flag set; the shared extent is then a column's width
// instead of a row's height.
View lazyHStack(std::size_t count, double columnWidth, std::function<View(std::size_t)> make, VerticalAlignment alignment,
                double spacing) {
    return wrap(ViewNode::LazyStack{true, {HorizontalAlignment::center, alignment}, spacing,
                                    {count, columnWidth, {}, std::move(make)}});
}

// Rows carry ids here, but make is still called with an index, so the two must follow the same
// order.
View lazyVStack(std::vector<std::string> ids, double rowHeight, std::function<View(std::size_t)> make,
                HorizontalAlignment alignment, double spacing) {
    // Taken from the ids, so the count and the list cannot disagree; it is read before the ids are
    // moved away.
    const std::size_t count = ids.size();
    return wrap(ViewNode::LazyStack{false, {alignment, VerticalAlignment::center}, spacing,
                                    {count, rowHeight, std::move(ids), std::move(make)}});
}

View grid(std::vector<GridColumn> columns, std::vector<View> children, double spacing, double rowSpacing) {
    return wrap(ViewNode::Grid{std::move(columns), spacing, rowSpacing, std::move(children)});
}

// Like the lazy stacks, it stores a count, a fixed row height and make instead of finished
// children, as grid does.
View lazyVGrid(std::vector<GridColumn> columns, std::size_t count, double rowHeight, std::function<View(std::size_t)> make,
               double spacing, double rowSpacing) {
    return wrap(ViewNode::LazyGrid{std::move(columns), spacing, rowSpacing, {count, rowHeight, {}, std::move(make)}});
}

// The layout is shared and const, so one object can serve several views; what it works out during
// a pass belongs in its cache.
View layout(std::shared_ptr<const CustomLayout> layout, std::vector<View> children) {
    return wrap(ViewNode::Custom{std::move(layout), std::move(children)});
}

// The first spacing is the gap between neighbours in a line, the second the gap between lines.
View flow(std::vector<View> children, double spacing, double lineSpacing) {
    return layout(std::make_shared<const FlowLayout>(spacing, lineSpacing), std::move(children));
}

View firstThatFits(std::vector<View> arrangements, bool horizontal, bool vertical) {
    return wrap(ViewNode::FirstThatFits{horizontal, vertical, std::move(arrangements)});
}

View scrollView(View content, ScrollAxis axes, std::function<void(const ScrollGeometry&)> onGeometry) {
    return wrap(ViewNode::Scroll{axes, std::move(content), std::move(onGeometry)});
}

View text(std::string text, std::vector<TextRun> runs) { return wrap(ViewNode::Text{std::move(text), std::move(runs)}); }

// The view shares the pixels with the caller, so building it again copies only a pointer.
View image(std::shared_ptr<const PixelImage> image, ImageOptions options) {
    return wrap(ViewNode::Picture{std::move(image), options});
}

View linearGradient(std::vector<GradientStop> stops, UnitPoint start, UnitPoint end) {
    return wrap(ViewNode::Gradient{std::move(stops), start, end});
}

View material(Material material) { return wrap(ViewNode::MaterialFill{material}); }

// Differs from stroke only in the last flag, which is true for the border form.
View strokeBorder(ShapeKind kind, StrokeStyle style, std::optional<ViewColour> colour, double cornerRadius) {
    return wrap(ViewNode::Shape{kind, cornerRadius, colour, std::move(style), true});
}

View stroke(ShapeKind kind, StrokeStyle style, std::optional<ViewColour> colour, double cornerRadius) {
    return wrap(ViewNode::Shape{kind, cornerRadius, colour, std::move(style), false});
}

// Shares its node with strokePath; the flag is false for a fill, and the stroke style stays at its
// defaults.
View fillPath(Path path, std::optional<ViewColour> colour) {
    return wrap(ViewNode::PathShape{std::move(path), false, {}, colour});
}

View strokePath(Path path, StrokeStyle style, std::optional<ViewColour> colour) {
    return wrap(ViewNode::PathShape{std::move(path), true, std::move(style), colour});
}

// Sets only the fields a radial gradient needs, by name, and leaves the others at their defaults.
// Negative radii become 0, but the start may still be larger than the end.
View radialGradient(std::vector<GradientStop> stops, UnitPoint centre, double startRadius, double endRadius) {
    ViewNode::Gradient gradient{std::move(stops)};
    gradient.kind = GradientKind::radial;
    gradient.centre = centre;
    gradient.startRadius = std::max(0.0, startRadius);
    gradient.endRadius = std::max(0.0, endRadius);
    // Moved because wrap takes its node by value; passing the local as it is would copy the stops.
    return wrap(std::move(gradient));
}

// The angles go in as given, without limits or wrapping, so a sweep may start below zero or pass a
// full turn.
View angularGradient(std::vector<GradientStop> stops, UnitPoint centre, double startAngle, double endAngle) {
    ViewNode::Gradient gradient{std::move(stops)};
    gradient.kind = GradientKind::angular;
    gradient.centre = centre;
    gradient.startAngle = startAngle;
    gradient.endAngle = endAngle;
    return wrap(std::move(gradient));
}

} // namespace Views

} // namespace trelis
