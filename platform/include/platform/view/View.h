#pragma once

// A view is a value describing part of a window: texts, symbols, shapes and controls, arranged by
// stacks and changed by modifiers. Builder functions in `Views::` make the leaves and stacks; the
// member functions wrap a view in a modifier and return the new value, so a window reads as
//
//   Views::vStack({Views::text("Launch at login").bold(),
//                  Views::hStack({Views::symbol("clock"), Views::text("Every hour"), Views::spacer()})})
//       .padding(12)
//
// A view is cheap to copy (it shares its immutable content). It knows nothing of windows: a
// `ViewHost` lays it out (`ViewLayout`), draws it and lets a person operate it.
//
// Identity: a view is the same view across updates when it stands at the same place in the tree
// (the path of child positions from the root) and carries the same explicit id, if any (`id`).
// State a person changes (hover, pressed) is kept per identity.

#include "base/Geometry.h"
#include "platform/Images.h"
#include "platform/PointerStyle.h"
#include "platform/Task.h"
#include "platform/view/ViewAnimation.h"
#include "platform/view/ViewStyle.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace trelis {

struct ViewContent;
struct PixelImage;
class CustomLayout;

// Sides of a frame, for padding.
struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    bool operator==(const EdgeInsets&) const = default;
    static constexpr EdgeInsets all(double length) { return {length, length, length, length}; }
};

// The sizes a frame modifier imposes; a fixed length sets minimum, ideal and maximum at once.
// Unset lengths leave the child's own choice.
struct FrameSpec {
    std::optional<double> width = std::nullopt;  // fixed
    std::optional<double> height = std::nullopt;
    std::optional<double> minWidth = std::nullopt;
    std::optional<double> idealWidth = std::nullopt;
    std::optional<double> maxWidth = std::nullopt;
    std::optional<double> minHeight = std::nullopt;
    std::optional<double> idealHeight = std::nullopt;
    std::optional<double> maxHeight = std::nullopt;
    Alignment alignment = Alignment::center;
    bool operator==(const FrameSpec&) const = default;
};

enum class ShapeKind { rectangle, roundedRectangle, capsule, circle };

// ---- Controls, gestures, drag and drop: what they take ----

// One entry of a pull-down or context menu, shown through the platform's `Menu`.
struct MenuChoice {
    std::string title;
    std::function<void()> action;
    bool checked = false;
    bool isSeparator = false;
    std::optional<Image> image = std::nullopt;  // a picture beside the title
    // A disabled entry shows greyed and cannot be chosen, whatever its action.
    bool enabled = true;
    // A plain line naming the entries under it: never lit, never chosen.
    bool isSectionHeader = false;
    static MenuChoice separator() { return {"", {}, false, true}; }
    static MenuChoice header(std::string title) {
        MenuChoice choice{std::move(title), {}};
        choice.isSectionHeader = true;
        return choice;
    }
};

// A text field's look: a white bezel with a border, an inset and a focus ring, or plain text
// with none of these (a field drawn into a surface of its own, whose text lines up with the
// texts beside it).
enum class FieldStyle { bordered, plain };

// A single-line text field. `focused`, when set, binds the keyboard focus: true puts it in the
// field, false takes it out; `onFocusChange` hears every change a person or the window makes.
struct TextFieldSpec {
    std::string text;
    std::string placeholder;  // shown while empty; also the field's accessibility label
    std::function<void(const std::string&)> onChange;  // the text as edited, marked text included
    std::function<void()> onSubmit;                    // Return with nothing marked
    std::optional<bool> focused = std::nullopt;
    std::function<void(bool)> onFocusChange;
    FieldStyle style = FieldStyle::bordered;
};

// A pull-down's look: a bezel around its face, or its face and chevron alone (borderless).
enum class PullDownStyle { bordered, borderless };

// A slider over `minimum`…`maximum`, continuous or in steps of `step`.
struct SliderSpec {
    double value = 0;
    double minimum = 0, maximum = 1;
    std::optional<double> step = std::nullopt;
    std::function<void(double)> onChange;
    std::string label;  // read by assistive readers
};

// A drag's progress, in the coordinate space the gesture names.
struct DragValue {
    Point startLocation, location;
    Point translation() const { return {location.x - startLocation.x, location.y - startLocation.y}; }
    bool operator==(const DragValue&) const = default;
};

