/*
 * Tests the store of item pictures over its whole life: taking pictures in, saving them to the
 * kept file, reading them back at the next launch and handing them out. A second object made on
 * the same file plays the relaunch, and the tests move simulated time forward to let the delayed
 * save happen. Other tests write the file by hand to try old, damaged or oversized contents. Much
 * of the outcome is read from the log, so it is cleared wherever an earlier line could satisfy a
 * later check. The display's scale and the appearance also decide what the store keeps or adds.
 */
#include "app/support/AppFixture.h"

#include "Trelis/press/ItemPictures.h"
#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "sim/SimImagery.h"

#include <cmath>
#include <fstream>

namespace trelis::test {
namespace {

// A picture of one colour with alpha 255 (or a clear one).
PixelImage solid(int width, int height, std::uint8_t grey, std::uint8_t alpha = 255) {
    auto image = *PixelImage::make(width, height);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        // A clear pixel gets zero colour too, so that no grey is left behind an alpha of zero.
        image.rgba[i] = image.rgba[i + 1] = image.rgba[i + 2] = alpha ? grey : 0;
        image.rgba[i + 3] = alpha;
    }
    return image;
}

WallClock::time_point secondsAgo(double seconds) {
    // Rounding down to a whole second leaves no fraction to be lost on the way through the file.
    // It can make the time up to a second older than asked, but not younger.
    return WallClock::fromSecondsSince2001(std::floor(WallClock::secondsSince2001()) - seconds);
}

ItemPictures::Picture mask(int width, int height, double points, double takenSecondsAgo = 100) {
    // The scale follows from pixels over points: 16 pixels for 16 points is a 1x picture, 32
    // pixels for 16 points a 2x one. The first flag marks the picture as a mask of one ink, and
    // this is what sets it apart from colour() below.
    return {solid(width, height, 255), {points, points}, secondsAgo(takenSecondsAgo), true, false, {}};
}

ItemPictures::Picture colour(int width, int height, double points) {
    return {solid(width, height, 90), {points, points}, secondsAgo(100), false, false, {}};
}

class ItemPicturesTest : public AppFixture {
protected:
    std::shared_ptr<ItemPictures> make() {
        // Each call builds a new store on the same defaults and the same file, so calling it again
        // after a save acts as the next launch.
        return ItemPictures::make({desktop->services(), UserDefaults::standard(), environment().log,
                                   ItemPictures::keptFile()});
    }
    void useOneTimesDisplay() {
        // Puts the display back under the same number at scale 1. On the fixture's 2x display the
        // store would add enlarged copies to 1x masks.
        desktop->removeDisplay(1);
        desktop->addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 1});
    }
    // Writes a kept file by hand: entries as given, with the epoch when there is one.
    void writeKept(DefaultsValue::Array entries, std::optional<std::int64_t> epoch, bool dark = false) {
        DefaultsValue::Dictionary top{{"dark", dark}, {"entries", std::move(entries)}};
        // Without an epoch the key is left out altogether, which is how a file that states none is
        // imitated.
        if (epoch) top["epoch"] = *epoch;
        auto bytes = PropertyList::encodeBinary(DefaultsValue(std::move(top)));
        // A failed assertion here leaves this helper but not the test that called it, which would
        // run on with whatever file is there.
        ASSERT_TRUE(bytes && writeFileAtomically(ItemPictures::keptFile(), *bytes));
    }
    // Builds the file's form of a picture directly, so a test can set values that a normal save
    // would not produce. It is static, which lets the captureless lambda further down call it.
    static DefaultsValue entry(const std::string& key, double takenSecondsAgo) {
        return DefaultsValue::Dictionary{
            {"key", key},
            {"png", *PNGCoding::encode(solid(16, 16, 255))},
            {"width", 16.0},
            {"height", 16.0},
            {"takenAt", DefaultsValue::Date{WallClock::toSecondsSince2001(secondsAgo(takenSecondsAgo))}},
            {"isMonochrome", true},
        };
    }
};

