/*
 * Checks how the ghost overlay reads windows, displays and the wallpaper: which windows lie over
 * the bar or in its band, what the log says of them, the number lists that reveal a change by
 * comparison, and which columns are cut from bar pictures. The tests pass hand-built window lists
 * or the simulated desktop's own to static functions of ConcealGhostOverlay. Those functions share
 * the installed services and the display cache, so some tests overwrite single services first.
 * Window bounds count y downward from the primary display's top, while snapshot frames count it
 * upward from its bottom: a 24 pt bar on the 900 pt display has y 0 in one and 876 in the other.
 */
#include "app/ghosts/PictureDesktop.h"

#include "platform/Captures.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"
#include "sim/SimCaptures.h"

#include <filesystem>
#include <fstream>

namespace trelis::test {
namespace {

using Entry = ConcealGhostOverlay::OverBarEntry;

// Stands for the program itself where a test passes it in or writes it to services.ownPID. The
// fixture installs desktop.ownPID() instead, so a test that leaves the services alone has to use
// that one.
constexpr std::int32_t ownPID = 77;
constexpr std::int32_t otherPID = 500;

// Without an owner the name stays unset, which is how the tests reach the fallbacks "pid 500" and
// "?".
WindowInfo window(std::uint32_t number, std::int32_t pid, std::int32_t layer, Rect bounds,
                  std::optional<std::string> owner = std::nullopt) {
    WindowInfo info;
    info.number = number;
    info.ownerPID = pid;
    info.layer = layer;
    info.bounds = bounds;
    info.ownerName = std::move(owner);
    return info;
}

class WindowListsTest : public PictureDesktop {};

// The bar spans x 1000 to 1200 and y 0 to 24. A window counts when it overlaps that stretch, is
// more than 1 pt taller than the bar and starts higher than 0.5 pt above the bar's bottom: a
// height of 25 fails and 25.5 passes, a top of 23.5 fails and 23.4 passes. The window beside the
// bar starts at x 1200 exactly, so touching the edge is no overlap.
TEST(OverBarEntryTest, JudgesEachWindowAgainstTheBar) {
    const Rect bar = Rect::make(1000, 0, 200, 24);
    struct Case {
        const char* what;
        WindowInfo entry;
        std::optional<Entry> expected;
    };
    // The layer is optional in a window's description. Apart from it this window would pass as a
    // menu over the bar, so the missing layer alone decides the case.
    WindowInfo missingLayer = window(9, otherPID, 101, Rect::make(1000, 0, 100, 200), "Tallyho");
    missingLayer.layer.reset();
    const std::vector<Case> cases = {
        {"a menu of another program", window(1, otherPID, 101, Rect::make(1010, 0, 150, 300), "Tallyho"),
         Entry{"Tallyho", 1}},
        {"without an owner name", window(2, otherPID, 101, Rect::make(1010, 0, 150, 300)), Entry{"pid 500", 2}},
        {"the program's own pop-up menu", window(3, ownPID, 101, Rect::make(1010, 0, 150, 300)),
         Entry{"Trelis menu", 3}},
        {"the program's own ghost", window(4, ownPID, 25, Rect::make(1000, 0, 200, 24)), std::nullopt},
        {"exactly as tall as the bar", window(5, otherPID, 24, Rect::make(1010, 0, 150, 24), "Tallyho"), std::nullopt},
        {"1 pt taller than the bar", window(5, otherPID, 24, Rect::make(1010, 0, 150, 25), "Tallyho"), std::nullopt},
        {"1.5 pt taller than the bar", window(5, otherPID, 24, Rect::make(1010, 0, 150, 25.5), "Tallyho"),
         Entry{"Tallyho", 5}},
        {"top at the bar's bottom less 0.5 pt", window(6, otherPID, 101, Rect::make(1010, 23.5, 150, 300), "Tallyho"),
         std::nullopt},
        {"top just above that", window(6, otherPID, 101, Rect::make(1010, 23.4, 150, 300), "Tallyho"),
         Entry{"Tallyho", 6}},
        {"below the main-menu level", window(7, otherPID, 3, Rect::make(1010, 0, 150, 300), "Tallyho"), std::nullopt},
        {"beside the bar rectangle", window(8, otherPID, 101, Rect::make(1200, 0, 150, 300), "Tallyho"), std::nullopt},
        {"without a layer", missingLayer, std::nullopt},
        {"the bar window itself", window(10, otherPID, 24, Rect::make(0, 0, 1440, 30), "Window Server"), std::nullopt},
    };
    // The main-menu level is the lowest that counts and is itself included, as the 25.5 pt window
    // on layer 24 shows. The program's own menu is recognised by the pop-up level, 101, together
    // with the process number. The bar window is 30 pt tall on layer 24, so neither height nor
    // level rules it out.
    for (const auto& c : cases)
        EXPECT_EQ(ConcealGhostOverlay::overBarEntry(c.entry, WindowLevel::mainMenu, ownPID, WindowLevel::popUpMenu, bar,
                                                    24),
                  c.expected)
            << c.what;
}

// Passing no list makes windowsInBand read the window list itself. The windows are opened without
// an owner name, so the expected names come from the launched processes.
TEST_F(WindowListsTest, WindowsInTheBandComeFrontToBackFromAFreshList) {
    auto process = [](const char* bundle, const char* name) {
        SimProcess launched;
        launched.bundleIdentifier = bundle;
        launched.localizedName = name;
        return launched;
    };
    const auto backPID = desktop.launch(process("app.example.back", "Backmenu"));
    const auto frontPID = desktop.launch(process("app.example.front", "Frontmenu"));
    // The window opened last lies in front. Both overlap in x from 1050 to 1200 and both reach
    // into the band, so the expected order can come from stacking alone.
    const auto back = desktop.openWindow(window(0, backPID, 101, Rect::make(1000, 0, 200, 300)));
    const auto front = desktop.openWindow(window(0, frontPID, 101, Rect::make(1050, 0, 200, 300)));
    auto entries = ConcealGhostOverlay::windowsInBand(std::nullopt, Rect::make(900, 0, 500, 24), 24);
    EXPECT_EQ(entries, (std::vector<Entry>{{"Frontmenu", front}, {"Backmenu", back}}));

    // A list that can't be read gives the same empty result as a band without windows; a caller
    // can't tell the two apart from the return value.
    desktop.setWindowListReadable(false);
    EXPECT_TRUE(ConcealGhostOverlay::windowsInBand(std::nullopt, Rect::make(900, 0, 500, 24), 24).empty());
}

// Left out are layers 0 and 19 of another program, and layer 8 without an owning application. Kept
// are layers 20 and 25, the negative layer −1, and the program's own window on layer 3. A missing
// owner is thus treated like another program.
TEST_F(WindowListsTest, LiveModeLeavesOutOnlyOrdinaryWindowsOfOtherPrograms) {
    auto shareable = [&](WindowNumber number, int layer, std::optional<std::int32_t> pid) {
        ShareableWindow window;
        window.windowID = number;
        window.layer = layer;
        if (pid) window.owningApplication = ShareableApplication{*pid, "app.example.x"};
        return window;
    };
    const std::vector<ShareableWindow> windows = {
        shareable(1, 0, otherPID),  shareable(2, 19, otherPID),           shareable(3, 20, otherPID),
        shareable(4, -1, otherPID), shareable(5, 3, desktop.ownPID()),    shareable(6, 8, std::nullopt),
        shareable(7, 25, otherPID),
    };
    std::vector<WindowNumber> left;
    for (const auto& window : ConcealGhostOverlay::windowsToLeaveOut(windows)) left.push_back(window.windowID);
    EXPECT_EQ(left, (std::vector<WindowNumber>{1, 2, 6}));
}

// The last note is remembered separately for each display: the repeated call for display 2 is
// silent, while the same windows on display 3 are written. Fractions are dropped rather than
// rounded, so 37.6 becomes 37, 1000.7 becomes 1000 and 240.9 becomes 240. A window without an
// owner name appears as "?".
TEST_F(WindowListsTest, TheBandNoteIsWrittenOncePerChangeForEachDisplay) {
    const std::vector<WindowInfo> list = {
        window(11, otherPID, 101, Rect::make(1000.7, 0, 180.2, 240.9), "Tallyho"),
        window(12, otherPID, 101, Rect::make(1100, 0, 100, 120)),
        window(13, otherPID, 101, Rect::make(1200, 0, 100, 120), "Quillpad"),
    };
    ConcealGhostOverlay::noteBandLeftOut({11, 12}, 2, list, 37.6);
    ConcealGhostOverlay::noteBandLeftOut({11, 12}, 2, list, 37.6);
    ConcealGhostOverlay::noteBandLeftOut({11, 12}, 3, list, 24);
    ConcealGhostOverlay::noteBandLeftOut({11, 12, 13}, 2, list, 37.6);
    // Without a window list there is nothing to describe the numbers with, so the line ends after
    // the dash. It still counts as a change from the three windows before.
    ConcealGhostOverlay::noteBandLeftOut({11}, 2, std::nullopt, 37.6);
    EXPECT_EQ(logLines, (std::vector<std::string>{
                            "ghost: display 2 band 37pt, left out — Tallyho 180×240 at 1000,0 layer 101; ? 100×120 at "
                            "1100,0 layer 101",
                            "ghost: display 3 band 24pt, left out — Tallyho 180×240 at 1000,0 layer 101; ? 100×120 at "
                            "1100,0 layer 101",
                            "ghost: display 2 band 37pt, left out — Tallyho 180×240 at 1000,0 layer 101; ? 100×120 at "
                            "1100,0 layer 101; Quillpad 100×120 at 1200,0 layer 101",
                            "ghost: display 2 band 37pt, left out — ",
                        }));
}

// The lookup runs as a task, so its result is nested: the outer optional tells whether the task
// finished, the inner one whether a display was found.
TEST_F(WindowListsTest, ADisplayIsFetchedOnceAndThenComesFromTheCache) {
    auto first = time.runTask(ConcealGhostOverlay::scDisplay(1));
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->displayID, 1u);

