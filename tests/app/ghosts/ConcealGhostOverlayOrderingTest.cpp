// Covers under the windows over the bar, the stacking-order check that puts them back, and the
// program's own windows as the captures see them.

#include "GhostDesktop.h"

namespace trelis::test {
namespace {

using Overlay = ConcealGhostOverlay;
using namespace std::chrono_literals;

class GhostOrdering : public GhostDesktop {
protected:
    // A window of another program hanging from the bar (global bounds); the program is launched
    // with its item on first use.
    std::uint32_t openForeign(const std::string& owner, std::int32_t layer, Rect bounds) {
        const std::string bundle = "com.example." + owner;
        auto pidOf = [&]() -> std::optional<std::int32_t> {
            for (const auto& app : desktop->runningApplications())
                if (app.bundleIdentifier == bundle) return app.processIdentifier;
            return std::nullopt;
        };
        if (!pidOf()) SimDemoBar::addApp(*desktop, bundle, owner, owner + "Item");
        WindowInfo info;
        info.ownerName = owner;
        info.ownerPID = pidOf();
        info.layer = layer;
        info.bounds = bounds;
        return desktop->openWindow(info);
    }
};

TEST_F(GhostOrdering, CoverWithNothingOverTheBarStandsInFrontOfItsLevel) {
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, false, 2.5);
    EXPECT_EQ(countPrefix("ghost: cover under "), 0);
    auto& ghost = *set->overlays[0];
    EXPECT_FALSE(ghost.beneathID);
    EXPECT_EQ(ghost.orderOverBar(), std::nullopt);
    EXPECT_TRUE(Overlay::checkStackingOrder().empty());
}

TEST_F(GhostOrdering, CoverGoesUnderTheFrontMenuAndTheCheckSettlesItUnderThePanel) {
    const auto menu = openForeign("Quillpad", WindowLevel::popUpMenu, Rect::make(1050, 0, 220, 300));
    const auto panel = openForeign("Ledgerly", WindowLevel::mainMenu, Rect::make(1100, 0, 180, 400));
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, false, 2.5);
    EXPECT_TRUE(logged("ghost: cover under Quillpad, Ledgerly @x=1000"));
    auto& ghost = *set->overlays[0];
    EXPECT_EQ(ghost.beneathID, menu);
    ASSERT_TRUE(stackIndex(ghost.window.id()) && stackIndex(panel));
    EXPECT_LT(*stackIndex(ghost.window.id()), *stackIndex(panel));  // in front of the panel

    auto texts = Overlay::checkStackingOrder();
    EXPECT_EQ(texts, (std::vector<std::string>{"#1 was above Ledgerly " + std::to_string(panel) + ", now below Ledgerly " +
                                               std::to_string(panel)}));
    EXPECT_GT(*stackIndex(ghost.window.id()), *stackIndex(panel));
    EXPECT_TRUE(Overlay::checkStackingOrder().empty());
}

TEST_F(GhostOrdering, ForeignMenuRisingAboveAHeldBarIsPutBack) {
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, true, 600);
    auto& ghost = *set->overlays[0];
    // A menu rises between the catcher and the cover: the cover lies behind it, its catcher in front.
    const auto menu = openForeign("Quillpad", WindowLevel::mainMenu, Rect::make(1050, 0, 220, 300));
    desktop->windowServer().orderBelow(menu, ghost.catcher->id());
    ASSERT_LT(*stackIndex(ghost.catcher->id()), *stackIndex(menu));
    ASSERT_GT(*stackIndex(ghost.window.id()), *stackIndex(menu));
    auto texts = Overlay::checkStackingOrder();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "#1 was above Quillpad " + std::to_string(menu) + ", now below Quillpad " + std::to_string(menu));
    EXPECT_GT(*stackIndex(ghost.window.id()), *stackIndex(menu));
    EXPECT_EQ(*stackIndex(ghost.catcher->id()), *stackIndex(ghost.window.id()) - 1);

    // Another menu opens at the bar's level, behind the cover: the check puts the cover under it.
    const auto second = openForeign("Ledgerly", WindowLevel::mainMenu, Rect::make(1150, 0, 120, 200));
    ASSERT_LT(*stackIndex(ghost.window.id()), *stackIndex(second));
    texts = Overlay::checkStackingOrder();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with("#1 was above Ledgerly " + std::to_string(second) + ", now below "));
    EXPECT_GT(*stackIndex(ghost.window.id()), *stackIndex(second));

    // The menus close: nothing over the bar, nothing to put back; a hidden ghost is never named.
    desktop->closeWindow(menu);
    desktop->closeWindow(second);
    EXPECT_TRUE(Overlay::checkStackingOrder().empty());
    ghost.setShown(false);
    auto list = desktop->windowServer().onScreenWindows();
    ASSERT_TRUE(list);
    EXPECT_EQ(ghost.misorderedWindow(*list), std::nullopt);
}

TEST_F(GhostOrdering, CheckEndsWithAQuestionMarkWhenNothingIsOverTheBarAnyMore) {
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, false, 2.5);
    auto& ghost = *set->overlays[0];
    const auto menu = openForeign("Quillpad", WindowLevel::mainMenu, Rect::make(1050, 0, 220, 300));
    auto list = desktop->windowServer().onScreenWindows();
    ASSERT_TRUE(list);
    // Found in front of the menu in this list, but the menu is gone by the time the ghost is moved.
    auto named = ghost.misorderedWindow(*list);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->number, menu);
    desktop->closeWindow(menu);
    EXPECT_EQ(ghost.orderOverBar(), std::nullopt);
}

TEST_F(GhostOrdering, FinishedGhostsAreNeverReordered) {
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, false, 2.5);
    openForeign("Quillpad", WindowLevel::mainMenu, Rect::make(1050, 0, 220, 300));
    set->finish();
    EXPECT_TRUE(Overlay::checkStackingOrder().empty());
}

TEST_F(GhostOrdering, OwnWindowsAsTheCapturesSeeThem) {
    auto set = Overlay::coverUnder({plainSnapshot(1000, 300)}, false, true, 600);
    auto own = time.runTask(Overlay::shareableContent());
    ASSERT_TRUE(own);
    EXPECT_GE(own->size(), 2u);  // the held bar, its catcher (and its twin)
    for (const auto& window : *own) EXPECT_EQ(window.owningApplication->pid, desktop->ownPID());
    desktop->captures().failNextContentFetch();
    own = time.runTask(Overlay::shareableContent());
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->empty());
}

} // namespace
} // namespace trelis::test
