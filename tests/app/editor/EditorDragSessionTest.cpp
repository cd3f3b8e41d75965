// The editor's drag session and its strips' drop targets: where a drop goes in a strip of rows,
// how a drag ends (a drop, or the button coming up outside every strip) and drops that come with
// no drag begun in the editor. On virtual time, with the pointer's buttons as the session reads them.

#include "Trelis/editor/EditorDragSession.h"

#include "platform/EventMonitors.h"
#include "platform/VirtualTime.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Drives the drag session and its strips' drop delegates by hand, with a fake pointer and virtual
// time, so that no real mouse or waiting is involved. The index arithmetic is checked alone from a
// table. The flow tests begin a drag on the session, pass hover and drop calls to a strip, then
// read the stored target, the recorded log lines and the payloads handed over. A release is
// noticed only while virtual time runs, so a test that never advances it keeps its drag whatever
// the button mask says.
class Buttons final : public PointerState {
public:
    // The session holds a pointer to this object, so a test presses or releases simply by
    // assigning here: 1 is held, 0 is nothing down.
    std::uint32_t mask = 0;
    std::uint32_t pressedMouseButtons() const override { return mask; }
    double doubleClickInterval() const override { return 0.5; }
};

ItemID id(const std::string& name) { return ItemID::bundle("com.example." + name); }

// The index is a place in the whole order, not in the row under the pointer. At (45, 80) the
// bottom row is hit, past A's middle at 27 but short of B's at 67, giving 1. At (0, 20) the top
// row is hit left of C, and the two tiles below still count, giving 2.
TEST(EditorDragSessionTest, TheInsertionIndexCountsTheRowsBelowAndKeepsUnmeasuredTilesInPlace) {
    // Two rows of a trailing strip: the order A, B (bottom), C, D (top).
    const std::vector<ItemID> order{id("a"), id("b"), id("c"), id("d")};
    const StripDropDelegate::Frames twoRows{
        {id("a"), Rect::make(10, 60, 34, 46)}, {id("b"), Rect::make(50, 60, 34, 46)},
        {id("c"), Rect::make(10, 8, 34, 46)},  {id("d"), Rect::make(50, 8, 34, 46)},
    };
    struct Case {
        const char* name;
        std::vector<ItemID> order;
        StripDropDelegate::Frames frames;
        Point at;
        int index;
    };
    // A point beyond the outer rows takes the nearest one: y = -50 acts as the top row, y = 500 as
    // the bottom. A tile's exact middle counts as passed, so x = 27 on C gives 3.
    const Case cases[] = {
        {"left of C", order, twoRows, {0, 20}, 2},
        {"right of B", order, twoRows, {200, 80}, 2},
        {"between A and B", order, twoRows, {45, 80}, 1},
        {"left of A", order, twoRows, {0, 80}, 0},
        {"right of D", order, twoRows, {200, 20}, 4},
        {"on C's midpoint goes after it", order, twoRows, {27, 20}, 3},
        {"above the top row", order, twoRows, {0, -50}, 2},
        {"below the bottom row", order, twoRows, {200, 500}, 2},
        {"no frames", order, {}, {30, 30}, 0},
        {"1.9 pt apart share a row",
         {id("a"), id("b")},
         {{id("a"), Rect::make(10, 10, 30, 40)}, {id("b"), Rect::make(50, 11.9, 30, 40)}},
         {100, 20},
         2},
        {"2 pt apart do not",
         {id("a"), id("b")},
         {{id("a"), Rect::make(10, 10, 30, 40)}, {id("b"), Rect::make(50, 12, 30, 40)}},
         {0, 11},
         1},  // the upper row, after the lower row's tile (in one row it would be 0)
        // B was never measured: a drop before C lands before C, not before B.
        {"an unmeasured tile keeps its place",
         order,
         {{id("a"), Rect::make(10, 8, 34, 46)}, {id("c"), Rect::make(50, 8, 34, 46)}, {id("d"), Rect::make(90, 8, 34, 46)}},
         {45, 20},
         2},
        {"after the last measured tile is the end", order,
         {{id("a"), Rect::make(10, 8, 34, 46)}, {id("b"), Rect::make(50, 8, 34, 46)}}, {200, 20}, 4},
    };
    for (const auto& each : cases)
        EXPECT_EQ(StripDropDelegate::insertionIndex(each.order, each.frames, each.at), each.index) << each.name;
}

