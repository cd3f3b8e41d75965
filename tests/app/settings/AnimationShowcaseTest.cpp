// The animation showcase in a window of its own: the pointer on a card plays its preview once per
// entry (concealed look, then the reveal after a pause), never with reduce motion; a click chooses
// the card's animation.

#include "Trelis/settings/AnimationShowcase.h"
#include "platform/view/ViewHost.h"
#include "support/ViewWindowTest.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;

class AnimationShowcaseTest : public test::ViewWindowTest {
protected:
    AnimationShowcaseTest() : ViewWindowTest(Rect::make(40, 200, 520, 140)) {}
    ~AnimationShowcaseTest() override {
        window.reset();
        showcase.reset();
        time.runUntilIdle();
    }
    View root() {
        return showcase->body({selection, [this](RevealAnimation chosen) {
                                   selection = chosen;
                                   redraw();
                               }},
                              reduceMotion)
            .padding(12);
    }
    void redraw() {
        if (window) window->setRoot(root());
    }

    RevealAnimation selection = RevealAnimation::smooth;
    bool reduceMotion = false;
    std::unique_ptr<AnimationShowcase> showcase = std::make_unique<AnimationShowcase>([this] { redraw(); });
    std::unique_ptr<ViewHost> window;
};

TEST_F(AnimationShowcaseTest, EachEntryPlaysThePreviewOnceAndAClickChooses) {
    window = open(root());
    for (const char* title : {"Instant", "Smooth", "Fade"}) {
        driver.hover(element("AXButton", title));
        time.runFor(500ms);
    }
    EXPECT_TRUE(showcase->card(RevealAnimation::instant).revealed);
    EXPECT_EQ(showcase->card(RevealAnimation::instant).reveals, 0);  // jumps back without motion
    EXPECT_EQ(showcase->card(RevealAnimation::smooth).reveals, 1);
    EXPECT_EQ(showcase->card(RevealAnimation::fade).reveals, 1);
    EXPECT_TRUE(showcase->card(RevealAnimation::fade).hovered);
    EXPECT_FALSE(showcase->card(RevealAnimation::smooth).hovered);

    // Leaving and coming back plays it again.
    driver.hover(element("AXButton", "Smooth"));
    driver.hover(element("AXButton", "Fade"));
    time.runFor(500ms);
    EXPECT_EQ(showcase->card(RevealAnimation::fade).reveals, 2);

    driver.press(element("AXButton", "Fade"));
    EXPECT_EQ(selection, RevealAnimation::fade);
}

TEST_F(AnimationShowcaseTest, ThePreviewStartsConcealedAndRevealsAfterThePause) {
    window = open(root());
    showcase->play(RevealAnimation::smooth, false);
    time.runFor(100ms);
    EXPECT_FALSE(showcase->card(RevealAnimation::smooth).revealed);
    time.runFor(200ms);
    EXPECT_TRUE(showcase->card(RevealAnimation::smooth).revealed);
}

TEST_F(AnimationShowcaseTest, WithReduceMotionTheBarNeverChanges) {
    reduceMotion = true;
    window = open(root());
    for (const char* title : {"Instant", "Smooth", "Fade"}) driver.hover(element("AXButton", title));
    time.runFor(1s);
    for (auto style : {RevealAnimation::instant, RevealAnimation::smooth, RevealAnimation::fade}) {
        EXPECT_TRUE(showcase->card(style).revealed);
        EXPECT_EQ(showcase->card(style).reveals, 0);
    }
}

} // namespace
} // namespace trelis
