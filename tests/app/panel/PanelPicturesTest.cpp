// The panel's pictures of its tiles on the simulated desktop: the pass an open starts, the icons
// with no place on the bar and the growing wait before they are looked for again, requests that
// start no pass, and the fresh picture of a pressed icon (the program's own assembly of the hub,
// on virtual time).

#include "app/panel/PanelFixture.h"
#include "app/support/StandInHelpers.h"

#include "Trelis/press/ItemPictures.h"
#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "core/model/SeparatorSpec.h"
#include "core/model/SettingsStoreKept.h"
#include "core/model/TrelisBundle.h"

#include "platform/PNG.h"
#include "platform/UserDefaults.h"
#include "support/SimDrawingCheck.h"

#include <cmath>
#include <filesystem>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class PanelPicturesTest : public PanelFixture {
protected:
    std::string pictureLines() const { return linesStarting("panel:") + linesStarting("pass:"); }
    int passes() const { return countLogged("pass: revealed at "); }
};

TEST_F(PanelPicturesTest, AnOpenAsksOnePassAndLeavesOutAnIconTheBarNoLongerShows) {
    startedWithPanel();
    // Crateship runs on, but has taken its icon off the bar.
    desktop->removeItem(keys.at("com.example.crateship"));
    time.runFor(2s);
    clearLog();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    time.runFor(10s);
    EXPECT_EQ(passes(), 1) << pictureLines();
    EXPECT_TRUE(logged("panel: no icon in the bar, left out [\"bundle:com.example.crateship\"]")) << pictureLines();
    EXPECT_TRUE(loggedPrefix("panel: pass pictured 0 of 2 wanted — none for [")) << pictureLines();
    EXPECT_FALSE(tile("Crateship"));
    EXPECT_TRUE(tile("Meetvia"));
    EXPECT_EQ(panel().revisitWait("com.example.crateship"), 1.0);

    // Meetvia could not be cut out of the bar: it is not asked for again for a quarter of an hour,
    // neither when the bar changes under the open panel nor at the next open.
    hub->panelPlaceAndShow();
    clickChevron();
    ASSERT_FALSE(panel().isOpen());
    clickChevron();
    time.runFor(10s);
    EXPECT_EQ(passes(), 1) << pictureLines();

    // Later, an open asks again and looks for the left-out icon once more: still missing, its
    // application's wait doubles.
    clickChevron();
    time.runFor(901s);
    clickChevron();
    time.runFor(10s);
    EXPECT_EQ(passes(), 2) << pictureLines();
    EXPECT_EQ(panel().revisitWait("com.example.crateship"), 2.0);
    EXPECT_FALSE(tile("Crateship"));
}

TEST_F(PanelPicturesTest, ANewWallpaperAsksAgainAtOnceForTilesThatCouldNotBePictured) {
    startedWithPanel();
    clickChevron();
    time.runFor(10s);
    ASSERT_EQ(passes(), 1) << pictureLines();
    // Neither tile could be cut out of the bar: the next open does not ask again.
    clickChevron();
    clickChevron();
    time.runFor(10s);
    ASSERT_EQ(passes(), 1) << pictureLines();

    // The user picks another desktop picture: what lay behind the bar changed, so the next open
    // asks again for both.
    clickChevron();
    desktop->setDesktopPicture(1, "/Library/Desktop Pictures/Dunes.heic");
    time.runFor(2s);
    clearLog();
    clickChevron();
    time.runFor(10s);
    EXPECT_TRUE(logged("panel: the wallpaper or appearance changed — 2 tile(s) asked for again")) << pictureLines();
    EXPECT_EQ(passes(), 1) << pictureLines();
    EXPECT_TRUE(panel().isOpen());
}

TEST_F(PanelPicturesTest, ALeftOutIconIsLookedForAgainOnceItsApplicationCameToTheFront) {
    startedWithPanel();
    const auto pid = desktop->item(keys.at("com.example.crateship"))->pid;
    desktop->removeItem(keys.at("com.example.crateship"));
    time.runFor(2s);
    clickChevron();
    time.runFor(10s);
    ASSERT_EQ(panel().leftOut(), std::set<ItemID>{ItemID::bundle("com.example.crateship")}) << pictureLines();
    clickChevron();

    // Its application comes to the front: the next open looks for the icon again.
    desktop->bringToFront(pid);
    time.runFor(2s);
    clearLog();
    clickChevron();
    time.runFor(10s);
    EXPECT_TRUE(logged("panel: [\"bundle:com.example.crateship\"] left out, their app is or was in front, looked for again"))
        << pictureLines();
    EXPECT_EQ(passes(), 1) << pictureLines();
    EXPECT_FALSE(tile("Crateship"));
}