    // A second lookup does not fetch: a fetch now would fail.
    desktop.captures().failNextContentFetch();
    auto second = time.runTask(ConcealGhostOverlay::scDisplay(1));
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second, **first);

    // A display the content does not list is none; so is any display when the fetch fails.
    auto missing = time.runTask(ConcealGhostOverlay::scDisplay(9));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    // Display 1 is still cached from the first lookup. Unless the cache is emptied, the lookup
    // would be answered from it and never meet the failing fetch.
    ConcealGhostOverlay::displayCache.clear();
    desktop.captures().failNextContentFetch();
    auto failed = time.runTask(ConcealGhostOverlay::scDisplay(1));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);
    EXPECT_TRUE(logLines.empty());
}

// The band reaches deeper than the 24 pt bar: a window with its top at 50 counts and one at 80
// doesn't. The Dock is judged by size, since its window over the whole display is ignored while
// one 300 pt wide counts.
TEST_F(WindowListsTest, WindowsOverTheBarCountOtherProgramsBelowTheMenuLevelInTheBand) {
    ConcealGhostOverlay::services.ownPID = ownPID;
    const Rect rect = Rect::make(1000, 0, 100, 24);
    struct Case {
        const char* what;
        WindowInfo entry;
        bool counts;
    };
    const std::vector<Case> cases = {
        {"a window that reaches into the band", window(40, otherPID, 0, Rect::make(900, 50, 400, 300), "Tallyho"), true},
        {"a window below the band", window(41, otherPID, 0, Rect::make(900, 80, 400, 300), "Tallyho"), false},
        {"a window far left of the band", window(42, otherPID, 0, Rect::make(0, 0, 900, 300), "Tallyho"), false},
        {"a window of the program", window(43, ownPID, 0, Rect::make(900, 0, 400, 300)), false},
        {"a window at the main-menu level", window(44, otherPID, 24, Rect::make(900, 0, 400, 300)), false},
        {"Notification Center by its name", window(45, otherPID, 23, Rect::make(900, 0, 400, 300), "Notification Center"),
         false},
        {"a full-screen Dock", window(46, otherPID, 20, Rect::make(0, 0, 1440, 900), "Dock"), false},
        {"a narrow Dock window", window(47, otherPID, 20, Rect::make(950, 0, 300, 900), "Dock"), true},
    };
    // The list is given one window at a time, so a result can come from that case alone. A counted
    // window adds five numbers: its window number, x, y, width and height.
    for (const auto& c : cases) {
        const auto numbers = ConcealGhostOverlay::windowsOverBar(rect, std::vector<WindowInfo>{c.entry}, false);
        if (c.counts) {
            ASSERT_EQ(numbers.size(), 5u) << c.what;
            EXPECT_EQ(numbers[0], *c.entry.number) << c.what;
        } else {
            EXPECT_TRUE(numbers.empty()) << c.what;
        }
    }
}

