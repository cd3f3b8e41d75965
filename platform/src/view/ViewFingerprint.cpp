/*
 * Reduces a view's content to a 64-bit fingerprint and two flags, with no walk of the whole tree.
 * stamp runs a Hasher over the node: the index of its kind goes in first, then the fields its node
 * overload names, each through the add overload for its type. A child gives only its stored
 * fingerprint and flags, so it must be stamped before its parent. settled turns false where the
 * hash cannot vouch that a view stays the same, and holdsTask tells of a task in the node or below
 * it; both pass up from child to parent.
 */
#include "ViewFingerprint.h"

#include <bit>
#include <functional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace trelis::ViewFingerprint {

namespace {

// Feeds values into one 64-bit hash; every value goes through splitmix64's finaliser, so a
// change of any bit of any value moves the whole hash.
struct Hasher {
    std::uint64_t hash = 0x243F6A8885A308D3ULL;
    // Starts true and can only be cleared: by a node outright, or by a child that is itself
    // unsettled. As no step sets it again, it does not matter which comes first.
    bool settled = true;

    // Each shift with xor, and each product with an odd number modulo 2^64, can be undone, so two
    // different inputs never give the same output. An input of 0 gives 0.
    static std::uint64_t mixed(std::uint64_t value) {
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
        return value ^ (value >> 31);
    }
    // For a given running hash, different values lead to different results, and for a given value
    // so do different running hashes. If just one added value changes, the final hash is therefore
    // sure to change; only changes in two or more can cancel out. Mixing over the running hash
    // also makes the order of the calls count.
    void add(std::uint64_t value) { hash = mixed(hash ^ mixed(value + 0x9E3779B97F4A7C15ULL)); }
    // Goes by the exact bits, without a tolerance: 0.1 + 0.2 and 0.3 count as different. A NaN
    // keeps its bits too, so the same NaN hashes alike each time although it does not compare
    // equal to itself.
    void add(double value) { add(std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value)); }  // -0 as 0
    // Widened with its sign, so -1 becomes 64 one bits, while 5 hashes just as an unsigned 5 does.
    void add(int value) { add(static_cast<std::uint64_t>(static_cast<std::int64_t>(value))); }
    void add(bool value) { add(std::uint64_t{value ? 1u : 2u}); }
    // std::hash promises equal results only within one run of the program, so fingerprints must
    // not be saved or compared between runs. Pass a string or string_view: a bare char pointer
    // would convert to bool first, and different texts would all add the same value.
    void add(std::string_view text) {
        add(static_cast<std::uint64_t>(std::hash<std::string_view>{}(text)));
        add(static_cast<std::uint64_t>(text.size()));
    }
    // Takes scoped and plain enums alike; a plain one would otherwise go to the int overload. The
    // offset turns an enumerator of 0 into 4096, away from small counts and flags.
    template <typename E>
        requires std::is_enum_v<E>
    void add(E value) {
        add(static_cast<std::uint64_t>(value) + 0x1000);
    }
    // An empty optional adds one value, the 2 for false; a filled one adds 1 and then its content.
    // Neighbouring optionals so stay apart: 5 then none adds 1, 5, 2, while none then 5 adds 2, 1,
    // 5.
    template <typename T> void add(const std::optional<T>& value) {
        add(value.has_value());
        if (value) add(*value);
    }
    // A std::function cannot be compared with another, so only whether one is set counts. A fresh
    // closure on each update leaves the hash as it was.
    template <typename F> void present(const std::function<F>& function) { add(static_cast<bool>(function)); }

