/*
 * Turns a placed view tree into a flat list of drawing commands, where a later command lies over
 * an earlier one. A painter walks the tree from the root, emitting a view's own marks before those
 * of its plain children and wrapping both in group and clip commands where needed. Buttons,
 * toggles and the parts drawn by ControlParts paint their children themselves, so the general walk
 * does not descend into controls again. Two things travel downwards: the ink, passed as an
 * argument, which overrides the foreground, and the press of the enclosing button, kept in painter
 * fields that are saved and restored around its label.
 */
#include "platform/view/ViewPainting.h"

#include "ControlParts.h"
#include "platform/view/ViewHitTest.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace trelis::ViewPainting {

namespace {

using Role = ViewColour::Role;

using ControlParts::white;
// Multiplied into the view's own opacity, so a disabled control at 0.8 is drawn at 0.8 * 0.45 =
// 0.36.
constexpr double disabledOpacity = 0.45;
// How far a material blurs what lies behind it, points (as a blur's radius).
constexpr double materialBlur = 20;

// Holds the state lookup by reference, so it must not outlive the caller's function; drawings()
// keeps one only for the length of a walk.
struct Painter {
    const StateOf& stateOf;
    std::vector<Drawing> out;
    bool insidePressed = false;  // painting the label of a button held down
    // Separate from the flag above because pressAmount, where set, can lie between rest and full
    // press, or differ from what the flag says. Tints follow the flag, press looks follow this
    // amount.
    double insidePress = 0;      // how far that button's press look is drawn pressed

    void wash(Rect frame, ShapeKind kind, double radius, const ControlState& state) {
        ControlParts::wash(out, frame, kind, radius, state);
    }

    // Lays down the background, then the hover and press wash, then the label. The ink chosen here
    // replaces whatever ink surrounded the button, since none is passed in.
    void button(const PlacedView& view, const ViewNode::Button& button) {
        const auto& env = view.environment;
        // A disabled button takes a default state without asking stateOf, so no hover or press
        // shows on it.
        const ControlState state = env.disabled ? ControlState{} : stateOf(view.identity);
        const Rect frame = view.frame;
        std::optional<std::uint32_t> ink;
        switch (button.style) {
        case ButtonStyle::plain:
            // A plain button has no background to wash, so its press fades the label to half
            // strength. That is skipped when something in the label already reacts to the press,
            // or it would show twice.
            if (state.pressed && !showsPressThroughTint(view)) ink = env.resolve(env.foreground.withOpacity(0.5));
            break;
        case ButtonStyle::bordered:
            out.push_back(DrawCommand::FillShape{frame, ShapeKind::roundedRectangle, 5, env.resolve(ViewColour::of(Role::controlFill))});
            out.push_back(DrawCommand::StrokeShape{frame, ShapeKind::roundedRectangle, 5, 1, env.resolve(ViewColour::of(Role::separator).withOpacity(2))});
            wash(frame, ShapeKind::roundedRectangle, 5, state);
            break;
        case ButtonStyle::prominent:
            out.push_back(DrawCommand::FillShape{frame, ShapeKind::roundedRectangle, 5, env.resolve(ViewColour::of(Role::accent))});
            wash(frame, ShapeKind::roundedRectangle, 5, state);
            ink = white;
            break;
        }
        // Saved and put back so that a button nested in this label cannot leave its own press
        // behind for the siblings painted after it. The inner press replaces the outer one while
        // its label is painted; the two are not combined.
        const bool outer = insidePressed;
        const double outerPress = insidePress;
        insidePressed = state.pressed;
        // An explicit amount wins; without one the press is all or nothing, 1 or 0.
        insidePress = state.pressAmount.value_or(state.pressed ? 1 : 0);
        for (const auto& child : view.children) paint(child, ink);
        insidePressed = outer;
        insidePress = outerPress;
    }

