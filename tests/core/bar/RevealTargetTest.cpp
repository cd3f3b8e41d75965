/*
 * Fixes how reveal targets, display behaviors and reveal animations are read from their stored
 * texts. Two readers with different strictness are covered: the JSON reader for targets turns an
 * unknown text into menuBar, while fromRaw gives nothing unless the text matches exactly, case
 * included.
 */
#include "core/model/DisplayBehavior.h"
#include "core/bar/RevealAnimation.h"
#include "core/bar/RevealTarget.h"
#include "core/model/JSONCoding.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(RevealTargetTest, StoredFormIsLenient) {
    const std::pair<const char*, RevealTarget> cases[] = {
        {R"("panel")", RevealTarget::panel}, {R"("row")", RevealTarget::row},
        {R"("menuBar")", RevealTarget::menuBar}, {R"("Panel")", RevealTarget::menuBar},
        {R"("bar")", RevealTarget::menuBar}, {R"("")", RevealTarget::menuBar},
    };
    for (const auto& [json, expected] : cases) {
        EXPECT_EQ(revealTargetFromJSON(Json::parse(json)), expected) << json;
    }
    // Leniency covers texts only: a value of another JSON type gives no target, which leaves the
    // choice of a default to the caller.
    EXPECT_EQ(revealTargetFromJSON(Json::parse("3")), std::nullopt);
}

TEST(RevealTargetTest, RawTextOutsideTheReaderIsStrict) {
    EXPECT_EQ(fromRaw<RevealTarget>("Panel"), std::nullopt);
    EXPECT_EQ(fromRaw<RevealTarget>("bar"), std::nullopt);
    // The round trip covers each listed target, so a raw text that is written but not read back
    // fails here.
    for (const auto target : allRevealTargets) {
        EXPECT_EQ(fromRaw<RevealTarget>(toRaw(target)), target);
    }
    EXPECT_EQ(toRaw(RevealTarget::panel), "panel");
}

TEST(RevealTargetTest, DisplayBehaviorAndAnimationRawTexts) {
    EXPECT_EQ(fromRaw<DisplayBehavior>("alwaysShowAll"), DisplayBehavior::alwaysShowAll);
    EXPECT_EQ(fromRaw<DisplayBehavior>("collapse"), DisplayBehavior::collapse);
    EXPECT_EQ(fromRaw<DisplayBehavior>("Collapse"), std::nullopt);
    for (const auto animation : allRevealAnimations) {
        EXPECT_EQ(fromRaw<RevealAnimation>(toRaw(animation)), animation);
    }
    EXPECT_EQ(fromRaw<RevealAnimation>("Smooth"), std::nullopt);
}

} // namespace
} // namespace trelis
