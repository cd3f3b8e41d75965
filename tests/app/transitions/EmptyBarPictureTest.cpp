// The panel's fresh picture of one icon after a press: none without Screen Recording or off the
// primary bar, none without an empty-bar picture, a fresh bare picture of the icon's stretch while
// the anchor is on, and the icon as it looks after the press.

#include "app/transitions/PictureFixture.h"

#include "Trelis/press/ItemPictures.h"
#include "Trelis/press/ItemPress.h"
#include "platform/Captures.h"
#include "sim/SimCaptures.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

const ItemID item = ItemID::status("com.example.alpha", "Alpha");

class EmptyBarPictureTest : public PictureFixture {
protected:
    EmptyBarPictureTest() {
        desktop->addDisplay({2, Rect::make(1512, 0, 1512, 982), 24, 2});
        buildRealisticBar();
        storeAssignments({{"com.example.meetvia", Section::hidden}});
        startHub();
        placeLeftOfChevron({"com.example.meetvia"});
        time.runFor(3s);
        clearLog();
    }
    std::optional<ItemPictures::Picture> picture(Rect frame) {
        return *time.runTask(coordinator().emptyBarPicture(item, frame), std::chrono::minutes(1));
    }
    std::size_t captures() const { return desktop->captures().streams().size(); }
};

TEST_F(EmptyBarPictureTest, WithoutAnEmptyBarPictureNoneIsTakenAndTheReasonIsLogged) {
    struct Case {
        const char* what;
        Rect frame;
        bool granted;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"no Screen Recording", Rect::make(1000, 0, 22, 24), false, ""},
        {"on the second display's bar", Rect::make(2512, 0, 22, 24), true,
         "pass: status:com.example.alpha::Alpha not on the primary bar, no picture"},
        {"no kept idle picture", Rect::make(1000, 0, 22, 24), true,
         "pass: no fresh empty-bar picture for status:com.example.alpha::Alpha"},
    };
    coordinator().revealCover.revealCoverSnapshot.clear();
    for (const auto& c : cases) {
        clearLog();
        desktop->captures().setGranted(c.granted);
        hub->refreshScreenRecordingGranted();
        const auto before = captures();
        EXPECT_EQ(picture(c.frame), std::nullopt) << c.what;
        EXPECT_EQ(captures(), before) << c.what;
        if (c.line.empty()) {
            EXPECT_FALSE(loggedPrefix("pass: ")) << c.what;
        } else {
            EXPECT_TRUE(logged(c.line)) << c.what;
        }
    }
}

TEST_F(EmptyBarPictureTest, WhileAnchoredTheEmptyBarIsAFreshBarePictureOfTheIconsStretch) {
    ASSERT_TRUE(hub->screenRecordingGranted.get());  // the desktop grants it
    coordinator().anchor.anchored = true;
    const auto before = captures();
    picture(Rect::make(1000, 0, 22, 24));
    EXPECT_FALSE(loggedPrefix("pass: no fresh empty-bar picture"));
    const auto streams = desktop->captures().streams();
    ASSERT_GE(streams.size(), before + 2);
    // The stretch 992…1030, six points more each side for the capture; the bare one first.
    for (std::size_t index = before; index < before + 2; ++index) {
        EXPECT_EQ(streams[index].configuration.sourceRect.minX(), 986) << index;
        EXPECT_EQ(streams[index].configuration.sourceRect.width(), 50) << index;
    }
    coordinator().anchor.anchored = false;
}

// What the panel does once a press from it is over: asks for the pressed icon's picture anew.
Task<void> repicture(TransitionCoordinator& coordinator, ItemID item, Rect frame,
                     std::optional<ItemPictures::Picture>* into) {
    auto picturing = coordinator.emptyBarPicture(item, frame);
    *into = co_await std::move(picturing);
}

TEST_F(EmptyBarPictureTest, AfterAPressTheIconIsPicturedWithTheLookThePressGaveIt) {
    struct Case {
        std::string what;
        bool anchored;
        bool turnsOn;  // the application draws its icon on a capsule once pressed
    };
    const std::vector<Case> cases = {
        {"kept idle picture, look unchanged", false, false},
        {"kept idle picture, turned on", false, true},
        {"fresh bare capture, turned on", true, true},
    };
    const auto meetvia = keys.at("com.example.meetvia");
    const ItemID pressed = ItemID::status("com.example.meetvia", "MeetviaItem");
    // Dark, so the capsule and its white ink both stand out above the bar.
    desktop->setAppearance(SimAppearance::dark);
    hub->settings.modify([](SettingsStore& store) { store.hiddenIconsIn = RevealTarget::panel; });
    desktop->setPressReaction(meetvia, SimDesktop::PressReaction::menu);
    std::optional<ItemPictures::Picture> repictured, unchanged;
    hub->pressNeighbours.repictureAfterPress = [this, &repictured](ItemID item, Rect frame) {
        return repicture(coordinator(), std::move(item), frame, &repictured);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A conceal on the bar leaves a fresh idle picture behind; the anchored row does without it.
        hub->settings.modify([](SettingsStore& store) { store.hiddenIconsIn = RevealTarget::menuBar; });
        hub->reveal({Section::hidden}, RevealReason::click);
        time.runFor(3s);
        hub->concealNow();
        time.runFor(5s);
        hub->settings.modify([](SettingsStore& store) { store.hiddenIconsIn = RevealTarget::panel; });
        if (c.anchored) coordinator().revealCover.revealCoverSnapshot.clear();
        ASSERT_EQ(coordinator().pictureUsable(false).empty(), c.anchored);
        coordinator().anchor.anchored = c.anchored;
        repictured.reset();
        clearLog();

        const auto presses = desktop->pressedItems().size();
        hub->pressItem(pressed, ItemPress::Button::primary, std::nullopt);
        ASSERT_TRUE(time.runUntil([&] { return desktop->pressedItems().size() > presses; }, 20s));
        desktop->setHighlighted(meetvia, c.turnsOn);
        ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("press: bundle:com.example.meetvia showed a window"); }, 20s));
        desktop->closeWindowsOf(desktop->item(meetvia)->pid);
        ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("press: bundle:com.example.meetvia done"); }, 20s));

        EXPECT_FALSE(loggedPrefix("pass: no fresh empty-bar picture"));
        ASSERT_TRUE(repictured.has_value());
        EXPECT_EQ(repictured->isHighlighted, c.turnsOn);
        if (!c.turnsOn) {
            unchanged = repictured;
        } else if (unchanged) {
            EXPECT_NE(repictured->image, unchanged->image);
        }
        coordinator().anchor.anchored = false;
        desktop->setHighlighted(meetvia, false);
        time.runFor(3s);
        EXPECT_FALSE(onBar("com.example.meetvia"));
    }
}

} // namespace
} // namespace trelis::test
