/*
 * Exercises the coordinator's writing of bar pictures to disk and the log lines that go with it.
 * Blank pictures go in, and the tests read back the PNGs, the folder listings and the log under
 * the fixture's home. A pass picture is written here without any setting turned on, whereas the
 * entrance dumps stay silent until a user default is set. The last test starts a debug pass while
 * the bar is already out, so nothing is photographed.
 */
#include "app/transitions/BlinkFixture.h"

#include "platform/Clock.h"
#include "platform/PNG.h"
#include "platform/UserDefaults.h"

#include <filesystem>

namespace trelis::test {
namespace {

namespace fs = std::filesystem;

class PictureDumpsTest : public BlinkFixture {
protected:
    // Two pixels a point: a 100 pt stretch becomes a bitmap 200 px wide and 48 px high behind a 24
    // pt frame.
    static ConcealGhostOverlay::BarSnapshot picture(double minX, double width) {
        return {std::make_shared<const Bitmap>(Bitmap::clear(static_cast<int>(width * 2), 48)),
                Rect::make(minX, 958, width, 24), WallClock::now()};
    }
    fs::path passFolder() const { return home.path() / "Library/Logs/Ambrel/pass"; }
    fs::path picturesFolder() const { return home.path() / "Library/Logs/Ambrel/pictures"; }
    // Gives an empty list for a folder that doesn't exist, where directory_iterator would throw.
    // The order of the names is unspecified, so callers compare counts or suffixes.
    static std::vector<std::string> files(const fs::path& folder) {
        std::vector<std::string> names;
        if (fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        return names;
    }
};

// Item identities are other programs' text: whatever they hold, the file stays in the pass folder
// under a name the file system takes.
TEST_F(PictureDumpsTest, APassPictureIsWrittenUnderAFileNameMadeSafeFromItsName) {
    startHub();
    // Name given, file expected.
    std::vector<std::pair<std::string, std::string>> cases;
    cases.emplace_back("status:Editor::Clock/Timer", "status_Editor__Clock_Timer.png");
    cases.emplace_back("../../outside", ".._.._outside.png");
    // The explicit length of 12 keeps the NUL and what follows it; built from the bare literal,
    // the string would end after "here".
    cases.emplace_back(std::string("tab\there\0nul", 12), "tab_here_nul.png");
    std::string longName;
    for (int i = 0; i < 30; ++i) longName += "xxxxxxxxxx";
    // 300 characters are cut to 200, and the extension is added after the cut, so the file name is
    // 204 long.
    cases.emplace_back(longName, longName.substr(0, 200) + ".png");
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(coordinator().dumpPassPicture({picture(0, 100), picture(200, 50)}, name));
        const auto written = PNG::read(passFolder() / file);
        ASSERT_TRUE(written.has_value());
        // 100 pt at two pixels a point: the file holds the first picture, as the second would be
        // 100 px wide.
        EXPECT_EQ(written->width, 200);
    }
    // Two pictures went in with each name, yet one file comes out for it.
    EXPECT_EQ(files(passFolder()).size(), cases.size());
    // With its slashes kept, "../../outside" would climb from the pass folder to Logs and land
    // here.
    EXPECT_FALSE(fs::exists(home.path() / "Library/Logs/outside.png"));
}

TEST_F(PictureDumpsTest, NoPictureNoFolder) {
    startHub();
    EXPECT_FALSE(coordinator().dumpPassPicture({}, "_strip1"));
    EXPECT_FALSE(fs::exists(passFolder()));
}

TEST_F(PictureDumpsTest, EntrancePicturesAreLoggedAndWrittenOnlyWhileTheSwitchIsOn) {
    startHub();
    const std::vector<ConcealGhostOverlay::BarSnapshot> entrance{picture(0, 1512)};
    const std::vector<ClosedRange<double>> punch{{10, 40}, {900, 1000}};
    coordinator().dumpPictures(entrance, "entrance", std::nullopt, punch);
    EXPECT_FALSE(loggedPrefix("picture: "));
    EXPECT_FALSE(fs::exists(picturesFolder()));

    UserDefaults::standard()->set("trelis.debug.dumpPictures", true);
    coordinator().dumpPictures(entrance, "entrance", std::nullopt, punch);
    EXPECT_TRUE(logged("picture: entrance 1 snap(s) [0..1512] keep none punch 10..40,900..1000"));
    // The fractions show that the log and the file names drop decimals: 300.7 becomes 300, its
    // right edge 400.7 becomes 400, and 12.9 becomes 12.
    coordinator().dumpPictures({picture(300.7, 100), picture(900, 100)}, "entrance", ClosedRange<double>{12.9, 400}, {});
    EXPECT_TRUE(logged("picture: entrance 2 snap(s) [300..400 900..1000] keep 12..400 punch "));
    const auto written = files(picturesFolder());
    // One file from the first call with the switch on and two from the second; the call before the
    // switch added none.
    ASSERT_EQ(written.size(), 3u);
    for (const auto& name : written) EXPECT_TRUE(name.ends_with("_entrance_x0.png") || name.ends_with("_entrance_x300.png") ||
                                                 name.ends_with("_entrance_x900.png"))
        << name;
}

TEST_F(PictureDumpsTest, TheDebugPassSaysWhenNoPassRan) {
    startHub();
    // A pass that is refused (here: the bar is out) returns nothing.
    hub->picturePassSections = std::set<Section>{Section::hidden};
    ASSERT_TRUE(time.runTask(coordinator().debugPassStart(false), std::chrono::minutes(1)));
    EXPECT_TRUE(logged("pass: debug — no pass"));
    hub->picturePassSections.reset();
}

} // namespace
} // namespace trelis::test
