/*
 * Gives every view of a tree a size and then a frame. Measuring runs through size(), which keeps
 * the dearer answers and leaves the arithmetic to measure(); placing walks down from the root,
 * asks size() again for children and builds a tree of PlacedView. Both share the pass state that
 * startPass() resets: lazily made children, custom layout entries and stack choices. Frames are
 * absolute, so `visible` can be compared with any of them to decide which lazy children to make.
 * Subtrees placed in the two trees before are moved into the new one when identity, content, size
 * and environment agree.
 */
#include "platform/view/ViewLayout.h"

#include "ControlParts.h"
#include "platform/PixelImage.h"
#include "platform/view/CustomLayout.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>

namespace trelis {

namespace {

// Offered along a stack's axis to learn the largest length a child would take. Texts treat an
// infinite width as no limit, while shapes hand it back as their own length.
constexpr double unbounded = std::numeric_limits<double>::infinity();

// The room a control's chrome takes around its label.
EdgeInsets buttonInsets(ButtonStyle style) {
    // Measuring adds these insets to the label's size and placing takes them off the frame again,
    // so both must ask here or the label would not get the room it was measured for.
    return style == ButtonStyle::plain ? EdgeInsets{} : EdgeInsets{3, 10, 3, 10};
}
// Both the measured size of a toggle and the frame of its indicator come from these constants.
constexpr Size switchSize{32, 18};
constexpr Size checkboxSize{14, 14};
// Between label and indicator. A switch with a label of 40 by 16 measures 40 + 6 + 32 = 78 wide
// and max(16, 18) = 18 high.
constexpr double toggleGap = 6;

// An absent length stays absent, so a child asked for its ideal size is still asked for it inside
// padding. A length shorter than the amount becomes 0, not negative: 15 less 20 gives 0.
std::optional<double> minus(std::optional<double> length, double amount) {
    if (!length) return std::nullopt;
    return std::max(0.0, *length - amount);
}

// Negative where the length is larger than the room: centring 30 in 10 gives -10, so the overhang
// is equal on both sides.
double aligned(double room, double length, int position) {  // position: 0 start, 1 centre, 2 end
    return position == 0 ? 0 : position == 1 ? (room - length) / 2 : room - length;
}

int horizontalPosition(HorizontalAlignment alignment) {
    return alignment == HorizontalAlignment::leading ? 0 : alignment == HorizontalAlignment::center ? 1 : 2;
}
int verticalPosition(VerticalAlignment alignment) {
    // A first text baseline counts as top here. Only horizontal stacks handle baselines
    // themselves; wherever else an alignment is used, such a view stands at the top.
    return alignment == VerticalAlignment::center ? 1 : alignment == VerticalAlignment::bottom ? 2 : 0;
}

// The first baseline in a placed tree, from the top of `root`'s frame: that of its first text in
// reading order, none where it holds no text.
std::optional<double> firstTextBaseline(const PlacedView& view, double top) {
    // The line count is filled in by place(), so this works on placed trees only. A text that came
    // out with no lines is passed over and the search goes on to the views after it.
    if (std::holds_alternative<ViewNode::Text>(view.source.content().node) && view.text.lines > 0)
        return view.frame.minY() - top + view.text.firstBaseline;
    // Depth first, in the order the children were placed. A decoration behind its child was placed
    // first, so a text in it is found before the child's. `top` goes down unchanged because child
    // frames are absolute too.
    for (const auto& child : view.children)
        if (const auto found = firstTextBaseline(child, top)) return found;
    return std::nullopt;
}

// The size is kept even when it exceeds the room; the result then overhangs as the alignment says.
// A 20 by 10 view centred in a 100 by 40 room at the origin stands at (40, 15).
Rect placedIn(Rect room, Size size, Alignment alignment) {
    return Rect::make(room.minX() + aligned(room.width(), size.width, horizontalPosition(alignment.horizontal)),
                      room.minY() + aligned(room.height(), size.height, verticalPosition(alignment.vertical)),
                      size.width, size.height);
}

// The origin moves by the full insets even when the frame is smaller than they are; only the width
// and height stop at 0.
Rect inset(Rect frame, EdgeInsets insets) {
    return Rect::make(frame.minX() + insets.leading, frame.minY() + insets.top,
                      std::max(0.0, frame.width() - insets.leading - insets.trailing),
                      std::max(0.0, frame.height() - insets.top - insets.bottom));
}

// The child a single-child modifier wraps; none for leaves, stacks and controls.
const View* wrappedChild(const ViewContent& content) {
    // Chosen at compile time by whether the node has a member called `child`. A new node type with
    // that member is seen through by priorityOf() and spacerLength() without further code, and one
    // that names it otherwise ends their walk.
    return std::visit(
        [](const auto& node) -> const View* {
            if constexpr (requires { node.child; }) return &node.child;
            else return nullptr;
        },
        content.node);
}

// Along and across a stack's axis.
double along(Size size, bool horizontal) { return horizontal ? size.width : size.height; }
std::optional<double> along(ProposedSize proposal, bool horizontal) { return horizontal ? proposal.width : proposal.height; }
std::optional<double> across(ProposedSize proposal, bool horizontal) { return horizontal ? proposal.height : proposal.width; }
// Puts back together what along() and across() take apart, so the stack code can be written once
// for both directions.
ProposedSize proposing(std::optional<double> alongLength, std::optional<double> acrossLength, bool horizontal) {
    return horizontal ? ProposedSize{alongLength, acrossLength} : ProposedSize{acrossLength, alongLength};
}

// One axis of a frame: what it proposes to its child, then what it chooses given the child's length.
struct FrameAxis {
    // A fixed length overrules the other three. The same rules are used when measuring and when
    // placing, where the frame's own size stands for the proposal.
    std::optional<double> fixed, minimum, ideal, maximum;

    // The ideal length stands in only where nothing was proposed. The maximum is applied after the
    // minimum, so it wins if the two conflict. An infinite proposal with a maximum of 200 becomes
    // 200.
    std::optional<double> proposal(std::optional<double> proposed) const {
        if (fixed) return fixed;
        if (!proposed) proposed = ideal;
        if (!proposed) return std::nullopt;
        double length = *proposed;
        if (minimum) length = std::max(length, *minimum);
        if (maximum) length = std::min(length, *maximum);
        return length;
    }
    // `child` is the length the child chose for proposal(). With minimum 50 and maximum 200, an
    // offer of 300 is cut to 200 and a child of 80 gives a frame of 200; an offer of 30 is raised
    // to 50 and the same child gives 80, since the frame is not made smaller than its child below
    // the maximum.
    double choice(std::optional<double> proposed, double child) const {
        if (fixed) return *fixed;
        const auto offered = proposal(proposed);
        double length = child;
        // A maximum lets the frame grow to what it is offered; a minimum holds it open.
        if (maximum && offered) length = std::min(std::max(child, *offered), *maximum);
        if (minimum) length = std::max(length, *minimum);
        // Tests the raw proposal, not `offered`, which already has the ideal filled in. With a
        // length proposed, a frame that has only an ideal takes its child's length.
        if (!minimum && !maximum && ideal && !proposed) length = *ideal;
        return length;
    }
};

FrameAxis horizontalAxis(const FrameSpec& spec) { return {spec.width, spec.minWidth, spec.idealWidth, spec.maxWidth}; }
FrameAxis verticalAxis(const FrameSpec& spec) { return {spec.height, spec.minHeight, spec.idealHeight, spec.maxHeight}; }

// Rectangles that do not meet give one of zero width or height rather than a negative one, which
// callers detect with isEmpty().
Rect intersection(Rect a, Rect b) {
    const double left = std::max(a.minX(), b.minX()), top = std::max(a.minY(), b.minY());
    const double right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
    return Rect::make(left, top, std::max(0.0, right - left), std::max(0.0, bottom - top));
}

// False for an absent length as well as for an infinite one: in both cases a container has to find
// a length of its own.
bool finite(std::optional<double> length) { return length && std::isfinite(*length); }

// The widths of a grid's columns for a width: fixed columns first, then an equal share of what is
// left for each flexible column (within its bounds), an adaptive one splitting its share into as
// many columns of at least its minimum as fit. Without a width every column takes its minimum.
std::vector<double> columnWidths(const std::vector<GridColumn>& columns, std::optional<double> width, double spacing) {
    // May come out longer than `columns`, because an adaptive column adds several widths. Callers
    // take the number of columns from this vector.
    std::vector<double> widths;
    std::size_t shared = 0;
    // The gaps between the declared columns go first. The guard for an empty list keeps the
    // unsigned `size() - 1` from wrapping round.
    double left = width.value_or(0) - spacing * static_cast<double>(columns.empty() ? 0 : columns.size() - 1);
    for (const auto& column : columns) {
        // Fixed columns take their width off the top whatever is left; flexible and adaptive ones
        // are counted for equal shares.
        if (column.kind == GridColumn::Kind::fixed) left -= column.minimum;
        else ++shared;
    }
    // Flexible columns that cannot take an equal share take their maximum; the rest share again.
    std::vector<std::optional<double>> settled(columns.size());
    // Each round either settles a column or is the last, so the loop ends. Three flexible columns
    // in 320 with gaps of 10 leave 300, a share of 100; if one has a maximum of 50 it is settled
    // there, and the other two share 250 at 125 each. A capped column raises the share of the
    // rest, which may put another one over its maximum, hence the repeat.
    for (bool again = width.has_value(); again && shared > 0;) {
        again = false;
        // Stays the same through the round, although `left` and `shared` change as columns are
        // settled; the new share is taken in the next round.
        const double each = left / static_cast<double>(shared);
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].kind == GridColumn::Kind::flexible && !settled[i] && columns[i].maximum < each) {
                // Where the maximum is below the minimum, the minimum wins, as in the clamp
                // further down.
                settled[i] = std::max(columns[i].minimum, columns[i].maximum);
                left -= *settled[i];
                --shared;
                again = true;
            }
    }
    // Stops at 0 when fixed columns and gaps already use more than the width. Flexible columns
    // then take their minimum, and the grid comes out wider than it was asked to be.
    const double share = shared ? std::max(0.0, left / static_cast<double>(shared)) : 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const GridColumn& column = columns[i];
        switch (column.kind) {
        case GridColumn::Kind::fixed: widths.push_back(column.minimum); break;
        case GridColumn::Kind::flexible:
            // Columns are settled only when there is a width, so the three cases are: capped
            // earlier, an equal share within the bounds, and the bare minimum when no width is
            // known.
            widths.push_back(settled[i] ? *settled[i]
                             : width    ? std::clamp(share, column.minimum, std::max(column.minimum, column.maximum))
                                        : column.minimum);
            break;
        case GridColumn::Kind::adaptive: {
            // An infinite share would ask for an infinite number of columns, so it is treated like
            // an absent width and gives one column of the minimum.
            if (!width || std::isinf(share)) {
                widths.push_back(column.minimum);
                break;
            }
            // n columns with n - 1 gaps fit when n * (minimum + spacing) <= share + spacing. A
            // share of 300 with minimum 100 and spacing 10 gives 310 / 110, so 2 columns; a share
            // of 320 gives exactly 3. At least one column is made even when its minimum does not
            // fit.
            const double count = std::max(1.0, std::floor((share + spacing) / (column.minimum + spacing)));
            // The columns divide what their inner gaps leave: (300 - 10) / 2 = 145 each. If the
            // maximum caps them below that, the rest of the share stays empty.
            const double each = std::min((share - spacing * (count - 1)) / count, std::max(column.minimum, column.maximum));
            for (int i = 0; i < static_cast<int>(count); ++i) widths.push_back(std::max(0.0, each));
            break;
        }
        }
    }
    return widths;
}

