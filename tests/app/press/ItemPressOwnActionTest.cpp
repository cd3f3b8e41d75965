/*
 * Follows a press on one of the application's own extras from the hub down to the handler that
 * acts on it. The three hooks are replaced, so each test chooses the handling code and whether the
 * extra is shown, then reads the recorded presses and the log. Presses proceed in simulated time,
 * so the clock has to be run on before anything is checked.
 */
#include "app/support/AppFixture.h"

#include "Trelis/press/ItemPress.h"

namespace trelis::test {
namespace {

// Presses of the application's own extras go to the extras manager's handler.
class ItemPressOwnActionTest : public AppFixture {
protected:
    void SetUp() override {
        // The hub has to exist before its hooks can be replaced.
        startHub();
        // The hooks read mode and shown when they are called, so a test can change either between
        // two presses.
        hub->pressNeighbours.extraClickHandling = [this](const ItemID&, bool) { return mode; };
        hub->pressNeighbours.isVisibleExtra = [this](const ItemID&) { return shown; };
        hub->pressNeighbours.pressExtra = [this](const ItemID&, bool alternate) {
            presses.push_back(alternate);
            return true;
        };
    }
    void pressTimer(ItemPress::Button click = ItemPress::Button::primary) {
        clearLog();
        hub->pressItem(timer, click, std::nullopt);
        // Leaves ample time for a press that goes through several steps, such as showing the item
        // first.
        time.runFor(std::chrono::seconds(8));
    }
    std::vector<std::string> pressLines() const {
        std::vector<std::string> out;
        // Cuts each line at " at ", as what follows differs from run to run. A line without it is
        // kept whole, since find then returns npos.
        for (auto line : lines())
            if (line.starts_with("press: ")) out.push_back(line.substr(0, line.find(" at ")));
        return out;
    }
    const ItemID timer = ItemID::status("app.vesk9.Trelis", "Trelis.Timer");
    const std::string key = "press: status:app.vesk9.Trelis::Trelis.Timer";
    // As the tests use it, 0 acts at once, 1 shows a hidden extra first, and 2 acts just while the
    // extra is shown.
    std::uint8_t mode = 0;
    bool shown = true;
    std::vector<bool> presses;
};

TEST_F(ItemPressOwnActionTest, ActsAtOnceEvenWhileAnApplyPassRuns) {
    hub->applying.set(true);
    hub->press().press(timer, ItemPress::Button::secondary, std::nullopt);
    time.runFor(std::chrono::seconds(1));
    EXPECT_TRUE(loggedPrefix(key + " (secondary) own action at "));
    EXPECT_TRUE(loggedPrefix(key + " own action returned at "));
    // The secondary button reaches the handler as alternate = true.
    EXPECT_EQ(presses, std::vector<bool>{true});
}

TEST_F(ItemPressOwnActionTest, OnlyWhileShownForCodeTwo) {
    mode = 2;
    shown = false;
    pressTimer();
    EXPECT_TRUE(loggedPrefix(key + " — not live, nothing to open, "));
    EXPECT_TRUE(presses.empty());
    shown = true;
    pressTimer();
    EXPECT_EQ(presses.size(), 1u);
}

TEST_F(ItemPressOwnActionTest, CodeOneRevealsAHiddenExtraOrRefusesDuringAnApplyPass) {
    mode = 1;
    shown = false;
    hub->applying.set(true);
    hub->press().press(timer, ItemPress::Button::primary, std::nullopt);
    time.runFor(std::chrono::seconds(1));
    EXPECT_TRUE(logged(key + " refused — an Apply pass has the bar"));
    EXPECT_TRUE(presses.empty());

    // The extra remains hidden here, so the press that was refused a moment ago now goes through
    // its show step.
    hub->applying.set(false);
    pressTimer();
    // The timer sits in the visible section: the show step has nothing to bring out.
    EXPECT_EQ(pressLines(), (std::vector<std::string>{"press: show " + timer.rawValue() + " — already in the visible section",
                                                      key + " (primary) own action", key + " own action returned"}));
    EXPECT_TRUE(loggedPrefix(key + " (primary) own action at "));
    auto all = lines();
    // The part between the two ends varies, so beginning and end are matched separately on the
    // same line.
    EXPECT_TRUE(std::ranges::any_of(all, [&](const std::string& l) {
        return l.starts_with(key + " (primary) own action at ") && l.ends_with(", not on the bar: menu at the pointer");
    }));
}

} // namespace
} // namespace trelis::test