class EditorDragSessionFlowTest : public ::testing::Test {
protected:
    // Declaration order matters: members are destroyed in reverse, so the session goes before the
    // log, the counter and the buttons it uses. Its destructor may still log when a test ends
    // mid-drag.
    VirtualTime time;
    Buttons buttons;
    std::vector<std::string> lines;
    int changes = 0;
    std::shared_ptr<EditorDragSession> session = std::make_shared<EditorDragSession>(
        &buttons, [this](const std::string& line) { lines.push_back(line); }, [this] { ++changes; });
    std::vector<std::pair<EditorDragSession::Payload, int>> drops;
    int frameReads = 0;

    // The two tiles have their middles at x = 15 and 55, so in these tests x = 0 gives index 0, x
    // = 50 gives 1 and x = 90 or 200 gives 2.
    std::shared_ptr<StripDropDelegate> strip(Section section) {
        return std::make_shared<StripDropDelegate>(
            section, session, [] { return std::vector<ItemID>{id("a"), id("b")}; },
            [this] {
                ++frameReads;
                return StripDropDelegate::Frames{{id("a"), Rect::make(0, 0, 30, 40)}, {id("b"), Rect::make(40, 0, 30, 40)}};
            },
            [this](const EditorDragSession::Payload& payload, int index) {
                // The session is already cleared at this point, so a handler must use the payload
                // it is given and not ask the session for it.
                EXPECT_FALSE(session->payload()) << "the drag ends before the handler runs";
                drops.emplace_back(payload, index);
            },
            [this](const std::string& line) { lines.push_back(line); });
    }
    bool logged(const std::string& line) const { return std::ranges::find(lines, line) != lines.end(); }
};

TEST_F(EditorDragSessionFlowTest, AReleaseOutsideEveryStripEndsTheDragAMomentAfterTheButtonComesUp) {
    buttons.mask = 1;
    session->begin(EditorDragSession::ItemPayload{id("a"), Section::visible, 0});
    EXPECT_EQ(EditorDragSession::current(), session);
    EXPECT_TRUE(EditorDragSession::dragInFlight());
    // Held outside every strip, the drag lives on.
    time.runFor(3s);
    EXPECT_TRUE(session->payload());
    buttons.mask = 0;
    const auto released = time.now();
    // The clock is virtual, so the measured delay is exact. Ending at once on release would fail
    // the lower bound below, and the drag must be over by 0.171 s.
    ASSERT_TRUE(time.runUntil([&] { return !session->payload(); }, 1s));
    const double after = std::chrono::duration<double>(time.now() - released).count();
    EXPECT_GE(after, 0.12);
    EXPECT_LE(after, 0.12 + 0.05 + 0.001);
    EXPECT_TRUE(logged("editor-drag: end — button up (buttons=0)"));
    EXPECT_FALSE(EditorDragSession::current());
    EXPECT_FALSE(EditorDragSession::dragInFlight());
    EXPECT_TRUE(drops.empty());
}

