/*
 * Runs the quiet apply on the simulated bar and checks both its outcome and its log. A full pass
 * brings the hidden sections out under a cover, conceals them again and then calls the completion.
 * A bar that is busy or anchored, or a cover that cannot be made, ends it early with an empty
 * report and nothing revealed.
 */
#include "app/transitions/BlinkFixture.h"
#include "platform/Captures.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class QuietApplyTest : public BlinkFixture {
protected:
    // The outer optional is empty when the task does not finish within two minutes, the inner one
    // when the pass was skipped. Tests therefore assert the outer one before they read the inner.
    std::optional<std::optional<ApplyReport>> runQuiet(std::function<void()> completion = nullptr) {
        return time.runTask(coordinator().runQuietApply({Section::hidden, Section::alwaysHidden}, false, false,
                                                        std::move(completion)),
                            2min);
    }
};

TEST_F(QuietApplyTest, TheSectionsComeOutUnderTheCoverForThePassAndGoBackBeforeItLifts) {
    start();
    bool completed = false;
    auto result = runQuiet([&] { completed = true; });
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->has_value());
    EXPECT_TRUE(loggedPrefix("apply: cover up "));
    EXPECT_TRUE(loggedPrefix("apply: quiet (panel drop), cover held at "));
    EXPECT_TRUE(loggedPrefix("apply: done applied="));
    EXPECT_TRUE(loggedPrefix("apply: quiet pass concealed at "));
    // The pass saw the sections out; they are back behind the assertion now.
    EXPECT_FALSE(hub->picturePassSections);
    // The completion is checked after ten more seconds, which also gives the cover's overlays time
    // to finish.
    time.runFor(10s);
    EXPECT_TRUE(completed);
    EXPECT_FALSE(onBar("com.example.meetvia"));
    EXPECT_TRUE(std::ranges::all_of(ConcealGhostOverlay::liveOverlays(), [](const auto& ghost) { return ghost->finished; }));
}

// The quiet apply gives way to whatever has the bar: it takes no hold and changes nothing.
TEST_F(QuietApplyTest, ABusyOrAnchoredBarSkipsTheQuietPass) {
    start();
    const struct {
        const char* name;
        bool sectionOut;
        bool anchored;
        const char* line;
    } cases[] = {
        {"a section is out", true, false, "apply: quiet pass skipped, the bar is busy"},
        {"the bar is anchored", true, true, "apply: quiet pass skipped, the bar is anchored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        hub->picturePassSections = c.sectionOut ? std::optional<std::set<Section>>(std::set<Section>{Section::hidden})
                                                : std::nullopt;
        // The second case has a section out as well, yet logs the anchored line: the anchor is
        // reported ahead of the busy bar.
        coordinator().anchor.anchored = c.anchored;
        const auto epoch = coordinator().pressEpoch;
        auto result = runQuiet();
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->has_value());
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(coordinator().pressEpoch, epoch);
        EXPECT_FALSE(coordinator().barHold);
        EXPECT_FALSE(loggedPrefix("apply: cover"));
        // Both states are put back, so the next case starts from an idle bar.
        coordinator().anchor.anchored = false;
        hub->picturePassSections.reset();
    }
}

TEST_F(QuietApplyTest, WithoutACoverNothingIsRevealed) {
    start();
    desktop->captures().setGranted(false);
    // Refusing captures is not enough while an earlier picture of the idle bar could still serve
    // as the cover, so that goes too.
    forgetIdlePicture();
    auto result = runQuiet();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(logged("apply: quiet pass skipped, no cover"));
    EXPECT_FALSE(loggedPrefix("apply: quiet (panel drop)"));
    EXPECT_FALSE(hub->picturePassSections);
    // Waits on, so that a reveal arriving late would be caught as well.
    time.runFor(3s);
    EXPECT_FALSE(onBar("com.example.meetvia"));
}

} // namespace
} // namespace trelis::test
