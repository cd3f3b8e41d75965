/*
 * Checks how a raised clock cover gains a shaded picture. Each test starts the app, raises a cover
 * through the shared helper and calls shadeClock, then reads the outcome from the cover's current
 * and beneath sets and from the log. The cases run from the plain wipe, through developer settings
 * that change its frames and delay, to covers that must stay unshaded.
 */
#include "app/transitions/BlinkFixture.h"

#include "platform/Layers.h"
#include "platform/UserDefaults.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class ClockShadeTest : public BlinkFixture {
protected:
    // EXPECT rather than ASSERT, because a fatal assertion cannot sit in a function that returns a
    // value; callers assert the pointer again before they dereference it.
    std::shared_ptr<BlinkCover> clockCover() {
        auto cover = raise("clock", 2.5);
        EXPECT_TRUE(cover);
        return cover;
    }

    // Looks at the direct sublayers of the content layer only; one with a gradient is enough.
    static bool hasShade(const ConcealGhostOverlay& ghost) {
        return std::ranges::any_of(ghost.contentLayer->sublayers(),
                                   [](const auto& layer) { return layer->gradient().has_value(); });
    }
};

TEST_F(ClockShadeTest, AShadedPictureWipesInOverTheBareCover) {
    start();
    auto cover = clockCover();
    ASSERT_TRUE(cover);
    // Copied before shadeClock moves this set beneath and puts another in current. The copy still
    // reaches the same overlays, so the finished flag can be read through it after the dismissal.
    const auto bare = cover->current;
    cover->shadeClock();
    ASSERT_EQ(cover->beneath.size(), 1u);
    EXPECT_EQ(cover->beneath.front().idList(), bare.idList());
    ASSERT_FALSE(cover->current.overlays.empty());
    const auto& shaded = *cover->current.overlays.front();
    EXPECT_TRUE(hasShade(shaded));
    EXPECT_TRUE(shaded.contentLayer->mask());
    EXPECT_TRUE(logged("clock: shaded picture wiping in over the cover (14 frames, delay 130ms)"));
    // The take-down names the bare cover first, and brings every set down.
    EXPECT_EQ(cover->idList(), bare.idList() + " " + cover->current.idList());
    cover->dismiss();
    EXPECT_TRUE(bare.overlays.front()->finished);
    EXPECT_TRUE(shaded.finished);
}

// The wipe's developer settings: anything that is not a list of numbers falls back to the defaults.
TEST_F(ClockShadeTest, TheWipeTakesItsFramesAndDelayFromTheDeveloperSettings) {
    start();
    // An empty optional means the key is removed, so the default applies. An empty array still
    // counts as a list of numbers: it gives 0 frames and no mask, while an array of texts falls
    // back to 14 frames.
    const struct {
        const char* name;
        std::optional<DefaultsValue> insets;
        std::optional<DefaultsValue> delay;
        const char* line;
        bool masked;
    } cases[] = {
        {"insets as texts", DefaultsValue::Array{"0", "40"}, std::nullopt,
         "clock: shaded picture wiping in over the cover (14 frames, delay 130ms)", true},
        {"no insets", DefaultsValue::Array{}, std::nullopt,
         "clock: shaded picture wiping in over the cover (0 frames, delay 130ms)", false},
        {"a longer delay", std::nullopt, 250, "clock: shaded picture wiping in over the cover (14 frames, delay 250ms)",
         true},
        {"a delay as text", std::nullopt, "soon", "clock: shaded picture wiping in over the cover (14 frames, delay 130ms)",
         true},
    };
    auto defaults = UserDefaults::standard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.insets) defaults->set("trelis.wipe.insets", *c.insets);
        else defaults->remove("trelis.wipe.insets");
        if (c.delay) defaults->set("trelis.wipe.delayMs", *c.delay);
        else defaults->remove("trelis.wipe.delayMs");
        time.runFor(3s);
        auto cover = clockCover();
        ASSERT_TRUE(cover);
        cover->shadeClock();
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(static_cast<bool>(cover->current.overlays.front()->contentLayer->mask()), c.masked);
        cover->dismiss();
    }
}

TEST_F(ClockShadeTest, ACoverWithoutPicturesOrAlreadyDownStaysAsItIs) {
    start();
    auto bare = clockCover();
    ASSERT_TRUE(bare);
    bare->pictures.clear();
    bare->shadeClock();
    EXPECT_TRUE(logged("clock: no picture to shade, bare cover stays"));
    EXPECT_TRUE(bare->beneath.empty());
    bare->dismiss();

    time.runFor(3s);
    auto down = clockCover();
    ASSERT_TRUE(down);
    down->dismiss();
    // Read after the dismissal but before shadeClock, so the last comparison shows that the call
    // itself replaced nothing.
    const auto ids = down->current.idList();
    down->shadeClock();
    EXPECT_TRUE(logged("clock: cover " + ids + " already down, no shaded picture"));
    EXPECT_TRUE(down->beneath.empty());
    EXPECT_EQ(down->current.idList(), ids);
}

} // namespace
} // namespace trelis::test