TEST_F(WindowListsTest, WindowsOverTheBarAreSortedByNumberWithFractionsDropped) {
    auto install = [&](std::optional<std::int32_t> centre) {
        ConcealGhostOverlay::services.ownPID = ownPID;
        // The callable is stored in the services and called after this lambda has returned, so it
        // has to hold its own copy of the number; a reference to the parameter would dangle.
        ConcealGhostOverlay::services.notificationCenterPID = [centre] { return centre; };
    };
    // With no process number known, the name decides. "Notification Centre lookalike" is not that
    // name, so window 30 counts until its process 600 is named as Notification Center's.
    install(std::nullopt);
    const std::vector<WindowInfo> list = {
        window(31, otherPID, 0, Rect::make(990.9, 10.5, 300.7, 200.2)),
        window(30, 600, 0, Rect::make(-5.5, 0, 2000, 30), "Notification Centre lookalike"),
    };
    EXPECT_EQ(ConcealGhostOverlay::windowsOverBar(Rect::make(1000, 0, 100, 24), list, false),
              (std::vector<std::int64_t>{30, -5, 0, 2000, 30, 31, 990, 10, 300, 200}));
    // With Notification Center's process known, its window goes by that number, whatever its name.
    install(600);
    EXPECT_EQ(ConcealGhostOverlay::windowsOverBar(Rect::make(1000, 0, 100, 24), list, false),
              (std::vector<std::int64_t>{31, 990, 10, 300, 200}));
    // A stretch 8 pt wide or less, or none, counts nothing.
    EXPECT_TRUE(ConcealGhostOverlay::windowsOverBar(Rect::make(1000, 0, 8, 24), list, false).empty());
    // A missing stretch is ordinary input and gives an empty result, like one that is too narrow.
    EXPECT_TRUE(ConcealGhostOverlay::windowsOverBar(std::nullopt, list, false).empty());
}

