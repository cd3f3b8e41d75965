// Hidden brought out under live mode's covers counts as revealed for what follows a reveal: an own
// extra filed under Hidden that does not join the bar under the covers by itself comes out beside
// the Hidden icons and goes again when they go back, and the chevron shows its revealed face
// meanwhile. On the started program with live mode running, driven by the pointer.

#include "app/live/LiveModeFixture.h"

#include "Trelis/extras/MediaControls.h"
#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/UserDefaults.h"
#include "sim/SimMediaDevices.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveHiddenOutFollowUpsTest : public LiveModeFixture {
protected:
    // The media controls, shown while something plays, filed under Hidden.
    void SetUp() override {
        LiveModeFixture::SetUp();
        media.id = "0D3A6B2E-4F1C-4C8B-9E27-000000000001";
        media.kind = ExtraKind::mediaControls;
        media.showRule = ExtraShowRule::whenActive;
        DefaultsSettingsStorage storage(UserDefaults::standard());
        auto loaded = SettingsStore::load(storage);
        loaded.settings.extraItems = {media};
        loaded.settings.sectionModel.place(ItemID::status("app.vesk9.Trelis", media.autosaveName()), Section::hidden);
        ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    }

    std::shared_ptr<StatusItem> extra() const {
        auto manager = std::dynamic_pointer_cast<MediaControls>(hub->extras);
        return manager ? manager->item(media.id) : nullptr;
    }
    bool revealedFace() const {
        auto item = hub->statusItem.get();
        return item && item->revealedFace;
    }

    ExtraItemSpec media;
};

TEST_F(LiveHiddenOutFollowUpsTest, HiddenOutUnderTheCoversBringsHiddensExtraOutAndHiddenBackTakesItAway) {
    addPill("com.example.parcelo");
    started();
    // Music plays on, so the media controls have something to show wherever their section is out.
    desktop->mediaDevices().setRunning(MediaFramework::audio, SimMediaDevices::builtInOutput, true);
    time.runFor(7s);
    report(1);
    time.runFor(6s);
    ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
    ASSERT_TRUE(extra());
    // Under the covers with Hidden concealed, the media controls stay off the bar.
    EXPECT_FALSE(extra()->isVisible());
    EXPECT_FALSE(revealedFace());

    clearLog();
    move(800, 400);
    move(800, 10);
    time.runFor(2s);
    ASSERT_TRUE(live().hiddenOut) << ::testing::PrintToString(liveLines());
    ASSERT_TRUE(live().isActive);
    EXPECT_TRUE(logged("extras: Trelis.MediaControls → show")) << ::testing::PrintToString(lines());
    EXPECT_TRUE(extra()->isVisible());
    EXPECT_TRUE(revealedFace());

    // The pointer leaves the bar: Hidden goes back under the covers, and its extra with it.
    clearLog();
    move(800, 500);
    time.runFor(toDuration(Seconds(hub->settings->rehideDelay + 2.5)));
    ASSERT_FALSE(live().hiddenOut) << ::testing::PrintToString(liveLines());
    ASSERT_TRUE(live().isActive);
    EXPECT_TRUE(loggedPrefix("extras: Trelis.MediaControls → hide")) << ::testing::PrintToString(lines());
    time.runFor(1s);
    EXPECT_FALSE(extra()->isVisible());
    EXPECT_FALSE(revealedFace());
}

} // namespace
} // namespace trelis::test