// A drag recognised once the pointer has moved `minimumDistance` points with the button down; a
// shorter drag is a click. Locations are in the named coordinate space (`View::coordinateSpace`),
// "global" for the window's, or the view's own when empty.
struct DragGestureSpec {
    double minimumDistance = 10;
    std::string coordinateSpace;
    std::function<void(const DragValue&)> onChanged;
    std::function<void(const DragValue&)> onEnded;
};

struct ScrollEvent {
    double deltaX = 0, deltaY = 0;
    Point location;  // in the view's own space
    bool operator==(const ScrollEvent&) const = default;
};

// What a drop target learns of a drag over it: where the pointer is, in the target's own space,
// and the plain-text items dragged.
struct DropInfo {
    Point location;
    std::vector<std::string> texts;
};

enum class DropOperation { move, copy, cancel, forbidden };

// A drop target's side of a drag, called in the platform's order: `validateDrop` when the drag
// enters (a refusal ends the target's part), `dropEntered`, `dropUpdated` on every move,
// `dropExited` when it leaves, or `performDrop` when the button goes up over it.
class DropDelegate {
public:
    virtual ~DropDelegate() = default;
    virtual bool validateDrop(const DropInfo& info) { (void)info; return true; }
    virtual void dropEntered(const DropInfo& info) { (void)info; }
    virtual std::optional<DropOperation> dropUpdated(const DropInfo& info) { (void)info; return std::nullopt; }
    virtual void dropExited(const DropInfo& info) { (void)info; }
    virtual bool performDrop(const DropInfo& info) = 0;
};

// A key going down (or repeating while held) as a view's key handler hears it.
struct KeyPress {
    std::int64_t keyCode = 0;
    std::string characters;     // the text the key types
    std::uint64_t modifiers = 0;  // `EventFlags` bits held
    bool isRepeat = false;      // the held key repeating
    bool operator==(const KeyPress&) const = default;
};
enum class KeyPressResult { handled, ignored };

enum class ButtonStyle { plain, bordered, prominent };
enum class ToggleStyle { switchStyle, checkbox };
enum class KeyboardShortcut { defaultAction, cancelAction };

// ---- Lazy and grid containers, custom layouts, scroll views, attributed texts, images ----

// A grid column: a fixed width, a flexible share of what the fixed ones leave, or as many
// columns of at least `minimum` as fit in such a share.
struct GridColumn {
    enum class Kind { fixed, flexible, adaptive };
    Kind kind = Kind::flexible;
    double minimum = 10;
    double maximum = std::numeric_limits<double>::infinity();
    bool operator==(const GridColumn&) const = default;

    static GridColumn fixed(double width) { return {Kind::fixed, width, width}; }
    static GridColumn flexible(double minimum = 10, double maximum = std::numeric_limits<double>::infinity()) {
        return {Kind::flexible, minimum, maximum};
    }
    static GridColumn adaptive(double minimum, double maximum = std::numeric_limits<double>::infinity()) {
        return {Kind::adaptive, minimum, maximum};
    }
};

enum class ScrollAxis { vertical, horizontal, both };

// Where a scroll view stands: the offset of its content's top left from the viewport's (clamped
// to the content), the content's size and the viewport's.
struct ScrollGeometry {
    Point contentOffset;
    Size contentSize;
    Size viewportSize;
    bool operator==(const ScrollGeometry&) const = default;
};

// Attributes of a range of a text: byte offsets into its UTF-8, end exclusive.
struct TextRun {
    std::size_t start = 0, end = 0;
    std::optional<FontWeight> weight = std::nullopt;
    bool monospacedDigits = false;  // digits of one width, so counting numbers do not jitter
    double kerning = 0;             // points added after each character
    std::optional<ViewColour> colour = std::nullopt;  // the range's own ink; none: the view's
    bool operator==(const TextRun&) const = default;
    auto operator<=>(const TextRun&) const = default;
};

enum class ImageInterpolation { none, medium, high };

struct ImageOptions {
    bool isTemplate = false;    // only the alpha counts: drawn in the foreground colour
    bool resizable = false;     // takes the size it is offered instead of its own
    ImageInterpolation interpolation = ImageInterpolation::high;
    double scale = 1;           // pixels a point
    bool operator==(const ImageOptions&) const = default;
};