TEST_F(PanelPicturesTest, AnExtrasBarListingALeftOutIconHasItLookedForUntilTheBarProvesItWrong) {
    startedWithPanel();
    const ItemID crateship = ItemID::bundle("com.example.crateship");
    const auto pid = desktop->item(keys.at("com.example.crateship"))->pid;
    desktop->removeItem(keys.at("com.example.crateship"));
    time.runFor(2s);
    clickChevron();
    time.runFor(10s);
    ASSERT_EQ(panel().leftOut(), std::set<ItemID>{crateship}) << pictureLines();
    EXPECT_FALSE(loggedPrefix("panel: extras bars disagree")) << "an application that never listed an icon is not used";
    clickChevron();

    // Crateship keeps an icon in its own extras bar that the bar does not draw: the next open's
    // check pictures the icon to see, and the bar still has none.
    desktop->accessibility().listedApart[pid] = 1;
    clearLog();
    clickChevron();
    time.runFor(10s);
    EXPECT_TRUE(logged("panel: extras bars disagree — [\"bundle:com.example.crateship lists an icon\"], pictured to check"))
        << pictureLines();
    EXPECT_TRUE(logged("panel: com.example.crateship's extras bar said an icon, the bar disagrees: not asked again"))
        << pictureLines();
    EXPECT_FALSE(tile("Crateship"));

    // That extras bar is never asked again.
    clickChevron();
    time.runFor(2s);
    clearLog();
    clickChevron();
    time.runFor(10s);
    EXPECT_FALSE(loggedPrefix("panel: extras bars disagree")) << pictureLines();
    EXPECT_EQ(countLogged("panel: com.example.crateship's extras bar said"), 0);
}

TEST_F(PanelPicturesTest, AnIconMissingPassAfterPassWaitsLongerUntilItIsFoundAgain) {
    startedWithPanel();
    const ItemID gone = ItemID::bundle("com.example.crateship");
    const ItemID other = ItemID::bundle("com.example.meetvia");
    const std::vector<ItemID> asked{gone, other};
    struct Step {
        std::set<ItemID> missing;
        bool backOff;
        std::optional<double> wait;
        std::optional<std::string> line;  // none: nothing newly left out or back
    };
    const std::vector<Step> steps{
        {{gone}, true, 1, "panel: no icon in the bar, left out [\"bundle:com.example.crateship\"]"},
        {{gone}, true, 2, std::nullopt},
        {{gone}, true, 4, std::nullopt},
        // A pass's own result leaves the wait alone.
        {{gone}, false, 4, std::nullopt},
        {{gone}, true, 8, std::nullopt},
        {{gone}, true, 16, std::nullopt},
        {{gone}, true, 32, std::nullopt},
        {{gone}, true, 60, std::nullopt},
        {{gone}, true, 60, std::nullopt},
        {{gone, other}, true, 60, "panel: no icon in the bar, left out [\"bundle:com.example.meetvia\"]"},
        {{}, true, std::nullopt,
         "panel: no icon in the bar, left out [], back [\"bundle:com.example.crateship\", \"bundle:com.example.meetvia\"]"},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        clearLog();
        const bool changed = panel().updateNoIcon(asked, steps[i].missing, steps[i].backOff);
        EXPECT_EQ(changed, steps[i].line.has_value());
        if (steps[i].line) EXPECT_TRUE(logged(*steps[i].line)) << pictureLines();
        else EXPECT_FALSE(loggedPrefix("panel: no icon in the bar")) << pictureLines();
        EXPECT_EQ(panel().revisitWait("com.example.crateship"), steps[i].wait);
        EXPECT_EQ(panel().leftOut(), steps[i].missing);
    }
}

TEST_F(PanelPicturesTest, ARequestThatStartsNoPassStillAnswersItsCaller) {
    startedWithPanel();
    const std::vector<ItemID> meetvia{ItemID::bundle("com.example.meetvia")};
    int answered = 0;
    const auto answer = [&] { ++answered; };

    // Nothing to ask for.
    panel().requestPictures({}, answer);
    EXPECT_EQ(answered, 1);

    // No Screen Recording.
    hub->screenRecordingGranted.set(false);
    panel().requestPictures(meetvia, answer);
    time.runFor(10s);
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(passes(), 0);
    hub->screenRecordingGranted.set(true);

    // A pass that runs answers every caller once it ends; a second request adds only its caller.
    clearLog();
    panel().requestPictures(meetvia, answer);
    panel().requestPictures({ItemID::bundle("com.example.crateship")}, answer);
    EXPECT_EQ(answered, 2);
    time.runFor(10s);
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(passes(), 1) << pictureLines();
    EXPECT_TRUE(logged("panel: pass pictured 0 of 1 wanted — none for [\"bundle:com.example.meetvia\"]"))
        << pictureLines();
}

