// The reveal anchor: the Hidden section kept out on the real bar while a display shows all, asked
// for through the hub's anchor update, carried out one request after another.

#include "app/transitions/HeldBarsFixture.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class RevealAnchor : public HeldBarsFixture {
protected:
    void setUpHub() { startHub(); }
    void showAllEverywhere(bool all) {
        hub->settings.modify([all](SettingsStore& s) {
            s.displayTemplate = all ? DisplayBehavior::alwaysShowAll : DisplayBehavior::collapse;
        });
    }
    std::vector<std::string> anchorLines() const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.starts_with("anchor: ")) out.push_back(line);
        return out;
    }
};

TEST_F(RevealAnchor, HiddenStaysOutWhileEveryDisplayShowsAllAndGoesBackWhenItStops) {
    setUpHub();
    showAllEverywhere(true);
    clearLog();
    hub->updateAnchor("behavior edited");
    hub->updateAnchor("behavior edited");  // already asked for: dropped
    time.runFor(5s);
    EXPECT_EQ(anchorLines(), (std::vector<std::string>{"anchor: on — behavior edited", "anchor: on — Hidden out, held []"}));
    EXPECT_TRUE(hub->coordinatorAnchored());
    EXPECT_TRUE(onBar("com.example.tunewisp"));
    EXPECT_EQ(hub->revealedSections(), std::set<Section>{Section::hidden});
    EXPECT_TRUE(coordinator().nothingOut());  // only the anchor is out
    EXPECT_FALSE(coordinator().anchor.pendingAnchor.has_value());

    showAllEverywhere(false);
    clearLog();
    hub->updateAnchor("behavior edited");
    time.runFor(5s);
    EXPECT_EQ(anchorLines(), (std::vector<std::string>{"anchor: off — behavior edited", "anchor: off — concealed"}));
    EXPECT_FALSE(hub->coordinatorAnchored());
    EXPECT_FALSE(onBar("com.example.tunewisp"));
    EXPECT_TRUE(hub->revealedSections().empty());
    EXPECT_EQ(coordinator().anchor.anchoredSections, std::set<Section>{Section::hidden});  // kept, unread while off
}

TEST_F(RevealAnchor, RequestsRunInTheOrderTheyCameAndANewerOneOutlivesAnOlderEnd) {
    setUpHub();
    showAllEverywhere(true);
    auto& anchor = coordinator();
    anchor.setAnchor(true);
    time.runFor(5s);
    clearLog();
    anchor.setAnchor(false);
    anchor.setAnchor(true);  // asked while the off-task still waits to run
    EXPECT_EQ(anchor.anchor.pendingAnchor, true);
    time.runFor(10s);
    EXPECT_EQ(anchorLines(), (std::vector<std::string>{"anchor: off — concealed", "anchor: on — Hidden out, held []"}));
    EXPECT_TRUE(anchor.anchor.anchored);
    EXPECT_FALSE(anchor.anchor.pendingAnchor.has_value());
    EXPECT_TRUE(onBar("com.example.tunewisp"));
}

TEST_F(RevealAnchor, ADisplayWithoutAPictureKeepsTheWholeAnchorOff) {
    desktop->setScreenNumberMissing(2, true);  // its captures cannot be told apart: no picture
    setUpHub();
    showAllOn(1);
    clearLog();
    hub->updateAnchor("behavior edited");
    time.runFor(5s);
    EXPECT_TRUE(logged("anchor: no picture for display(s) [2] — stays concealed"));
    EXPECT_FALSE(loggedPrefix("anchor: on — Hidden out"));
    EXPECT_FALSE(hub->coordinatorAnchored());
    EXPECT_TRUE(coordinator().anchor.anchorFailedAt.has_value());
    EXPECT_TRUE(coordinator().heldBars.held.empty());
    EXPECT_FALSE(onBar("com.example.tunewisp"));
}

} // namespace
} // namespace trelis::test