    // Reads the child's stored result, so the cost depends on the direct children and not on the
    // depth below them. A child stamped again later does not reach a parent that was stamped
    // before.
    void add(const View& child) {
        const ViewContent& content = child.content();
        add(content.fingerprint);
        settled = settled && content.settled;
    }
    // For views this is chosen over the vector template further down, as a plain function wins
    // over an equally good template. Both add the count and then the items in order.
    void add(const std::vector<View>& children) {
        add(static_cast<std::uint64_t>(children.size()));
        for (const View& child : children) add(child);
    }
    void add(const Alignment& alignment) {
        add(alignment.horizontal);
        add(alignment.vertical);
    }
    void add(const ViewColour& colour) {
        add(colour.role);
        // Braces refuse a narrowing conversion, and naming the 64-bit type settles which overload
        // is called.
        add(std::uint64_t{colour.argb});
        add(colour.opacity);
    }
    void add(const Font& font) {
        add(font.size);
        add(font.bold);
        add(font.weight);
        add(font.monospacedDigits);
    }
    void add(const EdgeInsets& insets) {
        add(insets.top);
        add(insets.leading);
        add(insets.bottom);
        add(insets.trailing);
    }
    void add(const TextRun& run) {
        add(static_cast<std::uint64_t>(run.start));
        add(static_cast<std::uint64_t>(run.end));
        add(run.weight);
        add(run.monospacedDigits);
        add(run.kerning);
        add(run.colour);
    }
    void add(const UnitPoint& point) {
        add(point.x);
        add(point.y);
    }
    void add(const Point& point) {
        add(point.x);
        add(point.y);
    }
    void add(const StrokeStyle& style) {
        add(style.lineWidth);
        add(style.cap);
        add(style.join);
        add(style.miterLimit);
        add(style.dash);
        add(style.dashPhase);
    }
    // Every field goes in whatever the kind, so a change in one the kind makes no use of moves the
    // hash as well.
    void add(const PathElement& element) {
        add(element.kind);
        add(element.to);
        add(element.control1);
        add(element.control2);
        add(element.radius);
        add(element.startAngle);
        add(element.endAngle);
        add(element.clockwise);
    }
    void add(const GridColumn& column) {
        add(column.kind);
        add(column.minimum);
        add(column.maximum);
    }
    void add(const MenuChoice& choice) {
        add(choice.title);
        add(choice.checked);
        add(choice.isSeparator);
        add(choice.enabled);
        add(choice.isSectionHeader);
    }
    // The count marks where the list ends: {4} followed by a field of 2 adds 1, 4, 2, while {4, 2}
    // adds 2, 4, 2. The cast is needed where size_t and uint64_t are distinct types, as the call
    // would be ambiguous there.
    template <typename T> void add(const std::vector<T>& values) {
        add(static_cast<std::uint64_t>(values.size()));
        for (const T& value : values) add(value);
    }

