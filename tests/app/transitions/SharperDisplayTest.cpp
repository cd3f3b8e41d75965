// Which display's bar is filmed beside the primary's: the sharpest other one, and only when the
// last walk found icons on its bar; the skip is said once while it stays the same.

#include "app/transitions/PictureFixture.h"

#include "TrelisEngine/AgentBarEngine.h"

namespace trelis::test {
namespace {

class SharperDisplayTest : public PictureFixture {
protected:
    // An empty answer means that no second display is filmed. The outer dereference relies on the
    // task having finished.
    std::optional<std::uint32_t> sharper() { return *time.runTask(coordinator().sharperDisplay()); }
    void walk() { time.runTask(hub->engine->freshSnapshot()); }
    // Numbers the displays from 1 and sets them side by side, 1512 pt apart: scales {1, 2} give
    // display 2 an origin of x = 1512. Display 1 alone is removed first, so any others must be
    // gone already.
    void displays(const std::vector<double>& scales) {
        desktop->removeDisplay(1);
        for (std::size_t i = 0; i < scales.size(); ++i)
            desktop->addDisplay({static_cast<std::uint32_t>(i + 1),
                                 Rect::make(1512.0 * static_cast<double>(i), 0, 1512, 982), 24, scales[i]});
    }
};

TEST_F(SharperDisplayTest, TheSharpestOtherDisplayWinsAndTheEarlierOnATie) {
    struct Case {
        const char* what;
        std::vector<double> scales;
        std::optional<std::uint32_t> chosen;
    };
    const std::vector<Case> cases = {
        {"one display", {1}, std::nullopt},
        {"equal scales", {2, 2}, std::nullopt},
        {"a blurrier second", {2, 1}, std::nullopt},
        {"two sharper ones tie", {1, 2, 2}, 2},
        {"the third is sharpest", {1, 2, 3}, 3},
    };
    addApp("com.example.alpha", "Alpha");
    for (const auto& c : cases) {
        // The old hub goes before its displays do. Display 1 is then added back, because
        // displays() starts by removing it, and the new hub walks the finished layout.
        hub.reset();
        for (std::uint32_t id = 1; id <= 3; ++id) desktop->removeDisplay(id);
        desktop->addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 1});
        displays(c.scales);
        makeHub();
        walk();
        EXPECT_EQ(sharper(), c.chosen) << c.what;
    }
}

TEST_F(SharperDisplayTest, ASharperBarWithoutIconsInTheWalkIsSkippedWithOneLine) {
    displays({1, 2});
    addApp("com.example.alpha", "Alpha");
    makeHub();
    const std::string line = "pass: display 2 (2.0x) is sharper than the primary (1.0x), but the walk lists no icon on "
                             "its bar: all from the primary";
    // Nothing walked yet.
    EXPECT_EQ(sharper(), std::nullopt);
    // Asking again with the same outcome adds no second line.
    EXPECT_EQ(sharper(), std::nullopt);
    EXPECT_EQ(countLogged(line), 1);

    walk();
    EXPECT_EQ(sharper(), 2u);
    desktop->setScreenNumberMissing(2, true);
    EXPECT_EQ(sharper(), std::nullopt);  // no number, nothing to say
    desktop->setScreenNumberMissing(2, false);
    // With its icon gone, display 2 is skipped again. Other answers came in between, so the line
    // is logged a second time.
    desktop->removeItem(keys.at("com.example.alpha"));
    walk();
    EXPECT_EQ(sharper(), std::nullopt);
    EXPECT_EQ(countLogged(line), 2);
}

} // namespace
} // namespace trelis::test
