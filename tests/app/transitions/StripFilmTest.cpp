// The strip film on the simulated desktop: icons that keep redrawing are filmed until they hold
// still (at most five frames), icons that moved or sit behind the front application's menus are
// left out, and a sharper second display lends each picture a sharper copy.

#include "app/transitions/PictureFixture.h"

#include "Trelis/ghosts/OpenCaptures.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/Bitmap.h"
#include "platform/Captures.h"
#include "platform/Displays.h"
#include "sim/SimCaptures.h"
#include "sim/SimDemoBar.h"

#include <regex>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class StripFilmTest : public PictureFixture {
protected:
    // The hub is made but not started, so no assertion conceals the icons added later; the
    // overlay's captures are installed from the desktop by hand, as the start step would.
    StripFilmTest() {
        makeHub();
        ConcealGhostOverlay::Services services;
        services.desktop = desktop->services();
        services.ownPID = desktop->ownPID();
        services.log = [this](std::string_view line) { hub->log(line); };
        ConcealGhostOverlay::install(std::move(services));
        ConcealGhostOverlay::installCaptures({.openCaptures = open});
    }
    ~StripFilmTest() override {
        desktop->captures().releaseStuckStops();
        time.runFor(2s);
        ConcealGhostOverlay::installCaptures({});
        ConcealGhostOverlay::install({});
    }

    // The demo bar and a picture of the empty stretch left of its items, then three more icons
    // there: a plain one, one on a coloured capsule and one that may redraw.
    void setUpBar(std::optional<std::set<std::uint32_t>> displays = std::nullopt) {
        // Dark, so the capsule and its white ink both stand out above the bar.
        desktop->setAppearance(SimAppearance::dark);
        buildRealisticBar();
        double left = 1512;
        for (const auto& placed : desktop->bar(1)) left = std::min(left, placed.frame.minX());
        ConcealGhostOverlay::CaptureRequest request;
        request.zone = Rect::make(left - 200, 0, 195, 24);
        request.leaveOutOwnWindows = true;
        request.mainDisplayOnly = !displays;
        request.displays = displays;
        emptyBar = *time.runTask(ConcealGhostOverlay::captureBar(request));
        ASSERT_EQ(emptyBar.size(), displays ? displays->size() : 1u);

        plain = addApp("com.example.plainly", "Plainly");
        highlighted = addItem("com.example.onair", "OnAir", [](SimItemSpec& spec) { spec.highlighted = true; });
        restless = addItem("com.example.ticker", "Ticker", [](SimItemSpec& spec) { spec.text = "42°"; });
        readStrip();
    }
    SimItemKey addItem(const std::string& bundle, const std::string& name, const std::function<void(SimItemSpec&)>& edit) {
        auto pid = desktop->launch({0, bundle, name, "/Applications/" + name + ".app",
                                    "/Applications/" + name + ".app/Contents/MacOS/" + name, true});
        SimItemSpec spec;
        spec.pid = pid;
        spec.title = name + "Item";
        spec.extrasTitle = spec.title;
        edit(spec);
        return keys[bundle] = desktop->addItem(spec);
    }
    // The new icons as the walk reads them, left to right.
    void readStrip() {
        items.clear();
        const auto walk = *time.runTask(hub->engine->freshSnapshot());
        for (const auto& item : walk.items) {
            const auto bundle = item.id.bundleID();
            if (item.frame && bundle && (*bundle == "com.example.plainly" || *bundle == "com.example.onair" ||
                                         *bundle == "com.example.ticker"))
                items.emplace_back(item.id.rosterKey(), *item.frame);
        }
        std::ranges::sort(items, {}, [](const StripItem& item) { return item.second.minX(); });
        ASSERT_EQ(items.size(), 3u);
    }
    Coordinator::Film film(std::optional<std::uint32_t> display = std::nullopt) {
        clearLog();
        auto filmed = time.runTask(coordinator().filmStrip(items, emptyBar, false, false, display, [] { return 321LL; }),
                                   1min);
        EXPECT_TRUE(filmed);
        return filmed.value_or(Coordinator::Film{});
    }
    // The frame count and the last difference in percent of the film line.
    std::pair<int, double> filmed() const {
        static const std::regex pattern(R"(pass: strip captured at 321ms \(\d display\(s\), (\d) frame\(s\), last ([0-9.]+)% apart\) x \[.*\] items \[.*\])");
        std::smatch match;
        const std::string line = lastLine("pass: strip captured at ");
        if (!std::regex_match(line, match, pattern)) return {0, -1};
        return {std::stoi(match[1]), std::stod(match[2])};
    }
    static ItemID key(const std::string& bundle) { return ItemID::bundle(bundle); }

    std::shared_ptr<OpenCaptures> open = std::make_shared<OpenCaptures>();
    std::vector<Snapshot> emptyBar;
    std::vector<StripItem> items;
    SimItemKey plain = 0, highlighted = 0, restless = 0;
};

TEST_F(StripFilmTest, AStillStripTakesTwoFramesAndEveryIconIsCut) {
    setUpBar();
    auto result = film();
    EXPECT_EQ(filmed(), (std::pair<int, double>{2, 0.0}));
    EXPECT_TRUE(result.notCut.empty());
    EXPECT_TRUE(result.hadEmptyBar);
    ASSERT_EQ(result.pictures.size(), 3u);
    EXPECT_TRUE(result.pictures[key("com.example.plainly")].isMonochrome);
    EXPECT_FALSE(result.pictures[key("com.example.plainly")].isHighlighted);
    EXPECT_TRUE(result.pictures[key("com.example.onair")].isHighlighted);
    EXPECT_TRUE(logged("pass: bundle:com.example.onair on a coloured capsule"));
}