struct GradientStop {
    ViewColour colour;
    double location = 0;  // 0 at the start point, 1 at the end
    bool operator==(const GradientStop&) const = default;
};

enum class GradientKind { linear, radial, angular };

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

// How a line runs along a shape's edge or a path: its width, ends and corners, and a dash pattern
// (lengths on and off in points, repeating; `dashPhase` points into the pattern at the start).
struct StrokeStyle {
    double lineWidth = 1;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miterLimit = 10;
    std::vector<double> dash = {};
    double dashPhase = 0;
    bool operator==(const StrokeStyle&) const = default;
};

// One step of a path.
struct PathElement {
    enum class Kind { move, line, quadCurve, curve, arc, close };
    Kind kind = Kind::move;
    Point to = {};                  // arc: its centre
    Point control1 = {}, control2 = {};  // curves
    double radius = 0;         // arc
    double startAngle = 0, endAngle = 0;  // arc, degrees from three o'clock, growing clockwise on screen
    bool clockwise = true;                // arc: the way round from start to end
    bool operator==(const PathElement&) const = default;
};

// An outline of lines, curves and arcs, in points from the top left of the view that draws it
// (y down), or, with `designSize`, in a design space stretched over the view's frame (a mark
// drawn in a square of 1024 units shows the same shapes at 16 points and at 96). Arcs start a
// line from the current point, as on the system.
struct Path {
    std::vector<PathElement> elements;
    std::optional<Size> designSize = std::nullopt;
    bool evenOdd = false;  // which parts a fill covers where the outline crosses itself
    bool operator==(const Path&) const = default;

    Path& move(Point to);
    Path& line(Point to);
    Path& quadCurve(Point control, Point to);
    Path& curve(Point control1, Point control2, Point to);
    Path& arc(Point centre, double radius, double startAngle, double endAngle, bool clockwise = true);
    Path& close();
    // Closed figures, each its own subpath.
    Path& rect(Rect rect);
    Path& roundedRect(Rect rect, double cornerRadius);
    Path& ellipse(Rect rect);
};

// Translucent backgrounds, from the most see-through.
enum class Material { ultraThin, thin, regular, thick, ultraThick, bar, menu };

// ---- end of lazy and grid containers ----

class View {
public:
    View();  // an empty view: no size, draws nothing

    // Modifiers: each returns a new view wrapping this one.
    View frame(FrameSpec spec) const;
    View frame(double width, double height, Alignment alignment = Alignment::center) const;
    View padding(EdgeInsets insets) const;
    View padding(double length = 8) const;
    View overlay(View decoration, Alignment alignment = Alignment::center) const;
    View background(View decoration, Alignment alignment = Alignment::center) const;
    View offset(double x, double y) const;
    View opacity(double value) const;
    View layoutPriority(double priority) const;
    // Keeps the ideal size along the axes named, whatever the proposal.
    View fixedSize(bool horizontal = true, bool vertical = true) const;
    // An explicit identity among the siblings: a view with a new id is a new view.
    View id(std::string identifier) const;
    // Environment for this view and everything inside it.
    View font(Font value) const;
    View bold() const;
    // The weight, and digits of one width, for every text inside, in the font set around this view
    // (a `font` inside sets a whole font again).
    View fontWeight(FontWeight weight) const;
    View monospacedDigits() const;
    View foreground(ViewColour colour) const;
    View lineLimit(int lines) const;
    View truncation(Truncation mode) const;
    View disabled(bool isDisabled = true) const;
    // Views that ignore the mouse (with everything inside) let a click through to what is under them.
    View allowsHitTesting(bool allows) const;
    View onHover(std::function<void(bool inside)> action) const;
    View accessibilityLabel(std::string label) const;
    View accessibilityIdentifier(std::string identifier) const;
    // The element inside is read as selected (or not), as a list's selected row is.
    View accessibilitySelected(bool selected) const;
    // The element inside is read with this value ("Not running", a count) beside its label.
    View accessibilityValue(std::string value) const;
    // Assistive readers meet nothing of this view or of what is inside it (a decoration that
    // repeats what a label says).
    View accessibilityHidden(bool hidden = true) const;
    // Assistive readers are told the element inside changes often, so they read it again
    // rather than announce every change.
    View accessibilityUpdatesFrequently() const;