double total(const std::vector<double>& lengths, double spacing) {
    // Without this the unsigned `size() - 1` would wrap round for an empty list.
    if (lengths.empty()) return 0;
    return std::accumulate(lengths.begin(), lengths.end(), 0.0) + spacing * static_cast<double>(lengths.size() - 1);
}

// The indices of the children of a lazy run whose slots of `length` every `length + spacing`
// from `origin` meet the visible stretch [from, to).
std::pair<std::size_t, std::size_t> visibleRange(std::size_t count, double origin, double length, double spacing,
                                                 double from, double to) {
    const double pitch = length + spacing;
    // An empty stretch shows nothing, and a pitch that is not positive cannot be divided by.
    if (count == 0 || to <= from || pitch <= 0) return {0, 0};
    // The slot after the last one that ends at or before `from`. With slots of 20 every 24 from 0
    // and a stretch from 50 to 100, floor(30 / 24) + 1 = 2: slot 1 ends at 44, slot 2 runs from 48
    // to 68.
    const double first = std::floor((from - origin - length) / pitch) + 1;
    // One past the last slot that starts before `to`: ceil(100 / 24) = 5 in the same example, so
    // slots 2, 3 and 4 are made. A stretch that lies wholly within a gap gives two equal indices
    // and thus an empty range.
    const double last = std::ceil((to - origin) / pitch);
    const auto clampIndex = [&](double index) {
        // Clamped while still a double, since converting a negative or too large double to an
        // unsigned integer is undefined.
        return static_cast<std::size_t>(std::clamp(index, 0.0, static_cast<double>(count)));
    };
    return {clampIndex(first), clampIndex(last)};
}

// A length to a 4096th of a point, for finding a stack's choice by the size it chose: a frame
// that came back through adding and taking away insets may stand a rounding off that size.
std::uint64_t lengthSteps(double length) {
    // Such values cannot be counted in steps within an integer, so their exact bits stand for
    // them.
    if (!std::isfinite(length) || std::abs(length) > 1e12) return std::bit_cast<std::uint64_t>(length);
    // 100 and 100.00001 both come to 409600, so a frame off by a rounding still finds the choice
    // made for 100.
    return static_cast<std::uint64_t>(std::llround(length * 4096));
}

// A bit pattern that no finite or infinite length has, so an absent length and a length of 0 are
// filed under different keys.
constexpr std::uint64_t noLength = 0x7FF8DEADBEEF0001ULL;
// Answers are matched by exact bits, unlike stack choices: a proposal that differs by a rounding
// is simply measured again.
std::uint64_t lengthBits(std::optional<double> length) { return length ? std::bit_cast<std::uint64_t>(*length) : noLength; }

// The children of a view placed before, looked up by identity: where the new child stands among
// its siblings first, then, among many siblings (a grid's tiles), by the identity's hash. A child
// taken over is spent (its identity cleared) and matches nothing after.
class Counterparts {
public:
    // The parent may be null, for a view that was not there before; find() then finds nothing.
    explicit Counterparts(PlacedView* parent) : parent(parent) {}
    bool any() const { return parent && !parent->children.empty(); }
    // The first child whose identity is `wanted`, trying the one at `at` first.
    PlacedView* find(std::string_view wanted, std::size_t at) {
        if (!any()) return nullptr;
        auto& old = parent->children;
        // The new view may have more children than the old one, so the first guess is held to the
        // last old child.
        at = std::min(at, old.size() - 1);
        if (old[at].identity == wanted) return &old[at];
        // With few siblings a plain scan does. The hash list is built at the first miss of the
        // guess, so children that kept their places never pay for it.
        if (old.size() > 16) {
            // Built once and used for all later look-ups through this object. It holds indices, so
            // the old children must not be added to or removed while it is in use; clearing their
            // identities is harmless.
            if (byHash.empty()) {
                byHash.reserve(old.size());
                for (std::size_t i = 0; i < old.size(); ++i)
                    byHash.emplace_back(std::hash<std::string_view>{}(old[i].identity), i);
                // Sorting pairs puts equal hashes in order of index, so a search for the hash with
                // index 0 lands on the lowest one.
                std::ranges::sort(byHash);
            }
            // The lowest index of the hash: identities are only ever cleared, so an earlier child
            // of that identity would have come first.
            const std::size_t hash = std::hash<std::string_view>{}(wanted);
            const auto found = std::ranges::lower_bound(byHash, std::pair{hash, std::size_t{0}});
            // No child had this hash when the list was made, and none can gain an identity since,
            // so the scan below is not needed.
            if (found == byHash.end() || found->first != hash) return nullptr;
            // A mismatch here means that the child was spent or that two identities share a hash;
            // the full scan then decides.
            if (old[found->second].identity == wanted) return &old[found->second];
        }
        for (auto& candidate : old)
            if (candidate.identity == wanted) return &candidate;
        return nullptr;
    }

private:
    // Borrowed from the tree placed before, which must outlive this object.
    PlacedView* parent;
    std::vector<std::pair<std::size_t, std::size_t>> byHash;  // identity hash, index; sorted
};

// A child's identity: its parent's with one more part, made in one allocation.
std::string childIdentity(const std::string& parent, std::string_view part) {
    std::string identity;
    identity.reserve(parent.size() + part.size());
    identity.append(parent).append(part);
    return identity;
}

