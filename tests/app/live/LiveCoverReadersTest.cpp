// Live mode's readers of the screens, the pointer and the window list on the simulated desktop with
// two displays: which display's top band holds a point, whether the pointer is near the top of a
// screen, and which display holds the front application's front window, read at most five times a
// second.

#include "app/live/LiveModeFixture.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveCoverReadersTest : public LiveModeFixture {
protected:
    void SetUp() override {
        LiveModeFixture::SetUp();
        desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    }
};

TEST(LiveCoverReaderRules, TheTopBandTakesTheLeftAndTopEdgesAndItsOwnFoot) {
    const std::vector<LiveMirror::DisplayFrame> frames{{1, Rect::make(0, 0, 1000, 800)},
                                                       {2, Rect::make(1000, 0, 1000, 800)}};
    struct Case {
        const char* what;
        Point point;
        double band;
        std::optional<LiveMirror::DisplayID> display;
    };
    const Case cases[] = {
        {"the top left corner", {0, 800}, 50, 1},
        {"just left of the first's right edge", {999.9, 780}, 50, 1},
        {"on the first's right edge", {1000, 780}, 50, 2},
        {"on the second's right edge", {2000, 780}, 50, std::nullopt},
        {"exactly the band below the top", {500, 750}, 50, 1},
        {"just below the band", {500, 749.5}, 50, std::nullopt},
        {"above the top", {500, 800.5}, 50, std::nullopt},
        {"a 3 pt band, at its foot", {500, 797}, 3, 1},
        {"a 3 pt band, below it", {500, 796.9}, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LiveMirror::displayAtTop(frames, c.point, c.band), c.display);
    }
    EXPECT_EQ(LiveMirror::displayAtTop({frames[1]}, {500, 790}, 50), std::nullopt);
}

TEST_F(LiveCoverReadersTest, ThePointerIsNearTheTopWithinFortyPointsOfAnyScreensTopEdge) {
    started();
    const auto frames = live().screenFrames({1, 2});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].display, 1u);
    struct Case {
        double x;
        double below;  // points below the top of the screen the x lies on
        bool near;
    };
    const double second = frames[1].frame.minX() + 300;
    const Case cases[] = {{700, 0, true}, {700, 40, true}, {700, 40.5, false}, {700, 300, false},
                          {second, 10, true}, {second, 40.5, false}};
    const double firstTop = frames[0].frame.maxY();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " / " + std::to_string(c.below));
        const auto& frame = c.x < frames[0].frame.maxX() ? frames[0].frame : frames[1].frame;
        // The pointer is moved in top-left based coordinates of the first screen.
        move(c.x, firstTop - frame.maxY() + c.below);
        EXPECT_EQ(live().pointerNearTopOfScreen(), c.near);
    }
}

TEST_F(LiveCoverReadersTest, TheFrontWindowsDisplayIsTheOneHoldingMostOfIt) {
    started();
    const auto pid = desktop->launch({0, "com.example.ledgerly", "Ledgerly", "/Applications/Ledgerly.app",
                                      "/Applications/Ledgerly.app/Contents/MacOS/Ledgerly", true});
    const auto other = desktop->launch({0, "com.example.notekeep", "Notekeep", "/Applications/Notekeep.app",
                                        "/Applications/Notekeep.app/Contents/MacOS/Notekeep", true});
    const auto window = [&](std::int32_t owner, double x, double width, int layer = 0) {
        return WindowInfo{std::nullopt, layer, owner, std::nullopt, std::nullopt, 1.0, Rect::make(x, 200, width, 300)};
    };
    struct Case {
        const char* what;
        std::vector<WindowInfo> windows;  // front first
        std::optional<LiveMirror::DisplayID> display;
    };
    const std::vector<Case> cases{
        {"most of it on the second display", {window(pid, 1412, 400)}, 2},
        {"most of it on the first display", {window(pid, 1212, 400)}, 1},
        {"equal shares: the first screen listed", {window(pid, 1312, 400)}, 1},
        {"a floating window in front is passed over", {window(pid, 100, 200, 3), window(pid, 1700, 200)}, 2},
        {"another program's window in front is passed over", {window(other, 100, 200), window(pid, 1700, 200)}, 2},
        {"only the frontmost ordinary window decides", {window(pid, 100, 200), window(pid, 1700, 200)}, 1},
        {"off every screen", {window(pid, 5000, 200)}, std::nullopt},
    };
    desktop->bringToFront(pid);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> opened;
        // Opened back to front: each new window comes in front of its level.
        for (auto it = c.windows.rbegin(); it != c.windows.rend(); ++it) opened.push_back(desktop->openWindow(*it));
        time.runFor(250ms);
        EXPECT_EQ(live().frontWindowDisplay(), c.display);
        for (auto number : opened) desktop->closeWindow(number);
    }

    // Within 0.2 s the last answer stands even though the window moved; after it, the list is read.
    const auto first = desktop->openWindow(window(pid, 100, 200));
    time.runFor(250ms);
    ASSERT_EQ(live().frontWindowDisplay(), 1u);
    desktop->closeWindow(first);
    desktop->openWindow(window(pid, 1700, 200));
    time.runFor(150ms);
    EXPECT_EQ(live().frontWindowDisplay(), 1u);
    time.runFor(100ms);
    EXPECT_EQ(live().frontWindowDisplay(), 2u);

    desktop->bringToFront(std::nullopt);
    time.runFor(250ms);
    EXPECT_EQ(live().frontWindowDisplay(), std::nullopt);
}

} // namespace
} // namespace trelis::test
