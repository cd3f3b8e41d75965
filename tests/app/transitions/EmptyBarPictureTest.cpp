// The panel's fresh picture of one icon after a press: none without Screen Recording or off the
// primary bar, none without an empty-bar picture, and a fresh bare picture of the icon's stretch
// while the anchor is on.

#include "app/transitions/PictureFixture.h"

#include "sim/SimCaptures.h"

namespace trelis::test {
namespace {

const ItemID item = ItemID::status("com.example.alpha", "Alpha");

class EmptyBarPictureTest : public PictureFixture {
protected:
    EmptyBarPictureTest() {
        desktop->addDisplay({2, Rect::make(1512, 0, 1512, 982), 24, 2});
        buildRealisticBar();
        startHub();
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
    for (const auto& c : cases) {
        clearLog();
        hub->screenRecordingGranted.set(c.granted);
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
    hub->screenRecordingGranted.set(true);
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

} // namespace
} // namespace trelis::test
