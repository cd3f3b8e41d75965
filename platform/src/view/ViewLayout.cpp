#include "platform/view/ViewLayout.h"

#include "ControlParts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace trelis {

namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();

// The room a control's chrome takes around its label.
EdgeInsets buttonInsets(ButtonStyle style) {
    return style == ButtonStyle::plain ? EdgeInsets{} : EdgeInsets{3, 10, 3, 10};
}
constexpr Size switchSize{32, 18};
constexpr Size checkboxSize{14, 14};
constexpr double toggleGap = 6;

std::optional<double> minus(std::optional<double> length, double amount) {
    if (!length) return std::nullopt;
    return std::max(0.0, *length - amount);
}

double aligned(double room, double length, int position) {  // position: 0 start, 1 centre, 2 end
    return position == 0 ? 0 : position == 1 ? (room - length) / 2 : room - length;
}

int horizontalPosition(HorizontalAlignment alignment) {
    return alignment == HorizontalAlignment::leading ? 0 : alignment == HorizontalAlignment::center ? 1 : 2;
}
int verticalPosition(VerticalAlignment alignment) {
    return alignment == VerticalAlignment::top ? 0 : alignment == VerticalAlignment::center ? 1 : 2;
}

Rect placedIn(Rect room, Size size, Alignment alignment) {
    return Rect::make(room.minX() + aligned(room.width(), size.width, horizontalPosition(alignment.horizontal)),
                      room.minY() + aligned(room.height(), size.height, verticalPosition(alignment.vertical)),
                      size.width, size.height);
}

Rect inset(Rect frame, EdgeInsets insets) {
    return Rect::make(frame.minX() + insets.leading, frame.minY() + insets.top,
                      std::max(0.0, frame.width() - insets.leading - insets.trailing),
                      std::max(0.0, frame.height() - insets.top - insets.bottom));
}

// The child a single-child modifier wraps; none for leaves, stacks and controls.
const View* wrappedChild(const ViewContent& content) {
    return std::visit(
        [](const auto& node) -> const View* {
            if constexpr (requires { node.child; }) return &node.child;
            else return nullptr;
        },
        content.node);
}

double priorityOf(const ViewContent& content) {
    for (const ViewContent* at = &content; at;) {
        if (const auto* priority = std::get_if<ViewNode::Priority>(&at->node)) return priority->value;
        const View* child = wrappedChild(*at);
        at = child ? &child->content() : nullptr;
    }
    return 0;
}

// Along and across a stack's axis.
double along(Size size, bool horizontal) { return horizontal ? size.width : size.height; }
std::optional<double> along(ProposedSize proposal, bool horizontal) { return horizontal ? proposal.width : proposal.height; }
std::optional<double> across(ProposedSize proposal, bool horizontal) { return horizontal ? proposal.height : proposal.width; }
ProposedSize proposing(std::optional<double> alongLength, std::optional<double> acrossLength, bool horizontal) {
    return horizontal ? ProposedSize{alongLength, acrossLength} : ProposedSize{acrossLength, alongLength};
}

// One axis of a frame: what it proposes to its child, then what it chooses given the child's length.
struct FrameAxis {
    std::optional<double> fixed, minimum, ideal, maximum;

    std::optional<double> proposal(std::optional<double> proposed) const {
        if (fixed) return fixed;
        if (!proposed) proposed = ideal;
        if (!proposed) return std::nullopt;
        double length = *proposed;
        if (minimum) length = std::max(length, *minimum);
        if (maximum) length = std::min(length, *maximum);
        return length;
    }
    double choice(std::optional<double> proposed, double child) const {
        if (fixed) return *fixed;
        const auto offered = proposal(proposed);
        double length = child;
        // A maximum lets the frame grow to what it is offered; a minimum holds it open.
        if (maximum && offered) length = std::min(std::max(child, *offered), *maximum);
        if (minimum) length = std::max(length, *minimum);
        if (!minimum && !maximum && ideal && !proposed) length = *ideal;
        return length;
    }
};