std::string childIdentity(const std::string& parent, std::size_t index) {
    // Room for the slash and the 20 digits of the largest 64-bit index. A child at index 12 of "0"
    // gets "0/12".
    char digits[24] = {'/'};
    const auto end = std::to_chars(digits + 1, digits + sizeof digits, index).ptr;
    return childIdentity(parent, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// The identity of a view with an explicit id where `identity` stands: its last part is the id.
std::string namedIdentity(const std::string& identity, const std::string& id) {
    // "0/2/5" with the id "mail" becomes "0/2/#mail", which no longer depends on the position, so
    // the view is recognised after it moved among its siblings. The # keeps an id of "5" apart
    // from the child at position 5. An identity without a slash is replaced whole.
    const auto slash = identity.rfind('/');
    const std::size_t kept = slash == std::string::npos ? 0 : slash + 1;
    std::string named;
    named.reserve(kept + 1 + id.size());
    named.append(identity, 0, kept).append("#").append(id);
    return named;
}

// Whether a length lies on a grid of 2^-24 pt within ±2^24 pt (48 bits of a double's 53): sums
// and differences of such lengths are exact, so a subtree of them moved by such a step stands
// exactly where placing it afresh at its new place puts it.
bool onGrid(double length) {
    // 10.25 lies on the grid, 0.1 does not. NaN and infinity fail the range test, so a frame made
    // of NaN never counts as on the grid.
    const double steps = std::ldexp(length, 24);
    return std::abs(length) < 16777216 && steps == std::floor(steps);
}

bool onGrid(const Rect& rect) {
    return onGrid(rect.minX()) && onGrid(rect.minY()) && onGrid(rect.width()) && onGrid(rect.height());
}

// Whether a placed subtree comes out the same wherever it stands, but for the move itself: no
// part of it is placed from where it stands (lazy children and scroll views by what is visible, a
// custom layout by its own rules, a scale effect about its frame) or holds a control frame of its
// own, and all its frames lie on the grid.
bool movesWhole(const PlacedView& view) {
    const auto& node = view.source.content().node;
    // moveWhole() shifts `frame` and nothing else. A node type that keeps other absolute
    // positions, or whose children depend on where it stands, has to be listed here, or a moved
    // subtree would keep stale values.
    if (std::holds_alternative<ViewNode::LazyStack>(node) || std::holds_alternative<ViewNode::LazyGrid>(node) ||
        std::holds_alternative<ViewNode::Scroll>(node) || std::holds_alternative<ViewNode::Custom>(node) ||
        std::holds_alternative<ViewNode::ScaleEffect>(node) || std::holds_alternative<ViewNode::Rotation>(node) ||
        std::holds_alternative<ViewNode::Toggle>(node) ||
        std::holds_alternative<ViewNode::SegmentedPicker>(node))
        return false;
    if (view.scroll || view.scale != Point{1, 1} || view.control != Rect{} || !onGrid(view.frame)) return false;
    // One descendant that cannot be moved makes the whole subtree be placed again, though its
    // parts may still be taken over one by one.
    return std::ranges::all_of(view.children, [](const PlacedView& child) { return movesWhole(child); });
}

// Sizes and fitted texts stay as they are: a text's lines depend on its width, and its baseline is
// counted from the top of its own frame.
void moveWhole(PlacedView& view, double dx, double dy) {
    view.frame.origin = {view.frame.minX() + dx, view.frame.minY() + dy};
    for (auto& child : view.children) moveWhole(child, dx, dy);
}

// Joins several lambdas into one visitor. A lambda for a named node type is preferred over the
// generic `auto` one, which therefore serves as the fallback.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;  // clang 16 deduces no aggregates

} // namespace

// Each edge keeps its distance from the anchor times the factor: with the anchor at x 50 and a
// factor of 2, a frame from 40 to 60 comes to span 30 to 70. The whole subtree uses the same
// anchor, so its parts keep their places relative to each other.
void scalePlaced(PlacedView& view, Point anchor, double x, double y) {
    const auto map = [&](Rect rect) {
        return Rect::make(anchor.x + (rect.minX() - anchor.x) * x, anchor.y + (rect.minY() - anchor.y) * y, rect.width() * x,
                          rect.height() * y);
    };
    view.frame = map(view.frame);
    // Views without a control hold an empty rectangle here; mapping it would move its origin for
    // nothing and make it differ from the default.
    if (!view.control.isEmpty()) view.control = map(view.control);
    // Factors multiply, so a view inside two scale effects ends with the product of both.
    view.scale = {view.scale.x * x, view.scale.y * y};
    for (auto& child : view.children) scalePlaced(child, anchor, x, y);
}

// What one custom layout works with during a pass. Measuring and placing get the same entry, so
// what the layout caches while measuring is there when it places.
struct ViewLayout::CustomEntry {
    const ViewNode::Custom* custom = nullptr;
    ViewEnvironment environment;
    LayoutSubviews subviews;
    std::unique_ptr<CustomLayout::Cache> cache;
};

ViewLayout::ViewLayout(TextMeasurer& texts, ViewGraphics& graphics) : texts(texts), graphics(graphics) {}
// Defined here because destroying the entries needs the complete CustomEntry type, which is only
// known in this file.
ViewLayout::~ViewLayout() = default;

// Looks through single-child modifiers, so padding around a view of priority 2 still has priority
// 2. The outermost priority wins, and a view without one counts as 0. The walk ends at containers:
// a priority inside a nested stack concerns that stack alone.
double ViewLayout::priorityOf(const ViewContent& content) {
    for (const ViewContent* at = &content; at;) {
        if (const auto* priority = std::get_if<ViewNode::Priority>(&at->node)) return priority->value;
        const View* child = wrappedChild(*at);
        at = child ? &child->content() : nullptr;
    }
    return 0;
}

// Must run before a new tree is measured. The made children, custom entries and stack choices are
// filed under node addresses, which a later tree may use for other nodes. Kept answers stay in
// their table: the new generation marks them as old, and findAnswer() takes up again those filed
// by fingerprint.
void ViewLayout::startPass() {
    ++generation;
    // Slots of the last pass still take up room in the table, so keepAnswer() needs their number
    // to judge how full it is.
    previousCount = answerCount;
    answerCount = 0;
    made.clear();
    customEntries.clear();
    stackChoices.clear();
}

// The width and height are already in steps of lengthSteps(), so sizes that differ by a rounding
// usually hash alike. The running hash is shifted into each round, which makes the order of width
// and height matter.
std::size_t ViewLayout::StackKeyHash::operator()(const StackKey& key) const {
    std::size_t hash = std::hash<const void*>{}(key.stack);
    hash ^= std::hash<std::uint64_t>{}(key.width) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    hash ^= std::hash<std::uint64_t>{}(key.height) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return hash;
}

namespace {
// `mask` is the table's size less one and needs that size to be a power of two. The environment is
// left out: answers that differ only in it start at the same slot and are told apart while
// probing.
std::size_t answerSlot(std::uint64_t key, std::uint64_t width, std::uint64_t height, int axis, std::size_t mask) {
    const auto mixed = [](std::uint64_t value) {  // splitmix64's finaliser
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
        return value ^ (value >> 31);
    };
    std::uint64_t hash = mixed(key + static_cast<std::uint64_t>(axis));
    hash = mixed(hash ^ width);
    hash = mixed(hash ^ height);
    return static_cast<std::size_t>(hash) & mask;
}

// Settled content is filed by fingerprint, so a view built anew with the same content finds the
// old answer. Other content has only its address, which holds for the current pass.
std::uint64_t answerKey(const ViewContent& content) {
    return content.settled ? content.fingerprint : reinterpret_cast<std::uintptr_t>(&content);
}
} // namespace

// Answers store this small number instead of a whole environment, which makes comparing them
// cheap. The index used last is tried first, as neighbouring views often share their environment.
std::uint32_t ViewLayout::environmentIndex(const ViewEnvironment& environment) {
    if (lastEnvironment < answerEnvironments.size() && answerEnvironments[lastEnvironment] == environment)
        return lastEnvironment;
    for (std::uint32_t i = 0; i < answerEnvironments.size(); ++i)
        if (answerEnvironments[i] == environment) return lastEnvironment = i;
    // A window sees few environments; should one keep making new ones, start the list again and
    // let every kept answer go with the indices it was filed under.
    if (answerEnvironments.size() >= 256) {
        // The indices start again at 0, so an answer filed under an old index could otherwise be
        // taken for one of a different environment.
        answerEnvironments.clear();
        generation += 2;
        answerCount = previousCount = 0;
    }
    answerEnvironments.push_back(environment);
    return lastEnvironment = static_cast<std::uint32_t>(answerEnvironments.size() - 1);
}

ViewLayout::Answer* ViewLayout::findAnswer(const ViewContent& content, ProposedSize proposal,
                                           const ViewEnvironment& environment, int axis) {
    // The table is made by the first keepAnswer(); before that there is no valid mask to probe
    // with.
    if (answers.empty()) return nullptr;
    const std::uint64_t width = lengthBits(proposal.width), height = lengthBits(proposal.height);
    const std::uint64_t key = answerKey(content);
    // Looked up before probing starts, because it may begin a new generation, which the
    // comparisons below must already see.
    const std::uint32_t environmentAt = environmentIndex(environment);
    const std::size_t mask = answers.size() - 1;
    // Probes slot after slot, wrapping at the end, until a free one proves the answer absent. That
    // ends because keepAnswer() grows the table before more than half of it is filled.
    for (std::size_t at = answerSlot(key, width, height, axis, mask);; at = (at + 1) & mask) {
        Answer& answer = answers[at];
        if (!occupied(answer)) return nullptr;
        // The whole key is compared, not just the hash. `byFingerprint` is part of it, so an
        // address that happens to equal a fingerprint as a number does not match.
        if (answer.key != key || answer.byFingerprint != content.settled || answer.width != width ||
            answer.height != height || answer.axis != axis || answer.environment != environmentAt)
            continue;
        if (answer.generation == generation) return &answer;
        if (!answer.byFingerprint) continue;  // an address of the last pass may hold another view now
        // From here on it counts as an answer of this pass, so it is carried over when the table
        // grows. Its slot stays in `previousCount` as well, which can only make the table grow
        // sooner.
        answer.generation = generation;  // still true: kept for the next pass as well
        ++answerCount;
        return &answer;
    }
}

void ViewLayout::keepAnswer(const ViewContent& content, ProposedSize proposal, const ViewEnvironment& environment, int axis,
                            Size size) {
    // Finds room without looking for an equal key: size() calls keepAnswer() after a look-up
    // failed. It needs at least one free slot, which the growth check provides.
    const auto freeSlot = [&](std::uint64_t key, std::uint64_t width, std::uint64_t height, int keyAxis) {
        const std::size_t mask = answers.size() - 1;
        std::size_t at = answerSlot(key, width, height, keyAxis, mask);
        while (occupied(answers[at])) at = (at + 1) & mask;
        return at;
    };
    // Keeps the table at most half full, counting both passes. A table of 1024 grows when 512
    // slots are counted and one more is wanted; an empty one gets its first 1024 here. Doubling
    // from there keeps the size a power of two.
    if ((answerCount + previousCount + 1) * 2 > answers.size()) {
        // The new table is in place before the old answers are refiled, because `freeSlot` takes
        // its mask and its slots from `answers`.
        std::vector<Answer> old = std::exchange(answers, std::vector<Answer>(std::max<std::size_t>(1024, answers.size() * 2)));
        // Only this pass's answers move over; the last pass's are let go.
        for (Answer& answer : old)
            if (answer.generation == generation)
                answers[freeSlot(answer.key, answer.width, answer.height, answer.axis)] = answer;
        // Nothing of the last pass is left in the new table.
        previousCount = 0;
    }
    const std::uint64_t width = lengthBits(proposal.width), height = lengthBits(proposal.height);
    const std::uint64_t key = answerKey(content);
    answers[freeSlot(key, width, height, axis)] =
        Answer{key, content.settled, width, height, axis, generation, environmentIndex(environment), size};
    ++answerCount;
}

// A lazy child is made at most once in a pass, so measuring and placing see the same view, and
// whatever is filed under its address still fits. Without a maker the view is a default one.
const View& ViewLayout::madeChild(const ViewNode::LazyChildren& children, std::size_t index) {
    auto [found, fresh] = made.try_emplace({&children, index});
    if (fresh && children.make) found->second = children.make(index);
    return found->second;
}

// Matched by the node's address and the environment, so the same node seen under two environments
// has two entries with separate caches.
ViewLayout::CustomEntry& ViewLayout::customEntry(const ViewNode::Custom& custom, const ViewEnvironment& environment) {
    for (auto& entry : customEntries)
        if (entry->custom == &custom && entry->environment == environment) return *entry;
    auto entry = std::make_unique<CustomEntry>();
    entry->custom = &custom;
    entry->environment = environment;
    // The entry's environment is set before its subviews are built from it.
    for (const View& child : custom.children) entry->subviews.push_back(LayoutSubview(*this, child, entry->environment));
    CustomEntry& kept = *customEntries.emplace_back(std::move(entry));
    // Made last, since the layout is shown the finished subviews. The entry lives on the heap, so
    // the reference returned stays good when nested custom layouts add entries of their own.
    if (custom.layout) kept.cache = custom.layout->makeCache(kept.subviews);
    return kept;
}

// How a custom layout measures its children. It stays within the running pass, sharing the kept
// answers, and names no stack axis, so a spacer there grows both ways.
Size ViewLayout::subviewSize(const View& view, ProposedSize proposal, const ViewEnvironment& environment) {
    return size(view.content(), proposal, environment, std::nullopt);
}

// Measures each arrangement at its ideal length on the axes that are checked and takes the first
// that fits. With 100 proposed across, ideal widths of 140 and 90 choose index 1. If none fits,
// the last one is taken. For an empty list the 0 is no valid index, so callers test for that
// first.
std::size_t ViewLayout::chosenArrangement(const ViewNode::FirstThatFits& fits, ProposedSize proposal,
                                          const ViewEnvironment& environment) {
    for (std::size_t i = 0; i < fits.arrangements.size(); ++i) {
        const Size ideal = size(fits.arrangements[i].content(),
                                {fits.horizontal ? std::nullopt : proposal.width, fits.vertical ? std::nullopt : proposal.height},
                                environment, std::nullopt);
        // An axis that is not checked, or for which no length was proposed, cannot rule an
        // arrangement out.
        const bool wide = fits.horizontal && proposal.width && ideal.width > *proposal.width;
        const bool tall = fits.vertical && proposal.height && ideal.height > *proposal.height;
        if (!wide && !tall) return i;
    }
    return fits.arrangements.empty() ? 0 : fits.arrangements.size() - 1;
}

// Starts a pass of its own, so stack choices made here are gone by the next place(); kept answers
// of settled content live on.
Size ViewLayout::sizeThatFits(const View& view, ProposedSize proposal, const ViewEnvironment& environment) {
    startPass();
    return size(view.content(), proposal, environment, std::nullopt);
}

PlacedView ViewLayout::place(const View& view, Rect bounds, const ViewEnvironment& environment, const ScrollOffsets* scrollOffsets) {
    // The empty tree lends nothing, but `older` still may. Afterwards the empty tree takes the
    // place of `older`.
    PlacedView none;  // nothing placed before
    return place(view, bounds, environment, scrollOffsets, none);
}

// Uses up `previous`: matching subtrees are moved out of it into the result, and what is left
// moves to `older`. The caller must go on with the returned tree.
PlacedView ViewLayout::place(const View& view, Rect bounds, const ViewEnvironment& environment, const ScrollOffsets* scrollOffsets,
                             PlacedView& previous) {
    startPass();
    // The stretch that lazy containers fill. Scroll views and clips narrow it while their children
    // are placed and then set it back.
    visible = bounds;
    offsets = scrollOffsets;
    // Measured first, so the root keeps the size it chose and is centred: 100 by 50 in bounds of
    // 300 by 200 stands at (100, 75). The root's identity "0" is what the identities below begin
    // with.
    const Size chosen = size(view.content(), {bounds.width(), bounds.height()}, environment, std::nullopt);
    PlacedView placed = place(view, placedIn(bounds, chosen, Alignment::center), {bounds.width(), bounds.height()}, environment,
                              std::nullopt, "0", &previous, &older);
    // Borrowed for this call only.
    offsets = nullptr;
    // What the tree before last still held goes now; what this pass left of the last one waits
    // for the next.
    older = std::move(previous);
    return placed;
}

// Hands the new views to a subtree taken from an earlier tree, so its sources belong to the
// current one. Equal fingerprints stand for equal content, so children are paired by position
// without comparing them.
void ViewLayout::adopt(PlacedView& placed, const View& view) {
    placed.source = view;
    auto& children = placed.children;
    if (children.empty()) return;
    const auto each = [&](const std::vector<View>& views) {
        for (std::size_t i = 0; i < children.size() && i < views.size(); ++i) adopt(children[i], views[i]);
    };
    std::visit(
        Overloaded{
            [&](const ViewNode::Stack& stack) { each(stack.children); },
            [&](const ViewNode::Grid& grid) { each(grid.children); },
            [&](const ViewNode::Decoration& decoration) {
                // The index of the decorated child, following the order in which place() adds the
                // two: the decoration comes first when it is behind, second when it is in front.
                const std::size_t at = decoration.inFront ? 0 : 1;
                if (at < children.size()) adopt(children[at], decoration.child);
                if (1 - at < children.size()) adopt(children[1 - at], decoration.decoration);
            },
            [&](const ViewNode::FirstThatFits& fits) {
                // The arrangement chosen last is the one of the same fingerprint: the choice
                // depends on nothing else.
                const std::uint64_t chosen = children[0].source.content().fingerprint;
                for (const View& arrangement : fits.arrangements)
                    if (arrangement.content().fingerprint == chosen) {
                        adopt(children[0], arrangement);
                        return;
                    }
            },
            [&](const ViewNode::Button& button) { adopt(children[0], button.label); },
            [&](const ViewNode::Toggle& toggle) { adopt(children[0], toggle.label); },
            [&](const ViewNode::PullDown& pullDown) { adopt(children[0], pullDown.label); },
            [&](const ViewNode::Link& link) { adopt(children[0], link.label); },
            [&](const ViewNode::SegmentedPicker&) {},  // its segments are the layout's own views
            [&](const auto& node) {
                if constexpr (requires { node.child; }) adopt(children[0], node.child);
            },
        },
        view.content().node);
}

// Tells whether a view acts as a spacer in a stack, looking through modifiers that leave its
// measure alone. An opacity around a spacer is still one, a padding around it is not.
std::optional<double> ViewLayout::spacerLength(const ViewContent& content) {
    for (const ViewContent* at = &content; at;) {
        if (const auto* spacer = std::get_if<ViewNode::Spacer>(&at->node)) return spacer->minLength;
        // A frame, padding or fixed size makes of a spacer a view of its own measure.
        if (std::holds_alternative<ViewNode::Frame>(at->node) || std::holds_alternative<ViewNode::Padding>(at->node) ||
            std::holds_alternative<ViewNode::FixedSize>(at->node))
            return std::nullopt;
        const View* child = wrappedChild(*at);
        at = child ? &child->content() : nullptr;
    }
    return std::nullopt;
}

// Places the child for trial at the origin and reads the baseline of its first text; the tree is
// then dropped. It must be given the size and offer that the real placing will use, or the text
// could break differently. A child without text sits with its bottom edge on the baseline.
double ViewLayout::firstBaseline(const View& view, Size size, ProposedSize offered, const ViewEnvironment& environment) {
    const PlacedView placed =
        place(view, Rect::make(0, 0, size.width, size.height), offered, environment, Axis::horizontal, "baseline");
    return firstTextBaseline(placed, 0).value_or(size.height);
}

ViewLayout::BaselineRow ViewLayout::baselineRow(const ViewNode::Stack& stack, const std::vector<StackSlot>& sizes,
                                                const ViewEnvironment& environment) {
    BaselineRow row;
    // Collected first, since the row's baseline is known only after the last child. Two children
    // of heights 20 and 30 with baselines at 15 and 10 need 15 above and 20 below: the row is 35
    // high, taller than either, and their tops are at 0 and 5.
    std::vector<double> baselines(sizes.size());
    double above = 0, below = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        baselines[i] = firstBaseline(stack.children[i], sizes[i].size, sizes[i].offered, environment);
        above = std::max(above, baselines[i]);
        below = std::max(below, sizes[i].size.height - baselines[i]);
    }
    for (const double baseline : baselines) row.tops.push_back(above - baseline);
    row.height = above + below;
    return row;
}