// The rectangle starts at x 1000, 440 pt left of the first display's right end at 1440. On the
// second display, which ends at 2440, the same distance gives x 2000, where the window lies. Its
// top at 30 is below the 24 pt bar but still inside the band.
TEST_F(WindowListsTest, EachDisplayHasItsBandAtTheSameDistanceFromItsRightEnd) {
    // A second display right of the first, its right end 1000 pt further right.
    desktop.addDisplay({2, Rect::make(1440, 0, 1000, 800), 24, 1});
    const std::vector<WindowInfo> list = {window(50, otherPID, 0, Rect::make(2440 - 440, 30, 100, 100))};
    const Rect rect = Rect::make(1000, 0, 100, 24);
    EXPECT_EQ(ConcealGhostOverlay::windowsOverBar(rect, list, false).size(), 5u);
    // With the last argument true, the window over the second display's band no longer counts.
    EXPECT_TRUE(ConcealGhostOverlay::windowsOverBar(rect, list, true).empty());
}

// The signature has two entries: the first follows the appearance, the second the desktop pictures
// and the wallpaper store. Each step is compared with the one before it, so a difference can come
// only from the input just changed.
TEST_F(WindowListsTest, TheBackdropSignatureFollowsAppearanceDesktopPicturesAndTheWallpaperStore) {
    const auto start = ConcealGhostOverlay::backdropSignature();
    ASSERT_EQ(start.size(), 2u);
    // Reading twice without a change must give equal values, or a comparison would report a new
    // backdrop each time.
    EXPECT_EQ(ConcealGhostOverlay::backdropSignature(), start);

    desktop.setAppearance(SimAppearance::dark);
    const auto dark = ConcealGhostOverlay::backdropSignature();
    EXPECT_NE(dark[0], start[0]);
    EXPECT_EQ(dark[1], start[1]);

    desktop.setDesktopPicture(1, "/Library/Desktop Pictures/Dunes.heic");
    const auto pictured = ConcealGhostOverlay::backdropSignature();
    EXPECT_NE(pictured[1], dark[1]);

    // A store that cannot be read enters as 0, so its coming and going changes the signature.
    desktop.setWallpaperStoreModified(std::nullopt);
    EXPECT_NE(ConcealGhostOverlay::backdropSignature()[1], pictured[1]);
}