TEST_F(ItemPicturesTest, KeptPicturesComeBackAfterARelaunch) {
    // At 2x the 16-pixel mask would be given an enlarged copy. At 1x the store keeps just what it
    // was handed.
    useOneTimesDisplay();
    auto pictures = make();
    pictures->store({{ItemID("bundle:com.example.quill"), mask(16, 16, 16)},
                     {ItemID("bundle:com.example.atlas"), colour(32, 32, 16)}});
    // The save comes a second after the change, so 1100 ms is just enough to see the file.
    time.runFor(std::chrono::milliseconds(1100));
    ASSERT_TRUE(std::filesystem::exists(ItemPictures::keptFile()));

    auto again = make();
    EXPECT_TRUE(logged("panel: 2 picture(s) kept from the last launch"));
    // Compares the whole maps, so pixels, sizes, times and flags all have to survive the file.
    EXPECT_EQ(again->pictures, pictures->pictures);
    EXPECT_EQ(again->takenDark, false);
}

TEST_F(ItemPicturesTest, SavesOnceASecondAfterTheLastChange) {
    auto pictures = make();
    pictures->store({{ItemID("bundle:com.example.a"), mask(16, 16, 16)}});
    time.runFor(std::chrono::milliseconds(600));
    pictures->store({{ItemID("bundle:com.example.b"), mask(16, 16, 16)}});
    // Now 1200 ms have passed since the first change but just 600 ms since the second. The missing
    // file shows that the second change restarted the wait.
    time.runFor(std::chrono::milliseconds(600));
    EXPECT_FALSE(std::filesystem::exists(ItemPictures::keptFile()));
    // Brings the time since the second change to 1100 ms, past the one-second delay.
    time.runFor(std::chrono::milliseconds(500));
    EXPECT_TRUE(std::filesystem::exists(ItemPictures::keptFile()));
}

TEST_F(ItemPicturesTest, AnOlderEpochIsDeletedAndLogged) {
    // An epoch of 1 and no epoch at all are treated alike. The tests that expect entries to load
    // write 2.
    for (std::optional<std::int64_t> epoch : {std::optional<std::int64_t>(1), std::optional<std::int64_t>()}) {
        writeKept({entry("bundle:com.example.a", 10), entry("bundle:com.example.b", 10)}, epoch);
        // Without this the line logged in the first round would satisfy the check in the second.
        clearLog();
        auto pictures = make();
        EXPECT_TRUE(logged("panel: 2 kept picture(s) dropped — taken before an icon alone behind the « was told "
                           "from a clear one"));
        EXPECT_TRUE(pictures->pictures.empty());
        EXPECT_FALSE(std::filesystem::exists(ItemPictures::keptFile()));
    }
}

TEST_F(ItemPicturesTest, PicturesThirtyDaysOldAreNeitherReadNorWritten) {
    // Thirty days are 30 × 86,400 = 2,592,000 seconds, and an entry of exactly that age is already
    // too old. The other one is 1,000 seconds younger and stays.
    writeKept({entry("bundle:com.example.old", 2'592'000), entry("bundle:com.example.new", 2'591'000)}, 2);
    auto pictures = make();
    EXPECT_EQ(pictures->pictures.size(), 1u);
    EXPECT_TRUE(pictures->pictures.contains(ItemID("bundle:com.example.new")));

    // One second past the limit when it is handed over, this picture must be gone at the next
    // launch.
    pictures->store({{ItemID("bundle:com.example.stale"), mask(16, 16, 16, 2'592'001)}});
    time.runFor(std::chrono::seconds(2));
    EXPECT_EQ(make()->pictures.count(ItemID("bundle:com.example.stale")), 0u);
}

TEST_F(ItemPicturesTest, ADamagedFileIsIgnoredAndLaterOverwritten) {
    // No save has run yet that could have created the folder, and an output stream does not create
    // one.
    std::filesystem::create_directories(ItemPictures::keptFile().parent_path());
    // The first text opens with the signature of a binary property list and breaks off into
    // nonsense after it; the second is wrong from its first byte. The length of 17 is spelled out
    // so that the control bytes are taken along exactly.
    for (std::string damage : {std::string("bplist00\x01\x02garbage", 17), std::string("not a property list")}) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the store reads it.
        std::ofstream(ItemPictures::keptFile(), std::ios::binary) << damage;
        auto pictures = make();
        EXPECT_TRUE(pictures->pictures.empty());
        // Unlike a file from an older epoch, a damaged one is left in place until a save replaces
        // it.
        EXPECT_TRUE(std::filesystem::exists(ItemPictures::keptFile()));
    }
    // An entry whose picture is no PNG is skipped; the others load.
    auto broken = entry("bundle:com.example.broken", 10);
    std::get<DefaultsValue::Dictionary>(broken.value)["png"] = DefaultsValue::Data{1, 2, 3};
    writeKept({broken, entry("bundle:com.example.fine", 10)}, 2);
    EXPECT_EQ(make()->pictures.size(), 1u);

    auto pictures = make();
    pictures->store({{ItemID("bundle:com.example.a"), mask(16, 16, 16)}});
    time.runFor(std::chrono::seconds(2));
    // The picture read from the file and the new one are saved together: a store keeps what it
    // loaded and adds to it.
    EXPECT_EQ(make()->pictures.size(), 2u);
}