// Shares a stack's length among its children and returns, in their order, the size each chose
// together with the offer that led to it. The offer is kept because place() and baselineRow() have
// to repeat it.
std::vector<ViewLayout::StackSlot> ViewLayout::stackSizes(const ViewNode::Stack& stack, ProposedSize proposal,
                                         const ViewEnvironment& environment) {
    const bool horizontal = stack.kind == ViewNode::Stack::Kind::horizontal;
    const Axis axis = horizontal ? Axis::horizontal : Axis::vertical;
    const auto& children = stack.children;
    std::vector<StackSlot> sizes(children.size());
    const auto offered = along(proposal, horizontal);
    const auto crossing = across(proposal, horizontal);
    // Without a length to share, each child takes its ideal one and no order or priority matters.
    if (!offered) {
        for (std::size_t i = 0; i < children.size(); ++i) {
            const ProposedSize offer = proposing(std::nullopt, crossing, horizontal);
            sizes[i] = {size(children[i].content(), offer, environment, axis), offer};
        }
        return sizes;
    }
    const double spacing = children.empty() ? 0 : stack.spacing * static_cast<double>(children.size() - 1);
    if (*offered <= 0) {
        // Nothing to share: every child is offered nothing, whatever its priority or flexibility.
        for (std::size_t i = 0; i < children.size(); ++i) {
            const ProposedSize offer = proposing(0.0, crossing, horizontal);
            sizes[i] = {size(children[i].content(), offer, environment, axis), offer};
        }
        return sizes;
    }
    // The gaps are paid for before any child. This can go below 0 when the offer is smaller than
    // the gaps; offers are then held at 0.
    double left = *offered - spacing;
    struct Child {
        // Leads back to the child's own position, since the list is sorted by who is served first.
        std::size_t index;
        double smallest, ideal, flexibility, priority;
        bool spacer;
    };
    std::vector<Child> order(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto& child = children[i].content();
        // Three trial measurements, with no room, free choice and endless room, show how far the
        // child can shrink and stretch. The difference between the first and the last is its
        // flexibility, infinite for a shape and 0 for a view of fixed length.
        const double smallest = along(size(child, proposing(0.0, crossing, horizontal), environment, axis), horizontal);
        const double ideal = along(size(child, proposing(std::nullopt, crossing, horizontal), environment, axis), horizontal);
        const double largest = along(size(child, proposing(unbounded, crossing, horizontal), environment, axis), horizontal);
        const bool spacer = spacerLength(child).has_value();
        // A spacer asks for no more than its least length, so it does not compete with the others
        // for their ideal lengths. For the rest the ideal is raised to the smallest length if it
        // lies below.
        order[i] = {i, smallest, spacer ? smallest : std::max(smallest, ideal), largest - smallest, priorityOf(child), spacer};
    }
    // Within a priority spacers come last, taking what the others leave; the rest from the least
    // flexible up. Stable by position among equals, without the buffer a stable sort allocates.
    std::sort(order.begin(), order.end(), [](const Child& a, const Child& b) {
        if (a.priority != b.priority) return a.priority > b.priority;
        // Puts the one that is not a spacer first.
        if (a.spacer != b.spacer) return b.spacer;
        if (a.flexibility != b.flexibility) return a.flexibility < b.flexibility;
        return a.index < b.index;
    });
    // Each round serves one run of equal priority completely; the next run gets what is left.
    for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start;
        while (end < order.size() && order[end].priority == order[start].priority) ++end;
        // Lower priorities keep at least their smallest lengths.
        double reserved = 0;
        for (std::size_t later = end; later < order.size(); ++later) reserved += order[later].smallest;
        // Can be negative when the reserved lengths alone exceed what is left.
        double room = left - reserved;
        // What the children still to be offered want: their ideal lengths, the spacers' least.
        double wanted = 0, spacers = 0;
        // Only the children that are not spacers divide the share; the spacers' least lengths are
        // set aside in `spacers`.
        std::size_t others = 0;
        for (std::size_t at = start; at < end; ++at) {
            wanted += order[at].ideal;
            if (order[at].spacer) spacers += order[at].smallest;
            else ++others;
        }
        for (std::size_t at = start; at < end; ++at) {
            const Child& next = order[at];
            const std::size_t i = next.index;
            // Taken off first, so that `wanted` holds just the needs of those still to come.
            wanted -= next.ideal;
            double offer;
            // Spacers stand last in their run, so `end - at` counts exactly the spacers still
            // unserved: room of 90 for three of them gives 30 each.
            if (next.spacer) {
                // Spacers share what is left among themselves.
                offer = room / static_cast<double>(end - at);
            } else {
                // An equal share of what the spacers leave, but never less than the ideal length
                // when the room covers it and the ideal lengths of the children after it.
                offer = (room - spacers) / static_cast<double>(others--);
                // With room for 200, a first child of ideal length 120 and a second of 60, the
                // equal share is 100, but 200 - 60 = 140 covers the 120, so the first is offered
                // 120 and the second gets 80. An infinite ideal would claim the whole room at
                // once, so such a child stays with its equal share.
                if (std::isfinite(next.ideal)) offer = std::max(offer, std::min(next.ideal, room - wanted));
            }
            const ProposedSize proposed = proposing(std::max(0.0, offer), crossing, horizontal);
            sizes[i] = {size(children[i].content(), proposed, environment, axis), proposed};
            // The length taken counts, not the one offered, so whatever a child declines goes to
            // those after it. `room` serves this run; `left` carries over to the lower priorities.
            room -= along(sizes[i].size, horizontal);
            left -= along(sizes[i].size, horizontal);
        }
        start = end;
    }
    return sizes;
}