    // ---- Gestures, drag and drop, menus, scrolling ----
    // Runs on a click of `count` clicks (2: a double click) that goes down and up on the view.
    View onTapGesture(std::function<void()> action, int count = 1) const;
    View gesture(DragGestureSpec drag) const;
    // Starts a drag of a plain-text item once the pointer has moved 4 points; `provider` is asked
    // for the text when the drag begins, `onEnded` hears that the drag is over (before any drop).
    View onDrag(std::function<std::string()> provider, std::function<void()> onEnded = {}) const;
    // Takes drops of plain-text items through the delegate.
    View onDrop(std::shared_ptr<DropDelegate> delegate) const;
    // A menu on a right click or a control-click.
    View contextMenu(std::function<std::vector<MenuChoice>()> choices) const;
    // Scroll-wheel events over the view (the innermost view that registers one gets them).
    View onScroll(std::function<void(const ScrollEvent&)> action) const;
    // Names the view's space, so gestures and drops inside it can report locations in it.
    View coordinateSpace(std::string name) const;

    // Clips and scheme: what inside draws only within the shape of this view's frame.
    View clipped() const;
    View clipShape(ShapeKind kind, double cornerRadius = 0) const;
    View cornerRadius(double radius) const;
    View colourScheme(ColourScheme scheme) const;
    View accentColour(std::uint32_t argb) const;
    // Motion and a view's time on screen (played by the host's `ViewAnimator` and `ViewTasks`).
    // When `value` differs from the one of the last update, every change of opacity, offset and
    // frame inside this view moves from old to new with `animation`.
    View animation(Animation animation, std::string value) const;
    // How this view comes in when its identity appears and goes out when it leaves the tree.
    View transition(Transition transition) const;
    // Runs on the main run loop from when this view's identity appears until it leaves the tree
    // (then it is cancelled). With a key, a new key cancels the running task and starts another.
    View task(std::function<Task<void>()> body) const;
    View task(std::string key, std::function<Task<void>()> body) const;
    // A tooltip shown after the pointer rests on the view.
    View help(std::string text) const;
    // The key that presses the button inside: Return (or Enter) for the default action, Escape
    // for the cancel action, while the window is key.
    View keyboardShortcut(KeyboardShortcut shortcut) const;
    // Hears the keys going down and repeating while the keyboard focus is on this view or on a
    // view inside it, before the focused control does (a list's arrows while its search field
    // keeps the focus): the innermost handler first; one that returns `handled` keeps the key
    // from everything after it. Keys that complete an input method's marked text go to the field.
    View onKeyPress(std::function<KeyPressResult(const KeyPress&)> action) const;
    // Fills the view's frame in `tint` behind its content while the pointer is over it, and lets
    // the whole frame take the pointer (a row's gaps included): the highlight of a list's rows or
    // a grid's tiles. It follows the hover state the window keeps by identity, so an update keeps
    // it; a disabled view shows none. With `whilePressed`, that tint takes the hover tint's place
    // while the button around the view is held down, and the button shows its press through it
    // alone (its label keeps its colours).
    View hoverTint(ViewColour tint, ShapeKind shape = ShapeKind::roundedRectangle, double cornerRadius = 6,
                   std::optional<ViewColour> whilePressed = std::nullopt) const;
    // Draws this view and everything inside it scaled about `anchor` (a point of its frame as
    // fractions), without changing the room it takes: its neighbours stay where they are, while
    // the pointer and assistive readers meet it where it shows. Texts draw at the scaled size.
    View scaleEffect(double scale, UnitPoint anchor = UnitPoint::center) const;
    View scaleEffect(double x, double y, UnitPoint anchor) const;
    // Draws the symbols inside turned by `degrees` clockwise about their centres, without changing
    // the room they take (a disclosure chevron that turns as its section opens). Animates as the
    // frames and opacities inside do.
    View rotationEffect(double degrees) const;
    // A soft shadow of everything this view draws, in `colour`, blurred over about `radius`
    // points and moved by `x`, `y`; it takes no room and no clicks.
    View shadow(ViewColour colour, double radius, double x = 0, double y = 0) const;
    // Everything this view draws, blurred over about `radius` points (as a shadow's); it takes no
    // more room, and a person still meets its controls where they stand. The blur spreads past
    // the view's frame and fades at its edges; `opaque` keeps it inside the frame instead, with
    // the edges carried out to it, so a blurred fill stays solid to its rim.
    View blur(double radius, bool opaque = false) const;
    // While the button around this view is held down, it draws `scale` times its size about its
    // centre and at `opacity`, and the button shows its press through it alone (its label keeps
    // its colours). The room it takes and where it is pressed stay as laid out. With `animation`,
    // going down and coming back up move between the two looks with it on the media clock (a
    // change midway starts from where the look stands); without, the look changes at once.
    View whilePressed(double scale, double opacity = 1, std::optional<Animation> animation = std::nullopt) const;
    // The shape the pointer takes while it is over this view; the innermost view under the
    // pointer that names one decides, and elsewhere it is the arrow.
    View pointerStyle(PointerStyle style) const;
    // Lets a view that is no control hold the keyboard focus (a stage that takes typing after a
    // click), so its key handlers hear the keys; drawn without a focus ring. `focused` binds the
    // focus as a text field's does; `onFocusChange` hears every change a person or the window makes.
    View focusable(bool focused, std::function<void(bool)> onFocusChange) const;