    // A label that carries a tint for its button's press shows the press itself.
    static bool showsPressThroughTint(const PlacedView& view) {
        // Searches the subtree depth first and stops at the first tint with a pressed colour or
        // the first press look. A hover tint without a pressed colour does not count, but its
        // children are still searched.
        const auto& node = view.source.content().node;
        if (const auto* hover = std::get_if<ViewNode::HoverTint>(&node); hover && hover->pressedTint) return true;
        if (std::holds_alternative<ViewNode::PressLook>(node)) return true;
        // Other controls inside the label end the search, as what they contain does not speak for
        // this button. Buttons are let through because the search begins at the button itself.
        if (ViewHitTest::isControl(view) && !std::holds_alternative<ViewNode::Button>(view.source.content().node)) return false;
        return std::ranges::any_of(view.children, [](const PlacedView& child) { return showsPressThroughTint(child); });
    }

    void toggle(const PlacedView& view, const ViewNode::Toggle& toggle) {
        const auto& env = view.environment;
        const ControlState state = env.disabled ? ControlState{} : stateOf(view.identity);
        // The switch or box occupies only view.control; the label is the children, painted last.
        const Rect box = view.control;
        const std::uint32_t accent = env.resolve(ViewColour::of(Role::accent));
        if (toggle.style == ToggleStyle::switchStyle) {
            out.push_back(DrawCommand::FillShape{box, ShapeKind::capsule, 0,
                                                 toggle.isOn ? accent : env.resolve(ViewColour::of(Role::separator).withOpacity(4))});
            // The knob keeps 2 points clear on each side. In a box 40 wide and 24 high at x 0 it
            // is 20 across and stands at x 2 when off and at 40 - 2 - 20 = 18 when on.
            const double knob = box.height() - 4;
            const double x = toggle.isOn ? box.maxX() - 2 - knob : box.minX() + 2;
            out.push_back(DrawCommand::FillShape{Rect::make(x, box.minY() + 2, knob, knob), ShapeKind::circle, 0, white});
            wash(box, ShapeKind::capsule, 0, state);
        } else {
            if (toggle.isOn) {
                out.push_back(DrawCommand::FillShape{box, ShapeKind::roundedRectangle, 3, accent});
                out.push_back(DrawCommand::CheckMark{box, 2, white});
            } else {
                out.push_back(DrawCommand::FillShape{box, ShapeKind::roundedRectangle, 3, env.resolve(ViewColour::of(Role::controlFill))});
                out.push_back(DrawCommand::StrokeShape{box, ShapeKind::roundedRectangle, 3, 1,
                                                       env.resolve(ViewColour::of(Role::separator).withOpacity(3))});
            }
            wash(box, ShapeKind::roundedRectangle, 3, state);
        }
        // No ink is handed on, so the label uses its own environment's foreground even inside a
        // button that set one.
        for (const auto& child : view.children) paint(child, std::nullopt);
    }

