/*
 * Checks a small state machine that is fed log lines one at a time and keeps whether the
 * controller is active and which avMode was read. apply returns whether the line was recognised,
 * not whether a mode was found, so a line with an unreadable mode still counts. A line that is not
 * recognised must leave the state as it was.
 */
#include "core/logs/SharePlayState.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(SharePlayStateTest, ActivatingReadsTheModeWhenItIsANumber) {
    struct Case {
        std::string line;
        std::optional<std::int64_t> mode;
    };
    // A mode counts when the text between the backticks is a run of ASCII digits that fits 64
    // bits; otherwise the activation still holds, without a mode. The Arabic-Indic digit spoils
    // its run, so that line does not read as 2.
    const std::vector<Case> cases{
        {"[Controller] is activating, avMode = `2`", 2},
        {"[Controller] is activating, avMode = `x2`", std::nullopt},
        {"[Controller] is activating, avMode = 2", std::nullopt},
        {"[Controller] is activating", std::nullopt},
        {"[Controller] is activating, avMode = `99999999999999999999`", std::nullopt},
        {"[Controller] is activating, avMode = `2\xd9\xa3`", std::nullopt}, // a run with an Arabic-Indic digit
    };
    for (const auto& each : cases) {
        SharePlayState state;
        EXPECT_TRUE(state.apply(each.line)) << each.line;
        EXPECT_TRUE(state.controllerActive) << each.line;
        EXPECT_EQ(state.avMode, each.mode) << each.line;
    }
}

TEST(SharePlayStateTest, InactiveLineForgetsTheSession) {
    SharePlayState state;
    state.apply("[Controller] is activating avMode = `1`");
    EXPECT_TRUE(state.apply("[Controller] is now inactive"));
    EXPECT_EQ(state, SharePlayState{});
    // A mode set while the controller is not active is forgotten too, by the other wording of the
    // line.
    state.avMode = 2;
    EXPECT_TRUE(state.apply("[Controller] is already inactive"));
    EXPECT_EQ(state, SharePlayState{});
}

TEST(SharePlayStateTest, SessionLinesNameTheModeInTicks) {
    struct Case {
        std::string line;
        std::optional<std::int64_t> mode;
    };
    const std::vector<Case> cases{
        {"[Session] Updating state for avMode `.audio`", 1},
        {"[Session] Updating state for avMode `.video` then `.none`", 0},
        {"[Session] Updating state for avMode .video", 7},
        {"[Session] Updating state for avMode", 7},
    };
    for (const auto& each : cases) {
        SharePlayState state;
        // 7 is a mark set beforehand: a line that names no mode in backticks must leave it in
        // place, yet still be recognised.
        state.avMode = 7;
        EXPECT_TRUE(state.apply(each.line)) << each.line;
        EXPECT_EQ(state.avMode, each.mode) << each.line;
        EXPECT_FALSE(state.controllerActive);
    }
}

TEST(SharePlayStateTest, AvLessOnlyOnceTheControllerIsActive) {
    SharePlayState state;
    EXPECT_TRUE(state.apply("[Controller] User requested to continue AVLess SharePlay"));
    // The request sets the mode to 0 but does not make the controller active, so avLess() stays
    // false until the activating line.
    EXPECT_EQ(state.avMode, 0);
    EXPECT_FALSE(state.avLess());
    state.apply("[Controller] is activating");
    EXPECT_TRUE(state.avLess());
}

TEST(SharePlayStateTest, OtherLinesAreNotRecognised) {
    SharePlayState state;
    // The state starts out filled so that a line that wrongly cleared it would show.
    state.apply("[Controller] is activating avMode = `1`");
    const auto before = state;
    for (const char* line : {"[Controller] is something else", "[controller] is activating", "", "\xff\xfe"}) {
        EXPECT_FALSE(state.apply(line)) << line;
        EXPECT_EQ(state, before);
    }
}

} // namespace
} // namespace trelis