// Each entry is weighed by its PNG headers against the item it pictures before anything is
// decoded: one beyond what an item in the bar is drawn with is dropped and said, and the file goes
// (what was kept is written back at the next save); pictures that would together take more than
// the budget, or a file larger than any within it, are removed whole.
TEST_F(ItemPicturesTest, PicturesBeyondWhatAnItemHoldsAreDroppedAndSaid) {
    // Replaces picture and points of a plain entry together, so each case controls the ratio that
    // is being checked.
    const auto sized = [](const std::string& key, const PixelImage& image, Size points) {
        auto kept = entry(key, 10);
        auto& fields = std::get<DefaultsValue::Dictionary>(kept.value);
        fields["png"] = *PNGCoding::encode(image);
        fields["width"] = points.width;
        fields["height"] = points.height;
        return kept;
    };
    // The main picture is a harmless 16 × 16; the sharper copy alone has 80 pixels for 16 points,
    // five a point where four are allowed. The entry is dropped as a whole all the same.
    auto sharperTooLarge = entry("bundle:com.example.sharp", 10);
    auto& sharper = std::get<DefaultsValue::Dictionary>(sharperTooLarge.value);
    sharper["sharperPNG"] = *PNGCoding::encode(solid(80, 80, 255));
    sharper["sharperWidth"] = 16.0;
    sharper["sharperHeight"] = 16.0;
    // At the limit: 4 pixels a point, a point or less counting as one.
    const auto atTheLimit = sized("bundle:com.example.edge", solid(64, 4, 255), {16, 0.5});
    // The entry before this one sits right at the limit: 16 points allow 64 pixels, and half a
    // point counts as one and allows 4.
    const auto fine = entry("bundle:com.example.fine", 10);
    struct Case {
        const char* name;
        DefaultsValue::Array entries;
        std::string line;
        std::vector<std::string> kept;
    };
    // 65 pixels for 16 points is one more than the 64 allowed. The 600 × 16 picture has just one
    // pixel a point, so there it is the width in points that is refused.
    const std::vector<Case> cases{
        {"too many pixels for its points",
         {sized("bundle:com.example.big", solid(65, 64, 255), {16, 16}), fine, atTheLimit},
         "panel: 1 kept picture(s) dropped — more pixels than an item in the bar is drawn with "
         "(bundle:com.example.big: 65 × 64 pixels for 16 × 16 points)",
         {"bundle:com.example.edge", "bundle:com.example.fine"}},
        {"wider than an item",
         {fine, sized("bundle:com.example.wide", solid(600, 16, 255), {600, 16})},
         "panel: 1 kept picture(s) dropped — more pixels than an item in the bar is drawn with "
         "(bundle:com.example.wide: 600 × 16 pixels for 600 × 16 points)",
         {"bundle:com.example.fine"}},
        {"a sharper copy too large",
         {sharperTooLarge, fine},
         "panel: 1 kept picture(s) dropped — more pixels than an item in the bar is drawn with "
         "(bundle:com.example.sharp: 80 × 80 pixels for 16 × 16 points)",
         {"bundle:com.example.fine"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        writeKept(test.entries, 2);
        clearLog();
        auto pictures = make();
        EXPECT_TRUE(logged(test.line));
        std::vector<std::string> kept;
        // The names come out in the map's order, not the file's: the first case writes "fine"
        // before "edge" and expects "edge" first.
        for (const auto& [key, picture] : pictures->pictures) kept.push_back(key.rawValue());
        EXPECT_EQ(kept, test.kept);
        EXPECT_FALSE(std::filesystem::exists(ItemPictures::keptFile()));
        // Storing nothing new still brings about a save, which writes the surviving entries back
        // after the load removed the file.
        pictures->store({});
        time.runFor(std::chrono::seconds(2));
        EXPECT_EQ(make()->pictures.size(), test.kept.size());
    }

    // Nine entries of the largest an item's picture may be: 18 MiB together.
    DefaultsValue::Array largest;
    // Each picture is 2048 × 256 pixels at four bytes, which is 2 MiB, and has exactly four pixels
    // a point. Each would pass alone, and eight would come to exactly 16 MiB; the ninth takes the
    // total over the budget.
    for (int k = 0; k < 9; ++k)
        largest.push_back(sized("bundle:com.example.wide" + std::to_string(k), solid(2048, 256, 255), {512, 64}));
    writeKept(largest, 2);
    clearLog();
    EXPECT_TRUE(make()->pictures.empty());
    EXPECT_TRUE(logged("panel: 9 kept picture(s) dropped — together 18 MiB of pixels, above the 16 MiB kept pictures may "
                       "take; their file removed"));
    EXPECT_FALSE(std::filesystem::exists(ItemPictures::keptFile()));

    writeKept({fine}, 2);
    // Grows a valid file to one byte above 32 MiB. The log rounds up and so speaks of 33 MiB, and
    // the good entry at the front is lost because the size is checked before any reading.
    std::filesystem::resize_file(ItemPictures::keptFile(), (std::uintmax_t{32} << 20) + 1);
    clearLog();
    EXPECT_TRUE(make()->pictures.empty());
    EXPECT_TRUE(logged("panel: kept pictures dropped — their file holds 33 MiB, above the 32 MiB it may; removed unread"));
    EXPECT_FALSE(std::filesystem::exists(ItemPictures::keptFile()));
}

TEST_F(ItemPicturesTest, AnAppearanceChangeDropsColouredPictures) {
    useOneTimesDisplay();
    {
        // The inner block releases this store before the appearance changes, so what is logged
        // afterwards comes from the one that loads the file.
        auto pictures = make();
        pictures->store({{ItemID("bundle:com.example.mono"), mask(16, 16, 16)},
                         {ItemID("bundle:com.example.colour"), colour(16, 16, 16)}});
        time.runFor(std::chrono::seconds(2));
    }
    desktop->setAppearance(SimAppearance::dark);
    auto pictures = make();
    // A mask of one ink suits either appearance and stays; a coloured picture was drawn for the
    // light bar and has to go.
    EXPECT_TRUE(pictures->picture(ItemID("bundle:com.example.mono")));
    EXPECT_TRUE(logged("panel: dark mode, 1 coloured picture(s) dropped"));
    EXPECT_FALSE(pictures->picture(ItemID("bundle:com.example.colour")));

    // With nothing loaded, the first check only notes the appearance.
    std::filesystem::remove(ItemPictures::keptFile());
    clearLog();
    auto fresh = make();
    // With no pictures to drop, the check has nothing to say, so the log must stay empty while the
    // dark appearance is noted.
    fresh->prune();
    EXPECT_EQ(fresh->takenDark, true);
    EXPECT_EQ(countLogged("panel: "), 0);
}

TEST_F(ItemPicturesTest, OneTimesMasksGetAnEnlargedCopyOnlyWithATwoTimesDisplay) {
    auto withCopy = mask(16, 16, 16);
    // A copy that is really 2x, marked as not enlarged. The store must leave it alone.
    withCopy.sharper = ItemPictures::Picture::Copy{solid(32, 32, 255), {16, 16}, false};
    auto pictures = make();  // the fixture's display is 2x
    pictures->store({{ItemID("bundle:com.example.a"), mask(16, 16, 16)},
                     {ItemID("bundle:com.example.b"), withCopy},
                     {ItemID("bundle:com.example.c"), colour(16, 16, 16)}});
    // Of the three pictures just the first qualifies: the second has its copy already, and the
    // third is in colour.
    EXPECT_TRUE(logged("panel: 1 1x picture(s) given an enlarged copy for a 2x display"));
    auto& a = pictures->pictures.at(ItemID("bundle:com.example.a"));
    ASSERT_TRUE(a.sharper);
    EXPECT_TRUE(a.sharper->isEnlarged);
    EXPECT_EQ(a.sharper->image.width, 32);

    // The display is looked at when pictures are stored, so the same store adds no copy to the
    // next mask.
    useOneTimesDisplay();
    pictures->store({{ItemID("bundle:com.example.d"), mask(16, 16, 16)}});
    EXPECT_FALSE(pictures->pictures.at(ItemID("bundle:com.example.d")).sharper);
}

TEST_F(ItemPicturesTest, DeveloperSwitchMakesOneTimesPictures) {
    // At 2 the 32-pixel mask is halved to 16 pixels and gets no enlarged copy, even though the
    // display is 2x.
    UserDefaults::standard()->set("trelis.debug.picturesAt1x", std::int64_t{2});
    auto pictures = make();
    pictures->store({{ItemID("bundle:com.example.a"), mask(32, 32, 16)}});
    auto& halved = pictures->pictures.at(ItemID("bundle:com.example.a"));
    EXPECT_EQ(halved.image.width, 16);
    EXPECT_FALSE(halved.sharper);

    UserDefaults::standard()->set("trelis.debug.picturesAt1x", std::int64_t{1});
    // The same store follows the changed switch without being rebuilt. At 1 the picture is halved
    // too, but then enlarged again like any 1x mask.
    pictures->store({{ItemID("bundle:com.example.a"), mask(32, 32, 16)}});
    auto& again = pictures->pictures.at(ItemID("bundle:com.example.a"));
    EXPECT_EQ(again.image.width, 16);
    ASSERT_TRUE(again.sharper);
    EXPECT_TRUE(again.sharper->isEnlarged);
}

TEST_F(ItemPicturesTest, NothingIsHandedOutWithoutScreenRecording) {
    auto pictures = make();
    pictures->store({{ItemID("bundle:com.example.a"), mask(16, 16, 16)}});
    // The picture is withheld, not deleted: once the answer turns true it is handed out again
    // without a new store.
    pictures->canRetake = [] { return false; };
    EXPECT_FALSE(pictures->picture(ItemID("bundle:com.example.a")));
    pictures->canRetake = [] { return true; };
    EXPECT_TRUE(pictures->picture(ItemID("bundle:com.example.a")));
}

TEST(ItemPicturesSharpness, SoftAndBestCopyByScale) {
    auto picture = [](int pixels, std::optional<std::pair<int, bool>> copy) {
        // Each picture stands for 16 points, so 16, 32 and 64 pixels are 1x, 2x and 4x.
        ItemPictures::Picture p{solid(pixels, pixels, 255), {16, 16}, {}, true, false, {}};
        if (copy) p.sharper = ItemPictures::Picture::Copy{solid(copy->first, copy->first, 255), {16, 16}, copy->second};
        return p;
    };
    struct Case {
        int pixels;
        std::optional<std::pair<int, bool>> copy;  // pixels, enlarged
        double scale;
        bool soft;
        int drawnPixels;
    };
    // A display of scale s needs 16 × s pixels. At scale 3 that is 48: the 32-pixel original falls
    // short and the 64-pixel copy is enlarged, so the picture counts as soft, yet the copy is what
    // gets drawn. At 0.5 eight pixels would do, so 16 are not soft.
    for (const auto& c : {
             Case{16, std::pair(32, true), 2, true, 32},    // the enlarged copy does not count, yet it is drawn
             Case{16, std::pair(32, false), 2, false, 32},
             Case{32, std::pair(64, true), 1, false, 32},   // the least sharp copy that is sharp enough
             Case{32, std::pair(64, true), 3, true, 64},    // none is sharp enough: the sharpest
             Case{32, std::nullopt, 2, false, 32},
             Case{16, std::nullopt, 0.5, false, 16},
         }) {
        auto p = picture(c.pixels, c.copy);
        EXPECT_EQ(p.isSoft(c.scale), c.soft) << c.pixels << " at " << c.scale;
        EXPECT_EQ(p.bestCopy(c.scale).image->width, c.drawnPixels) << c.pixels << " at " << c.scale;
    }
}

} // namespace
} // namespace trelis::test