    // Begin commands, own marks, control parts, focus ring, children of plain views, end commands:
    // this order is what keeps the list balanced and the layers right. A given ink beats the
    // environment's foreground, yet a colour set on a shape or path beats the ink.
    void paint(const PlacedView& view, std::optional<std::uint32_t> ink) {
        const auto& env = view.environment;
        const auto& node = view.source.content().node;
        // A press look stands as far from rest as its button's press has gone.
        const auto* look = insidePress != 0 ? std::get_if<ViewNode::PressLook>(&node) : nullptr;
        // Interpolates from 1 towards the look's scale: 0.9 at half press gives 1 + (0.9 - 1) *
        // 0.5 = 0.95. An amount beyond 1 overshoots, and the floor at 0 stops that from mirroring
        // the content.
        const double lookScale = look ? std::max(0.0, 1 + (look->scale - 1) * insidePress) : 1;
        const double lookOpacity = look ? std::clamp(1 + (look->opacity - 1) * insidePress, 0.0, 1.0) : 1;
        const double opacity = view.opacity * (startsDisabled(view) ? disabledOpacity : 1) * lookOpacity;
        const auto* shadow = std::get_if<ViewNode::Shadow>(&node);
        const auto* blur = std::get_if<ViewNode::Blur>(&node);
        // A blur without a positive radius changes nothing, so it should not open a group by
        // itself.
        if (blur && blur->radius <= 0) blur = nullptr;
        // Kept in a variable because the same answer must decide the closing command at the end.
        const bool grouped = opacity < 1 || shadow || blur;
        if (grouped) {
            DrawCommand::BeginGroup group{opacity};
            const double scale = drawnScale(view);
            if (shadow) {
                group.shadowColour = env.resolve(shadow->colour);
                group.shadowRadius = shadow->radius * scale;
                // The offset follows each axis, while the radius takes the smaller scale. At a
                // scale of 2 by 1, a shadow of radius 4 offset by 3, 3 keeps radius 4 and moves to
                // 6, 3.
                group.shadowOffset = {shadow->x * view.scale.x, shadow->y * view.scale.y};
            }
            if (blur) {
                group.blurRadius = blur->radius * scale;
                group.blurOpaque = blur->opaque;
                group.blurFrame = view.frame;
            }
            out.push_back(group);
        }
        const std::uint32_t foreground = ink.value_or(env.resolve(env.foreground));
        if (view.clip)
            out.push_back(DrawCommand::BeginClip{view.frame, view.clip->kind, view.clip->cornerRadius});
        const double scale = drawnScale(view);
        if (const auto* shape = std::get_if<ViewNode::Shape>(&node)) {
            // A stroked shape is drawn in its fill colour too; only without one does it fall back
            // to the ink or foreground.
            const std::uint32_t colour = shape->fill ? env.resolve(*shape->fill) : foreground;
            if (shape->stroke) {
                const StrokeStyle& style = *shape->stroke;
                std::vector<double> dash = style.dash;
                for (double& length : dash) length *= scale;
                // Width, dashes, phase and corner radius are lengths and scale together, keeping
                // the pattern in proportion. The miter limit is a ratio and goes through as it is.
                out.push_back(DrawCommand::StrokeShape{view.frame, shape->kind, shape->cornerRadius * scale, style.lineWidth * scale,
                                                       colour, std::move(dash), style.dashPhase * scale, style.cap, style.join,
                                                       style.miterLimit, !shape->strokeInside});
            } else {
                out.push_back(DrawCommand::FillShape{view.frame, shape->kind, shape->cornerRadius * scale, colour});
            }
        } else if (const auto* path = std::get_if<ViewNode::PathShape>(&node)) {
            if (auto drawing = pathDrawing(view, *path, path->colour ? env.resolve(*path->colour) : foreground, scale))
                out.push_back(std::move(*drawing));
        } else if (std::holds_alternative<ViewNode::Divider>(node)) {
            out.push_back(DrawCommand::FillShape{view.frame, ShapeKind::rectangle, 0,
                                                 env.resolve(ViewColour::of(Role::separator).withOpacity(2))});
        } else if (std::holds_alternative<ViewNode::Text>(node)) {
            // Wrapped where it was measured, not at the frame it stands in now: an animated
            // frame narrower than the text's would break it into more lines than it has room for.
            std::optional<double> wrap;
            // Text measured as a single line is given no width to wrap at.
            if (view.text.lines > 1) wrap = view.text.width;
            std::vector<TextRun> runs = view.text.runs;
            for (TextRun& run : runs)  // the engine draws resolved colours only
                if (run.colour) run.colour = ViewColour::fixed(env.resolve(*run.colour));
            // Its lines reach as far as they were measured to, from the frame's top left, even
            // while an animated frame is smaller: what it draws must lie inside what it damages.
            const Rect reach = Rect::make(view.frame.minX(), view.frame.minY(),
                                          std::max(view.frame.width(), view.text.size.width * view.scale.x),
                                          std::max(view.frame.height(), view.text.size.height * view.scale.y));
            if (view.scale.x > 0 && view.scale.y > 0)
                out.push_back(DrawCommand::Text{reach, view.text.shown, env.font, wrap, foreground, std::move(runs),
                                                {view.scale.x, view.scale.y}});
        } else if (const auto* symbol = std::get_if<ViewNode::Symbol>(&node)) {
            if (!view.frame.isEmpty()) out.push_back(DrawCommand::Symbol{view.frame, symbol->name, foreground, view.rotation});
        } else if (const auto* button = std::get_if<ViewNode::Button>(&node)) {
            this->button(view, *button);
        } else if (const auto* toggle = std::get_if<ViewNode::Toggle>(&node)) {
            this->toggle(view, *toggle);
        } else if (const auto* picture = std::get_if<ViewNode::Picture>(&node)) {
            // A template picture is handed the foreground as its colour; others pass none and keep
            // their own.
            if (picture->image && picture->image->isValid() && !view.frame.isEmpty())
                out.push_back(DrawCommand::Image{view.frame, picture->image,
                                                 picture->options.isTemplate ? std::optional(foreground) : std::nullopt,
                                                 picture->options.interpolation});
        } else if (const auto* gradient = std::get_if<ViewNode::Gradient>(&node)) {
            std::vector<std::pair<double, std::uint32_t>> stops;
            for (const auto& stop : gradient->stops) stops.emplace_back(stop.location, env.resolve(stop.colour));
            // Maps a unit point onto the frame: 0.5 in a frame starting at 10 and 200 wide lands
            // at 110. Nothing is clamped, so points outside 0 to 1 fall outside the frame.
            const auto at = [&](UnitPoint unit) {
                return Point{view.frame.minX() + unit.x * view.frame.width(), view.frame.minY() + unit.y * view.frame.height()};
            };
            switch (gradient->kind) {
            case GradientKind::linear:
                out.push_back(DrawCommand::LinearGradient{view.frame, std::move(stops), at(gradient->start), at(gradient->end)});
                break;
            case GradientKind::radial:
                out.push_back(DrawCommand::RadialGradient{view.frame, std::move(stops), at(gradient->centre),
                                                          gradient->startRadius * scale, gradient->endRadius * scale});
                break;
            case GradientKind::angular:
                out.push_back(DrawCommand::ConicGradient{view.frame, std::move(stops), at(gradient->centre), gradient->startAngle,
                                                         gradient->endAngle});
                break;
            }
        } else if (const auto* material = std::get_if<ViewNode::MaterialFill>(&node)) {
            if (!view.frame.isEmpty()) {
                // The backdrop has to come first, so that the material's colour lies over the
                // blurred content.
                out.push_back(DrawCommand::Backdrop{view.frame, materialBlur * scale});
                out.push_back(DrawCommand::FillShape{view.frame, ShapeKind::rectangle, 0, env.resolve(material->material)});
            }
        } else if (const auto* hover = std::get_if<ViewNode::HoverTint>(&node); hover && !env.disabled) {
            // The enclosing button's press takes precedence over hover. Hover is looked up by this
            // view's own identity, not the button's, and in a disabled environment neither tint is
            // drawn.
            if (insidePressed && hover->pressedTint)
                out.push_back(DrawCommand::FillShape{view.frame, hover->shape, hover->cornerRadius, env.resolve(*hover->pressedTint)});
            else if (stateOf(view.identity).hovered)
                out.push_back(DrawCommand::FillShape{view.frame, hover->shape, hover->cornerRadius, env.resolve(hover->tint)});
        }
        const bool control = ViewHitTest::isControl(view);
        if (control && ControlParts::isControl(view.source.content())) {
            const ControlState state = env.disabled ? ControlState{} : stateOf(view.identity);
            // The children come back through this painter, so clips, groups and the current press
            // apply to them as anywhere else, with whatever ink the control chose.
            ControlParts::paint(view, state, out, [this](const PlacedView& child, std::optional<std::uint32_t> childInk) {
                paint(child, childInk);
            });
        }
        // Comes after the control's own marks and label, so the ring lies on top of them, but
        // still inside the view's clip.
        if (control && !env.disabled && stateOf(view.identity).focused && ControlParts::showsFocusRing(view))
            ControlParts::paintFocusRing(view, out);
        if (lookScale != 1) {
            // Drawn smaller or larger where it stands; the layout, and so the pointer, keep its room.
            const Point centre{view.frame.midX(), view.frame.midY()};
            for (const auto& child : view.children) {
                // Scales a copy because the placed tree is read-only here. At rest the scale is
                // exactly 1 and the children are painted without copying.
                PlacedView pressed = child;
                scalePlaced(pressed, centre, lookScale, lookScale);
                paint(pressed, ink);
            }
        } else if (!control) {
            // A control's children were dealt with above; descending here as well would draw its
            // label twice.
            for (const auto& child : view.children) paint(child, ink);
        }
        // The clip was opened inside the group, so it must close first.
        if (view.clip) out.push_back(DrawCommand::EndClip{});
        if (grouped) out.push_back(DrawCommand::EndGroup{});
    }

