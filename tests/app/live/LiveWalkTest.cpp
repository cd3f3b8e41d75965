// The walk of a display's bar under a live cover, on the simulated desktop with live mode running:
// an Always Hidden icon stacked behind the system's collapsed overflow toggle is walked where the
// toggle stands and is not drawn, nor is one the engine lets through on its own; and a display that
// shows all its icons notes what its cover hides once, and again only when that changes.

#include "app/live/LiveModeFixture.h"

#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/press/DisplayUUID.h"
#include "TrelisEngine/AgentBarEngine.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using livetext::whole;

class LiveWalkTest : public LiveModeFixture {
protected:
    // Tunnelo (Always Hidden) stands leftmost on the bar, then live mode runs with a pill.
    void liveWithTunneloLeftmost() {
        auto order = desktop->order();
        std::erase(order, keys.at("com.example.tunnelo"));
        order.insert(order.begin(), keys.at("com.example.tunnelo"));
        desktop->setOrder(order);
        desktop->layoutChanged();
        liveWithPill();
        ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
        ASSERT_TRUE(side().cover);
    }
    void walkFirstDisplay() { ASSERT_TRUE(time.runTask(live().walk(0, true, true), 5s)); }

    const LiveMirror::Walked* walked(const std::string& bundle) {
        const auto& all = side().walked;
        auto found = std::ranges::find_if(all, [&](const LiveMirror::Walked& w) { return w.id.bundleID() == bundle; });
        return found == all.end() ? nullptr : &*found;
    }
    bool drawn(const std::string& bundle) {
        return std::ranges::any_of(side().alwaysDrawnIDs, [&](const ItemID& id) { return id.bundleID() == bundle; });
    }
};

TEST_F(LiveWalkTest, AnIconBehindTheCollapsedOverflowToggleIsWalkedThereAndIsNotDrawn) {
    liveWithTunneloLeftmost();
    walkFirstDisplay();
    const auto* open = walked("com.example.tunnelo");
    ASSERT_TRUE(open) << "Tunnelo stands right of the cover's start";
    const Rect own = *desktop->frameOnMain(keys.at("com.example.tunnelo"));
    EXPECT_EQ(open->frame, own);
    EXPECT_TRUE(drawn("com.example.tunnelo"));

    // The bar runs out of room left of Tunnelo's neighbour: Tunnelo stacks behind the « that now
    // stands where it stood, and the bar shows the toggle there, not the icon.
    desktop->setBarRoom(1, own.minX() - 10);
    const auto toggle = desktop->overflowToggle(1);
    ASSERT_TRUE(toggle && !toggle->expanded);
    ASSERT_TRUE(desktop->isBehindOverflow(keys.at("com.example.tunnelo")));
    walkFirstDisplay();
    const auto* folded = walked("com.example.tunnelo");
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->frame.minX(), toggle->frame.minX());
    EXPECT_EQ(folded->frame.width(), toggle->frame.width());
    EXPECT_FALSE(drawn("com.example.tunnelo"));
    ASSERT_TRUE(side().alwaysRun);
    EXPECT_LE(side().alwaysRun->lower, toggle->frame.minX());
    EXPECT_GE(side().alwaysRun->upper, toggle->frame.maxX());

    // Expanded, the toggle shows the icons behind it left of itself: Tunnelo is drawn again.
    desktop->setOverflowExpanded(true);
    ASSERT_FALSE(desktop->isBehindOverflow(keys.at("com.example.tunnelo")));
    walkFirstDisplay();
    const auto* shown = walked("com.example.tunnelo");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->frame, *desktop->frameOnMain(keys.at("com.example.tunnelo")));
    EXPECT_TRUE(drawn("com.example.tunnelo"));
}

TEST_F(LiveWalkTest, AnIconTheEngineShowsOnItsOwnWidensTheAlwaysHiddenRunButIsNotDrawn) {
    liveWithTunneloLeftmost();
    walkFirstDisplay();
    ASSERT_TRUE(drawn("com.example.tunnelo"));
    // Shown on its own under its roster key, as a press on it asks of the engine.
    time.runTask(hub->engine->revealItems({ItemID::bundle("com.example.tunnelo")}), 5s);
    walkFirstDisplay();
    const auto* tunnelo = walked("com.example.tunnelo");
    ASSERT_TRUE(tunnelo);
    EXPECT_FALSE(drawn("com.example.tunnelo"));
    ASSERT_TRUE(side().alwaysRun);
    EXPECT_LE(side().alwaysRun->lower, tunnelo->frame.minX());
    EXPECT_GE(side().alwaysRun->upper, tunnelo->frame.maxX());
}

TEST_F(LiveWalkTest, ADisplayThatShowsAllNotesWhatItsCoverHidesOnceAndAgainWhenThatChanges) {
    placedLeftOfChevron = {};  // every concealed icon a stray right of the chevron
    startedWithASecondDisplayShowingAll();
    report(1);
    time.runFor(6s);
    ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
    ASSERT_EQ(live().sides.size(), 2u);
    const std::string prefix = "livemirror: display 2 always shows — covers Always Hidden only ";
    auto note = [&] {
        const auto& shows = live().sides.at(1);
        const std::string run =
            shows.alwaysRun ? whole(shows.alwaysRun->lower) + ".." + whole(shows.alwaysRun->upper) : "none found";
        return prefix + run + " (cover " + whole(shows.coverMinX) + ".." + whole(shows.coverMaxX) +
               ", the Hidden icons stay out from " + (shows.runEdge ? whole(*shows.runEdge) : "-") + ")";
    };
    auto notes = [&] {
        auto all = lines();
        return std::ranges::count_if(all, [&](const std::string& line) {
            return line.starts_with(prefix) && !line.ends_with(", live");
        });
    };
    // Only the display that shows all notes it, once, whatever the passes that follow.
    EXPECT_TRUE(logged(note())) << ::testing::PrintToString(liveLines());
    EXPECT_FALSE(loggedPrefix("livemirror: display 1 always shows — covers Always Hidden only "));
    time.runFor(12s);
    EXPECT_EQ(notes(), 1) << ::testing::PrintToString(liveLines());

    // An application right of the chevron quits: the chevron moves, the display is walked and its
    // cover rebuilt up to the Hidden run's new start, and the note says so.
    auto order = desktop->order();
    const auto chevron = chevronFrame();
    ASSERT_TRUE(chevron);
    auto right = std::ranges::find_if(order, [&](SimItemKey k) {
        auto frame = desktop->frameOnMain(k);
        auto spec = desktop->item(k);
        return frame && spec && spec->pid != desktop->agentPID() && frame->minX() > chevron->maxX();
    });
    ASSERT_NE(right, order.end()) << "an application's icon stands right of the chevron";
    const std::string before = note();
    desktop->removeItem(*right);
    time.runFor(2s);
    EXPECT_TRUE(loggedPrefix("livemirror: re-measure — chevron ")) << ::testing::PrintToString(liveLines());
    EXPECT_NE(note(), before);
    EXPECT_TRUE(logged(note())) << ::testing::PrintToString(liveLines());
    EXPECT_EQ(notes(), 2);
}

} // namespace
} // namespace trelis::test
