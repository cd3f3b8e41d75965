#pragma once

// Layout in one pass: the parent proposes a size, the child chooses its own, the parent places it.
// A view's size depends only on its proposal (and its environment), never on where it ends up, so
// a stack may ask a child twice (how small, how large can it be) and trust the answers.
//
// Stacks share their length the way the declarative toolkits do: children of higher layout
// priority first; within a priority the least flexible first (flexibility = the largest minus the
// smallest length it accepts), each offered an equal share of what is left; spacing between
// children. A proposal of none along an axis asks for the ideal size.
//
// The result is a tree of placed views in window points (top left, y down), each with its
// identity: the path of child positions from the root, where an explicit id replaces the position.

#include "base/Geometry.h"
#include "platform/view/TextMeasurer.h"
#include "platform/view/View.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace trelis {

struct ProposedSize {
    std::optional<double> width, height;
    bool operator==(const ProposedSize&) const = default;
};

struct PlacedView {
    Rect frame;                       // window points, top left, y down, offsets included
    std::string identity;             // "0/2/#name/1"
    View source;                      // the view placed here
    ViewEnvironment environment;
    FittedText text;                  // texts
    Rect control;                     // toggles: the switch or box inside the frame
    double opacity = 1;               // of this view and what it holds, relative to its parent
    bool hitTestable = true;          // false: it and its children let the mouse through
    std::vector<PlacedView> children; // back to front
};

class ViewLayout {
public:
    ViewLayout(TextMeasurer& texts, ViewGraphics& graphics) : texts(texts), graphics(graphics) {}

    Size sizeThatFits(const View& view, ProposedSize proposal, const ViewEnvironment& environment);
    // The view laid out in `bounds`: it chooses its size for the bounds' size, centred in them.
    PlacedView place(const View& view, Rect bounds, const ViewEnvironment& environment);

private:
    enum class Axis { horizontal, vertical };
    Size size(const ViewContent& content, ProposedSize proposal, const ViewEnvironment& environment,
              std::optional<Axis> stackAxis);
    Size measure(const ViewContent& content, ProposedSize proposal, const ViewEnvironment& environment,
                 std::optional<Axis> stackAxis);
    PlacedView place(const View& view, Rect frame, const ViewEnvironment& environment, std::optional<Axis> stackAxis,
                     std::string identity);
    std::vector<Size> stackSizes(const ViewNode::Stack& stack, ProposedSize proposal, const ViewEnvironment& environment);

    // A stack asks each child several times (smallest, largest, its share), and its parent asks it
    // the same, so one pass keeps every answer; a pass starts afresh, as views may be new.
    struct Question {
        const ViewContent* content = nullptr;
        ProposedSize proposal;
        ViewEnvironment environment;
        std::optional<Axis> stackAxis;
        bool operator==(const Question&) const = default;
    };
    struct QuestionHash {
        std::size_t operator()(const Question& question) const;
    };
    std::unordered_map<Question, Size, QuestionHash> answers;

    TextMeasurer& texts;
    ViewGraphics& graphics;
};

} // namespace trelis
