#pragma once

// Layout in one pass: the parent proposes a size, the child chooses its own, the parent places it.
// A view's size depends only on its proposal (and its environment), never on where it ends up, so
// a stack may ask a child twice (how small, how large can it be) and trust the answers.
//
// Stacks share their length among their children: children of higher layout priority first;
// within a priority the least flexible first (flexibility = the largest minus the smallest length
// it accepts), each offered an equal share of what is left, or its ideal length where what is left
// covers that and the ideal lengths of the children after it; spacers last, taking only what the
// others leave. So a stack offered its children's ideal lengths gives each its ideal length.
// Spacing between children. A proposal of none along an axis asks for the ideal size. A stack
// placed at the size it chose for a proposal places its children at the sizes they chose then,
// not shared out again.
//
// The result is a tree of placed views in window points (top left, y down), each with its
// identity: the path of child positions from the root, where an explicit id replaces the position.

#include "base/Geometry.h"
#include "platform/view/TextMeasurer.h"
#include "platform/view/View.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trelis {

struct ProposedSize {
    std::optional<double> width, height;
    bool operator==(const ProposedSize&) const = default;
};

// Where a view clips what it holds: its frame, in this shape.
struct ClipRegion {
    ShapeKind kind = ShapeKind::rectangle;
    double cornerRadius = 0;
    bool operator==(const ClipRegion&) const = default;
};

// The content offsets of scroll views by their identity: state a person or the program changes,
// kept by the window's host across layouts. Offsets outside the content are clamped to it.
using ScrollOffsets = std::map<std::string, Point>;

struct PlacedView {
    Rect frame;                       // window points, top left, y down, offsets included
    std::string identity;             // "0/2/#name/1"
    View source;                      // the view placed here
    ViewEnvironment environment;
    FittedText text;                  // texts
    Rect control;                     // toggles: the switch or box inside the frame
    double opacity = 1;               // of this view and what it holds, relative to its parent
    bool hitTestable = true;          // false: it and its children let the mouse through
    bool leaving = false;             // going out with its transition: drawn, no longer read or pressed
    std::optional<ClipRegion> clip;   // what is inside draws and takes the mouse only within it
    std::optional<ScrollGeometry> scroll;  // scroll views: the offset used, clamped, and the extents
    std::vector<PlacedView> children; // back to front
    Point scale{1, 1};                // drawn this much larger than laid out (scale effects around it)
    double rotation = 0;              // degrees clockwise its symbols turn (rotation effects around it)
    // What its parent proposed when it chose its size (a stack: its share), in layout points; none
    // where a placement stands for no proposal (a copy an animation makes).
    std::optional<ProposedSize> offered;
};

// A placed subtree drawn `x` × `y` larger about `anchor`: every frame inside moves and grows with
// it, so the pointer meets each view where it shows.
void scalePlaced(PlacedView& view, Point anchor, double x, double y);

class ViewLayout {
public:
    ViewLayout(TextMeasurer& texts, ViewGraphics& graphics);
    ~ViewLayout();
    ViewLayout(const ViewLayout&) = delete;
    ViewLayout& operator=(const ViewLayout&) = delete;

    Size sizeThatFits(const View& view, ProposedSize proposal, const ViewEnvironment& environment);
    // The view laid out in `bounds`: it chooses its size for the bounds' size, centred in them.
    // Lazy containers make only the children inside the bounds and the viewports of their scroll
    // views; scroll views take their offsets from `offsets` (none: at the top left).
    PlacedView place(const View& view, Rect bounds, const ViewEnvironment& environment,
                     const ScrollOffsets* offsets = nullptr);
    // The same, taking over from `previous` (the tree this layout placed last, which it leaves
    // spent) every subtree that would come out the same: one of the same identity, fingerprint,
    // frame and environment. Such a subtree is not measured or placed again; it only takes the
    // new views, whose closures may be new. An update that changes one text lays out that text's
    // line and the stacks around it. What `previous` does not offer may come from the tree placed
    // before it, as far as that one's subtrees were not taken over since: a typed letter that is
    // erased again shows the tiles of two keys before, where they stood then.
    PlacedView place(const View& view, Rect bounds, const ViewEnvironment& environment, const ScrollOffsets* offsets,
                     PlacedView& previous);

