/*
 * Draws, measures and hit-tests sliders, segmented pickers, pull-downs, text fields and links.
 * Painting starts at paint, which picks a painter by the node the view holds; the painter appends
 * commands to the shared list from back to front, so later ones cover earlier ones. Labels go
 * through the caller's paintChild. Slider values pass through snapped, and knobCentre and
 * sliderValueAt are inverses over the same inset track, so the knob stands where a press would put
 * it. pressAction turns a press into a callback for the caller to run.
 */
#include "ControlParts.h"

#include <algorithm>
#include <cmath>

namespace trelis::ControlParts {

namespace {

using Role = ViewColour::Role;

// The fold over || is true as soon as one of the listed node types is the one the variant holds.
template <typename... Nodes> bool holdsAny(const ViewContent& content) {
    return (std::holds_alternative<Nodes>(content.node) || ...);
}

// The fill goes in before the stroke, so the one-point border is not painted over.
void bezel(std::vector<Drawing>& out, const ViewEnvironment& env, Rect frame, double radius) {
    out.push_back(DrawCommand::FillShape{frame, ShapeKind::roundedRectangle, radius, env.resolve(ViewColour::of(Role::controlFill))});
    out.push_back(DrawCommand::StrokeShape{frame, ShapeKind::roundedRectangle, radius, 1,
                                           env.resolve(ViewColour::of(Role::separator).withOpacity(2))});
}

// Paints track, accent fill, step marks and knob in that order, so the knob hides the end of the
// fill beneath it.
void paintSlider(const PlacedView& view, const SliderSpec& spec, const ControlState& state, std::vector<Drawing>& out) {
    const auto& env = view.environment;
    const Rect frame = view.frame;
    const double midY = frame.midY();
    // The track is inset by half a knob at each end, which keeps the knob inside the frame at both
    // extremes. A frame 116 wide has a track of 100. A frame narrower than the knob gets a track
    // of zero width, not a negative one.
    const Rect track = Rect::make(frame.minX() + knobSide / 2, midY - 2, std::max(0.0, frame.width() - knobSide), 4);
    out.push_back(DrawCommand::FillShape{track, ShapeKind::capsule, 0, env.resolve(ViewColour::of(Role::separator).withOpacity(4))});
    const double knobX = knobCentre(spec, frame);
    out.push_back(DrawCommand::FillShape{Rect::make(track.minX(), track.minY(), std::max(0.0, knobX - track.minX()), 4),
                                         ShapeKind::capsule, 0, env.resolve(ViewColour::of(Role::accent))});
    // Marks need a positive step and an ascending range; these checks also keep the divisions
    // below away from zero.
    if (spec.step && *spec.step > 0 && spec.maximum > spec.minimum) {
        // The small addition absorbs rounding before the floor: 0.3 / 0.1 comes out just under 3
        // in doubles and would otherwise lose its last mark.
        const int ticks = static_cast<int>(std::floor((spec.maximum - spec.minimum) / *spec.step + 1e-9));
        // A slider with more than 100 steps gets no marks at all, instead of a crowded row.
        for (int tick = 0; tick <= ticks && ticks <= 100; ++tick) {
            // Marks are counted from the minimum, as snapped counts its steps. For 0 to 10 by 4
            // they stand at 0, 4 and 8, with none at 10.
            const double x = track.minX() + track.width() * tick * *spec.step / (spec.maximum - spec.minimum);
            out.push_back(DrawCommand::FillShape{Rect::make(x - 0.5, track.maxY() + 2, 1, 4), ShapeKind::rectangle, 0,
                                                 env.resolve(ViewColour::of(Role::separator).withOpacity(5))});
        }
    }
    const Rect knob = Rect::make(knobX - knobSide / 2, midY - knobSide / 2, knobSide, knobSide);
    out.push_back(DrawCommand::FillShape{knob, ShapeKind::circle, 0, white});
    out.push_back(DrawCommand::StrokeShape{knob, ShapeKind::circle, 0, 1, env.resolve(ViewColour::of(Role::separator).withOpacity(3))});
    wash(out, knob, ShapeKind::circle, 0, state);
}

// Paints a trough, then each segment's face or wash, then its label on top. The index of a placed
// child is the option's index, so a selection outside the children, such as -1, leaves no segment
// raised.
void paintSegments(const PlacedView& view, const ViewNode::SegmentedPicker& picker, const ControlState& state,
                   std::vector<Drawing>& out, const PaintChild& paintChild) {
    const auto& env = view.environment;
    out.push_back(DrawCommand::FillShape{view.frame, ShapeKind::roundedRectangle, 6,
                                         env.resolve(ViewColour::of(Role::separator).withOpacity(2))});
    for (std::size_t i = 0; i < view.children.size(); ++i) {
        const PlacedView& segment = view.children[i];
        if (static_cast<int>(i) == picker.selection) {
            // The raised face is one point smaller on each side, so the trough shows around it.
            const Rect face = Rect::make(segment.frame.minX() + 1, segment.frame.minY() + 1,
                                         std::max(0.0, segment.frame.width() - 2), std::max(0.0, segment.frame.height() - 2));
            out.push_back(DrawCommand::FillShape{face, ShapeKind::roundedRectangle, 5, env.resolve(ViewColour::of(Role::controlFill))});
        } else {
            wash(out, segment.frame, ShapeKind::roundedRectangle, 5, state);
        }
        paintChild(segment, std::nullopt);
    }
}

// Paints a field from back to front: bezel, selection, text or placeholder, underline of the
// marked text, caret. The ranges and caret in state.field are horizontal distances in points from
// the text's left edge, not character positions.
void paintField(const PlacedView& view, const ViewNode::TextField& field, const ControlState& state, std::vector<Drawing>& out) {
    const auto& env = view.environment;
    const Rect frame = view.frame;
    if (field.spec.style == FieldStyle::bordered) {
        out.push_back(DrawCommand::FillShape{frame, ShapeKind::rectangle, 0, env.resolve(ViewColour::of(Role::controlFill))});
        out.push_back(DrawCommand::StrokeShape{frame, ShapeKind::rectangle, 0, 1, env.resolve(ViewColour::of(Role::separator).withOpacity(3))});
    }
    const EdgeInsets in = fieldInsetsOf(field.spec);
    const double x = frame.minX() + in.leading, y = frame.minY() + in.top;
    const double height = std::max(0.0, frame.height() - in.top - in.bottom);
    // A field with editing state shows the editor's text, which may be ahead of the text in the
    // spec; without that state the spec's text is shown.
    const std::string& text = state.field ? state.field->text : field.spec.text;
    const Rect textFrame = Rect::make(x, y, std::max(0.0, frame.width() - in.leading - in.trailing), height);
    // A text longer than the field stays inside its bezel (the caret at the end keeps its point).
    out.push_back(DrawCommand::BeginClip{Rect::make(x, frame.minY(), textFrame.width() + 1, frame.height())});
    // The selection goes in before the text, so the glyphs stay at full strength over the tint.
    if (state.field && state.field->selection) {
        const auto [from, to] = *state.field->selection;
        out.push_back(DrawCommand::FillShape{Rect::make(x + from, y, to - from, height), ShapeKind::rectangle, 0,
                                             env.resolve(ViewColour::of(Role::accent).withOpacity(0.3))});
    }
    // The placeholder depends on the text shown, so it goes away with the first character typed,
    // even while the spec's text is still empty.
    if (text.empty()) {
        if (!field.spec.placeholder.empty())
            out.push_back(DrawCommand::Text{textFrame, field.spec.placeholder, env.font, std::nullopt,
                                            env.resolve(ViewColour::of(Role::tertiaryLabel)), {}});
    } else {
        out.push_back(DrawCommand::Text{textFrame, text, env.font, std::nullopt, env.resolve(env.foreground), {}});
    }
    // Marked text is underlined along the bottom point of the text's frame, inside the clip.
    if (state.field && state.field->marked) {
        const auto [from, to] = *state.field->marked;
        out.push_back(DrawCommand::FillShape{Rect::make(x + from, y + height - 1, to - from, 1), ShapeKind::rectangle, 0,
                                             env.resolve(env.foreground)});
    }
    if (state.field && state.field->caret)
        out.push_back(DrawCommand::FillShape{Rect::make(x + *state.field->caret, y, 1, height), ShapeKind::rectangle, 0,
                                             env.resolve(env.foreground)});
    // Ends the clip begun above. Nothing between the two may return early, or the clip would stay
    // on for whatever is drawn next.
    out.push_back(DrawCommand::EndClip{});
}

// Paints the bezel and wash first, then the label, and the chevron last, because its colour may
// depend on what the label drew.
void paintPullDown(const PlacedView& view, const ViewNode::PullDown& pullDown, const ControlState& state,
                   std::vector<Drawing>& out, const PaintChild& paintChild) {
    const auto& env = view.environment;
    const bool bordered = pullDown.style == PullDownStyle::bordered;
    if (bordered) bezel(out, env, view.frame, 5);
    wash(out, view.frame, ShapeKind::roundedRectangle, 5, state);
    // Remembers where the label's commands begin, as an index because appending may move the
    // list's storage. The search below finds the label's ink only if paintChild appends to this
    // same list.
    const std::size_t labelFrom = out.size();
    for (const auto& child : view.children) paintChild(child, std::nullopt);
    // A borderless face carries a smaller chevron a little after its label, in the label's own ink
    // (a tinted label's chevron takes the tint).
    std::uint32_t ink = env.resolve(env.foreground);
    // There is no break, so the last text drawn decides the ink. A label without text, such as a
    // lone symbol, leaves the environment's foreground.
    if (!bordered)
        for (std::size_t at = labelFrom; at < out.size(); ++at)
            if (const auto* text = std::get_if<DrawCommand::Text>(&out[at])) ink = text->colour;
    const double side = bordered ? 12 : 8;
    // A bordered chevron is 12 wide and starts 18 from the right edge, ending 6 short of it. A
    // borderless one is 8 wide and starts 12 from the edge, ending 4 short. Both stay within the
    // room pullDownInsets sets aside.
    const Rect chevron = Rect::make(view.frame.maxX() - chevronRoom + (bordered ? 0 : 6), view.frame.midY() - side / 2, side, side);
    out.push_back(DrawCommand::Symbol{chevron, "chevron.up.chevron.down", ink});
}

// Label and underline share one ink, so both fade together while pressed. The underline lies on
// the last point inside the frame and shows only under the pointer.
void paintLink(const PlacedView& view, const ControlState& state, std::vector<Drawing>& out, const PaintChild& paintChild) {
    const auto& env = view.environment;
    const std::uint32_t ink = env.resolve(ViewColour::of(Role::accent).withOpacity(state.pressed ? 0.6 : 1));
    for (const auto& child : view.children) paintChild(child, ink);
    if (state.hovered)
        out.push_back(DrawCommand::FillShape{Rect::make(view.frame.minX(), view.frame.maxY() - 1, view.frame.width(), 1),
                                             ShapeKind::rectangle, 0, ink});
}

} // namespace

// Pressed wins over hovered, so the two washes do not add up; with neither, nothing is appended.
void wash(std::vector<Drawing>& out, Rect frame, ShapeKind kind, double radius, const ControlState& state) {
    if (state.pressed) out.push_back(DrawCommand::FillShape{frame, kind, radius, pressedWash});
    else if (state.hovered) out.push_back(DrawCommand::FillShape{frame, kind, radius, hoveredWash});
}

// These are the five nodes that paint draws; a new control has to be added in both places.
bool isControl(const ViewContent& content) {
    return holdsAny<ViewNode::Slider, ViewNode::SegmentedPicker, ViewNode::PullDown, ViewNode::TextField, ViewNode::Link>(content);
}

// Buttons and toggles take focus too, though paint answers false for them.
bool takesFocus(const ViewContent& content) {
    return isControl(content) || holdsAny<ViewNode::Button, ViewNode::Toggle>(content);
}

// Steps are counted from the lower bound, and the clamp comes last because rounding can overshoot.
// For 0 to 10 by 4, 9 becomes 8, while 10 rounds up to 12 and is clamped back to 10. Ordering the
// bounds first lets a reversed range through, as std::clamp needs low no greater than high.
double snapped(const SliderSpec& spec, double value) {
    const double low = std::min(spec.minimum, spec.maximum), high = std::max(spec.minimum, spec.maximum);
    if (spec.step && *spec.step > 0) value = low + std::round((value - low) / *spec.step) * *spec.step;
    return std::clamp(value, low, high);
}

// The current value is snapped before the step is added, so one outside the range moves at once:
// 150 on a continuous 0 to 100 goes down to 95, not to 100.
double stepped(const SliderSpec& spec, int direction) {
    const double step = spec.step && *spec.step > 0 ? *spec.step : (spec.maximum - spec.minimum) / 20;
    return snapped(spec, snapped(spec, spec.value) + direction * step);
}

// Undoes knobCentre: the knob's centre travels from half a knob inside the left edge to half a
// knob inside the right. In a frame 116 wide starting at 0, x = 58 gives (58 - 8) / 100 = 0.5,
// which is 5 on a range of 0 to 10. Points beyond the ends give the end values.
double sliderValueAt(const SliderSpec& spec, Rect frame, double x) {
    const double width = frame.width() - knobSide;
    // With no room for the knob to travel, the division below would be by zero or by a negative
    // width.
    if (width <= 0) return snapped(spec, spec.minimum);
    const double fraction = std::clamp((x - frame.minX() - knobSide / 2) / width, 0.0, 1.0);
    return snapped(spec, spec.minimum + fraction * (spec.maximum - spec.minimum));
}

double knobCentre(const SliderSpec& spec, Rect frame) {
    const double range = spec.maximum - spec.minimum;
    // An empty range puts the knob at the left end instead of dividing by zero.
    const double fraction = range == 0 ? 0 : (snapped(spec, spec.value) - spec.minimum) / range;
    return frame.minX() + knobSide / 2 + fraction * std::max(0.0, frame.width() - knobSide);
}

// The first child whose frame holds the point wins; a point in none of them gives nothing.
std::optional<int> segmentAt(const PlacedView& picker, Point point) {
    for (std::size_t i = 0; i < picker.children.size(); ++i)
        if (picker.children[i].frame.contains(point)) return static_cast<int>(i);
    return std::nullopt;
}

// Returns an empty function when there is nothing to do, so the caller must test it before
// calling. Sliders, fields and pull-downs get the empty one as well.
std::function<void()> pressAction(const PlacedView& control, std::optional<Point> at) {
    if (control.environment.disabled) return {};
    const auto& node = control.source.content().node;
    if (const auto* button = std::get_if<ViewNode::Button>(&node)) return button->action;
    if (const auto* toggle = std::get_if<ViewNode::Toggle>(&node)) {
        if (!toggle->onChange) return {};
        // The new value is fixed when the press is taken, so running the same action twice sends
        // the same value twice.
        return [change = toggle->onChange, next = !toggle->isOn] { change(next); };
    }
    if (const auto* picker = std::get_if<ViewNode::SegmentedPicker>(&node)) {
        // Without a point there is no segment to choose, so such a press does nothing. Pressing
        // the selected segment still reports it.
        const auto segment = at ? segmentAt(control, *at) : std::nullopt;
        if (!segment || !picker->onSelect) return {};
        return [select = picker->onSelect, index = *segment] { select(index); };
    }
    if (const auto* link = std::get_if<ViewNode::Link>(&node)) {
        if (!link->open) return {};
        return [open = link->open, url = link->url] { open(url); };
    }
    return {};
}

// Measured without a wrap width, so the sample stays on one line.
double lineHeight(TextMeasurer& texts, const Font& font) { return texts.measure("Ag", font, std::nullopt).size.height; }

// The width follows the proposal with no upper limit: none gives 160, 20 gives 40, and 300 stays
// 300.
Size sliderSize(ProposedSize proposal) {
    return {std::max(sliderMinimumWidth, proposal.width.value_or(sliderIdealWidth)), sliderHeight};
}

// All segments are as wide as the widest option needs. If that is 31.2, each takes 32 + 20 = 52
// and three take 156. A picker without options has no width.
Size segmentedSize(const ViewNode::SegmentedPicker& picker, TextMeasurer& texts, const Font& font) {
    double widest = 0;
    for (const auto& option : picker.options) widest = std::max(widest, texts.measure(option, font, std::nullopt).size.width);
    const double segment = std::ceil(widest) + 2 * segmentPadding;
    return {segment * static_cast<double>(picker.options.size()), std::ceil(lineHeight(texts, font)) + 2 * controlVerticalPadding};
}

EdgeInsets fieldInsetsOf(const TextFieldSpec& spec) { return spec.style == FieldStyle::plain ? EdgeInsets{} : fieldInsets; }

// The trailing side also holds the chevron: 10 + 18 = 28 when bordered and 18 - 2 = 16 when
// borderless.
EdgeInsets pullDownInsets(PullDownStyle style) {
    EdgeInsets in = style == PullDownStyle::borderless ? EdgeInsets{} : EdgeInsets{3, 10, 3, 10};
    in.trailing += style == PullDownStyle::borderless ? chevronRoom - 2 : chevronRoom;
    return in;
}

Size fieldSize(const TextFieldSpec& spec, ProposedSize proposal, TextMeasurer& texts, const Font& font) {
    const EdgeInsets in = fieldInsetsOf(spec);
    const double minimum = in.leading + in.trailing + 10;
    return {std::max(minimum, proposal.width.value_or(fieldIdealWidth)), std::ceil(lineHeight(texts, font)) + in.top + in.bottom};
}

// True for every view that is not a text field, controls or not, so the caller has to know already
// that the view has the focus.
bool showsFocusRing(const PlacedView& view) {
    const auto* field = std::get_if<ViewNode::TextField>(&view.source.content().node);
    return !field || field->spec.style != FieldStyle::plain;
}

// The node holds one alternative at a time, so at most one painter runs; on false the list is left
// as it was.
bool paint(const PlacedView& view, const ControlState& state, std::vector<Drawing>& out, const PaintChild& paintChild) {
    const auto& node = view.source.content().node;
    if (const auto* slider = std::get_if<ViewNode::Slider>(&node)) paintSlider(view, slider->spec, state, out);
    else if (const auto* picker = std::get_if<ViewNode::SegmentedPicker>(&node)) paintSegments(view, *picker, state, out, paintChild);
    else if (const auto* field = std::get_if<ViewNode::TextField>(&node)) paintField(view, *field, state, out);
    else if (const auto* pullDown = std::get_if<ViewNode::PullDown>(&node)) paintPullDown(view, *pullDown, state, out, paintChild);
    else if (std::holds_alternative<ViewNode::Link>(node)) paintLink(view, state, out, paintChild);
    else return false;
    return true;
}

// The ring lies 2 points outside the frame on every side, so a clip to the frame would cut it off.
void paintFocusRing(const PlacedView& view, std::vector<Drawing>& out) {
    const Rect ring = Rect::make(view.frame.minX() - 2, view.frame.minY() - 2, view.frame.width() + 4, view.frame.height() + 4);
    out.push_back(DrawCommand::StrokeShape{ring, ShapeKind::roundedRectangle, 6, focusRingWidth,
                                           view.environment.resolve(ViewColour::of(ViewColour::Role::accent).withOpacity(0.5))});
}

} // namespace trelis::ControlParts
