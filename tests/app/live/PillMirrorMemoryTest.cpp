// Drawing a display's mirrors from memory at entry: which kept stills are young enough, the clock
// carried on by the whole seconds since its tick, and a memory used once.

#include "app/live/LiveModeFixture.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

Instant instantNow() { return JSONCoding::instantFromReferenceSeconds(WallClock::toSecondsSince2001(WallClock::now())); }

class PillMirrorMemoryTest : public LiveModeFixture {
protected:

    // A memory of one pill "com.example.steeper" showing `text`, with a kept still `age` seconds
    // old whose look has `items` picture items.
    void remember(const std::string& text, ClockState clock, double age, int items) {
        const Rect visual = Rect::make(300, 2, 80, 20);
        LiveMirror::KeptStill still;
        still.look.width = 80;
        for (int i = 0; i < items; ++i) still.look.items.push_back({"leaf", Rect::make(6, 3, 14, 14)});
        still.image = std::make_shared<const Bitmap>(Bitmap::clear(160, 40));
        still.at = WallClock::now() - std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(age));
        still.texts = {text};
        live().kept[std::to_string(side().id) + "|com.example.steeper"] = still;
        live().remembered[side().id] = {380, {{"com.example.steeper", "com.example.steeper", false, visual,
                                               {{text, Rect::make(30, 3, 30, 14)}}, clock}}};
    }
};

TEST_F(PillMirrorMemoryTest, OnlyYoungEnoughStillsAreDrawnAndAMemoryIsUsedOnce) {
    liveWithPill();
    struct Case {
        double age;
        int items;
        bool drawn;
    };
    for (const Case& c : {Case{299, 1, true}, Case{300, 1, false}, Case{899, 0, true}, Case{900, 0, false}}) {
        std::erase_if(side().mirrors, [](const auto& m) { return m.key == "com.example.steeper"; });
        remember("Steeping", {}, c.age, c.items);
        live().drawMirrorsFromMemory(side());
        EXPECT_EQ(mirror("com.example.steeper") != nullptr, c.drawn) << c.age << " s, " << c.items << " item(s)";
        EXPECT_FALSE(live().remembered.contains(side().id));
    }
    // Drawn: provisional, at the remembered place, with its still and texts, and no element of its own.
    std::erase_if(side().mirrors, [](const auto& m) { return m.key == "com.example.steeper"; });
    remember("Steeping", {}, 10, 1);
    live().drawMirrorsFromMemory(side());
    const auto* m = mirror("com.example.steeper");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->provisional);
    EXPECT_FALSE(m->copy);
    EXPECT_TRUE(m->still);
    ASSERT_EQ(m->bits.size(), 1u);
    EXPECT_EQ(m->bits[0].frame, Rect::make(330, 5, 30, 14));
    EXPECT_EQ(side().predictedRight, 379);
    EXPECT_TRUE(logged("livemirror: display " + std::to_string(side().id) +
                       " mirrors from memory [com.example.steeper] — the kept stills and the last texts, the pills' own come back"));
    // Entering again without a hand-over between draws nothing more.
    clearLog();
    live().drawMirrorsFromMemory(side());
    EXPECT_FALSE(loggedPrefix("livemirror: display " + std::to_string(side().id) + " mirrors from memory"));
}

TEST_F(PillMirrorMemoryTest, ARunningClockIsDrawnAdvancedByTheWholeSecondsSinceItsTick) {
    liveWithPill();
    struct Case {
        double tickAgo;
        bool locked;
        const char* shows;
    };
    for (const Case& c : {Case{10.4, true, "0:55"}, Case{-3, true, "1:05"}, Case{10.4, false, "1:05"}}) {
        std::erase_if(side().mirrors, [](const auto& m) { return m.key == "com.example.steeper"; });
        ClockState clock;
        clock.index = 0;
        clock.dir = -1;
        clock.text = "1:05";
        clock.seconds = 65;
        clock.locked = c.locked;
        clock.tick = instantNow() - std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(c.tickAgo));
        remember("1:05", clock, 5, 0);
        live().drawMirrorsFromMemory(side());
        const auto* m = mirror("com.example.steeper");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->bits.at(0).value, c.shows) << c.tickAgo << " s ago, locked " << c.locked;
        // A locked clock goes on in the clock loop.
        EXPECT_EQ(m->clock.next.has_value(), c.locked);
    }
}

TEST_F(PillMirrorMemoryTest, AMirrorFromMemoryWhosePillDoesNotComeBackLeavesAndItsLayerGoes) {
    liveWithPill();
    report(0);
    time.runFor(10s);
    ASSERT_FALSE(live().isActive);
    // The last live run remembered a pill that has ended since; the parcel's runs on.
    const std::uint32_t id = 1;
    const Rect visual = Rect::make(300, 2, 80, 20);
    LiveMirror::KeptStill still;
    still.look.width = 80;
    still.image = std::make_shared<const Bitmap>(Bitmap::clear(160, 40));
    still.at = WallClock::now();
    still.texts = {"Steeping"};
    live().kept[std::to_string(id) + "|com.example.steeper"] = still;
    live().remembered[id] = {380, {{"com.example.steeper", "com.example.steeper", false, visual, {{"Steeping", Rect::make(330, 5, 30, 14)}}, {}}}};
    clearLog();
    report(1);
    ASSERT_TRUE(runUntil([&] { return !live().sides.empty() && mirror("com.example.steeper"); }));
    const auto layer = mirror("com.example.steeper")->container;
    ASSERT_TRUE(layer->superlayer());
    ASSERT_TRUE(runUntil([&] { return loggedPrefix("livemirror: live at "); }));
    EXPECT_TRUE(logged("livemirror: display 1 pill \"com.example.steeper\" did not come back — its mirror leaves"));
    EXPECT_EQ(mirror("com.example.steeper"), nullptr);
    EXPECT_NE(mirror("com.example.parcelo"), nullptr);
    // Its layer leaves the cover once it has faded.
    time.runFor(700ms);
    EXPECT_FALSE(layer->superlayer());
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

} // namespace
} // namespace trelis::test