FrameAxis horizontalAxis(const FrameSpec& spec) { return {spec.width, spec.minWidth, spec.idealWidth, spec.maxWidth}; }
FrameAxis verticalAxis(const FrameSpec& spec) { return {spec.height, spec.minHeight, spec.idealHeight, spec.maxHeight}; }

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;  // clang 16 deduces no aggregates

} // namespace

std::size_t ViewLayout::QuestionHash::operator()(const Question& question) const {
    std::size_t hash = std::hash<const void*>{}(question.content);
    const auto mix = [&](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
    mix(std::hash<double>{}(question.proposal.width.value_or(-1)));
    mix(std::hash<double>{}(question.proposal.height.value_or(-1)));
    mix(std::hash<double>{}(question.environment.font.size));
    mix(static_cast<std::size_t>(question.environment.lineLimit));
    mix(question.stackAxis ? static_cast<std::size_t>(*question.stackAxis) + 1 : 0);
    return hash;
}

Size ViewLayout::sizeThatFits(const View& view, ProposedSize proposal, const ViewEnvironment& environment) {
    answers.clear();
    return size(view.content(), proposal, environment, std::nullopt);
}

PlacedView ViewLayout::place(const View& view, Rect bounds, const ViewEnvironment& environment) {
    answers.clear();
    const Size chosen = size(view.content(), {bounds.width(), bounds.height()}, environment, std::nullopt);
    return place(view, placedIn(bounds, chosen, Alignment::center), environment, std::nullopt, "0");
}

std::vector<Size> ViewLayout::stackSizes(const ViewNode::Stack& stack, ProposedSize proposal,
                                         const ViewEnvironment& environment) {
    const bool horizontal = stack.kind == ViewNode::Stack::Kind::horizontal;
    const Axis axis = horizontal ? Axis::horizontal : Axis::vertical;
    const auto& children = stack.children;
    std::vector<Size> sizes(children.size());
    const auto offered = along(proposal, horizontal);
    const auto crossing = across(proposal, horizontal);
    if (!offered) {
        for (std::size_t i = 0; i < children.size(); ++i)
            sizes[i] = size(children[i].content(), proposing(std::nullopt, crossing, horizontal), environment, axis);
        return sizes;
    }
    const double spacing = children.empty() ? 0 : stack.spacing * static_cast<double>(children.size() - 1);
    double left = *offered - spacing;
    std::vector<double> smallest(children.size()), flexibility(children.size()), priority(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto& child = children[i].content();
        smallest[i] = along(size(child, proposing(0.0, crossing, horizontal), environment, axis), horizontal);
        const double largest = along(size(child, proposing(unbounded, crossing, horizontal), environment, axis), horizontal);
        flexibility[i] = largest - smallest[i];
        priority[i] = priorityOf(child);
    }
    std::vector<std::size_t> order(children.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (priority[a] != priority[b]) return priority[a] > priority[b];
        return flexibility[a] < flexibility[b];
    });
    for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start;
        while (end < order.size() && priority[order[end]] == priority[order[start]]) ++end;
        // Lower priorities keep at least their smallest lengths.
        double reserved = 0;
        for (std::size_t later = end; later < order.size(); ++later) reserved += smallest[order[later]];
        double room = left - reserved;
        for (std::size_t at = start; at < end; ++at) {
            const std::size_t i = order[at];
            const double share = std::max(0.0, room / static_cast<double>(end - at));
            sizes[i] = size(children[i].content(), proposing(share, crossing, horizontal), environment, axis);
            room -= along(sizes[i], horizontal);
            left -= along(sizes[i], horizontal);
        }
        start = end;
    }
    return sizes;
}

Size ViewLayout::size(const ViewContent& content, ProposedSize proposal, const ViewEnvironment& environment,
                      std::optional<Axis> stackAxis) {
    Question question{&content, proposal, environment, stackAxis};
    if (auto found = answers.find(question); found != answers.end()) return found->second;
    const Size answer = measure(content, proposal, environment, stackAxis);
    answers.emplace(std::move(question), answer);
    return answer;
}