    const ViewContent& content() const { return *node; }

private:
    friend View makeView(ViewContent content);
    explicit View(std::shared_ptr<const ViewContent> node) : node(std::move(node)) {}
    std::shared_ptr<const ViewContent> node;
};

// What a view is. The variant's parts are listed in `ViewContent`.
namespace ViewNode {
struct Empty {};
struct Stack {
    enum class Kind { horizontal, vertical, layered };
    Kind kind = Kind::vertical;
    Alignment alignment = Alignment::center;  // across the stack's axis (both for a layered stack)
    double spacing = 8;
    std::vector<View> children;
};
struct Spacer {
    double minLength = 8;
};
struct Divider {};
struct Text {
    std::string text;
    std::vector<TextRun> runs;  // attributed ranges; none: the environment's font throughout
};
// A system symbol by name, drawn at the font's size; an unknown name shows nothing.
struct Symbol {
    std::string name;
};
struct Shape {
    ShapeKind kind = ShapeKind::rectangle;
    double cornerRadius = 0;
    std::optional<ViewColour> fill;  // none: the foreground colour
    // Set: the shape's outline is drawn in `fill`'s colour instead of its inside, within its
    // edge (`strokeInside`) or centred on it.
    std::optional<StrokeStyle> stroke = std::nullopt;
    bool strokeInside = true;
};
struct Frame {
    FrameSpec spec;
    View child;
};
struct Padding {
    EdgeInsets insets;
    View child;
};
struct Decoration {
    View child;
    View decoration;  // proposed the child's size, placed by the alignment
    Alignment alignment = Alignment::center;
    bool inFront = true;  // overlay; false: background
};
struct Offset {
    double x = 0, y = 0;
    View child;
};
struct Opacity {
    double value = 1;
    View child;
};
struct Priority {
    double value = 0;
    View child;
};
struct FixedSize {
    bool horizontal = true, vertical = true;
    View child;
};
struct Identified {
    std::string id;
    View child;
};
struct Environment {
    EnvironmentPatch patch;
    View child;
};
struct HitTesting {
    bool allows = true;
    View child;
};
struct Hover {
    std::function<void(bool)> action;
    View child;
};
struct AccessibilityText {
    std::optional<std::string> label, identifier;
    View child;
    std::optional<bool> selected = std::nullopt;  // read as "AXSelected"
    std::optional<std::string> value = std::nullopt;
    bool hidden = false;
    bool updatesFrequently = false;  // read as "AXUpdatesFrequently"
};
struct Button {
    View label;
    std::function<void()> action;
    ButtonStyle style = ButtonStyle::bordered;
};
struct Toggle {
    View label;
    bool isOn = false;
    std::function<void(bool)> onChange;
    ToggleStyle style = ToggleStyle::switchStyle;
};

// ---- Controls, gestures, drag and drop ----
struct Slider {
    SliderSpec spec;
};
struct SegmentedPicker {
    std::string label;
    std::vector<std::string> options;
    int selection = 0;
    std::function<void(int)> onSelect;
};
struct PullDown {
    View label;
    std::vector<MenuChoice> choices;
    PullDownStyle style = PullDownStyle::bordered;
};
struct TextField {
    TextFieldSpec spec;
};
struct Link {
    View label;
    std::string url;
    std::function<void(const std::string&)> open;
};
struct TapGesture {
    int count = 1;
    std::function<void()> action;
    View child;
};
struct DragGesture {
    DragGestureSpec spec;
    View child;
};
struct DragSource {
    std::function<std::string()> provider;
    std::function<void()> onEnded;
    View child;
};
struct DropTarget {
    std::shared_ptr<DropDelegate> delegate;
    View child;
};
struct ContextMenu {
    std::function<std::vector<MenuChoice>()> choices;
    View child;
};
struct ScrollHandler {
    std::function<void(const ScrollEvent&)> action;
    View child;
};
struct CoordinateSpace {
    std::string name;
    View child;
};
// ---- Lazy and grid containers, custom layouts, scroll views, attributed texts, images ----
// Children made on demand: `make(i)` for the i-th of `count`, each `length` long along the axis;
// `ids`, when not empty, names each child (one per child) as an explicit id would.
struct LazyChildren {
    std::size_t count = 0;
    double length = 0;
    std::vector<std::string> ids;
    std::function<View(std::size_t)> make;
};
// Only the children inside the visible part of the window (a scroll view's viewport) are made.
struct LazyStack {
    bool horizontal = false;
    Alignment alignment = Alignment::center;  // across the axis
    double spacing = 8;
    LazyChildren children;
};
struct Grid {
    std::vector<GridColumn> columns;
    double spacing = 8, rowSpacing = 8;
    std::vector<View> children;  // row by row
};
// Rows of `children.length` points, made when visible.
struct LazyGrid {
    std::vector<GridColumn> columns;
    double spacing = 8, rowSpacing = 8;
    LazyChildren children;
};
struct Custom {
    std::shared_ptr<const CustomLayout> layout;
    std::vector<View> children;
};
// The first arrangement whose ideal size fits the proposal along the axes named; else the last.
struct FirstThatFits {
    bool horizontal = true, vertical = true;
    std::vector<View> arrangements;
};
struct Scroll {
    ScrollAxis axes = ScrollAxis::vertical;
    View content;
    std::function<void(const ScrollGeometry&)> onGeometry;  // after each change of the geometry
};
struct Clip {
    ShapeKind kind = ShapeKind::rectangle;
    double cornerRadius = 0;
    View child;
};
struct Picture {
    std::shared_ptr<const PixelImage> image;
    ImageOptions options;
};
struct Gradient {
    std::vector<GradientStop> stops;
    UnitPoint start = UnitPoint::top, end = UnitPoint::bottom;  // linear
    GradientKind kind = GradientKind::linear;
    UnitPoint centre = UnitPoint::center;  // radial and angular
    double startRadius = 0, endRadius = 0;  // radial, points
    double startAngle = 0, endAngle = 360;  // angular, degrees from three o'clock, clockwise
};
struct MaterialFill {
    Material material = Material::regular;
};
// ---- end of lazy and grid containers ----
// Motion and a view's time on screen.
struct Animated {
    Animation animation;
    std::string value;
    View child;
};
struct Transitioned {
    Transition transition;
    View child;
};
struct LifetimeTask {
    std::optional<std::string> key;  // none: started once for the view's time on screen
    std::function<Task<void>()> body;
    View child;
};
struct Help {
    std::string text;
    View child;
};
struct Shortcut {
    KeyboardShortcut shortcut = KeyboardShortcut::defaultAction;
    View child;
};
struct KeyHandler {
    std::function<KeyPressResult(const KeyPress&)> action;
    View child;
};
struct HoverTint {
    ViewColour tint;
    ShapeKind shape = ShapeKind::roundedRectangle;
    double cornerRadius = 6;
    View child;
    std::optional<ViewColour> pressedTint = std::nullopt;  // while the enclosing button is held down
};
// A path filled, or stroked with `style`, in `colour` (none: the foreground colour).
struct PathShape {
    Path path;
    bool stroked = false;
    StrokeStyle style;
    std::optional<ViewColour> colour;
};
struct ScaleEffect {
    double x = 1, y = 1;
    UnitPoint anchor = UnitPoint::center;
    View child;
};
struct Rotation {
    double degrees = 0;
    View child;
};
struct Shadow {
    ViewColour colour;
    double radius = 0;
    double x = 0, y = 0;
    View child;
};
struct Blur {
    double radius = 0;
    bool opaque = false;
    View child;
};
struct PressLook {
    double scale = 1;
    double opacity = 1;
    View child;
    std::optional<Animation> animation = std::nullopt;  // how the look follows the press; none: at once
};
struct PointerShape {
    PointerStyle style = PointerStyle::arrow;
    View child;
};
struct Focusable {
    bool focused = false;
    std::function<void(bool)> onFocusChange;
    View child;
};
} // namespace ViewNode