    // Nothing to add: the index that stamp puts in first already sets this kind apart from
    // Divider, which adds nothing either.
    void node(const ViewNode::Empty&) {}
    void node(const ViewNode::Stack& stack) {
        add(stack.kind);
        add(stack.alignment);
        add(stack.spacing);
        add(stack.children);
    }
    void node(const ViewNode::Spacer& spacer) { add(spacer.minLength); }
    void node(const ViewNode::Divider&) {}
    void node(const ViewNode::Text& text) {
        add(std::string_view(text.text));
        add(text.runs);
    }
    void node(const ViewNode::Symbol& symbol) { add(std::string_view(symbol.name)); }
    void node(const ViewNode::Shape& shape) {
        add(shape.kind);
        add(shape.cornerRadius);
        add(shape.fill);
        add(shape.stroke);
        add(shape.strokeInside);
    }
    void node(const ViewNode::Frame& frame) {
        const FrameSpec& spec = frame.spec;
        // The list compiles only while all eight members share one type. Their fixed order keeps a
        // width of 10 from passing for a height of 10.
        for (const auto* length : {&spec.width, &spec.height, &spec.minWidth, &spec.idealWidth, &spec.maxWidth,
                                   &spec.minHeight, &spec.idealHeight, &spec.maxHeight})
            add(*length);
        add(spec.alignment);
        add(frame.child);
    }
    void node(const ViewNode::Padding& padding) {
        add(padding.insets);
        add(padding.child);
    }
    void node(const ViewNode::Decoration& decoration) {
        add(decoration.child);
        add(decoration.decoration);
        add(decoration.alignment);
        add(decoration.inFront);
    }
    void node(const ViewNode::Offset& offset) {
        add(offset.x);
        add(offset.y);
        add(offset.child);
    }
    // Adds the same pattern as Priority below, a value and a child; the kind's index is what tells
    // the two apart.
    void node(const ViewNode::Opacity& opacity) {
        add(opacity.value);
        add(opacity.child);
    }
    void node(const ViewNode::Priority& priority) {
        add(priority.value);
        add(priority.child);
    }
    void node(const ViewNode::FixedSize& fixed) {
        add(fixed.horizontal);
        add(fixed.vertical);
        add(fixed.child);
    }
    void node(const ViewNode::Identified& identified) {
        add(std::string_view(identified.id));
        add(identified.child);
    }
    void node(const ViewNode::Environment& environment) {
        const EnvironmentPatch& patch = environment.patch;
        add(patch.font);
        add(patch.bold);
        add(patch.weight);
        add(patch.monospacedDigits);
        add(patch.foreground);
        add(patch.lineLimit);
        add(patch.truncation);
        add(patch.disabled);
        add(patch.scheme);
        // Spelled out instead of left to the optional overload, so that the number is widened
        // before an add is chosen for it.
        add(patch.accent.has_value());
        if (patch.accent) add(std::uint64_t{*patch.accent});
        add(environment.child);
    }
    void node(const ViewNode::HitTesting& hitTesting) {
        add(hitTesting.allows);
        add(hitTesting.child);
    }
    void node(const ViewNode::Hover& hover) {
        present(hover.action);
        add(hover.child);
    }
    void node(const ViewNode::AccessibilityText& text) {
        // A flag goes before each text, so the same words given as a label or as an identifier are
        // added in different places.
        add(text.label.has_value());
        if (text.label) add(std::string_view(*text.label));
        add(text.identifier.has_value());
        if (text.identifier) add(std::string_view(*text.identifier));
        add(text.selected);
        add(text.value.has_value());
        if (text.value) add(std::string_view(*text.value));
        add(text.hidden);
        add(text.updatesFrequently);
        add(text.child);
    }
    void node(const ViewNode::Button& button) {
        add(button.label);
        add(button.style);
    }
    void node(const ViewNode::Toggle& toggle) {
        add(toggle.label);
        add(toggle.isOn);
        add(toggle.style);
    }
    void node(const ViewNode::Slider& slider) {
        const SliderSpec& spec = slider.spec;
        add(spec.value);
        add(spec.minimum);
        add(spec.maximum);
        add(spec.step);
        add(std::string_view(spec.label));
    }
    void node(const ViewNode::SegmentedPicker& picker) {
        add(std::string_view(picker.label));
        add(static_cast<std::uint64_t>(picker.options.size()));
        for (const auto& option : picker.options) add(std::string_view(option));
        add(picker.selection);
    }
    void node(const ViewNode::PullDown& pullDown) {
        add(pullDown.label);
        add(pullDown.choices);
        add(static_cast<std::uint64_t>(pullDown.style));
    }
    void node(const ViewNode::TextField& field) {
        const TextFieldSpec& spec = field.spec;
        add(std::string_view(spec.text));
        add(std::string_view(spec.placeholder));
        add(spec.focused);
        present(spec.onSubmit);
        add(static_cast<std::uint64_t>(spec.style));
    }
    void node(const ViewNode::Link& link) {
        add(link.label);
        add(std::string_view(link.url));
    }
    void node(const ViewNode::TapGesture& tap) {
        add(tap.count);
        add(tap.child);
    }
    void node(const ViewNode::DragGesture& drag) {
        add(drag.spec.minimumDistance);
        add(std::string_view(drag.spec.coordinateSpace));
        add(drag.child);
    }
    // Only the child is read, yet the view does not hash as the bare child would, since the index
    // of the wrapping kind goes in first.
    void node(const ViewNode::DragSource& source) { add(source.child); }
    void node(const ViewNode::DropTarget& target) {
        // Counts only as set or not: another delegate in its place keeps the fingerprint, while
        // setting or clearing one changes it.
        add(target.delegate != nullptr);
        add(target.child);
    }
    void node(const ViewNode::ContextMenu& menu) { add(menu.child); }
    void node(const ViewNode::ScrollHandler& handler) { add(handler.child); }
    void node(const ViewNode::CoordinateSpace& space) {
        add(std::string_view(space.name));
        add(space.child);
    }
    // Children made on demand may differ from one update to the next whatever the container says.
    void node(const ViewNode::LazyStack&) { settled = false; }
    // Only the kind's index reaches the hash, so any two lazy grids have the same fingerprint. An
    // equal fingerprint therefore proves nothing here, which the cleared flag makes known.
    void node(const ViewNode::LazyGrid&) { settled = false; }
    void node(const ViewNode::Grid& grid) {
        add(grid.columns);
        add(grid.spacing);
        add(grid.rowSpacing);
        add(grid.children);
    }
    // A custom layout is an object whose arrangement the hash cannot read.
    void node(const ViewNode::Custom& custom) {
        settled = false;
        add(custom.children);
    }
    void node(const ViewNode::FirstThatFits& fits) {
        add(fits.horizontal);
        add(fits.vertical);
        add(fits.arrangements);
    }
    // Where the content stands depends on the offset the host keeps.
    void node(const ViewNode::Scroll& scroll) {
        settled = false;
        // Still hashed although the view is unsettled, so a change in the axes or the content
        // shows in the fingerprint.
        add(scroll.axes);
        add(scroll.content);
    }
    void node(const ViewNode::Clip& clip) {
        add(clip.kind);
        add(clip.cornerRadius);
        add(clip.child);
    }
    // Layout reads the picture's size only; its pixels are drawn from the view itself.
    void node(const ViewNode::Picture& picture) {
        // The flag keeps a missing image apart from one whose width and height are 0, and the
        // check after it keeps null from being read.
        add(picture.image != nullptr);
        if (picture.image) {
            add(picture.image->width);
            add(picture.image->height);
        }
        add(picture.options.isTemplate);
        add(picture.options.resizable);
        add(picture.options.interpolation);
        add(picture.options.scale);
    }
    void node(const ViewNode::Gradient& gradient) {
        add(static_cast<std::uint64_t>(gradient.stops.size()));
        for (const auto& stop : gradient.stops) {
            add(stop.colour);
            add(stop.location);
        }
        add(gradient.start.x);
        add(gradient.start.y);
        add(gradient.end.x);
        add(gradient.end.y);
        // Points, radii and angles are all added whatever the kind, so no branch here has to know
        // which of them a kind uses.
        add(gradient.kind);
        add(gradient.centre);
        add(gradient.startRadius);
        add(gradient.endRadius);
        add(gradient.startAngle);
        add(gradient.endAngle);
    }
    void node(const ViewNode::MaterialFill& material) { add(material.material); }
    void node(const ViewNode::Animated& animated) {
        add(std::string_view(animated.value));
        add(animated.child);
    }
    void node(const ViewNode::Transitioned& transitioned) { add(transitioned.child); }
    void node(const ViewNode::LifetimeTask& task) {
        // A task without a key adds the flag alone. With one, a change of key moves the
        // fingerprint, and that of each view above once it is stamped again.
        add(task.key.has_value());
        if (task.key) add(std::string_view(*task.key));
        add(task.child);
    }
    void node(const ViewNode::Help& help) {
        add(std::string_view(help.text));
        add(help.child);
    }
    void node(const ViewNode::Shortcut& shortcut) {
        add(shortcut.shortcut);
        add(shortcut.child);
    }
    void node(const ViewNode::KeyHandler& handler) {
        present(handler.action);
        add(handler.child);
    }
    void node(const ViewNode::HoverTint& hover) {
        add(hover.tint);
        add(hover.shape);
        add(hover.cornerRadius);
        add(hover.child);
        add(hover.pressedTint);
    }
    void node(const ViewNode::PathShape& shape) {
        add(shape.path.elements);
        add(shape.path.designSize.has_value());
        if (shape.path.designSize) {
            add(shape.path.designSize->width);
            add(shape.path.designSize->height);
        }
        add(shape.path.evenOdd);
        add(shape.stroked);
        add(shape.style);
        add(shape.colour);
    }
    void node(const ViewNode::Blur& blur) {
        add(blur.radius);
        add(blur.opaque);
        add(blur.child);
    }
    void node(const ViewNode::Shadow& shadow) {
        add(shadow.colour);
        add(shadow.radius);
        add(shadow.x);
        add(shadow.y);
        add(shadow.child);
    }
    void node(const ViewNode::ScaleEffect& scale) {
        add(scale.x);
        add(scale.y);
        add(scale.anchor);
        add(scale.child);
    }
    void node(const ViewNode::PressLook& look) {
        add(look.scale);
        add(look.opacity);
        // Just the presence of an animation is hashed; exchanging one for another does not show.
        add(look.animation.has_value());
        add(look.child);
    }
    void node(const ViewNode::Rotation& rotation) {
        // Hashed as given, without reducing full turns: 0 and 360 degrees give different
        // fingerprints.
        add(rotation.degrees);
        add(rotation.child);
    }
    void node(const ViewNode::PointerShape& pointer) {
        add(pointer.style);
        add(pointer.child);
    }
    void node(const ViewNode::Focusable& focusable) {
        add(focusable.focused);
        present(focusable.onFocusChange);
        add(focusable.child);
    }
};