// With the facility removed, the signature falls back to the modification time of a file under the
// home folder, which is the fixture's temporary one. A missing file has to give a different entry
// from an existing one.
TEST_F(WindowListsTest, WithoutABackdropFacilityTheStoreIndexFileDatesTheWallpaper) {
    ConcealGhostOverlay::services.desktop.backdrop = nullptr;
    const auto path = ConcealGhostOverlay::wallpaperIndexPath();
    EXPECT_EQ(path, home.path() / "Library/Application Support/com.apple.wallpaper/Store/Index.plist");
    const auto missing = ConcealGhostOverlay::backdropSignature();

    // Opening an output stream creates the file but not its folders.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "index";
    // The stream above is a temporary that closes at the end of its statement, so its write can't
    // replace the time set here. Times are set by hand, one hour apart, so the test doesn't depend
    // on how finely the file system records them.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type(std::chrono::hours(500'000)));
    const auto written = ConcealGhostOverlay::backdropSignature();
    EXPECT_NE(written[1], missing[1]);
    std::filesystem::last_write_time(path, std::filesystem::file_time_type(std::chrono::hours(500'001)));
    EXPECT_NE(ConcealGhostOverlay::backdropSignature()[1], written[1]);
}

// The scale is the picture's width over the frame's, here 400 / 200 = 2. From 1050 to 1100 with 6
// pt added at both ends is 44 to 106 pt inside the frame, hence columns 88 to 212. On the left,
// 1002 − 6 falls before the frame and is clamped to 0. On the right, 1194.5 + 6 = 1200.5 is still
// clamped to column 400, but 1201 is refused.
TEST(CropColumnsTest, KeepsSixPointsBeyondEachEndWhereThePictureAllows) {
    const Rect frame = Rect::make(1000, 876, 200, 24);
    struct Case {
        const char* what;
        int imageWidth;
        double minX, maxX;
        std::optional<std::pair<int, int>> expected;
    };
    const std::vector<Case> cases = {
        {"inside the picture", 400, 1050, 1100, std::pair{88, 212}},
        {"the left margin shrinks at the picture's edge", 400, 1002, 1100, std::pair{0, 212}},
        {"the right margin fits within half a point", 400, 1100, 1194.5, std::pair{188, 400}},
        {"the right margin 1 pt beyond the picture", 400, 1100, 1195, std::nullopt},
        {"9 pixels are enough", 9, 1000, 1200 - 6, std::pair{0, 9}},
        {"fewer than 9 pixels are not", 8, 1000, 1200 - 6, std::nullopt},
        {"a picture without pixels", 0, 1050, 1100, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConcealGhostOverlay::BarSnapshot::cropColumns(c.imageWidth, c.minX, c.maxX, frame), c.expected)
            << c.what;
    // A frame of width 0 has no scale, so there is no answer instead of a division by zero.
    EXPECT_FALSE(ConcealGhostOverlay::BarSnapshot::cropColumns(400, 1050, 1100, Rect::make(1000, 876, 0, 24)));
}

// The stretch is given for the primary display and shifted by the distance between the right ends:
// 1840 − 1440 = 400. With 6 pt margins, 1000 to 1100 becomes 994 to 1106 on the first display and
// 1394 to 1506 on the second. At scale 2 the first crop's 112 pt are 224 pixels.
TEST_F(WindowListsTest, CropsAreAllOrNothingAndFollowEachDisplaysRightEnd) {
    // A second display below the first whose right end lies 400 pt right of the primary display's.
    desktop.addDisplay({2, Rect::make(400, 900, 1440, 900), 24, 1});
    const auto primary = snapshotOf(solid(2880, 48, {1, 2, 3, 255}), Rect::make(0, 876, 1440, 24));
    // The second display starts 900 pt below the primary's top, which is y 0 counted from the
    // bottom, so its 24 pt bar lies at −24.
    const auto second = snapshotOf(solid(1440, 24, {4, 5, 6, 255}), Rect::make(400, -24, 1440, 24));

    auto crops = ConcealGhostOverlay::BarSnapshot::cropped({primary, second}, 1000, 1100);
    ASSERT_EQ(crops.size(), 2u);
    EXPECT_EQ(crops[0].windowFrame, Rect::make(994, 876, 112, 24));
    EXPECT_EQ(crops[0].image->width, 224);
    EXPECT_EQ(crops[0].image->height, 48);
    EXPECT_EQ(crops[1].windowFrame, Rect::make(1394, -24, 112, 24));
    // The colour shows that the crop was cut from the second display's own picture.
    EXPECT_EQ(crops[1].image->pixel(0, 0), (Pixel{4, 5, 6, 255}));

    // 8 pt is no stretch; 8.5 pt is.
    EXPECT_TRUE(ConcealGhostOverlay::BarSnapshot::cropped({primary, second}, 1000, 1008).empty());
    EXPECT_EQ(ConcealGhostOverlay::BarSnapshot::cropped({primary, second}, 1000, 1008.5).size(), 2u);
    // One snapshot whose right margin does not fit empties the whole result.
    const auto narrow = snapshotOf(solid(2200, 48, {1, 2, 3, 255}), Rect::make(0, 876, 1100, 24));
    // The narrow picture ends at 1100 and the margin needs 1095 + 6 = 1101, beyond the half point
    // allowed. The primary's picture would fit, yet its crop is dropped as well.
    EXPECT_TRUE(ConcealGhostOverlay::BarSnapshot::cropped({narrow, primary}, 1000, 1095).empty());
    // So does one that lies on no screen.
    const auto nowhere = snapshotOf(solid(100, 24, {1, 2, 3, 255}), Rect::make(5000, 5000, 100, 24));
    // A frame on no screen has no right end to measure the shift from.
    EXPECT_TRUE(ConcealGhostOverlay::BarSnapshot::cropped({primary, nowhere}, 1000, 1100).empty());
}

} // namespace
} // namespace trelis::test