struct ViewContent {
    std::variant<ViewNode::Empty, ViewNode::Stack, ViewNode::Spacer, ViewNode::Divider, ViewNode::Text,
                 ViewNode::Symbol, ViewNode::Shape, ViewNode::Frame, ViewNode::Padding, ViewNode::Decoration,
                 ViewNode::Offset, ViewNode::Opacity, ViewNode::Priority, ViewNode::FixedSize,
                 ViewNode::Identified, ViewNode::Environment, ViewNode::HitTesting, ViewNode::Hover,
                 ViewNode::AccessibilityText, ViewNode::Button, ViewNode::Toggle,
                 // Controls, gestures, drag and drop
                 ViewNode::Slider, ViewNode::SegmentedPicker, ViewNode::PullDown, ViewNode::TextField, ViewNode::Link,
                 ViewNode::TapGesture, ViewNode::DragGesture, ViewNode::DragSource, ViewNode::DropTarget,
                 ViewNode::ContextMenu, ViewNode::ScrollHandler, ViewNode::CoordinateSpace,
                 // lazy and grid containers, custom layouts, scroll views, clips, images
                 ViewNode::LazyStack, ViewNode::Grid, ViewNode::LazyGrid, ViewNode::Custom, ViewNode::FirstThatFits,
                 ViewNode::Scroll, ViewNode::Clip, ViewNode::Picture, ViewNode::Gradient, ViewNode::MaterialFill,
                 // motion and a view's time on screen
                 ViewNode::Animated, ViewNode::Transitioned, ViewNode::LifetimeTask, ViewNode::Help,
                 ViewNode::Shortcut,
                 // keys and hover of rows
                 ViewNode::KeyHandler, ViewNode::HoverTint,
                 // paths and the scale effect
                 ViewNode::PathShape, ViewNode::ScaleEffect, ViewNode::Shadow,
                 // a focus that is no control's
                 ViewNode::Focusable,
                 // blurs
                 ViewNode::Blur,
                 // how a button's label shows its press
                 ViewNode::PressLook,
                 // the pointer's shape over a view
                 ViewNode::PointerShape,
                 // symbols turned
                 ViewNode::Rotation>
        node;
    // What layout reads of this view and everything inside it, hashed when the view is made:
    // two views of one fingerprint choose the same sizes and place their insides the same way,
    // whatever closures they carry. Lets a host lay out again only what an update changed.
    std::uint64_t fingerprint = 0;
    // False when the view's layout also depends on what the fingerprint cannot see (children
    // made on demand, a custom layout object, a scroll offset the host keeps): then it and every
    // view around it are laid out afresh on each update.
    bool settled = true;
    // Whether a view that carries a task (`View::task`) stands in it, itself included; children
    // made on demand may, so a lazy container counts as one that does.
    bool holdsTask = false;
};