TEST_F(EditorDragSessionFlowTest, ADropEndsTheDragOnceThenHandsTheStripThePayloadAndIndex) {
    buttons.mask = 1;
    auto hidden = strip(Section::hidden);
    session->begin(EditorDragSession::ItemPayload{id("x"), Section::visible, 3});
    ASSERT_TRUE(hidden->validateDrop({{50, 10}, {"bundle:com.example.x"}}));
    hidden->dropEntered({{50, 10}, {}});
    EXPECT_EQ(session->target(), (EditorDragSession::Target{Section::hidden, 1}));
    EXPECT_EQ(hidden->dropUpdated({{90, 10}, {}}), DropOperation::move);
    EXPECT_EQ(session->target(), (EditorDragSession::Target{Section::hidden, 2}));
    EXPECT_TRUE(hidden->performDrop({{90, 10}, {}}));
    // The button comes up only after the drop, and time then runs well past the release delay: the
    // button watch must not end the drag a second time.
    buttons.mask = 0;
    time.runFor(1s);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].second, 2);
    EXPECT_EQ(std::get<EditorDragSession::ItemPayload>(drops[0].first).item, id("x"));
    // The drop is logged first and the end straight after it, which fixes the order of the two
    // steps.
    const auto drop = std::ranges::find(lines, "editor-drag: drop → hidden index=2");
    ASSERT_NE(drop, lines.end());
    EXPECT_EQ(*(drop + 1), "editor-drag: end — drop");
    EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("editor-drag: end"); }), 1);
}

TEST_F(EditorDragSessionFlowTest, ATargetOfAnotherStripIsLeftAloneAndTheDropComputesItsIndexAfresh) {
    auto visible = strip(Section::visible);
    auto hidden = strip(Section::hidden);
    session->begin(EditorDragSession::ItemPayload{id("x"), Section::visible, 0});
    visible->dropEntered({{0, 10}, {}});
    // Leaving one strip may come after entering the next, so an exit clears only a target that
    // belongs to the strip being left.
    hidden->dropExited({{0, 10}, {}});
    EXPECT_EQ(session->target(), (EditorDragSession::Target{Section::visible, 0}));
    // The stored target still names the visible strip at 0. The drop ignores it and works from its
    // own point, where x = 200 lies past both tiles.
    EXPECT_TRUE(hidden->performDrop({{200, 10}, {}}));
    EXPECT_TRUE(logged("editor-drag: drop → hidden index=2"));
}

TEST_F(EditorDragSessionFlowTest, TheMarkerTargetsPlaceZeroWithoutReadingFrames) {
    auto hidden = strip(Section::hidden);
    session->begin(EditorDragSession::NewItemsChip{});
    // For an item, x = 90 would mean index 2; this payload gets 0 wherever it hovers, so the strip
    // has no need of frames.
    hidden->dropEntered({{90, 10}, {}});
    hidden->dropUpdated({{95, 12}, {}});
    EXPECT_EQ(session->target(), (EditorDragSession::Target{Section::hidden, 0}));
    EXPECT_EQ(frameReads, 0);
    // Storing the same target again tells nobody.
    const int before = changes;
    hidden->dropUpdated({{99, 14}, {}});
    EXPECT_EQ(changes, before);
}

TEST_F(EditorDragSessionFlowTest, TextFromAnotherApplicationFindsNoSessionAndIsRefused) {
    // The fixture's session object exists but has begun no drag, so the strip finds none current.
    // The drop is refused on its own account too, not just by the validation before it.
    auto hidden = strip(Section::hidden);
    EXPECT_FALSE(hidden->validateDrop({{10, 10}, {"some text"}}));
    EXPECT_TRUE(logged("editor-drag: hidden refused — no session"));
    EXPECT_FALSE(hidden->performDrop({{10, 10}, {"some text"}}));
    EXPECT_TRUE(logged("editor-drag: drop with no session"));
    EXPECT_TRUE(drops.empty());
}

TEST_F(EditorDragSessionFlowTest, ThePaneGoingAwayMidDragSaysSo) {
    buttons.mask = 1;
    session->begin(EditorDragSession::NewItemsChip{});
    // This drops the last owning reference, so the destructor has to end the drag. Anything else
    // that kept the session alive, such as the current-session lookup, would make this fail.
    session.reset();
    EXPECT_TRUE(logged("editor-drag: end — the editor went away mid-drag"));
    EXPECT_FALSE(EditorDragSession::dragInFlight());
    // Lets any button check still scheduled come due after the session is gone; it must not touch
    // the destroyed object.
    time.runFor(1s);
}

} // namespace
} // namespace trelis::test
