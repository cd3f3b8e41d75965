// Where the menu of one of the program's own extras opens: under the extra when it stands on the
// bar, else where the pointer stands.

#include "app/reveal/RevealFixture.h"

#include "Trelis/extras/MediaControls.h"
#include "platform/Application.h"
#include "sim/SimMenuCard.h"
#include "sim/SimSystemTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class MediaControlsMenuTest : public RevealFixture {
protected:
    // A menu left open waits for its dismissal; the user closes it before the program goes.
    void TearDown() override {
        if (application && application->openMenu()) {
            application->dismissMenu();
            time.runFor(100ms);
        }
        RevealFixture::TearDown();
    }

    SimSystemTools tools;

    ExtraItemSpec timer() const {
        ExtraItemSpec spec;
        spec.id = "0D3A6B2E-4F1C-4C8B-9E27-000000000001";
        spec.kind = ExtraKind::timer;
        return spec;
    }
    std::shared_ptr<StatusItem> timerItem() const {
        auto manager = std::dynamic_pointer_cast<MediaControls>(hub->extras);
        return manager ? manager->item(timer().id) : nullptr;
    }
    // The opened menu's card as the simulated desktop draws it, in global points.
    std::optional<Rect> menuCard() const {
        const auto* menu = application->openMenu();
        const auto at = application->openMenuLocation();
        if (!menu || !at) return std::nullopt;
        return SimMenuCard::place(*desktop, *menu, *at).frame;
    }
};

// The Shortcuts extra's menu waits for the library's listing (here one that hangs until it is cut
// off after 30 s); meanwhile the user conceals Hidden again, and the extra with it, and moves on.
// The menu then opens where the pointer stands.
TEST_F(MediaControlsMenuTest, AMenuReadyOnceItsExtraIsConcealedOpensUnderThePointer) {
    std::filesystem::create_directories(SimSystemTools::folder("shortcuts"));
    std::ofstream(SimSystemTools::folder("shortcuts") / "list.hang") << "";
    ExtraItemSpec shortcuts;
    shortcuts.id = "0D3A6B2E-4F1C-4C8B-9E27-000000000002";
    shortcuts.kind = ExtraKind::shortcutsMenu;
    buildRealisticBar();
    storeExtras({shortcuts}, {{shortcuts.autosaveName(), Section::hidden}});
    started();
    auto manager = std::dynamic_pointer_cast<MediaControls>(hub->extras);
    ASSERT_TRUE(manager);
    auto chevron = hub->statusItem.get();
    ASSERT_TRUE(chevron && clickStatusItem(*chevron->item));
    time.runFor(3s);
    auto item = manager->item(shortcuts.id);
    ASSERT_TRUE(item && item->isVisible());
    ASSERT_TRUE(clickStatusItem(*item));
    ASSERT_TRUE(clickStatusItem(*chevron->item));
    time.runFor(3s);
    ASSERT_FALSE(item->isVisible());
    const Point pointer{420, 610};
    move(pointer.x, pointer.y);
    time.runFor(35s);
    ASSERT_NE(application->openMenu(), nullptr);
    EXPECT_EQ(application->openMenu()->titles().back(), "Open Shortcuts");
    const double firstTop = desktop->services().displays->activeDisplays().front().bounds.maxY();
    const auto location = application->openMenuLocation();
    ASSERT_TRUE(location);
    EXPECT_NEAR(location->x, pointer.x, 0.5);
    EXPECT_NEAR(location->y, firstTop - pointer.y, 0.5);  // screen points, y up
    // Drawn there: its card hangs from the pointer, not from the height mirrored about the screen.
    const auto card = menuCard();
    ASSERT_TRUE(card);
    EXPECT_NEAR(card->minX(), pointer.x, 0.5);
    EXPECT_NEAR(card->minY(), pointer.y, 0.5);
}

TEST_F(MediaControlsMenuTest, AnExtraClickedOnTheBarOpensItsMenuUnderItself) {
    buildRealisticBar();
    storeExtras({timer()});
    started();
    auto item = timerItem();
    ASSERT_TRUE(item);
    const auto frame = item->windowFrame();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(clickStatusItem(*item));
    ASSERT_NE(application->openMenu(), nullptr);
    const auto location = application->openMenuLocation();
    ASSERT_TRUE(location);
    EXPECT_EQ(*location, (Point{frame->minX(), frame->minY()}));
    const auto card = menuCard();
    ASSERT_TRUE(card);
    const double firstTop = desktop->services().displays->activeDisplays().front().bounds.maxY();
    EXPECT_NEAR(card->minX(), frame->minX(), 0.5);
    EXPECT_NEAR(card->minY(), firstTop - frame->minY(), 0.5);  // right under the bar
}

} // namespace
} // namespace trelis::test
