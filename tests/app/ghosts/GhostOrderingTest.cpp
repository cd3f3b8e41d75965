// Covers under the windows over the bar on the simulated desktop: a cover goes under the frontmost
// of them, settles under the backmost, and the stacking-order check puts a ghost back when a
// foreign menu comes to lie under it.

#include "GhostWindowsFixture.h"

#include "sim/SimCaptures.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class GhostOrdering : public GhostWindowsFixture {
protected:
    // A window of another program hanging from the bar (global bounds), in front of its level.
    WindowNumber openForeign(const std::string& owner, std::int32_t layer, Rect bounds) {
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
    std::string named(const std::string& label, WindowNumber number) const {
        return label + " " + std::to_string(number);
    }
};

TEST_F(GhostOrdering, CoverWithNothingOverTheBarStandsInFrontOfItsLevel) {
    auto ghost = one(1000, 300, false);
    EXPECT_EQ(countPrefix("ghost: cover under "), 0);
    EXPECT_FALSE(ghost->beneathID);
    EXPECT_EQ(stackIndex(ghost->window.id()), 0u);
    EXPECT_EQ(ghost->orderOverBar(), std::nullopt);
    EXPECT_FALSE(ghost->beneathID);
    EXPECT_TRUE(Overlay::checkStackingOrder().empty());
}

TEST_F(GhostOrdering, CoverStartsUnderTheFrontMenuAndTheCheckSettlesItUnderThePanelBehind) {
    const auto menu = openForeign("Quillpad", WindowLevel::popUpMenu, Rect::make(1050, 0, 220, 300));
    const auto panel = openForeign("Ledgerly", WindowLevel::mainMenu, Rect::make(1100, 0, 180, 400));
    auto ghost = one(1000, 300, false);
    EXPECT_TRUE(logged("ghost: cover under Quillpad, Ledgerly @x=1000"));
    EXPECT_EQ(ghost->beneathID, menu);
    EXPECT_LT(*stackIndex(ghost->window.id()), *stackIndex(panel));

    EXPECT_EQ(Overlay::checkStackingOrder(),
              (std::vector<std::string>{tag(0) + " was above " + named("Ledgerly", panel) + ", now below " +
                                        named("Ledgerly", panel)}));
    EXPECT_GT(*stackIndex(ghost->window.id()), *stackIndex(panel));
    EXPECT_EQ(ghost->beneathID, panel);
    EXPECT_TRUE(Overlay::checkStackingOrder().empty());
}

TEST_F(GhostOrdering, AForeignMenuRisingAboveAHeldBarIsPutBack) {
    auto ghost = one(1000, 300, true, 600);
    // A menu comes between the catcher and the cover: the cover lies behind it, its catcher in front.
    const auto menu = openForeign("Quillpad", WindowLevel::mainMenu, Rect::make(1050, 0, 220, 300));
    server().orderBelow(menu, ghost->catcher->id());
    ASSERT_LT(*stackIndex(ghost->catcher->id()), *stackIndex(menu));
    ASSERT_GT(*stackIndex(ghost->window.id()), *stackIndex(menu));
    EXPECT_EQ(Overlay::checkStackingOrder(), (std::vector<std::string>{tag(0) + " was above " +
                                                                        named("Quillpad", menu) + ", now below " +
                                                                        named("Quillpad", menu)}));
    EXPECT_GT(*stackIndex(ghost->window.id()), *stackIndex(menu));
    EXPECT_EQ(*stackIndex(ghost->catcher->id()), *stackIndex(ghost->window.id()) - 1);

    // A menu the ghost stood over a moment ago closes before the ghost is moved: nothing is over
    // the bar any more, and the ghost goes to the front of its level.
    server().orderFront(ghost->window.id());
    const auto fresh = server().onScreenWindows();
    ASSERT_TRUE(fresh);
    const auto found = ghost->misorderedWindow(*fresh);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->number, menu);
    desktop->closeWindow(menu);
    EXPECT_EQ(ghost->orderOverBar(), std::nullopt);
    EXPECT_EQ(stackIndex(ghost->catcher->id()), 0u);
    EXPECT_TRUE(Overlay::checkStackingOrder().empty());
}

TEST_F(GhostOrdering, HiddenAndFinishedGhostsAreNeverNamedOrMoved) {
    auto hidden = one(1000, 300, false);
    auto finished = one(600, 300, false);
    openForeign("Quillpad", WindowLevel::mainMenu, Rect::make(500, 0, 900, 300));
    hidden->setShown(false);
    Overlay::GhostSet{{finished}}.finish();
    const auto list = server().onScreenWindows();
    ASSERT_TRUE(list);
    EXPECT_EQ(hidden->misorderedWindow(*list), std::nullopt);
    EXPECT_TRUE(Overlay::checkStackingOrder().empty());
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_FALSE(finished->isVisible());

    // An unreadable list leaves the order as it is.
    hidden->setShown(true);
    server().orderFront(hidden->window.id());
    server().setListReadable(false);
    EXPECT_TRUE(Overlay::checkStackingOrder().empty());
    server().setListReadable(true);
    EXPECT_EQ(Overlay::checkStackingOrder().size(), 1u);
}

TEST_F(GhostOrdering, OwnWindowsAsTheCapturesSeeThem) {
    auto ghost = one(1000, 300, true, 600);
    auto own = time.runTask(Overlay::shareableContent());
    ASSERT_TRUE(own);
    std::set<WindowNumber> numbers;
    for (const auto& window : *own) {
        EXPECT_EQ(window.owningApplication->pid, desktop->ownPID());
        numbers.insert(window.windowID);
    }
    EXPECT_TRUE(numbers.contains(ghost->window.id()));
    EXPECT_TRUE(numbers.contains(ghost->catcher->id()));
    desktop->captures().failNextContentFetch();
    own = time.runTask(Overlay::shareableContent());
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->empty());
}

} // namespace
} // namespace trelis::test
