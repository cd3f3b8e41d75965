// "Show" of an item from the hub, on the program's own start: an Always Hidden item brings Hidden
// out with it, a visible one or one already out says so, and a show asked while a picture pass has
// the bar waits for that pass.

#include "app/support/AppFixture.h"

#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class ShowItemTest : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        storeAssignments({{"com.example.meetvia", Section::hidden}, {"com.example.tunnelo", Section::alwaysHidden}});
        startHub();
        time.runFor(2s);
        clearLog();
    }
    static ItemID item(const std::string& bundle, const std::string& name) { return ItemID::status(bundle, name + "Item"); }
    std::vector<std::string> showLines() const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.starts_with("press: show ")) out.push_back(line);
        return out;
    }
};

TEST_F(ShowItemTest, AnAlwaysHiddenItemBringsHiddenOutWithIt) {
    ASSERT_FALSE(onBar("com.example.tunnelo"));
    hub->showItem(item("com.example.tunnelo", "Tunnelo"), false);
    time.runFor(3s);
    EXPECT_EQ(showLines(), std::vector<std::string>{
                               "press: show bundle:com.example.tunnelo — revealing [\"alwaysHidden\", \"hidden\"]"});
    EXPECT_TRUE(onBar("com.example.tunnelo"));
    EXPECT_TRUE(onBar("com.example.meetvia"));
    EXPECT_EQ(hub->revealedSections(), (std::set<Section>{Section::hidden, Section::alwaysHidden}));

    // Out already: nothing more is revealed.
    clearLog();
    hub->showItem(item("com.example.meetvia", "Meetvia"), false);
    EXPECT_EQ(showLines(), std::vector<std::string>{"press: show bundle:com.example.meetvia — its section is already revealed"});
}

TEST_F(ShowItemTest, AVisibleItemHasNothingToBringOut) {
    hub->showItem(item("com.example.chatterly", "Chatterly"), false);
    EXPECT_EQ(showLines(),
              std::vector<std::string>{"press: show bundle:com.example.chatterly — already in the visible section"});
    EXPECT_FALSE(hub->isRevealed());
}

TEST_F(ShowItemTest, AShowWhileAPicturePassHasTheBarWaitsForIt) {
    auto& coordinator = hub->transitions();
    coordinator.takeBarHold(TransitionCoordinator::BarHold::picturePass);
    hub->showItem(item("com.example.meetvia", "Meetvia"), false);
    time.runFor(1s);
    EXPECT_EQ(showLines(), std::vector<std::string>{"press: show bundle:com.example.meetvia — waits for the picture pass"});
    EXPECT_TRUE(coordinator.passHasWaiter);
    EXPECT_FALSE(onBar("com.example.meetvia"));
    coordinator.releaseBarHold();
    time.runFor(3s);
    EXPECT_TRUE(logged("press: show bundle:com.example.meetvia — revealing [\"hidden\"]"));
    EXPECT_TRUE(onBar("com.example.meetvia"));
}

} // namespace
} // namespace trelis::test