Size ViewLayout::size(const ViewContent& content, ProposedSize proposal, const ViewEnvironment& environment,
                      std::optional<Axis> stackAxis) {
    // Only views that do real work for an answer keep it: containers weigh their children, texts
    // and symbols ask the engine. A modifier, a shape or a control works its answer out from one
    // kept answer of its child in less time than a look-up takes.
    const bool worthKeeping = std::visit(
        [](const auto& node) {
            using Node = std::decay_t<decltype(node)>;
            // Tested on the node's type at compile time. A new node type is kept by default,
            // unless it has a `child` or is named here.
            return !requires { node.child; } && !std::is_same_v<Node, ViewNode::Shape> &&
                   !std::is_same_v<Node, ViewNode::Spacer> && !std::is_same_v<Node, ViewNode::Divider> &&
                   !std::is_same_v<Node, ViewNode::Empty> && !std::is_same_v<Node, ViewNode::Button> &&
                   !std::is_same_v<Node, ViewNode::Toggle> && !std::is_same_v<Node, ViewNode::Gradient> &&
                   !std::is_same_v<Node, ViewNode::MaterialFill> && !std::is_same_v<Node, ViewNode::Picture> &&
                   !std::is_same_v<Node, ViewNode::PathShape>;
        },
        content.node);
    if (!worthKeeping) return measure(content, proposal, environment, stackAxis);
    // The axis is part of the key because spacers and dividers measure differently by it: 0 stands
    // for no stack, and the axes follow.
    const int axis = stackAxis ? static_cast<int>(*stackAxis) + 1 : 0;
    // The size is copied out at once; the pointer would not outlast a keepAnswer() that replaces
    // the table.
    if (const Answer* found = findAnswer(content, proposal, environment, axis)) return found->size;
    // Measuring may itself file many answers and grow the table, so a slot is looked for only
    // afterwards.
    const Size answer = measure(content, proposal, environment, stackAxis);
    keepAnswer(content, proposal, environment, axis, answer);
    return answer;
}

// The sizing rules by node type. Wrappers with no rule of their own fall to the generic lambda at
// the end and take their child's size; a node without a `child` must have a rule here, or this
// does not compile.
Size ViewLayout::measure(const ViewContent& content, ProposedSize proposal, const ViewEnvironment& environment,
                         std::optional<Axis> stackAxis) {
    return std::visit(
        Overloaded{
            [&](const ViewNode::Empty&) { return Size{}; },
            [&](const ViewNode::Stack& stack) {
                // Children that lie over each other do not share: each is offered the whole
                // proposal, and the stack is as wide as the widest and as high as the highest.
                if (stack.kind == ViewNode::Stack::Kind::layered) {
                    Size total;
                    for (const auto& child : stack.children) {
                        const Size s = size(child.content(), proposal, environment, std::nullopt);
                        total = {std::max(total.width, s.width), std::max(total.height, s.height)};
                    }
                    return total;
                }
                const bool horizontal = stack.kind == ViewNode::Stack::Kind::horizontal;
                auto sizes = stackSizes(stack, proposal, environment);
                // Starts with the gaps: children of 30, 40 and 20 with a spacing of 8 give 16 + 90
                // = 106.
                double length = sizes.empty() ? 0 : stack.spacing * static_cast<double>(sizes.size() - 1), thickness = 0;
                for (const StackSlot& slot : sizes) {
                    length += along(slot.size, horizontal);
                    thickness = std::max(thickness, along(slot.size, !horizontal));
                }
                if (horizontal && stack.alignment.vertical == VerticalAlignment::firstTextBaseline)
                    thickness = baselineRow(stack, sizes, environment).height;
                const Size chosen = horizontal ? Size{length, thickness} : Size{thickness, length};
                // Filed by the size chosen rather than by the proposal, since place() is told only
                // the frame. The sizes are moved away here, so the baseline row has to be worked
                // out before.
                stackChoices[StackKey{&stack, lengthSteps(chosen.width), lengthSteps(chosen.height)}] = std::move(sizes);
                return chosen;
            },
            [&](const ViewNode::Spacer& spacer) {
                // Takes what is offered, but at least its least length, which is also the answer
                // when nothing is offered.
                const auto grow = [&](std::optional<double> offered) {
                    return std::max(spacer.minLength, offered.value_or(spacer.minLength));
                };
                // Zero across the axis, so a spacer does not thicken the stack it stands in.
                // Outside a stack it grows both ways.
                if (stackAxis == Axis::horizontal) return Size{grow(proposal.width), 0};
                if (stackAxis == Axis::vertical) return Size{0, grow(proposal.height)};
                return Size{grow(proposal.width), grow(proposal.height)};
            },
            [&](const ViewNode::Divider&) {
                // A line across the stack's direction: upright in a horizontal stack, level
                // anywhere else. With no length proposed it has none, and the views around it set
                // the stack's measure.
                if (stackAxis == Axis::horizontal) return Size{1, proposal.height.value_or(0)};
                return Size{proposal.width.value_or(0), 1};
            },
            [&](const ViewNode::Text& text) {
                std::optional<double> width = proposal.width;
                // An endless width breaks no line, so it is passed on as no width at all.
                if (width && std::isinf(*width)) width = std::nullopt;
                return texts.fit(text.text, environment.font, width, environment.lineLimit, environment.truncation, text.runs).size;
            },
            [&](const ViewNode::Symbol& symbol) {
                // A symbol that cannot be drawn takes no room.
                if (!graphics.hasSymbol(symbol.name)) return Size{};
                // A quarter larger than the font and rounded to a whole number: 13 gives 16.25, so
                // a side of 16.
                const double side = std::round(environment.font.size * 1.25);
                return Size{side, side};
            },
            [&](const ViewNode::Shape&) { return Size{proposal.width.value_or(10), proposal.height.value_or(10)}; },
            [&](const ViewNode::Frame& frame) {
                const FrameAxis h = horizontalAxis(frame.spec), v = verticalAxis(frame.spec);
                // Fixed on both axes, the frame is its own size whatever its child chooses: the
                // child is measured when it is placed (a panel's grid of a hundred tiles sits in one).
                if (h.fixed && v.fixed) return Size{*h.fixed, *v.fixed};
                // The child sees the lengths after the frame's own bounds, and the frame then
                // decides from what the child made of them.
                const Size child = size(frame.child.content(), {h.proposal(proposal.width), v.proposal(proposal.height)},
                                        environment, std::nullopt);
                return Size{h.choice(proposal.width, child.width), v.choice(proposal.height, child.height)};
            },
            [&](const ViewNode::Padding& padding) {
                // The child may choose more than it was offered, so the padded size can exceed the
                // proposal. The stack axis is passed on, so a spacer within padding still grows
                // along the stack only.
                const auto& in = padding.insets;
                const Size child = size(padding.child.content(),
                                        {minus(proposal.width, in.leading + in.trailing), minus(proposal.height, in.top + in.bottom)},
                                        environment, stackAxis);
                return Size{child.width + in.leading + in.trailing, child.height + in.top + in.bottom};
            },
            [&](const ViewNode::FixedSize& fixed) {
                // Leaves out the proposal on the fixed axes, which makes the child answer with its
                // ideal length there.
                return size(fixed.child.content(),
                            {fixed.horizontal ? std::nullopt : proposal.width, fixed.vertical ? std::nullopt : proposal.height},
                            environment, stackAxis);
            },
            [&](const ViewNode::Environment& patch) {
                // The changed environment reaches the whole subtree and is part of the key of its
                // kept answers, so the same content under another font is measured anew.
                return size(patch.child.content(), proposal, environment.patched(patch.patch), stackAxis);
            },
            [&](const ViewNode::Button& button) {
                // Without a stack axis: a spacer in the label belongs to the button, not to the
                // stack around it.
                const EdgeInsets in = buttonInsets(button.style);
                const Size label = size(button.label.content(),
                                        {minus(proposal.width, in.leading + in.trailing), minus(proposal.height, in.top + in.bottom)},
                                        environment, std::nullopt);
                return Size{label.width + in.leading + in.trailing, label.height + in.top + in.bottom};
            },
            [&](const ViewNode::Toggle& toggle) {
                // The label is offered what the indicator and the gap leave; the higher of the two
                // sets the height.
                const Size indicator = toggle.style == ToggleStyle::switchStyle ? switchSize : checkboxSize;
                const Size label = size(toggle.label.content(), {minus(proposal.width, indicator.width + toggleGap), proposal.height},
                                        environment, std::nullopt);
                return Size{label.width + toggleGap + indicator.width, std::max(label.height, indicator.height)};
            },
            // Controls
            [&](const ViewNode::Slider&) { return ControlParts::sliderSize(proposal); },
            [&](const ViewNode::SegmentedPicker& picker) { return ControlParts::segmentedSize(picker, texts, environment.font); },
            [&](const ViewNode::TextField& field) { return ControlParts::fieldSize(field.spec, proposal, texts, environment.font); },
            [&](const ViewNode::PullDown& pullDown) {
                const EdgeInsets in = ControlParts::pullDownInsets(pullDown.style);
                const double room = in.leading + in.trailing;
                const Size label = size(pullDown.label.content(), {minus(proposal.width, room), minus(proposal.height, in.top + in.bottom)},
                                        environment, std::nullopt);
                return Size{label.width + room, label.height + in.top + in.bottom};
            },
            [&](const ViewNode::Link& link) { return size(link.label.content(), proposal, environment, std::nullopt); },
            [&](const ViewNode::LazyStack& stack) {
                const auto& lazy = stack.children;
                // Worked out from the count without making a row: 1000 rows of 20 with a spacing
                // of 4 are 20000 + 3996 = 23996 long. The test for a count of 0 keeps `count - 1`
                // from wrapping round.
                const double length = lazy.count ? lazy.length * static_cast<double>(lazy.count) +
                                                       stack.spacing * static_cast<double>(lazy.count - 1)
                                                 : 0;
                // Rows alike: without a length across, the first child's ideal one stands for all.
                std::optional<double> crossing = across(proposal, stack.horizontal);
                // Makes a single child at most, however long the run is.
                if (!finite(crossing))
                    crossing = lazy.count ? along(size(madeChild(lazy, 0).content(), proposing(lazy.length, std::nullopt, stack.horizontal),
                                                       environment, std::nullopt),
                                                  !stack.horizontal)
                                          : 0;
                return stack.horizontal ? Size{length, *crossing} : Size{*crossing, length};
            },
            [&](const ViewNode::Grid& grid) {
                // An infinite width is handled as none, so columns start from their minimum and
                // are widened below.
                auto widths = columnWidths(grid.columns, finite(proposal.width) ? proposal.width : std::nullopt, grid.spacing);
                // At least 1, so the row loop advances even for a grid without columns.
                const std::size_t columns = std::max<std::size_t>(1, widths.size());
                if (!finite(proposal.width))  // flexible columns as wide as their widest child
                    for (std::size_t i = 0; i < grid.children.size() && !widths.empty(); ++i) {
                        // With no width each declared column gives exactly one width, so the index
                        // within a row also finds the column's description.
                        const auto& column = grid.columns[std::min(i % columns, grid.columns.size() - 1)];
                        if (column.kind == GridColumn::Kind::fixed) continue;
                        const double ideal = size(grid.children[i].content(), {}, environment, std::nullopt).width;
                        // A column grows to its widest child's ideal width but not past its
                        // maximum.
                        widths[i % columns] = std::max(widths[i % columns], std::min(ideal, column.maximum));
                    }
                double height = 0;
                std::size_t rows = 0;
                // The last row may be short, hence the inner limit at the number of children.
                // Children are measured at their column's width with a free height, and the
                // highest sets the row's.
                for (std::size_t start = 0; start < grid.children.size(); start += columns, ++rows) {
                    double row = 0;
                    for (std::size_t i = start; i < std::min(start + columns, grid.children.size()); ++i)
                        row = std::max(row, size(grid.children[i].content(), {widths.empty() ? 0.0 : widths[i - start], std::nullopt},
                                                 environment, std::nullopt).height);
                    height += row;
                }
                if (rows > 1) height += grid.rowSpacing * static_cast<double>(rows - 1);
                return Size{total(widths, grid.spacing), height};
            },
            [&](const ViewNode::LazyGrid& grid) {
                const auto widths = columnWidths(grid.columns, finite(proposal.width) ? proposal.width : std::nullopt, grid.spacing);
                const std::size_t columns = std::max<std::size_t>(1, widths.size());
                // Rounded up: 10 children in 3 columns make 12 / 3 = 4 rows. No child is made to
                // find the height.
                const std::size_t rows = (grid.children.count + columns - 1) / columns;
                const double height = rows ? grid.children.length * static_cast<double>(rows) +
                                                 grid.rowSpacing * static_cast<double>(rows - 1)
                                           : 0;
                return Size{total(widths, grid.spacing), height};
            },
            [&](const ViewNode::Custom& custom) {
                if (!custom.layout) return Size{};
                // The entry found here is the one that placing asks for later in the same pass,
                // cache included.
                auto& entry = customEntry(custom, environment);
                return custom.layout->sizeThatFits(proposal, entry.subviews, entry.cache.get());
            },
            [&](const ViewNode::FirstThatFits& fits) {
                if (fits.arrangements.empty()) return Size{};
                // The choice was made by ideal lengths; the size is then measured afresh for the
                // real proposal, which may be larger or, for the last resort, smaller.
                return size(fits.arrangements[chosenArrangement(fits, proposal, environment)].content(), proposal, environment,
                            stackAxis);
            },
            [&](const ViewNode::Scroll& scroll) {
                // Both are true when the view scrolls both ways.
                const bool horizontal = scroll.axes != ScrollAxis::vertical, vertical = scroll.axes != ScrollAxis::horizontal;
                // The content gets no limit where it can scroll, so it takes its full length
                // there.
                const Size inner = size(scroll.content.content(),
                                        {horizontal ? std::nullopt : proposal.width, vertical ? std::nullopt : proposal.height},
                                        environment, std::nullopt);
                // A scroll view fills any finite offer, even beyond its content, and falls back to
                // the content's length otherwise.
                return Size{finite(proposal.width) ? *proposal.width : inner.width,
                            finite(proposal.height) ? *proposal.height : inner.height};
            },
            [&](const ViewNode::Picture& picture) {
                Size own;
                // 200 pixels at a scale of 2 measure 100. Without an image, or with a scale that
                // cannot be divided by, the picture's own size is zero.
                if (picture.image && picture.options.scale > 0)
                    own = {picture.image->width / picture.options.scale, picture.image->height / picture.options.scale};
                // A picture that is not resizable keeps its own size whatever is proposed.
                if (!picture.options.resizable) return own;
                return Size{finite(proposal.width) ? *proposal.width : own.width, finite(proposal.height) ? *proposal.height : own.height};
            },
            [&](const ViewNode::Gradient&) { return Size{proposal.width.value_or(10), proposal.height.value_or(10)}; },
            [&](const ViewNode::MaterialFill&) { return Size{proposal.width.value_or(10), proposal.height.value_or(10)}; },
            [&](const ViewNode::PathShape&) { return Size{proposal.width.value_or(10), proposal.height.value_or(10)}; },
            [&](const auto& wrapper) { return size(wrapper.child.content(), proposal, environment, stackAxis); },
        },
        content.node);
}