// Whether the node is a task's or holds a view with one, as its children say.
bool holdsTask(const decltype(ViewContent::node)& node) {
    return std::visit(
        []<typename Node>(const Node& inner) {
            // A lazy container makes its children on demand, so there are none to ask yet; it
            // answers yes in case one of them holds a task.
            if constexpr (std::is_same_v<Node, ViewNode::LifetimeTask> || std::is_same_v<Node, ViewNode::LazyStack> ||
                          std::is_same_v<Node, ViewNode::LazyGrid>)
                return true;
            bool holds = false;
            // Relies on the flag stamped into the child, which already covers everything below it.
            // Once holds is true, no later view can clear it.
            const auto one = [&](const View& view) { holds = holds || view.content().holdsTask; };
            const auto many = [&](const std::vector<View>& views) {
                for (const View& view : views) one(view);
            };
            // Each of these tests asks whether the node has a member of that name and of exactly
            // that type; if not, the line drops out instead of failing to compile.
            // AccessibilityText, for one, has an optional text as its label, so only its child is
            // asked. A view kept under a name not listed here would go unasked, so a new node kind
            // may need a line of its own.
            if constexpr (requires { requires std::is_same_v<decltype(Node::child), View>; }) one(inner.child);
            if constexpr (requires { requires std::is_same_v<decltype(Node::label), View>; }) one(inner.label);
            if constexpr (requires { requires std::is_same_v<decltype(Node::content), View>; }) one(inner.content);
            if constexpr (requires { requires std::is_same_v<decltype(Node::decoration), View>; }) one(inner.decoration);
            if constexpr (requires { requires std::is_same_v<decltype(Node::children), std::vector<View>>; })
                many(inner.children);
            if constexpr (requires { requires std::is_same_v<decltype(Node::arrangements), std::vector<View>>; })
                many(inner.arrangements);
            return holds;
        },
        node);
}

} // namespace

// Derives all three fields from the node, so call it once the node is complete and again after a
// change to it. Stamping an unchanged node again in the same run gives the same values.
void stamp(ViewContent& content) {
    Hasher hasher;
    // Goes first, as many kinds add the same sequence of fields. Reordering the variant's
    // alternatives changes the fingerprints.
    hasher.add(static_cast<std::uint64_t>(content.node.index()));
    // The overload is picked by the alternative's type, so a new kind without a node function
    // stops the build rather than going unhashed.
    std::visit([&](const auto& node) { hasher.node(node); }, content.node);
    content.fingerprint = hasher.hash;
    content.settled = hasher.settled;
    content.holdsTask = holdsTask(content.node);
}

} // namespace trelis::ViewFingerprint