Size ViewLayout::measure(const ViewContent& content, ProposedSize proposal, const ViewEnvironment& environment,
                         std::optional<Axis> stackAxis) {
    return std::visit(
        Overloaded{
            [&](const ViewNode::Empty&) { return Size{}; },
            [&](const ViewNode::Stack& stack) {
                if (stack.kind == ViewNode::Stack::Kind::layered) {
                    Size total;
                    for (const auto& child : stack.children) {
                        const Size s = size(child.content(), proposal, environment, std::nullopt);
                        total = {std::max(total.width, s.width), std::max(total.height, s.height)};
                    }
                    return total;
                }
                const bool horizontal = stack.kind == ViewNode::Stack::Kind::horizontal;
                const auto sizes = stackSizes(stack, proposal, environment);
                double length = sizes.empty() ? 0 : stack.spacing * static_cast<double>(sizes.size() - 1), thickness = 0;
                for (const Size& s : sizes) {
                    length += along(s, horizontal);
                    thickness = std::max(thickness, along(s, !horizontal));
                }
                return horizontal ? Size{length, thickness} : Size{thickness, length};
            },
            [&](const ViewNode::Spacer& spacer) {
                const auto grow = [&](std::optional<double> offered) {
                    return std::max(spacer.minLength, offered.value_or(spacer.minLength));
                };
                if (stackAxis == Axis::horizontal) return Size{grow(proposal.width), 0};
                if (stackAxis == Axis::vertical) return Size{0, grow(proposal.height)};
                return Size{grow(proposal.width), grow(proposal.height)};
            },
            [&](const ViewNode::Divider&) {
                if (stackAxis == Axis::horizontal) return Size{1, proposal.height.value_or(0)};
                return Size{proposal.width.value_or(0), 1};
            },
            [&](const ViewNode::Text& text) {
                std::optional<double> width = proposal.width;
                if (width && std::isinf(*width)) width = std::nullopt;
                return texts.fit(text.text, environment.font, width, environment.lineLimit, environment.truncation).size;
            },
            [&](const ViewNode::Symbol& symbol) {
                if (!graphics.hasSymbol(symbol.name)) return Size{};
                const double side = std::round(environment.font.size * 1.25);
                return Size{side, side};
            },
            [&](const ViewNode::Shape&) { return Size{proposal.width.value_or(10), proposal.height.value_or(10)}; },
            [&](const ViewNode::Frame& frame) {
                const FrameAxis h = horizontalAxis(frame.spec), v = verticalAxis(frame.spec);
                const Size child = size(frame.child.content(), {h.proposal(proposal.width), v.proposal(proposal.height)},
                                        environment, std::nullopt);
                return Size{h.choice(proposal.width, child.width), v.choice(proposal.height, child.height)};
            },
            [&](const ViewNode::Padding& padding) {
                const auto& in = padding.insets;
                const Size child = size(padding.child.content(),
                                        {minus(proposal.width, in.leading + in.trailing), minus(proposal.height, in.top + in.bottom)},
                                        environment, stackAxis);
                return Size{child.width + in.leading + in.trailing, child.height + in.top + in.bottom};
            },
            [&](const ViewNode::FixedSize& fixed) {
                return size(fixed.child.content(),
                            {fixed.horizontal ? std::nullopt : proposal.width, fixed.vertical ? std::nullopt : proposal.height},
                            environment, stackAxis);
            },
            [&](const ViewNode::Environment& patch) {
                return size(patch.child.content(), proposal, environment.patched(patch.patch), stackAxis);
            },
            [&](const ViewNode::Button& button) {
                const EdgeInsets in = buttonInsets(button.style);
                const Size label = size(button.label.content(),
                                        {minus(proposal.width, in.leading + in.trailing), minus(proposal.height, in.top + in.bottom)},
                                        environment, std::nullopt);
                return Size{label.width + in.leading + in.trailing, label.height + in.top + in.bottom};
            },
            [&](const ViewNode::Toggle& toggle) {
                const Size indicator = toggle.style == ToggleStyle::switchStyle ? switchSize : checkboxSize;
                const Size label = size(toggle.label.content(), {minus(proposal.width, indicator.width + toggleGap), proposal.height},
                                        environment, std::nullopt);
                return Size{label.width + toggleGap + indicator.width, std::max(label.height, indicator.height)};
            },
            // Controls
            [&](const ViewNode::Slider&) { return ControlParts::sliderSize(proposal); },
            [&](const ViewNode::SegmentedPicker& picker) { return ControlParts::segmentedSize(picker, texts, environment.font); },
            [&](const ViewNode::TextField&) { return ControlParts::fieldSize(proposal, texts, environment.font); },
            [&](const ViewNode::PullDown& pullDown) {
                const EdgeInsets in = buttonInsets(ButtonStyle::bordered);
                const double room = in.leading + in.trailing + ControlParts::chevronRoom;
                const Size label = size(pullDown.label.content(), {minus(proposal.width, room), minus(proposal.height, in.top + in.bottom)},
                                        environment, std::nullopt);
                return Size{label.width + room, label.height + in.top + in.bottom};
            },
            [&](const ViewNode::Link& link) { return size(link.label.content(), proposal, environment, std::nullopt); },
            [&](const auto& wrapper) { return size(wrapper.child.content(), proposal, environment, stackAxis); },
        },
        content.node);
}

