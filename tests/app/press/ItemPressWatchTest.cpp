/*
 * Checks the decisions of a press that depend on plain values: which windows count as its outcome,
 * how the ones turned down are explained, where the menu band lies, when a yielded run must end,
 * and how results are worded. Most cases call ItemPress directly with made-up rectangles and
 * process numbers. Only the menu band needs the fixture, because it depends on the displays of the
 * simulated desktop.
 */
#include "app/support/AppFixture.h"

#include "Trelis/press/ItemPress.h"
#include "platform/WindowList.h"

namespace trelis::test {
namespace {

// Process numbers that stand for the program itself, the owner of the pressed icon and an
// unrelated app; classify() takes the first two in that order.
constexpr std::int32_t own = 10, owner = 20, other = 30;

WindowInfo window(std::uint32_t number, std::int32_t layer, std::int32_t pid, Rect bounds,
                  std::optional<std::string> name = std::nullopt) {
    return {number, layer, pid, std::move(name), std::nullopt, 1.0, bounds};
}

TEST(ItemPressWindowRead, ClassifiesWindowsNearThePress) {
    // Band top 25, height 24: the layer-0 limit is y 109.
    const double top = 25, height = 24;
    // The three answers are independent: a window can be in two sets at once, as number 7 is, or
    // in none, as number 6 is.
    struct Case {
        WindowInfo info;
        bool counted, ownerWindow, turnedDown;
    };
    // Neighbouring cases sit on either side of a limit. Windows 2 and 3 differ by one point in y,
    // and 109 lies 60 points below the band's lower edge of 49. Windows 4 and 5 differ only in
    // height: 60 is turned down, 61 counts.
    for (const auto& c : {
             Case{window(1, 101, other, Rect::make(900, 600, 200, 300)), true, false, false},  // a pop-up far away
             Case{window(2, 0, other, Rect::make(10, 109, 200, 41)), true, false, false},
             Case{window(3, 0, other, Rect::make(10, 110, 200, 41)), false, false, true},
             Case{window(4, 25, other, Rect::make(10, 30, 200, 60)), false, false, true},
             Case{window(5, 25, other, Rect::make(10, 30, 200, 61)), true, false, false},
             Case{window(6, 101, own, Rect::make(10, 30, 200, 200)), false, false, false},
             Case{window(7, 0, owner, Rect::make(300, 300, 400, 41)), false, true, true},
             Case{window(8, WindowLevel::cursor, other, Rect::make(0, 0, 9, 9)),
                  false, false, false},
             Case{window(9, 0, other, Rect::make(0, 30, 20, 8)), false, false, false},
         }) {
        auto read = ItemPress::classify({c.info}, own, owner, top, height);
        const std::int64_t n = *c.info.number;
        EXPECT_EQ(read.counted.contains(n), c.counted) << n;
        EXPECT_EQ(read.ownerWindows.contains(n), c.ownerWindow) << n;
        EXPECT_EQ(read.turnedDown.contains(n), c.turnedDown) << n;
    }
    // Entries lacking a key are ignored.
    auto missing = window(10, 101, other, Rect::make(0, 30, 100, 100));
    // This window is at the same layer as window 1, which counts, so the lacking bounds are what
    // keeps it out.
    missing.bounds.reset();
    EXPECT_EQ(ItemPress::classify({missing}, own, owner, top, height), ItemPress::WindowRead{});
}

TEST(ItemPressWindowRead, TurnedDownSummariesGiveTheirReasonsInOrder) {
    // The click-gap is the sideways distance from the click to the window. A window from 100 to
    // 160 with a click at 50 gives 50; one from 10 to 210 contains the click and gives 0.
    ItemPress::TurnedDown low{0, 100, 5, 60, 30, "Quill"};
    EXPECT_EQ(low.summary(25, 24, 50), "Quill 60×30 at 100,5 click-gap 50pt — height 30≤40 + y 5<25");
    ItemPress::TurnedDown status{25, 10, 30, 200, 60, "pid 20"};
    EXPECT_EQ(status.summary(25, 24, 50), "pid 20 200×60 at 10,30 click-gap 0pt — layer 25");
    // Fractions are cut off, not rounded: y 110.7 is written as 110. The height of 41 passes the
    // limit of 40, so only y is given as a reason.
    ItemPress::TurnedDown below{0, 0, 110.7, 200, 41, "Atlas"};
    EXPECT_EQ(below.summary(25, 24, 250.5), "Atlas 200×41 at 0,110 click-gap 50pt — y 110>109");
}

class ItemPressBandTest : public AppFixture {};

TEST_F(ItemPressBandTest, MenuBandUnderTheClickedCopy) {
    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    makeHub();
    auto& press = hub->press();
    // Another display: its top, at least 24 pt.
    auto band = press.menuBand(Rect::make(1600, 0, 20, 20));
    // The icon ends at y 20, yet the band keeps its least height of 24. The last value is the
    // icon's middle, 1600 + 10.
    EXPECT_EQ(band, (ItemPress::MenuBand{0, 24, 1610}));
    band = press.menuBand(Rect::make(1600, 2, 20, 28));
    // Here the icon's lower edge, 2 + 28, lies beyond 24 and sets the height.
    EXPECT_EQ(band.height, 30);
    // The main display: the first screen's bar thickness.
    band = press.menuBand(Rect::make(100, 0, 20, 24));
    EXPECT_EQ(band, (ItemPress::MenuBand{0, 24, 110}));
}

// A run that has not yielded keeps the limit it is given. Afterwards the earlier of that limit and
// 800 ms after the yield applies, and a second yield does not move the start, so repeated presses
// cannot prolong a run.
TEST(ItemPressRun, DeadlineEndsAtMostEightTenthsAfterTheYield) {
    ItemPress::Run run;
    const auto far = MonotonicClock::now() + std::chrono::seconds(60);
    EXPECT_EQ(run.deadline(far), far);
    run.yield();
    const auto first = *run.yieldedAt;
    run.yield();
    EXPECT_EQ(*run.yieldedAt, first);
    EXPECT_EQ(run.deadline(far), first + std::chrono::milliseconds(800));
    EXPECT_EQ(run.deadline(first), first);
}

TEST(ItemPressPhrases, Table) {
    EXPECT_EQ(ItemPress::outcomePhrase(ItemPress::MenuOutcome::appInFront), "showed its app in front");
    EXPECT_EQ(ItemPress::displayPhrase(3, true), ", on display 3's bar");
    EXPECT_EQ(ItemPress::displayPhrase(3, false), ", on the main bar (display 3's had no copy to click)");
    EXPECT_EQ(ItemPress::barCameDownPhrase(120), ", after the hidden bar came down (120ms)");
    EXPECT_EQ(ItemPress::frame({15, 12}, {Rect::make(0, 0, 10, 24), Rect::make(10, 0, 10, 24)}), Rect::make(10, 0, 10, 24));
    // The point must agree with the middle of a frame and not just lie inside it: 15.5 is within
    // 10 to 20, but half a point off the middle at 15.
    EXPECT_FALSE(ItemPress::frame({15.5, 12}, {Rect::make(10, 0, 10, 24)}));
}

} // namespace
} // namespace trelis::test