TEST_F(StripFilmTest, IconsThatKeepRedrawingAreFilmedUntilTheyHoldStillOrFiveFramesWereTaken) {
    setUpBar();
    struct Case {
        const char* what;
        double redrawsFor;
        int minFrames, maxFrames;
        bool still;
    };
    const std::vector<Case> cases = {
        {"redraws for 150 ms", 0.15, 3, 4, true},
        {"never holds still", 60, 5, 5, false},
    };
    for (const auto& c : cases) {
        desktop->setRestless(restless, desktop->now() + c.redrawsFor);
        auto result = film();
        const auto [frames, apart] = filmed();
        EXPECT_GE(frames, c.minFrames) << c.what;
        EXPECT_LE(frames, c.maxFrames) << c.what;
        EXPECT_EQ(apart < 0.5, c.still) << c.what;
        // The last frame is cut either way.
        EXPECT_EQ(result.pictures.size(), 3u) << c.what;
    }
    desktop->setRestless(restless, 0);
}

TEST_F(StripFilmTest, IconsThatMovedOrSitBehindTheFrontApplicationsMenusAreNotCut) {
    setUpBar();
    const auto ticker = key("com.example.ticker"), onair = key("com.example.onair"), plainly = key("com.example.plainly");
    // The strip had the plain icon a point and a half, the capsule a point right of where the
    // walk finds them now.
    const auto nudge = [&](const ItemID& id, double by) {
        for (auto& [item, frame] : items)
            if (item == id) frame = Rect::make(frame.minX() + by, frame.minY(), frame.width(), frame.height());
    };
    nudge(plainly, 1.5);
    nudge(onair, 1);
    const auto front = desktop->launch({0, "com.example.writer", "Writer", "/Applications/Writer.app",
                                        "/Applications/Writer.app/Contents/MacOS/Writer", true});
    desktop->bringToFront(front);
    const double leftmost = items.front().second.minX();

    struct Case {
        const char* what;
        double menusPast;  // how far the menus reach past the leftmost icon's left edge
        std::set<ItemID> notCut;
    };
    const std::vector<Case> cases = {
        {"menus half a point past its edge", 0.5, {plainly}},
        {"menus two points past its edge", 2, {plainly, ticker}},
    };
    for (const auto& c : cases) {
        desktop->setMenuBarItems(front, {Rect::make(30, 0, leftmost + c.menusPast - 30, 24)});
        auto result = film();
        EXPECT_EQ(result.notCut, c.notCut) << c.what;
        EXPECT_EQ(result.pictures.size(), 3 - c.notCut.size()) << c.what;
        EXPECT_TRUE(logged("pass: 1 moved while filmed, not cut [\"bundle:com.example.plainly\"]")) << c.what;
        EXPECT_EQ(logged("pass: 1 behind the front app's menus (to " +
                         std::to_string(static_cast<long long>(leftmost + c.menusPast)) +
                         "), not cut [\"bundle:com.example.ticker\"]"),
                  c.notCut.contains(ticker))
            << c.what;
    }
}

TEST_F(StripFilmTest, ASharperSecondDisplayLendsEachPictureASharperCopy) {
    desktop->removeDisplay(1);
    desktop->addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 1});
    desktop->addDisplay({2, Rect::make(1512, 0, 1512, 982), 24, 2});
    setUpBar(std::set<std::uint32_t>{1, 2});
    const auto sharper = *time.runTask(coordinator().sharperDisplay());
    ASSERT_EQ(sharper, 2u);
    auto result = film(sharper);
    EXPECT_TRUE(loggedPrefix("pass: strip captured at 321ms (2 display(s), 2 frame(s)"));
    EXPECT_TRUE(logged("pass: 3 of 3 cut from display 2's bar too, each display's panel draws its own copy"));
    ASSERT_EQ(result.pictures.size(), 3u);
    for (const auto& [id, picture] : result.pictures) {
        ASSERT_TRUE(picture.sharper) << id.rawValue();
        // Twice the pixels, the same icon: the ink boxes' one-pixel margins differ in points.
        EXPECT_GE(picture.sharper->image.width, 3 * picture.image.width / 2) << id.rawValue();
        EXPECT_NEAR(picture.sharper->size.width, picture.size.width, 2) << id.rawValue();
    }
}

TEST_F(StripFilmTest, AnEmptyListTakesNoPicture) {
    auto result = *time.runTask(coordinator().filmStrip({}, {barPicture(0, 10, 1)}, false, false, std::nullopt, {}));
    EXPECT_TRUE(result.pictures.empty());
    EXPECT_TRUE(result.notCut.empty());
    EXPECT_TRUE(result.hadEmptyBar);
    EXPECT_EQ(desktop->captures().streams().size(), 0u);
}

TEST(StripFilmDifference, PairsOfOtherSizesOrWithoutAPictureDifferWholly) {
    Bitmap base = solid(10, 10, {50, 50, 50, 255});
    Bitmap twoChanged = base;
    paint(twoChanged, 0, 0, {67, 50, 50, 255});
    paint(twoChanged, 1, 0, {50, 50, 50, 238});
    paint(twoChanged, 2, 0, {66, 34, 50, 255});  // 16 in a channel is no difference
    const auto frame = Rect::make(0, 0, 10, 10);
    const std::vector<Snapshot> a{snapshotOf(base, frame), snapshotOf(base, frame), snapshotOf(base, frame),
                                  {nullptr, frame, {}}};
    const std::vector<Snapshot> b{snapshotOf(twoChanged, frame), snapshotOf(solid(10, 9, {50, 50, 50, 255}), frame),
                                  snapshotOf(base, frame)};
    EXPECT_EQ(TransitionCoordinator::frameDifference(a, b), (std::vector<double>{0.02, 1.0, 0.0}));
}

} // namespace
} // namespace trelis::test
