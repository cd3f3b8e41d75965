// The animation showcase in a window of its own: the pointer on a card plays its preview once per
// entry (concealed look, then the reveal after a pause), never with reduce motion; a click chooses
// the card's animation.

#include "Trelis/settings/AnimationShowcase.h"
#include "platform/view/ViewHost.h"
#include "sim/SimAccessibility.h"
#include "support/ViewWindowTest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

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

    // The window's pixel under a global point (top left, y down), as {red, green, blue}.
    Bitmap shot() { return driver.picture(window->window()).value_or(Bitmap{}); }
    std::array<int, 3> pixelIn(const Bitmap& picture, Point global) {
        const double scale = picture.width / windowFrame.width();
        const auto p = picture.pixel(static_cast<int>((global.x - windowFrame.minX()) * scale),
                                     static_cast<int>((global.y - (600 - windowFrame.maxY())) * scale));
        return {p[2], p[1], p[0]};
    }
    std::array<int, 3> pixelAt(Point global) { return pixelIn(shot(), global); }
    static int accentLead(std::array<int, 3> rgb) { return rgb[2] - rgb[0]; }
    static int shade(std::array<int, 3> rgb) { return (rgb[0] + rgb[1] + rgb[2]) / 3; }
    bool readAsSelected(const char* title) {
        auto value = desktop.accessibility().copyAttribute(element("AXButton", title).element, "AXSelected");
        return value && std::get_if<bool>(&*value) && std::get<bool>(*value);
    }
    // Where a card's outline runs: on its left edge, halfway down.
    Point onTheOutline(const char* title) {
        const Rect card = element("AXButton", title).frame;
        return {card.minX() + 0.75, card.midY()};
    }
    // The chevron's column of a card's miniature bar: left of the three visible marks (32 pt) and
    // their gap (5 pt), inside the bar's 8 pt padding, in the 22 pt strip under the card's top.
    // Returns how many of its pixels are drawn in ink rather than the strip's own grey, and the
    // most accent-coloured of them.
    std::pair<int, int> chevronInk(const char* title) {
        const Rect card = element("AXButton", title).frame;
        const double right = card.maxX() - 6 - 8 - 32 - 5;
        int inked = 0, lead = -255;
        const Bitmap picture = shot();
        const auto strip = pixelIn(picture, {right - 8, card.minY() + 6 + 2});
        for (double y = card.minY() + 6; y < card.minY() + 6 + 22; y += 0.5)
            for (double x = right - 6; x < right; x += 0.5) {
                const auto p = pixelIn(picture, {x, y});
                if (std::abs(shade(p) - shade(strip)) < 40 && std::abs(accentLead(p) - accentLead(strip)) < 40) continue;
                ++inked;
                lead = std::max(lead, accentLead(p));
            }
        return {inked, lead};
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

// The chosen card stands out: an accent outline, a shadow under it, the accent chevron in its
// miniature bar, and it is read as selected; the others have a plain fill, a grey chevron and no
// trait.
TEST_F(AnimationShowcaseTest, TheChosenCardIsOutlinedShadowedAndReadAsSelected) {
    window = open(root());
    driver.moveTo({700, 580});
    EXPECT_TRUE(readAsSelected("Smooth"));
    EXPECT_FALSE(readAsSelected("Fade"));
    EXPECT_GE(accentLead(pixelAt(onTheOutline("Smooth"))), 120);
    EXPECT_LE(std::abs(accentLead(pixelAt(onTheOutline("Fade")))), 4);
    // Just under the card's bottom edge: darker under the chosen card than under another.
    const auto under = [&](const char* title) {
        const Rect card = element("AXButton", title).frame;
        return shade(pixelAt({card.midX(), card.maxY() + 1.5}));
    };
    EXPECT_LE(under("Smooth"), under("Fade") - 4);
    const auto [chosenInk, chosenLead] = chevronInk("Smooth");
    const auto [otherInk, otherLead] = chevronInk("Fade");
    EXPECT_GE(chosenInk, 6);
    EXPECT_GE(otherInk, 6);
    EXPECT_GE(chosenLead, 100);
    EXPECT_LE(otherLead, 10);
}

// A click moves the outline to the new card with the showcase's spring; with reduce motion it is
// there at once.
TEST_F(AnimationShowcaseTest, TheOutlineSpringsToTheClickedCardUnlessReduceMotionIsOn) {
    window = open(root());
    const auto lead = [&](const char* title) { return accentLead(pixelAt(onTheOutline(title))); };
    const int before = lead("Fade");
    driver.press(element("AXButton", "Fade"));
    ASSERT_EQ(selection, RevealAnimation::fade);
    time.runFor(40ms);
    const int midway = lead("Fade");
    time.runFor(1s);
    const int after = lead("Fade");
    EXPECT_GE(after, 120);
    EXPECT_GT(midway, before + 10);
    EXPECT_LT(midway, after - 10);
    EXPECT_LE(lead("Smooth"), 4);
    EXPECT_TRUE(readAsSelected("Fade"));
    EXPECT_FALSE(readAsSelected("Smooth"));

    reduceMotion = true;
    redraw();
    time.runUntilIdle();
    const int resting = lead("Instant");
    driver.press(element("AXButton", "Instant"));
    const int atOnce = lead("Instant");
    time.runFor(1s);
    EXPECT_LE(resting, 4);
    EXPECT_GE(atOnce, 120);
    EXPECT_EQ(atOnce, lead("Instant"));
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