    // Whether the view is a spacer under modifiers that keep its measure (an id, an environment);
    // its least length when it is.
    static std::optional<double> spacerLength(const ViewContent& content);

private:
    friend class LayoutSubview;
    enum class Axis { horizontal, vertical };
    Size size(const ViewContent& content, ProposedSize proposal, const ViewEnvironment& environment,
              std::optional<Axis> stackAxis);
    Size measure(const ViewContent& content, ProposedSize proposal, const ViewEnvironment& environment,
                 std::optional<Axis> stackAxis);
    // `previous` and `older`: the counterparts of the view in the last tree and the one before.
    PlacedView place(const View& view, Rect frame, ProposedSize offered, const ViewEnvironment& environment,
                     std::optional<Axis> stackAxis, std::string identity, PlacedView* previous = nullptr,
                     PlacedView* older = nullptr);
    // A stack's children's sizes for a proposal, each with what it was offered.
    struct StackSlot {
        Size size;
        ProposedSize offered;
    };
    std::vector<StackSlot> stackSizes(const ViewNode::Stack& stack, ProposedSize proposal, const ViewEnvironment& environment);
    // A view's first baseline placed at `size`, from its top: that of the first text inside it in
    // reading order; its bottom edge when it holds no text.
    double firstBaseline(const View& view, Size size, ProposedSize offered, const ViewEnvironment& environment);
    // A horizontal stack's children lined up on their first baselines: each one's distance below
    // the row's top, and the row's height.
    struct BaselineRow {
        std::vector<double> tops;
        double height = 0;
    };
    BaselineRow baselineRow(const ViewNode::Stack& stack, const std::vector<StackSlot>& sizes,
                            const ViewEnvironment& environment);
    // The children's sizes behind each size a stack chose in this pass, by the stack and that size.
    struct StackKey {
        const void* stack;
        std::uint64_t width, height;
        bool operator==(const StackKey&) const = default;
    };
    struct StackKeyHash {
        std::size_t operator()(const StackKey& key) const;
    };
    std::unordered_map<StackKey, std::vector<StackSlot>, StackKeyHash> stackChoices;

    // A stack asks each child several times (smallest, largest, its share), and its parent asks it
    // the same, so one pass keeps every answer. Answers of settled views are kept by fingerprint
    // into the next pass too (a view equal to one of the last pass answers the same); the others
    // by the content's address, for this pass only. The answers sit in an open-addressed table
    // that a new pass ages by moving to a new generation: what the pass before last kept is free.
    struct Answer {
        std::uint64_t key = 0;  // the fingerprint, or the content's address
        bool byFingerprint = false;
        std::uint64_t width = 0, height = 0;  // the proposal's bits; `none` for no length
        int axis = 0;
        std::uint32_t generation = 0;
        std::uint32_t environment = 0;  // in `answerEnvironments`
        Size size;
    };
    std::vector<Answer> answers;
    std::vector<ViewEnvironment> answerEnvironments;  // few, as few views patch them
    std::uint32_t lastEnvironment = 0;
    std::size_t answerCount = 0, previousCount = 0;
    std::uint32_t generation = 2;
    void startPass();
    std::uint32_t environmentIndex(const ViewEnvironment& environment);
    bool occupied(const Answer& answer) const { return answer.generation + 1 >= generation; }
    // Moves the subtree placed last into the new tree, taking the new views' contents.
    void adopt(PlacedView& placed, const View& view);
    // What the last pass left of the tree it took over from: the subtrees it did not take.
    PlacedView older;
    std::size_t takenOver = 0;  // subtrees taken over so far
    Answer* findAnswer(const ViewContent& content, ProposedSize proposal, const ViewEnvironment& environment, int axis);
    void keepAnswer(const ViewContent& content, ProposedSize proposal, const ViewEnvironment& environment, int axis, Size size);

    // What lazy containers made in this pass, kept until the next so that their answers stay valid.
    std::map<std::pair<const void*, std::size_t>, View> made;
    const View& madeChild(const ViewNode::LazyChildren& children, std::size_t index);
    // Custom layouts' subviews and caches in this pass, by container and environment.
    struct CustomEntry;
    std::vector<std::unique_ptr<CustomEntry>> customEntries;
    CustomEntry& customEntry(const ViewNode::Custom& custom, const ViewEnvironment& environment);
    Size subviewSize(const View& view, ProposedSize proposal, const ViewEnvironment& environment);
    static double priorityOf(const ViewContent& content);
    std::size_t chosenArrangement(const ViewNode::FirstThatFits& fits, ProposedSize proposal, const ViewEnvironment& environment);
    // The part of the window where lazy children are made: the bounds, narrowed by scroll views and clips.
    Rect visible;
    const ScrollOffsets* offsets = nullptr;

    TextMeasurer& texts;
    ViewGraphics& graphics;
};

} // namespace trelis
