#include "app/support/AppFixture.h"

#include "Trelis/statusitem/StatusItemFader.h"
#include "platform/WindowList.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class StatusItemFaderTest : public AppFixture {
protected:
    void SetUp() override {
        item = statusBar->statusItem(StatusItem::variableLength);
        item->setAutosaveName("Trelis.Separator.TEST");
        item->button()->setTitle("|");
        time.runFor(10ms);
    }
    void TearDown() override {
        StatusItemFader::ghostStripOpen = nullptr;
        StatusItemFader::liveCoverOver = nullptr;
        StatusItemFader::pictureServices = nullptr;
    }
    double alpha() const { return item->button()->alpha(); }

    std::shared_ptr<StatusItem> item;
};

TEST_F(StatusItemFaderTest, ShowingReachesItsAlphaAfterDelayAndFade) {
    item->setVisible(false);
    fadeInStatusItem(item, 14, 0.55, [] { return true; });
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->length(), 14);
    EXPECT_EQ(alpha(), 0);
    time.runFor(70ms);
    EXPECT_EQ(alpha(), 0);  // the quick fade waits 0.08 s
    // Then the alpha moves along its curve, quickly at first, and reaches the target at 0.3 s.
    time.runFor(60ms);
    EXPECT_GT(alpha(), 0.2);
    EXPECT_LT(alpha(), 0.55);
    time.runFor(60ms);
    const double later = alpha();
    EXPECT_LT(later, 0.55);
    time.runFor(120ms);
    EXPECT_DOUBLE_EQ(alpha(), 0.55);
}

TEST_F(StatusItemFaderTest, AStaleConditionSkipsTheDelayedSteps) {
    bool stillWanted = true;
    fadeOutStatusItem(item, [&] { return stillWanted; });
    EXPECT_EQ(alpha(), 0);  // transparent at once
    EXPECT_EQ(fadePictureWindows().size(), 1u);
    stillWanted = false;  // shown again in between
    time.runFor(1s);
    EXPECT_TRUE(item->isVisible());
    EXPECT_NE(item->length(), 0);
    EXPECT_TRUE(fadePictureWindows().empty());  // the picture still faded and went
}

TEST_F(StatusItemFaderTest, HidingClosesTheSpaceThenHidesTheItem) {
    fadeOutStatusItem(item, [] { return true; });
    time.runFor(270ms);
    EXPECT_EQ(item->length(), 0);
    EXPECT_TRUE(item->isVisible());
    time.runFor(450ms);
    EXPECT_FALSE(item->isVisible());
}

TEST_F(StatusItemFaderTest, ANewerFadeStartsFromTheValueOnScreenAndReplacesTheRunningOne) {
    fadeButton(item, 0.2);
    time.runFor(100ms);
    const double midway = alpha();
    EXPECT_LT(midway, 1);
    EXPECT_GT(midway, 0.2);
    fadeButton(item, 0.9);
    time.runFor(20ms);
    EXPECT_NEAR(alpha(), midway, 0.35);  // no jump back to where the first fade began
    time.runFor(130ms);  // the first fade's end has passed: it was replaced, not finished
    EXPECT_GT(alpha(), midway);
    EXPECT_LT(alpha(), 0.9);
    time.runFor(100ms);
    EXPECT_DOUBLE_EQ(alpha(), 0.9);
}

TEST_F(StatusItemFaderTest, NoPictureUnderAnOpenStripOrALiveCover) {
    StatusItemFader::ghostStripOpen = [] { return true; };
    fadeOutStatusItem(item, [] { return true; });
    EXPECT_TRUE(fadePictureWindows().empty());
    EXPECT_EQ(alpha(), 0);
    StatusItemFader::ghostStripOpen = nullptr;
    StatusItemFader::liveCoverOver = [](const Rect&) { return true; };
    fadeStatusButton(item);
    EXPECT_TRUE(fadePictureWindows().empty());
}

TEST_F(StatusItemFaderTest, PicturesUnderANewCoverAreTakenAway) {
    fadeStatusButton(item);
    auto windows = fadePictureWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front()->level, 25);
    EXPECT_EQ(orderOutOverlayWindows(Rect::make(0, 0, 10, 10)), 0);
    EXPECT_EQ(orderOutOverlayWindows(windows.front()->frame), 1);
    EXPECT_EQ(orderOutOverlayWindows(windows.front()->frame), 0);
}

TEST_F(StatusItemFaderTest, AFreedItemIsLeftAlone) {
    const std::weak_ptr<StatusItem> watched = item;
    int stepsRun = 0;
    fadeQuick(item, [&] { return ++stepsRun > 0; }, 0.3);
    item.reset();
    // The pending fade holds the item weakly: the item goes at once.
    EXPECT_TRUE(watched.expired());
    time.runFor(1s);
    // The fade's step ran, found no item and touched nothing (the sanitizer build would see it).
    EXPECT_EQ(stepsRun, 1);
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(fadePictureWindows().empty());
}

} // namespace
} // namespace trelis::test