    // How much larger than laid out the view draws: lengths that are no frame (line widths, corner
    // radii) grow with it. Uneven scales take the smaller one; texts draw stretched as the frame.
    static double drawnScale(const PlacedView& view) { return std::min(view.scale.x, view.scale.y); }

    // The path mapped onto the view's frame (stretched from its design space when it has one),
    // with the bounds of its points for where it may put ink.
    static std::optional<DrawCommand::PathDrawing> pathDrawing(const PlacedView& view, const ViewNode::PathShape& shape,
                                                               std::uint32_t colour, double scale) {
        // Yields nothing for an empty path, an empty frame, a design size that is not positive,
        // which would otherwise be divided by, or a path that holds no points.
        const Path& path = shape.path;
        if (path.elements.empty() || view.frame.isEmpty()) return std::nullopt;
        Size stretch{view.scale.x, view.scale.y};
        if (path.designSize) {
            if (path.designSize->width <= 0 || path.designSize->height <= 0) return std::nullopt;
            // A design size of 24 by 24 in a frame of 48 by 36 stretches by 2 and 1.5. The frame
            // already includes the view's scale, so this replaces the scale rather than
            // multiplying it.
            stretch = {view.frame.width() / path.designSize->width, view.frame.height() / path.designSize->height};
        }
        const Point origin = view.frame.origin;
        // Starts inside out, with the minimum above the maximum, so the first point covered sets
        // all four sides.
        double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
        // The radius is applied before stretching. With origin 10, stretch 2 and a point at 5 with
        // radius 2, the span runs from 10 + 3 * 2 = 16 to 10 + 7 * 2 = 24.
        const auto cover = [&](Point p, double radius) {
            minX = std::min(minX, origin.x + (p.x - radius) * stretch.width);
            maxX = std::max(maxX, origin.x + (p.x + radius) * stretch.width);
            minY = std::min(minY, origin.y + (p.y - radius) * stretch.height);
            maxY = std::max(maxY, origin.y + (p.y + radius) * stretch.height);
        };
        for (const PathElement& element : path.elements) {
            switch (element.kind) {
            case PathElement::Kind::close: break;
            // An arc is bounded by its full circle around the element's point, which may be more
            // than a partial arc fills.
            case PathElement::Kind::arc: cover(element.to, element.radius); break;
            case PathElement::Kind::curve:
            case PathElement::Kind::quadCurve:
                // A curve stays within the hull of its end and control points, so covering those
                // bounds it without solving for its extremes. The box may be larger than the
                // curve.
                cover(element.control1, 0);
                cover(element.control2, 0);
                cover(element.to, 0);
                break;
            default: cover(element.to, 0); break;
            }
        }
        // Still inside out means no point was covered, as with a path made only of close elements.
        if (!(minX <= maxX && minY <= maxY)) return std::nullopt;
        StrokeStyle style = shape.style;
        // Line lengths follow the view's scale, not the stretch from the design size: a 2 point
        // line stays 2 points when a 24 point design fills a 48 point frame at scale 1.
        style.lineWidth *= scale;
        for (double& length : style.dash) length *= scale;
        style.dashPhase *= scale;
        // The elements go out unmapped, with origin and stretch alongside to place them. Only the
        // bounds are already in the frame's coordinates, and they do not include the line's width.
        return DrawCommand::PathDrawing{Rect::make(minX, minY, maxX - minX, maxY - minY), path.elements, origin, stretch,
                                        path.evenOdd, shape.stroked, std::move(style), colour};
    }

    // Controls dim as a whole where they are disabled; everything inside them follows.
    static bool startsDisabled(const PlacedView& view) {
        // A disabled environment alone dims nothing: a text outside any control keeps its opacity.
        return view.environment.disabled && ViewHitTest::isControl(view);
    }
};

} // namespace

// The result is in painting order, with every begin command matched by its end.
std::vector<Drawing> drawings(const PlacedView& root, const StateOf& stateOf) {
    Painter painter{stateOf, {}, false, 0};
    painter.paint(root, std::nullopt);
    // A member is not moved out implicitly on return, so without the explicit move the whole list
    // would be copied.
    return std::move(painter.out);
}

} // namespace trelis::ViewPainting
