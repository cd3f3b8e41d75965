// The onboarding's drawn menu bar: the welcome step's loop folding the left-hand icons away and
// back, and the try-it step's star tucked only by a drag ending more than 46 points to the left.

#include "app/onboarding/OnboardingFixture.h"

#include "Trelis/onboarding/DemoBar.h"
#include "Trelis/onboarding/OnboardingLook.h"
#include "platform/Displays.h"
#include "sim/SimCompositor.h"
#include "sim/SimWindowServer.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class DemoBarTest : public OnboardingFixture {
protected:
    DemoBarTest() { pastOnboarding = false; }

    // Where the farthest left-hand icon stands: folded away, it sits at the chevron with the others.
    double cubeX() {
        auto cube = driver.find("AXImage", "cube");
        return cube ? cube->frame.midX() : -1;
    }
    bool folded(double out) { return cubeX() > out + 100; }
};

TEST_F(DemoBarTest, TheWelcomeLoopFoldsTheIconsAfterAPauseAndStartsAfreshWhenTheStepComesBack) {
    startHub();
    time.runFor(1s);
    // Back on the welcome step, 0.8 s into a fresh loop.
    press("Continue");
    press("Back");
    const double out = cubeX();
    ASSERT_GT(out, 0);
    EXPECT_FALSE(driver.find("AXImage", "star"));
    time.runFor(1500ms);  // 1.2 s in, and the spring has settled
    EXPECT_TRUE(folded(out));
    time.runFor(2200ms);  // out again 2.2 s later
    EXPECT_EQ(cubeX(), out);

    // Leaving cancels the loop; coming back waits 1.2 s again before folding.
    press("Continue");
    press("Back");
    EXPECT_FALSE(folded(out));
    time.runFor(300ms);
    EXPECT_FALSE(folded(out));
    time.runFor(1200ms);
    EXPECT_TRUE(folded(out));
}

TEST_F(DemoBarTest, OnlyADragEndingMoreThan46PointsLeftTucksTheStar) {
    struct Case {
        double dx, dy;
        bool tucks;
    };
    for (const Case& c : {Case{-46, 0, false}, Case{0, -60, false}, Case{30, 0, false}, Case{-47, 0, true}}) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
        if (!hub) {
            startHub();
            time.runFor(1s);
            press("Continue");
            press("Continue");
        }
        ASSERT_TRUE(shows("Drag the icon left\nof the chevron."));
        auto star = driver.find("AXImage", "star");
        ASSERT_TRUE(star);
        const Point from{star->frame.midX(), star->frame.midY()};
        driver.drag(from, {from.x + c.dx, from.y + c.dy}, 8);
        time.runFor(1s);
        auto after = driver.find("AXImage", "star");
        ASSERT_TRUE(after);
        EXPECT_EQ(shows("That's the whole trick."), c.tucks);
        // The star springs back to its place, or stands tucked left of the chevron.
        if (c.tucks)
            EXPECT_LT(after->frame.midX(), from.x - 20);
        else
            EXPECT_NEAR(after->frame.midX(), from.x, 0.5);
    }
    // Once tucked it stays, and the primary button never depended on it.
    EXPECT_TRUE(button("Continue")->enabled);
}

// The tucked star comes in small and grows to a whole tile; the plate casts its shadow below.
TEST_F(DemoBarTest, TheTuckedStarGrowsInOnAPlateThatCastsAShadow) {
    startHub();
    time.runFor(1s);
    press("Continue");
    press("Continue");
    auto star = driver.find("AXImage", "star");
    ASSERT_TRUE(star);
    const double whole = star->frame.width();
    const Point from{star->frame.midX(), star->frame.midY()};
    driver.drag(from, {from.x - 80, from.y}, 8);
    auto entering = driver.find("AXImage", "star");
    ASSERT_TRUE(entering);
    EXPECT_LT(entering->frame.width(), whole * 0.6);
    time.runFor(1s);
    auto tucked = driver.find("AXImage", "star");
    ASSERT_TRUE(tucked);
    EXPECT_NEAR(tucked->frame.width(), whole, 0.5);

    // Below the plate the backdrop darkens, more just under it than farther down or above it.
    auto* open = hub->onboarding->window();
    auto picture = SimCompositor::composeWindow(*desktop, open->window());
    ASSERT_TRUE(picture);
    const Rect frame = open->frame();
    const double scale = picture->width / frame.width();
    const double top = desktop->services().displays->screens().front().frame.maxY() - frame.maxY();
    const auto green = [&](double x, double y) {
        return int(picture->pixel(static_cast<int>((x - frame.minX()) * scale), static_cast<int>((y - top) * scale))[1]);
    };
    // The shorter title moved the step's content down: the plate stands where the tucked star is.
    const double plateBottom = tucked->frame.midY() + DemoBar::height / 2;
    const int backdrop = int(OnboardingLook::background >> 8 & 0xFF);
    EXPECT_LT(green(from.x, plateBottom + 6), backdrop);
    EXPECT_LE(green(from.x, plateBottom + 6), green(from.x, plateBottom + 30));
    EXPECT_LT(green(from.x, plateBottom + 6), green(from.x, plateBottom - DemoBar::height - 6)) << "it falls downwards";
}

// Another application's window over the guide: the loop goes on (its icons fold and come back
// for an assistive reader), but a window nobody sees draws none of it, and shows where the loop
// stands once it shows again. While a strip of the guide is in view it keeps drawing.
TEST_F(DemoBarTest, TheWelcomeLoopDrawsNothingWhileAnotherWindowCoversTheGuideAndCatchesUpWhenItGoes) {
    startHub();
    time.runFor(1s);
    const auto shown = window();
    ASSERT_TRUE(shown && shown->spec.content);
    const double out = cubeX();
    ASSERT_GT(out, 0);
    const auto content = [&] { return window()->spec.content->bytes; };
    // Until the loop has folded its icons or brought them back, and the spring has settled.
    const auto untilTheLoopMoves = [&] {
        const bool was = folded(out);
        for (int step = 0; step < 60 && folded(out) == was; ++step) time.runFor(100ms);
        EXPECT_NE(folded(out), was);
        time.runFor(1s);
    };

    const Rect frame = shown->spec.frame;
    // Over the window and well around it, but for a strip this wide along its left edge.
    auto coverLeaving = [&](double strip) {
        const double left = strip > 0 ? frame.minX() + strip : frame.minX() - 40;
        return Rect::make(left, frame.minY() - 40, frame.maxX() + 40 - left,
                          frame.height() + 80 + SimWindowServer::titleBarHeight);
    };
    WindowSpec cover;
    cover.level = shown->spec.level;
    cover.frame = coverLeaving(30);
    cover.backgroundColour = 0xFF2A2F36;
    const auto app = desktop->launch({0, "com.example.notepadly", "Notepadly", std::nullopt, std::nullopt, true});
    auto& server = desktop->windowServer();
    const WindowNumber over = server.open(app, cover);
    time.runFor(100ms);
    auto before = content();
    untilTheLoopMoves();
    EXPECT_TRUE(content() != before) << "a strip of the guide is in view";

    server.setFrame(over, coverLeaving(0));
    time.runFor(100ms);
    before = content();
    untilTheLoopMoves();
    EXPECT_TRUE(content() == before) << "covered whole";

    server.close(over);
    time.runFor(50ms);
    EXPECT_TRUE(content() != before) << "shows where the loop stands";
}

} // namespace
} // namespace trelis::test