// Builds the placed subtree for a frame already decided. It first tries to take over an equal
// subtree, then to move one that stood elsewhere, and only then places the view and its children
// anew. `offered` is what the parent proposed, which modifiers hand on to their child; `previous`
// and `older` are this view's counterparts and may be null.
PlacedView ViewLayout::place(const View& view, Rect frame, ProposedSize offered, const ViewEnvironment& environment,
                             std::optional<Axis> stackAxis, std::string given, PlacedView* previous, PlacedView* older) {
    const ViewContent& content = view.content();
    // Everything that decides the result is compared except `offered`, which is written onto the
    // reused tree afterwards. `given` is moved from further down, so this must not be called after
    // that.
    const auto same = [&](const PlacedView* before) {
        return before && before->identity == given && before->frame == frame &&
               before->source.content().fingerprint == content.fingerprint && before->environment == environment;
    };
    // Only settled content is known by its fingerprint well enough to be reused. The last tree is
    // tried before the one before it.
    if (PlacedView* before = !content.settled ? nullptr : same(previous) ? previous : same(older) ? older : nullptr) {
        PlacedView reused = std::move(*before);
        // Cleared explicitly, because a string that was moved from may still hold its text and
        // would then match again.
        before->identity.clear();  // spent: matches nothing any more
        // Tells the calls further up that a part has been taken out of their counterparts.
        ++takenOver;
        adopt(reused, view);
        reused.offered = offered;
        return reused;
    }
    // The same subtree at another place (a tile that a typed letter moved along the grid): moved
    // there whole instead of placed again.
    const auto movedAlike = [&](const PlacedView* before) {
        return before && before->identity == given && before->frame.size == frame.size &&
               before->source.content().fingerprint == content.fingerprint && before->environment == environment &&
               onGrid(frame) && movesWhole(*before);
    };
    // The size must agree, and both the old subtree and the new frame must lie on the grid, so
    // that the shift brings in no rounding.
    if (PlacedView* before = !content.settled ? nullptr : movedAlike(previous) ? previous : movedAlike(older) ? older : nullptr) {
        PlacedView reused = std::move(*before);
        before->identity.clear();
        ++takenOver;
        // Both distances are computed before the move starts and passed by value, so changing the
        // root's frame does not disturb them.
        moveWhole(reused, frame.minX() - reused.frame.minX(), frame.minY() - reused.frame.minY());
        adopt(reused, view);
        reused.offered = offered;
        return reused;
    }
    // A counterpart that something inside was taken from is whole no more: it may still lend its
    // other insides to a later layout, but is never taken over itself.
    struct Holes {
        PlacedView* previous;
        PlacedView* older;
        std::size_t& taken;
        // The count on entry. Any takeover further down raises it, so each ancestor of a taken
        // part notices on its own way out.
        std::size_t before = taken;
        // Done in a destructor to cover all ways out of the function, after the children had their
        // chance to borrow.
        ~Holes() {
            if (taken == before) return;
            // NaN equals nothing, itself included, and is not on the grid, so a counterpart with
            // such a frame fails both tests above while its children can still be searched.
            constexpr double none = std::numeric_limits<double>::quiet_NaN();
            for (PlacedView* counterpart : {previous, older})
                if (counterpart) counterpart->frame = Rect::make(none, none, none, none);
        }
    } holes{previous, older, takenOver};
    PlacedView placed;
    placed.frame = frame;
    placed.offered = offered;
    placed.source = view;
    placed.environment = environment;
    // The view keeps the identity it was given; its children's are made from it.
    placed.identity = std::move(given);
    // A reference, so it changes along with `placed.identity`. The lambda for transitions copies
    // it before giving the view its new name.
    const std::string& identity = placed.identity;
    // The frame's size used as a proposal, for children that are laid out within the frame rather
    // than by what the parent offered.
    const ProposedSize chosen{frame.width(), frame.height()};
    // The counterparts of a child in the trees placed before: the children of the same identity.
    Counterparts inPrevious(previous), inOlder(older);
    // Places one child and appends it. Children must be added in the order in which they were
    // before, since the number already placed is the first guess for where the counterpart stands.
    const auto child = [&](const View& inner, Rect at, ProposedSize offer, const ViewEnvironment& env, std::optional<Axis> axis,
                           std::string id) {
        PlacedView* before = nullptr;
        PlacedView* beforeThat = nullptr;
        // Spares the name building when there is nothing to search.
        if (inPrevious.any() || inOlder.any()) {
            // The child may take another identity than `id` when it is placed, as identified views
            // do. The search needs the name it will end up with, so the same rule is applied here
            // in advance.
            std::string_view wanted = id;
            // Declared outside the branch because `wanted` only points into it.
            std::string named;
            const auto* node = &inner.content().node;
            // A transition around an identified view takes that view's name, so it is looked
            // through.
            if (const auto* transitioned = std::get_if<ViewNode::Transitioned>(node)) node = &transitioned->child.content().node;
            if (const auto* identified = std::get_if<ViewNode::Identified>(node)) {
                named = namedIdentity(id, identified->id);
                wanted = named;
            }
            before = inPrevious.find(wanted, placed.children.size());
            beforeThat = inOlder.find(wanted, placed.children.size());
        }
        // `wanted` may point into `id`, so both searches are finished before `id` is moved away.
        placed.children.push_back(place(inner, at, offer, env, axis, std::move(id), before, beforeThat));
    };
    const auto lessInsets = [&](EdgeInsets in) {
        // Taken from the offer, not from the frame: the child must see the same proposal as when
        // it was measured.
        return ProposedSize{minus(offered.width, in.leading + in.trailing), minus(offered.height, in.top + in.bottom)};
    };
    std::visit(
        Overloaded{
            [&](const ViewNode::Empty&) {},
            [&](const ViewNode::Stack& stack) {
                // A grid's hundred tiles would otherwise be moved each time the vector grows.
                placed.children.reserve(stack.children.size());
                if (stack.kind == ViewNode::Stack::Kind::layered) {
                    for (std::size_t i = 0; i < stack.children.size(); ++i) {
                        // The children are measured for the frame's size, which may differ from
                        // what the stack was first offered.
                        const Size s = size(stack.children[i].content(), chosen, environment, std::nullopt);
                        child(stack.children[i], placedIn(frame, s, stack.alignment), chosen, environment, std::nullopt,
                              childIdentity(identity, i));
                    }
                    return;
                }
                const bool horizontal = stack.kind == ViewNode::Stack::Kind::horizontal;
                // Placed at a size it chose: its children take the sizes they chose for it.
                const auto kept = stackChoices.find(StackKey{&stack, lengthSteps(frame.width()), lengthSteps(frame.height())});
                // Kept choices stay where they are while children are placed: the map only grows in a pass.
                std::vector<StackSlot> computed;
                // There is no kept choice when the stack's size came from an answer of an earlier
                // pass, so that measure() never ran, or when the frame differs from the size it
                // chose. The sharing is then done with the frame as the offer.
                if (kept == stackChoices.end()) computed = stackSizes(stack, chosen, environment);
                // A reference either way, so a long list of kept sizes is not copied.
                const std::vector<StackSlot>& sizes = kept != stackChoices.end() ? kept->second : computed;
                const bool baselined = horizontal && stack.alignment.vertical == VerticalAlignment::firstTextBaseline;
                const BaselineRow row = baselined ? baselineRow(stack, sizes, environment) : BaselineRow{};
                // A row given more height than its baselines need stands in its middle.
                const double rowTop = frame.minY() + std::max(0.0, (frame.height() - row.height) / 2);
                // Runs along the axis and marks where the next child starts.
                double at = horizontal ? frame.minX() : frame.minY();
                for (std::size_t i = 0; i < sizes.size(); ++i) {
                    const Size s = sizes[i].size;
                    // As long as the child along the axis and as deep as the frame across it, so
                    // the alignment acts only across. In a row 40 high, a centred child 10 high
                    // stands 15 below the top.
                    const Rect slot = horizontal ? Rect::make(at, frame.minY(), s.width, frame.height())
                                                 : Rect::make(frame.minX(), at, frame.width(), s.height);
                    const Rect where = baselined ? Rect::make(at, rowTop + row.tops[i], s.width, s.height)
                                                 : placedIn(slot, s, stack.alignment);
                    // Passes on the offer recorded with the size, so the child breaks its texts or
                    // shares its room just as it did when it was measured.
                    child(stack.children[i], where, sizes[i].offered, environment,
                          horizontal ? Axis::horizontal : Axis::vertical, childIdentity(identity, i));
                    at += along(s, horizontal) + stack.spacing;
                }
            },
            [&](const ViewNode::Text& text) {
                // Fitted to the width of the final frame, which can differ from the one offered.
                placed.text = texts.fit(text.text, environment.font, frame.width(), environment.lineLimit, environment.truncation,
                                        text.runs);
            },
            [&](const ViewNode::Frame& spec) {
                // The frame's own size now stands for the proposal and goes through the same
                // bounds as in measure().
                const FrameAxis h = horizontalAxis(spec.spec), v = verticalAxis(spec.spec);
                const ProposedSize proposal{h.proposal(frame.width()), v.proposal(frame.height())};
                const Size s = size(spec.child.content(), proposal, environment, std::nullopt);
                // The child keeps its chosen size and may overhang a smaller frame. It gets the
                // wrapper's identity unchanged: look-ups compare only siblings, so a chain of
                // single-child modifiers can share one identity.
                child(spec.child, placedIn(frame, s, spec.spec.alignment), proposal, environment, std::nullopt, identity);
            },
            [&](const ViewNode::Padding& padding) {
                child(padding.child, inset(frame, padding.insets), lessInsets(padding.insets), environment, stackAxis, identity);
            },
            [&](const ViewNode::Decoration& decoration) {
                const auto decorate = [&] {
                    // Measured against the decorated view's frame, so a decoration does not affect
                    // the size that was measured for the child.
                    const Size s = size(decoration.decoration.content(), chosen, environment, std::nullopt);
                    child(decoration.decoration, placedIn(frame, s, decoration.alignment), chosen, environment, std::nullopt,
                          childIdentity(identity, decoration.inFront ? "/overlay" : "/background"));
                };
                // Placed before the child when it is behind and after it when in front. adopt()
                // relies on this order to tell the two apart.
                if (!decoration.inFront) decorate();
                child(decoration.child, frame, offered, environment, stackAxis, identity);
                if (decoration.inFront) decorate();
            },
            [&](const ViewNode::Offset& offset) {
                // Only the child is shifted. This view's own frame stays where the parent put it,
                // so its neighbours do not move.
                child(offset.child, Rect::make(frame.minX() + offset.x, frame.minY() + offset.y, frame.width(), frame.height()),
                      offered, environment, stackAxis, identity);
            },
            [&](const ViewNode::Opacity& opacity) {
                placed.opacity = std::clamp(opacity.value, 0.0, 1.0);
                child(opacity.child, frame, offered, environment, stackAxis, identity);
            },
            [&](const ViewNode::Identified& identified) {
                // The id names the view where it stands, wrapper and all.
                placed.identity = namedIdentity(identity, identified.id);
                child(identified.child, frame, offered, environment, stackAxis, placed.identity);
            },
            [&](const ViewNode::Environment& patch) {
                child(patch.child, frame, offered, environment.patched(patch.patch), stackAxis, identity);
            },
            [&](const ViewNode::Transitioned& transitioned) {
                // A transition around an identified view comes and goes with that identity: a new
                // id is a view coming in, a gone one a view going out.
                std::string inner = identity;  // the child's: the position's, not the id's
                // The inner view will name itself by the same rule from the same position, so both
                // end with equal names.
                if (const auto* identified = std::get_if<ViewNode::Identified>(&transitioned.child.content().node))
                    placed.identity = namedIdentity(inner, identified->id);
                child(transitioned.child, frame, offered, environment, stackAxis, std::move(inner));
            },
            [&](const ViewNode::HitTesting& hitTesting) {
                placed.hitTestable = hitTesting.allows;
                child(hitTesting.child, frame, offered, environment, stackAxis, identity);
            },
            [&](const ViewNode::Button& button) {
                child(button.label, inset(frame, buttonInsets(button.style)), lessInsets(buttonInsets(button.style)), environment, std::nullopt,
                      childIdentity(identity, "/label"));
            },
            [&](const ViewNode::Toggle& toggle) {
                const bool isSwitch = toggle.style == ToggleStyle::switchStyle;
                const Size indicator = isSwitch ? switchSize : checkboxSize;
                // In a frame 100 wide a switch leaves 100 - 32 - 6 = 62 for the label. A frame too
                // narrow for the indicator offers the label nothing.
                const double labelWidth = std::max(0.0, frame.width() - indicator.width - toggleGap);
                const ProposedSize labelOffer{labelWidth, frame.height()};
                const Size label = size(toggle.label.content(), labelOffer, environment, std::nullopt);
                // A switch stands after its label, a checkbox before it.
                const double labelX = isSwitch ? frame.minX() : frame.minX() + indicator.width + toggleGap;
                const double indicatorX = isSwitch ? frame.maxX() - indicator.width : frame.minX();
                // Centred over the height: in a frame 30 high a switch starts (30 - 18) / 2 = 6
                // below the top. This is an absolute position outside `frame`, which is why
                // movesWhole() turns toggles down.
                placed.control = Rect::make(indicatorX, frame.minY() + (frame.height() - indicator.height) / 2,
                                            indicator.width, indicator.height);
                child(toggle.label, Rect::make(labelX, frame.minY() + (frame.height() - label.height) / 2, label.width, label.height),
                      labelOffer, environment, std::nullopt, identity + "/label");
            },
            // Controls
            [&](const ViewNode::SegmentedPicker& picker) {
                // Nothing to place, and the width below is divided by the number of options.
                if (picker.options.empty()) return;
                // Equal slots, whatever the lengths of the labels.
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
                    // Placed without counterparts, so labels are laid out afresh in each pass
                    // unless the whole picker is taken over.
                    slot.children.push_back(place(label, placedIn(segment, s, Alignment::center), {width, frame.height()}, environment,
                                                  std::nullopt, slot.identity));
                    placed.children.push_back(std::move(slot));
                }
            },
            [&](const ViewNode::PullDown& pullDown) {
                child(pullDown.label, inset(frame, ControlParts::pullDownInsets(pullDown.style)),
                      lessInsets(ControlParts::pullDownInsets(pullDown.style)), environment, std::nullopt,
                      identity + "/label");
            },
            [&](const ViewNode::Link& link) { child(link.label, frame, offered, environment, std::nullopt, identity + "/label"); },
            [&](const ViewNode::LazyStack& stack) {
                const auto& lazy = stack.children;
                const bool horizontal = stack.horizontal;
                const double origin = horizontal ? frame.minX() : frame.minY();
                // Limits the work to rows that show. `visible` was narrowed by the scroll views
                // and clips around this view.
                const Rect seen = intersection(visible, frame);
                const auto [first, last] = visibleRange(lazy.count, origin, lazy.length, stack.spacing,
                                                        horizontal ? seen.minX() : seen.minY(),
                                                        horizontal ? seen.maxX() : seen.maxY());
                // The range looks along the axis only; this also covers a run that is out of sight
                // sideways.
                if (seen.isEmpty()) return;
                for (std::size_t i = first; i < last; ++i) {
                    // Worked out from the index rather than added up, since the loop begins in the
                    // middle of the run.
                    const double at = origin + static_cast<double>(i) * (lazy.length + stack.spacing);
                    const Rect slot = horizontal ? Rect::make(at, frame.minY(), lazy.length, frame.height())
                                                 : Rect::make(frame.minX(), at, frame.width(), lazy.length);
                    const View& made = madeChild(lazy, i);
                    const Size s = size(made.content(), {slot.width(), slot.height()}, environment, std::nullopt);
                    // A child with an id of its own is recognised after rows were added or removed
                    // above it. The form is that of namedIdentity(). Where the list of ids is
                    // shorter than the count, the index takes over.
                    child(made, placedIn(slot, s, stack.alignment), {slot.width(), slot.height()}, environment, std::nullopt,
                          identity + (i < lazy.ids.size() ? "/#" + lazy.ids[i] : "/" + std::to_string(i)));
                }
            },
            [&](const ViewNode::Grid& grid) {
                // The columns are worked out again from the frame's width, which may differ from
                // the width the grid was measured for.
                const auto widths = columnWidths(grid.columns, frame.width(), grid.spacing);
                const std::size_t columns = std::max<std::size_t>(1, widths.size());
                double y = frame.minY();
                for (std::size_t start = 0; start < grid.children.size(); start += columns) {
                    const std::size_t end = std::min(start + columns, grid.children.size());
                    double row = 0;
                    for (std::size_t i = start; i < end; ++i)
                        row = std::max(row, size(grid.children[i].content(), {widths.empty() ? 0.0 : widths[i - start], std::nullopt},
                                                 environment, std::nullopt).height);
                    double x = frame.minX();
                    for (std::size_t i = start; i < end; ++i) {
                        const double width = widths.empty() ? 0 : widths[i - start];
                        // As high as the highest child of the row, so shorter ones are centred in
                        // it.
                        const Rect cell = Rect::make(x, y, width, row);
                        // Measured once more, now with the row's height offered, so a child that
                        // can stretch fills its cell.
                        const Size s = size(grid.children[i].content(), {width, row}, environment, std::nullopt);
                        child(grid.children[i], placedIn(cell, s, Alignment::center), {width, row}, environment, std::nullopt,
                              identity + "/" + std::to_string(i));
                        x += width + grid.spacing;
                    }
                    y += row + grid.rowSpacing;
                }
            },
            [&](const ViewNode::LazyGrid& grid) {
                const auto widths = columnWidths(grid.columns, frame.width(), grid.spacing);
                const std::size_t columns = std::max<std::size_t>(1, widths.size());
                const auto& lazy = grid.children;
                const std::size_t rows = (lazy.count + columns - 1) / columns;
                const Rect seen = intersection(visible, frame);
                // Without columns there is no width to index below.
                if (seen.isEmpty() || widths.empty()) return;
                // Counts whole rows: a row that shows in part is made across its full width, even
                // where some of its columns are out of sight.
                const auto [first, last] = visibleRange(rows, frame.minY(), lazy.length, grid.rowSpacing, seen.minY(), seen.maxY());
                for (std::size_t row = first; row < last; ++row) {
                    double x = frame.minX();
                    const double y = frame.minY() + static_cast<double>(row) * (lazy.length + grid.rowSpacing);
                    // The second condition ends the last row at the last child.
                    for (std::size_t column = 0; column < columns && row * columns + column < lazy.count; ++column) {
                        const std::size_t i = row * columns + column;
                        const Rect cell = Rect::make(x, y, widths[column], lazy.length);
                        const View& made = madeChild(lazy, i);
                        const Size s = size(made.content(), {cell.width(), cell.height()}, environment, std::nullopt);
                        child(made, placedIn(cell, s, Alignment::center), {cell.width(), cell.height()}, environment, std::nullopt,
                              identity + (i < lazy.ids.size() ? "/#" + lazy.ids[i] : "/" + std::to_string(i)));
                        x += widths[column] + grid.spacing;
                    }
                }
            },
            [&](const ViewNode::Custom& custom) {
                if (!custom.layout) return;
                auto& entry = customEntry(custom, environment);
                // The layout answers with absolute frames in the order of its children. If it
                // returns fewer frames than there are children, the rest are not placed.
                const auto frames = custom.layout->placeSubviews(frame, chosen, entry.subviews, entry.cache.get());
                for (std::size_t i = 0; i < custom.children.size() && i < frames.size(); ++i)
                    child(custom.children[i], frames[i], {frames[i].width(), frames[i].height()}, environment, std::nullopt,
                          identity + "/" + std::to_string(i));
            },
            [&](const ViewNode::FirstThatFits& fits) {
                if (fits.arrangements.empty()) return;
                // Chosen again for the frame's size rather than the original proposal. The index
                // becomes part of the child's identity, so switching arrangements does not take
                // views over from the other one.
                const std::size_t chosenIndex = chosenArrangement(fits, chosen, environment);
                child(fits.arrangements[chosenIndex], frame, offered, environment, stackAxis,
                      identity + "/" + std::to_string(chosenIndex));
            },
            [&](const ViewNode::Scroll& scroll) {
                const bool horizontal = scroll.axes != ScrollAxis::vertical, vertical = scroll.axes != ScrollAxis::horizontal;
                // The same question as in measure(), with the frame's size on the axis that does
                // not scroll.
                const Size inner = size(scroll.content.content(),
                                        {horizontal ? std::nullopt : std::optional(frame.width()),
                                         vertical ? std::nullopt : std::optional(frame.height())},
                                        environment, std::nullopt);
                Point offset;
                // Offsets are found by the scroll view's identity, so the position outlives a new
                // tree as long as the identity does. Without an entry the content starts at 0.
                if (offsets)
                    if (auto found = offsets->find(identity); found != offsets->end()) offset = found->second;
                // Never past the content's ends, whatever was asked.
                offset.x = horizontal ? std::clamp(offset.x, 0.0, std::max(0.0, inner.width - frame.width())) : 0;
                offset.y = vertical ? std::clamp(offset.y, 0.0, std::max(0.0, inner.height - frame.height())) : 0;
                placed.scroll = ScrollGeometry{offset, inner, frame.size};
                placed.clip = ClipRegion{};
                // Narrowed before the content is placed, so that lazy children inside are made
                // only where they show through. The old value is kept for the views that follow.
                const Rect outer = std::exchange(visible, intersection(visible, frame));
                // The content has its full size and is shifted back by the offset: scrolled by
                // 120, it starts 120 above the frame. Since its frame is absolute, the lazy
                // containers in it need not know the offset.
                child(scroll.content, Rect::make(frame.minX() - offset.x, frame.minY() - offset.y, inner.width, inner.height),
                      {horizontal ? std::nullopt : std::optional(frame.width()), vertical ? std::nullopt : std::optional(frame.height())},
                      environment, std::nullopt, identity + "/content");
                visible = outer;
            },
            [&](const ViewNode::Rotation& rotation) {
                // Placed afresh, as a scale effect's child: one taken over stands turned already.
                placed.children.push_back(place(rotation.child, frame, offered, environment, stackAxis, identity, nullptr));
                // Adds the angle to the whole subtree and leaves the frames as they were placed.
                // Angles of nested rotations add up: 10 within 20 gives 30. The std::function
                // gives the lambda a name to call itself by.
                const std::function<void(PlacedView&)> turn = [&](PlacedView& view) {
                    view.rotation += rotation.degrees;
                    for (auto& inner : view.children) turn(inner);
                };
                turn(placed.children.back());
            },
            [&](const ViewNode::ScaleEffect& scale) {
                // Placed afresh: the subtree placed last stands scaled, so none of it matches an
                // unscaled frame, and taking a part of it over would scale that part twice.
                placed.children.push_back(place(scale.child, frame, offered, environment, stackAxis, identity, nullptr));
                // The anchor is given as a fraction of the frame: 0.5 in a frame starting at 100
                // and 40 wide is the point 120. Only the child is scaled; this view's own frame
                // keeps the size the layout gave it.
                const Point anchor{frame.minX() + scale.anchor.x * frame.width(), frame.minY() + scale.anchor.y * frame.height()};
                scalePlaced(placed.children.back(), anchor, scale.x, scale.y);
            },
            [&](const ViewNode::FixedSize& fixed) {
                // Leaves out the same lengths as in measure(), so the child is placed under the
                // offer it was measured with.
                child(fixed.child, frame,
                      {fixed.horizontal ? std::nullopt : offered.width, fixed.vertical ? std::nullopt : offered.height}, environment,
                      stackAxis, identity);
            },
            [&](const ViewNode::Clip& clip) {
                placed.clip = ClipRegion{clip.kind, clip.cornerRadius};
                // Lazy children outside the clipped frame would not show, so they are not made.
                const Rect outer = std::exchange(visible, intersection(visible, frame));
                child(clip.child, frame, offered, environment, stackAxis, identity);
                visible = outer;
            },
            [&](const auto& node) {
                // The remaining modifiers do not affect layout and pass frame, offer and axis
                // straight through. Leaves have no `child` and add nothing.
                if constexpr (requires { node.child; }) child(node.child, frame, offered, environment, stackAxis, identity);
            },
        },
        content.node);
    return placed;
}

} // namespace trelis