PlacedView ViewLayout::place(const View& view, Rect frame, const ViewEnvironment& environment,
                             std::optional<Axis> stackAxis, std::string identity) {
    const ViewContent& content = view.content();
    PlacedView placed;
    placed.frame = frame;
    placed.source = view;
    placed.environment = environment;
    placed.identity = identity;
    const ProposedSize chosen{frame.width(), frame.height()};
    auto child = [&](const View& inner, Rect at, const ViewEnvironment& env, std::optional<Axis> axis, std::string id) {
        placed.children.push_back(place(inner, at, env, axis, std::move(id)));
    };
    std::visit(
        Overloaded{
            [&](const ViewNode::Empty&) {},
            [&](const ViewNode::Stack& stack) {
                if (stack.kind == ViewNode::Stack::Kind::layered) {
                    for (std::size_t i = 0; i < stack.children.size(); ++i) {
                        const Size s = size(stack.children[i].content(), chosen, environment, std::nullopt);
                        child(stack.children[i], placedIn(frame, s, stack.alignment), environment, std::nullopt,
                              identity + "/" + std::to_string(i));
                    }
                    return;
                }
                const bool horizontal = stack.kind == ViewNode::Stack::Kind::horizontal;
                const auto sizes = stackSizes(stack, chosen, environment);
                double at = horizontal ? frame.minX() : frame.minY();
                for (std::size_t i = 0; i < sizes.size(); ++i) {
                    const Size s = sizes[i];
                    const Rect slot = horizontal ? Rect::make(at, frame.minY(), s.width, frame.height())
                                                 : Rect::make(frame.minX(), at, frame.width(), s.height);
                    child(stack.children[i], placedIn(slot, s, stack.alignment), environment,
                          horizontal ? Axis::horizontal : Axis::vertical, identity + "/" + std::to_string(i));
                    at += along(s, horizontal) + stack.spacing;
                }
            },
            [&](const ViewNode::Text& text) {
                placed.text = texts.fit(text.text, environment.font, frame.width(), environment.lineLimit, environment.truncation);
            },
            [&](const ViewNode::Frame& spec) {
                const FrameAxis h = horizontalAxis(spec.spec), v = verticalAxis(spec.spec);
                const Size s = size(spec.child.content(), {h.proposal(frame.width()), v.proposal(frame.height())}, environment,
                                    std::nullopt);
                child(spec.child, placedIn(frame, s, spec.spec.alignment), environment, std::nullopt, identity);
            },
            [&](const ViewNode::Padding& padding) {
                child(padding.child, inset(frame, padding.insets), environment, stackAxis, identity);
            },
            [&](const ViewNode::Decoration& decoration) {
                const auto decorate = [&] {
                    const Size s = size(decoration.decoration.content(), chosen, environment, std::nullopt);
                    child(decoration.decoration, placedIn(frame, s, decoration.alignment), environment, std::nullopt,
                          identity + (decoration.inFront ? "/overlay" : "/background"));
                };
                if (!decoration.inFront) decorate();
                child(decoration.child, frame, environment, stackAxis, identity);
                if (decoration.inFront) decorate();
            },
            [&](const ViewNode::Offset& offset) {
                child(offset.child, Rect::make(frame.minX() + offset.x, frame.minY() + offset.y, frame.width(), frame.height()),
                      environment, stackAxis, identity);
            },
            [&](const ViewNode::Opacity& opacity) {
                placed.opacity = std::clamp(opacity.value, 0.0, 1.0);
                child(opacity.child, frame, environment, stackAxis, identity);
            },
            [&](const ViewNode::Identified& identified) {
                const auto slash = identity.rfind('/');
                const std::string parent = slash == std::string::npos ? std::string() : identity.substr(0, slash + 1);
                // The id names the view where it stands, wrapper and all.
                placed.identity = parent + "#" + identified.id;
                child(identified.child, frame, environment, stackAxis, placed.identity);
            },
            [&](const ViewNode::Environment& patch) {
                child(patch.child, frame, environment.patched(patch.patch), stackAxis, identity);
            },
            [&](const ViewNode::HitTesting& hitTesting) {
                placed.hitTestable = hitTesting.allows;
                child(hitTesting.child, frame, environment, stackAxis, identity);
            },
            [&](const ViewNode::Button& button) {
                child(button.label, inset(frame, buttonInsets(button.style)), environment, std::nullopt, identity + "/label");
            },
            [&](const ViewNode::Toggle& toggle) {
                const bool isSwitch = toggle.style == ToggleStyle::switchStyle;
                const Size indicator = isSwitch ? switchSize : checkboxSize;
                const double labelWidth = std::max(0.0, frame.width() - indicator.width - toggleGap);
                const Size label = size(toggle.label.content(), {labelWidth, frame.height()}, environment, std::nullopt);
                // A switch stands after its label, a checkbox before it.
                const double labelX = isSwitch ? frame.minX() : frame.minX() + indicator.width + toggleGap;
                const double indicatorX = isSwitch ? frame.maxX() - indicator.width : frame.minX();
                placed.control = Rect::make(indicatorX, frame.minY() + (frame.height() - indicator.height) / 2,
                                            indicator.width, indicator.height);
                child(toggle.label, Rect::make(labelX, frame.minY() + (frame.height() - label.height) / 2, label.width, label.height),
                      environment, std::nullopt, identity + "/label");
            },
            // Controls
            [&](const ViewNode::SegmentedPicker& picker) {
                if (picker.options.empty()) return;
                const double width = frame.width() / static_cast<double>(picker.options.size());
                for (std::size_t i = 0; i < picker.options.size(); ++i) {
                    const Rect segment = Rect::make(frame.minX() + width * static_cast<double>(i), frame.minY(), width, frame.height());
                    const View label = Views::text(picker.options[i]);
                    const Size s = size(label.content(), {width, frame.height()}, environment, std::nullopt);
                    // The segment's frame is its slot: a click anywhere in it selects it.
                    PlacedView slot;
                    slot.frame = segment;
                    slot.identity = identity + "/segment/" + std::to_string(i);
                    slot.environment = environment;
                    slot.children.push_back(place(label, placedIn(segment, s, Alignment::center), environment, std::nullopt, slot.identity));
                    placed.children.push_back(std::move(slot));
                }
            },
            [&](const ViewNode::PullDown& pullDown) {
                EdgeInsets in = buttonInsets(ButtonStyle::bordered);
                in.trailing += ControlParts::chevronRoom;
                child(pullDown.label, inset(frame, in), environment, std::nullopt, identity + "/label");
            },
            [&](const ViewNode::Link& link) { child(link.label, frame, environment, std::nullopt, identity + "/label"); },
            [&](const auto& node) {
                if constexpr (requires { node.child; }) child(node.child, frame, environment, stackAxis, identity);
            },
        },
        content.node);
    return placed;
}

} // namespace trelis
