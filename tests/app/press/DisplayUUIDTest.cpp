/*
 * Finds the screen under a point and the lasting identity of a display, on a simulated desktop. A
 * lookup runs from point to screen, from screen to display number and from number to UUID, and any
 * of these steps may come back empty. A UUID that was found is kept until the screens change, so a
 * test has to set it before the first lookup. The hub files its settings for a display under the
 * same UUID.
 */
#include "app/support/AppFixture.h"

#include "Trelis/press/DisplayUUID.h"
#include "platform/NotificationCenter.h"
#include "sim/SimNotificationCenter.h"

namespace trelis::test {
namespace {

class DisplayUUIDTest : public AppFixture {
protected:
    DesktopServices services() { return desktop->services(); }
};

TEST_F(DisplayUUIDTest, ScreenUnderMouseUsesHalfOpenEdges) {
    // The fixture's one display is 1512 × 982; screen coordinates have y upwards.
    struct Case {
        Point at;
        bool inside;
    };
    // The top edge, y 982, belongs to the screen and the bottom edge, y 0, does not, so a pointer
    // pushed against the very top is still found. In x the right edge, 1512, is already outside.
    for (auto [at, inside] : {Case{{0, 982}, true}, Case{{0, 0}, false}, Case{{1511.9, 1}, true},
                              Case{{1512, 500}, false}, Case{{-1, 500}, false}, Case{{700, 983}, false}}) {
        auto screen = DisplayUUID::screenUnderMouse(services(), at);
        EXPECT_EQ(screen.has_value(), inside) << at.x << "," << at.y;
    }
}

TEST_F(DisplayUUIDTest, MirroredScreensGiveTheFirstInTheList) {
    // Has the same frame as display 1 and comes after it, so the point lies in both and only the
    // order decides.
    desktop->addDisplay({7, Rect::make(0, 0, 1512, 982), 24, 1});
    auto screen = DisplayUUID::screenUnderMouse(services(), {100, 100});
    ASSERT_TRUE(screen);
    EXPECT_EQ(DisplayUUID::displayID(*screen), 1u);
}

TEST_F(DisplayUUIDTest, ScreenWithoutNumberHasNoDisplay) {
    desktop->setScreenNumberMissing(1, true);
    auto screen = DisplayUUID::screenUnderMouse(services(), {100, 100});
    // The screen itself is still found; only the step to its number fails.
    ASSERT_TRUE(screen);
    EXPECT_FALSE(DisplayUUID::displayID(*screen));
}

TEST_F(DisplayUUIDTest, IdentityIsCachedUntilTheScreensChange) {
    desktop->setDisplayUUID(1, "0E8C3F31-7A2B-4C1D-9E5F-112233445566");
    EXPECT_EQ(DisplayUUID::displayUUID(services(), 1u), "0E8C3F31-7A2B-4C1D-9E5F-112233445566");
    // Changed without any change of screens, so the next lookup must still give the old text.
    desktop->setDisplayUUID(1, "AAAAAAAA-7A2B-4C1D-9E5F-112233445566");
    EXPECT_EQ(DisplayUUID::displayUUID(services(), 1u), "0E8C3F31-7A2B-4C1D-9E5F-112233445566");
    // Unplugged and plugged in again: asked afresh.
    desktop->removeDisplay(1);
    desktop->addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
    EXPECT_EQ(DisplayUUID::displayUUID(services(), 1u), "AAAAAAAA-7A2B-4C1D-9E5F-112233445566");
}

TEST_F(DisplayUUIDTest, AMissingIdentityIsAskedForAgain) {
    desktop->setDisplayUUID(1, std::nullopt);
    EXPECT_FALSE(DisplayUUID::displayUUID(services(), 1u));
    EXPECT_FALSE(DisplayUUID::displayUUID(services(), 99u));  // a display that has gone away
    // No screen change is announced in between, so finding the identity now shows that the earlier
    // empty answer wasn't kept.
    desktop->setDisplayUUID(1, "0E8C3F31-7A2B-4C1D-9E5F-112233445566");
    EXPECT_EQ(DisplayUUID::displayUUID(services(), 1u), "0E8C3F31-7A2B-4C1D-9E5F-112233445566");
    EXPECT_FALSE(DisplayUUID::displayUUID(services(), std::optional<std::uint32_t>()));
}

TEST_F(DisplayUUIDTest, OneScreenObserverForManyLookups) {
    // Counted before the first lookup, since that is the one that may add the observer.
    const int before = desktop->defaultCenter().observerCount();
    for (int i = 0; i < 5; ++i) (void)DisplayUUID::displayUUID(services(), 1u);
    EXPECT_EQ(desktop->defaultCenter().observerCount(), before + 1);
}

TEST_F(DisplayUUIDTest, DefaultIdentitiesAreCanonicalText) {
    auto uuid = DisplayUUID::displayUUID(services(), 1u);
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->size(), 36u);
    // Compared with its own upper-case form, so lower-case hex digits would fail. The 36
    // characters are 32 digits and 4 hyphens.
    EXPECT_EQ(*uuid, [&] {
        std::string upper = *uuid;
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
}

TEST_F(DisplayUUIDTest, PerDisplaySettingsFollowTheIdentity) {
    // The hub files a per-display reveal layout under the display's identity.
    makeHub();
    desktop->setDisplayUUID(1, "0E8C3F31-7A2B-4C1D-9E5F-112233445566");
    hub->setRevealLayout(RevealTarget::panel, 1);
    EXPECT_EQ(hub->settings->displayRevealTargets.count("0E8C3F31-7A2B-4C1D-9E5F-112233445566"), 1u);
}

} // namespace
} // namespace trelis::test