View makeView(ViewContent content);

namespace Views {
View hStack(std::vector<View> children, VerticalAlignment alignment = VerticalAlignment::center, double spacing = 8);
View vStack(std::vector<View> children, HorizontalAlignment alignment = HorizontalAlignment::center, double spacing = 8);
View zStack(std::vector<View> children, Alignment alignment = Alignment::center);
// Takes what room the stack along its axis leaves, at least `minLength`.
View spacer(double minLength = 8);
// A hairline across the stack's axis (horizontal outside a horizontal stack).
View divider();
View text(std::string text);
View symbol(std::string name);
View rectangle(std::optional<ViewColour> fill = std::nullopt);
View roundedRectangle(double cornerRadius, std::optional<ViewColour> fill = std::nullopt);
View capsule(std::optional<ViewColour> fill = std::nullopt);
View circle(std::optional<ViewColour> fill = std::nullopt);
View button(View label, std::function<void()> action, ButtonStyle style = ButtonStyle::bordered);
View button(std::string title, std::function<void()> action, ButtonStyle style = ButtonStyle::bordered);
View toggle(std::string title, bool isOn, std::function<void(bool)> onChange,
            ToggleStyle style = ToggleStyle::switchStyle);

// ---- Controls ----
View slider(SliderSpec spec);
// One segment per option; a click on a segment selects it.
View segmentedPicker(std::string label, std::vector<std::string> options, int selection, std::function<void(int)> onSelect);
// A button that pops up a menu of choices (a checked one is shown with a check mark).
View pullDown(View label, std::vector<MenuChoice> choices, PullDownStyle style = PullDownStyle::bordered);
View pullDown(std::string title, std::vector<MenuChoice> choices, PullDownStyle style = PullDownStyle::bordered);
View textField(TextFieldSpec spec);
// Text in the accent colour that hands `url` to `open` when clicked.
View link(std::string title, std::string url, std::function<void(const std::string&)> open);

// ---- Lazy and grid containers, custom layouts, scroll views, attributed texts, images ----
View lazyVStack(std::size_t count, double rowHeight, std::function<View(std::size_t)> make,
                HorizontalAlignment alignment = HorizontalAlignment::center, double spacing = 8);
View lazyHStack(std::size_t count, double columnWidth, std::function<View(std::size_t)> make,
                VerticalAlignment alignment = VerticalAlignment::center, double spacing = 8);
// A lazy vertical stack of one child per id, each child identified by its id.
View lazyVStack(std::vector<std::string> ids, double rowHeight, std::function<View(std::size_t)> make,
                HorizontalAlignment alignment = HorizontalAlignment::center, double spacing = 8);
View grid(std::vector<GridColumn> columns, std::vector<View> children, double spacing = 8, double rowSpacing = 8);
View lazyVGrid(std::vector<GridColumn> columns, std::size_t count, double rowHeight,
               std::function<View(std::size_t)> make, double spacing = 8, double rowSpacing = 8);
View layout(std::shared_ptr<const CustomLayout> layout, std::vector<View> children);
// Children side by side at their ideal sizes, wrapped onto a new line where the width runs out.
View flow(std::vector<View> children, double spacing = 8, double lineSpacing = 8);
View firstThatFits(std::vector<View> arrangements, bool horizontal = true, bool vertical = true);
View scrollView(View content, ScrollAxis axes = ScrollAxis::vertical,
                std::function<void(const ScrollGeometry&)> onGeometry = {});
View text(std::string text, std::vector<TextRun> runs);
// An image at its own size (pixels over `scale`), or at the size offered when resizable.
View image(std::shared_ptr<const PixelImage> image, ImageOptions options = {});
View linearGradient(std::vector<GradientStop> stops, UnitPoint start = UnitPoint::top, UnitPoint end = UnitPoint::bottom);
// A translucent material: what the window draws behind it, blurred, under the scheme's tint;
// takes the size it is offered.
View material(Material material);
// ---- end of lazy and grid containers ----

// ---- Strokes, paths and more gradients ----
// The shape's outline drawn inside its edge (a border that stays within the frame), in `colour`
// or the foreground colour.
View strokeBorder(ShapeKind kind, StrokeStyle style, std::optional<ViewColour> colour = std::nullopt, double cornerRadius = 0);
// The shape's outline centred on its edge: half the line lies outside the frame.
View stroke(ShapeKind kind, StrokeStyle style, std::optional<ViewColour> colour = std::nullopt, double cornerRadius = 0);
// A path filled, or stroked along its outline; it takes the size it is offered.
View fillPath(Path path, std::optional<ViewColour> colour = std::nullopt);
View strokePath(Path path, StrokeStyle style, std::optional<ViewColour> colour = std::nullopt);
// Colours blending outward from `centre` (fractions of the frame), from `startRadius` to
// `endRadius` points; beyond them the end colours go on.
View radialGradient(std::vector<GradientStop> stops, UnitPoint centre, double startRadius, double endRadius);
// Colours blending round `centre` by angle, from `startAngle` to `endAngle` degrees (0 at three
// o'clock, growing clockwise); outside that sweep the end colours go on.
View angularGradient(std::vector<GradientStop> stops, UnitPoint centre = UnitPoint::center, double startAngle = 0,
                     double endAngle = 360);
} // namespace Views

} // namespace trelis