TEST_F(PanelPicturesTest, PressingATileAsksForAFreshPictureOfIt) {
    startedWithPanel();
    clickChevron();
    auto meetvia = tile("Meetvia");
    ASSERT_TRUE(meetvia);
    clearLog();
    driver().press(*meetvia);
    time.runFor(10s);
    EXPECT_TRUE(logged("panel: bundle:com.example.meetvia re-pictured") ||
                logged("panel: bundle:com.example.meetvia not re-pictured"))
        << pictureLines() << linesStarting("press:");
}

// The program's own separator filed under Hidden, hosted by the helper: an open's pass brings it
// out with the tiles' icons and cuts it too. Its picture is kept (the divider reads the
// separator's ink width from it), though the panel asked only for its tiles. On this bar the
// tiles' own icons stand where the empty bar held icons and are not cut.
class PanelPicturesWithASeparatorTest : public PanelPicturesTest {
protected:
    void SetUp() override {
        helpers = standInHelpers(
            *desktop, [this] { return hub ? hub->helperHosts.get() : nullptr; }, 100ms,
            [log = environment().log](const std::string& line) { log(line); });
        PanelPicturesTest::SetUp();
        DefaultsSettingsStorage storage(UserDefaults::standard());
        auto loaded = SettingsStore::load(storage);
        SeparatorSpec separator;
        separator.id = "5E9A7C10-3B2D-4E8F-9A61-0000000005E9";
        loaded.settings.separators = {separator};
        loaded.settings.sectionModel.place(ItemID::status(TrelisBundle::ownID(), separator.autosaveName()), Section::hidden);
        ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
        separatorKey = ItemID::status(TrelisBundle::ownID(), separator.autosaveName()).rosterKey();
    }
    ItemID separatorKey;
};

TEST_F(PanelPicturesWithASeparatorTest, AnOpensPassKeepsThePictureOfTheSeparatorItCutUnasked) {
    startedWithPanel();
    ASSERT_FALSE(hub->itemPictures->kept(separatorKey));
    clearLog();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    time.runFor(10s);
    ASSERT_EQ(passes(), 1) << pictureLines();
    ASSERT_TRUE(loggedPrefix("pass: strip captured at ")) << pictureLines();
    // The line counts the tiles it wanted, and only those.
    EXPECT_TRUE(loggedPrefix("panel: pass pictured 0 of 2 wanted")) << pictureLines();
    EXPECT_TRUE(hub->itemPictures->kept(separatorKey)) << pictureLines();
}

// The developer's panel-shot trigger, posted by another process while the developer key is set:
// the open panel's picture is written to the log folder; with the panel shut nothing is taken.
TEST_F(PanelPicturesTest, ThePanelShotTriggerWritesTheOpenPanelsPicture) {
    UserDefaults::standard()->set("trelis.debug.toggle", true);
    startedWithPanel();
    const auto file = home.path() / "Library/Logs/Ambrel/pass/panel.png";
    desktop->distributedCenter().post(Notification{"app.vesk9.Trelis.debug.panelShot", std::nullopt, {}});
    time.runFor(1s);
    EXPECT_TRUE(logged("panel: shot skipped — not open"));
    EXPECT_FALSE(std::filesystem::exists(file));

    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    desktop->distributedCenter().post(Notification{"app.vesk9.Trelis.debug.panelShot", std::nullopt, {}});
    time.runFor(1s);
    EXPECT_TRUE(loggedPrefix("panel: shot written (")) << lines().back();
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto picture = PNG::read(file);
    ASSERT_TRUE(picture);
    // The panel and 40 points round it, and 260 points under it, at the display's two pixels a point.
    const Rect frame = panel().window()->frame();
    ASSERT_EQ(picture->width, static_cast<int>(std::lround((frame.width() + 80) * 2)));
    ASSERT_EQ(picture->height, static_cast<int>(std::lround((frame.height() + 80 + 260) * 2)));
    // What the picture shows at each point of the glass and of the desktop under it is what the
    // display shows there.
    const auto screen = test::screenPicture(*desktop, 1);
    ASSERT_TRUE(screen);
    const double displayTop = 982;
    int compared = 0, differing = 0;
    for (double y = frame.minY() - 250; y < frame.maxY(); y += 7)
        for (double x = frame.minX() + 12; x < frame.maxX() - 12; x += 7) {
            const int sx = static_cast<int>(x * 2), sy = static_cast<int>((displayTop - y) * 2);
            const int px = static_cast<int>((x - frame.minX() + 40) * 2);
            const int py = static_cast<int>((frame.maxY() + 40 - y) * 2);
            ++compared;
            if (picture->pixel(px, py) != screen->pixel(sx, sy)) ++differing;
        }
    EXPECT_GT(compared, 100);
    EXPECT_EQ(differing, 0) << "of " << compared;
}

} // namespace
} // namespace trelis::test
