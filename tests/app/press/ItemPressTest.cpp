/*
 * Presses menu bar icons through the hub on a simulated desktop and checks the outcome from the
 * log and from the state of the bar. SetUp only builds the bar; each test starts the hub itself,
 * so that stored sections or a second display can be in place first. A press is only asked for:
 * the test then advances the simulated time until the press logs its "done at" line. Because old
 * lines would satisfy such a wait, the log is cleared before the part under test. Most tests end
 * by checking that the press gave back what it held, such as pressHolds or the open «.
 */
#include "app/support/AppFixture.h"

#include "Trelis/press/ItemPress.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "platform/UserDefaults.h"
#include "sim/SimEventSystem.h"

#include <algorithm>

namespace trelis::test {
namespace {

class ItemPressTest : public AppFixture {
protected:
    void SetUp() override { buildRealisticBar(); }

    // The ID is built from the bundle and the name with "Item" added, so "Chatterly" gives
    // "ChatterlyItem". The log names the same icon by its bundle alone, as
    // "bundle:com.example.chatterly", and that is the key the waits below take.
    static ItemID item(const std::string& bundle, const std::string& name) { return ItemID::status(bundle, name + "Item"); }
    // The press lines from `first` on, in order, with their millisecond values cut off.
    std::vector<std::string> pressLines() const {
        std::vector<std::string> out;
        for (auto line : lines()) {
            if (!line.starts_with("press: ")) continue;
            // Cuts from the first " at " when a digit follows, so "clicked at 532ms, on display
            // 2's bar" becomes "clicked" and loses its ending too. The digit test keeps an "at"
            // that is plain wording, and the size test keeps the index inside the line.
            auto at = line.find(" at ");
            if (at != std::string::npos && at + 4 < line.size() && std::isdigit(static_cast<unsigned char>(line[at + 4])))
                line = line.substr(0, at);
            else if (auto comma = line.rfind(", "); comma != std::string::npos && line.ends_with("ms") &&
                                                    std::isdigit(static_cast<unsigned char>(line[comma + 2])))
                line = line.substr(0, comma);
            out.push_back(line);
        }
        return out;
    }
    // Asks for the press and does not wait for it, so the caller has to advance the time
    // afterwards. Two calls in a row therefore reach the hub with no simulated time between them.
    void press(const ItemID& id, ItemPress::Button click = ItemPress::Button::primary,
               std::optional<std::uint32_t> display = std::nullopt) {
        hub->pressItem(id, click, display);
    }
    bool pressDone(const std::string& key) const { return loggedPrefixWith("press: " + key + " done at "); }
    bool loggedPrefixWith(const std::string& prefix) const { return countLogged(prefix) > 0; }
    // Gives up after two simulated minutes. The failure is not fatal, so the checks after it still
    // run and show how far the press came. A "done" line of the same key still in the log ends the
    // wait at once: clear the log before pressing one icon twice.
    void runUntilDone(const std::string& key) {
        EXPECT_TRUE(time.runUntil([&] { return pressDone(key); }, std::chrono::minutes(2))) << key;
    }
    // The main display's bar too full for the application's icon and every one left of it: they
    // stack behind the system's «. Its owner opens a menu when pressed.
    void fillMainBarUpTo(const std::string& bundle) {
        // The icon's frame is read only after the bar has had time to settle, because the limit
        // set below is taken from it.
        time.runFor(std::chrono::seconds(2));
        auto frame = desktop->frameOnMain(keys.at(bundle));
        ASSERT_TRUE(frame.has_value());
        // The limit lies one point past the icon's right edge: a frame ending at x 1200 gives
        // 1201, so this icon no longer fits while those further right still can.
        desktop->setBarRoom(1, frame->maxX() + 1);
        time.runFor(std::chrono::seconds(1));
        // A fatal check in a helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(desktop->isBehindOverflow(keys.at(bundle)));
        desktop->setPressReaction(keys.at(bundle), SimDesktop::PressReaction::menu);
        clearLog();
    }
};

// Runs the same press with four reactions of the owning app. The menu, the app's own window, the
// app coming to the front and no reaction at all must each end in a phrase of their own.
TEST_F(ItemPressTest, AnItemOnTheBarIsClickedWithoutCoverAndEachOutcomeIsNamed) {
    startHub();
    using R = SimDesktop::PressReaction;
    struct Case {
        const char* bundle;
        const char* name;
        R reaction;
        const char* phrase;
    };
    for (const auto& c : {Case{"com.example.chatterly", "Chatterly", R::menu, "showed a window"},
                          Case{"com.example.meetvia", "Meetvia", R::ownWindow, "showed its own window"},
                          Case{"com.example.pagewright", "Pagewright", R::front, "showed its app in front"},
                          Case{"com.example.duskshift", "Duskshift", R::nothing, "showed nothing"}}) {
        clearLog();
        desktop->setPressReaction(keys.at(c.bundle), c.reaction);
        const std::string key = std::string("bundle:") + c.bundle;
        press(item(c.bundle, c.name));
        runUntilDone(key);
        // The whole list is compared, so a cover line, which would also begin with "press: ",
        // fails the test. That is how the press is shown to have worked without a cover.
        EXPECT_EQ(pressLines(), (std::vector<std::string>{"press: " + key + " (primary) — on the bar",
                                                          "press: " + key + " clicked",
                                                          "press: " + key + " " + c.phrase, "press: " + key + " done"}))
            << c.bundle;
        EXPECT_EQ(desktop->pressedItems().back(), keys.at(c.bundle));
        // Puts the desktop back between turns, so that a window or front app left by one case
        // cannot pass for the outcome of the next.
        desktop->closeWindowsOf(desktop->item(keys.at(c.bundle))->pid);
        desktop->bringToFront(std::nullopt);
    }
    // After four presses the count is back at zero, so each hold taken was also released.
    EXPECT_EQ(hub->transitions().pressHolds, 0);
    EXPECT_FALSE(hub->pressHoldsPointer.get());
}

// Shows the two ways a busy bar answers a press: an Apply pass turns it away with a log line,
// while a picture pass makes it wait without one.
TEST_F(ItemPressTest, AnApplyPassRefusesThePressAndThePressItemEntryWaitsForAPicturePass) {
    startHub();
    hub->applying.set(true);
    press(item("com.example.chatterly", "Chatterly"));
    time.runFor(std::chrono::seconds(1));
    EXPECT_TRUE(logged("press: bundle:com.example.chatterly refused — an Apply pass has the bar"));
    hub->applying.set(false);

    clearLog();
    auto& coordinator = hub->transitions();
    coordinator.takeBarHold(TransitionCoordinator::BarHold::picturePass);
    press(item("com.example.chatterly", "Chatterly"));
    time.runFor(std::chrono::seconds(2));
    // A waiting press logs nothing at all, so passHasWaiter is the sign that it was not dropped.
    // Releasing the hold lets that same press run to its end without a second call.
    EXPECT_EQ(countLogged("press: "), 0);
    EXPECT_TRUE(coordinator.passHasWaiter);
    coordinator.releaseBarHold();
    runUntilDone("bundle:com.example.chatterly");
}

TEST_F(ItemPressTest, AnItemNeitherOnTheBarNorConcealedChangesNothing) {
    startHub();
    press(ItemID::status("com.example.absent", "Nothing"));
    // There is no "done" line to wait for on this path, so the test runs for a fixed time and then
    // expects exactly one line.
    time.runFor(std::chrono::seconds(3));
    EXPECT_EQ(pressLines(), (std::vector<std::string>{"press: bundle:com.example.absent — not on the bar"}));
}

// Follows one press of a concealed icon through its full round: revealed, clicked, watched while
// its menu is open, and concealed again once the menu is gone. The section is stored before the
// hub starts, so the icon is already off the bar when pressed.
TEST_F(ItemPressTest, AConcealedItemIsRevealedAloneWatchedAndConcealedAgain) {
    storeAssignments({{"com.example.meetvia", Section::hidden}});
    startHub();
    time.runFor(std::chrono::seconds(2));
    ASSERT_FALSE(onBar("com.example.meetvia"));
    desktop->setPressReaction(keys.at("com.example.meetvia"), SimDesktop::PressReaction::menu);
    clearLog();
    press(item("com.example.meetvia", "Meetvia"));
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefixWith("press: bundle:com.example.meetvia showed a window"); },
                              std::chrono::seconds(20)));
    EXPECT_TRUE(onBar("com.example.meetvia"));
    // Two more seconds with the menu open show that the press waits for the menu itself and does
    // not finish soon after the click.
    time.runFor(std::chrono::seconds(2));
    EXPECT_FALSE(pressDone("bundle:com.example.meetvia"));  // the menu is still open
    // Closing the menu's window is what the press has been waiting for; the "gone" and "done"
    // lines follow from it.
    desktop->closeWindowsOf(desktop->item(keys.at("com.example.meetvia"))->pid);
    runUntilDone("bundle:com.example.meetvia");
    const std::string key = "press: bundle:com.example.meetvia";
    // The press's own steps; its blink cover, raised from the idle picture, logs under the same tag.
    auto steps = pressLines();
    EXPECT_TRUE(std::ranges::any_of(steps, [](const std::string& line) { return line.starts_with("press: cover up "); }));
    // Lines of the cover going up do not begin with the item's key and drop out by that. The
    // "cover lifted" line does carry the key, so it is named here; its place among the steps is
    // left unchecked.
    std::erase_if(steps, [&](const std::string& line) { return !line.starts_with(key) || line == key + " cover lifted"; });
    EXPECT_EQ(steps, (std::vector<std::string>{key + " (primary) — concealed, revealed alone", key + " revealed",
                                               key + " clicked", key + " showed a window", key + " gone",
                                               key + " done"}));
    time.runFor(std::chrono::seconds(3));
    EXPECT_FALSE(onBar("com.example.meetvia"));
    EXPECT_EQ(hub->transitions().pressHolds, 0);
}

// The first press is kept running by a menu that nobody closes. The second must make it give up,
// and may begin its own work only after the first has ended.
TEST_F(ItemPressTest, ASecondPressMakesTheFirstYieldWithinEightTenthsOfASecond) {
    storeAssignments({{"com.example.meetvia", Section::hidden}});
    startHub();
    time.runFor(std::chrono::seconds(2));
    desktop->setPressReaction(keys.at("com.example.meetvia"), SimDesktop::PressReaction::menu);
    press(item("com.example.meetvia", "Meetvia"));
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefixWith("press: bundle:com.example.meetvia showed a window"); },
                              std::chrono::seconds(20)));
    clearLog();
    const auto yieldedAt = MonotonicClock::now();
    press(item("com.example.chatterly", "Chatterly"));
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefixWith("press: bundle:com.example.meetvia given up at "); },
                              std::chrono::seconds(5)));
    // Allows 30 ms on top of the 800 ms that a yielded run has left before its deadline.
    EXPECT_LE(MonotonicClock::now() - yieldedAt, toDuration(std::chrono::milliseconds(830)));
    runUntilDone("bundle:com.example.chatterly");
    auto order = pressLines();
    // The checks below index the list directly, so a short list has to stop the test here.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], "press: bundle:com.example.chatterly — the running relay yields");
    EXPECT_EQ(order[1], "press: bundle:com.example.meetvia given up");
    auto slackPath = std::ranges::find(order, "press: bundle:com.example.chatterly (primary) — on the bar");
    auto zoomDone = std::ranges::find(order, "press: bundle:com.example.meetvia done");
    EXPECT_LT(zoomDone - order.begin(), slackPath - order.begin());  // the second begins after the first ended
}

// No time passes between the three calls, so the middle press is still waiting when the third
// replaces it. It must say so in the log instead of vanishing.
TEST_F(ItemPressTest, APressOvertakenBeforeItsWorkIsSuperseded) {
    startHub();
    press(item("com.example.chatterly", "Chatterly"));
    press(item("com.example.meetvia", "Meetvia"));
    press(item("com.example.duskshift", "Duskshift"));
    runUntilDone("bundle:com.example.duskshift");
    EXPECT_TRUE(logged("press: bundle:com.example.meetvia — superseded before it started"));
}

TEST_F(ItemPressTest, AnItemBehindTheOverflowToggleIsClickedOnAnotherDisplaysBar) {
    // The second display starts at x 1512 and is added before the hub starts, so its bar offers a
    // copy of the icon from the beginning.
    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    startHub();
    fillMainBarUpTo("com.example.duskshift");
    press(item("com.example.duskshift", "Duskshift"));
    runUntilDone("bundle:com.example.duskshift");
    EXPECT_TRUE(logged("press: bundle:com.example.duskshift (primary) — behind the main bar's «, display 2's copy clicked"));
    auto all = lines();
    // Searches the raw lines, because pressLines() would cut off the ending after the time, and
    // that ending tells which bar was clicked.
    auto clicked = std::ranges::find_if(all, [](const std::string& l) {
        return l.starts_with("press: bundle:com.example.duskshift clicked at ");
    });
    ASSERT_NE(clicked, all.end());
    EXPECT_TRUE(clicked->ends_with("ms, on display 2's bar")) << *clicked;
    EXPECT_EQ(hub->transitions().pressHolds, 0);
    EXPECT_FALSE(desktop->overflowToggle(1)->expanded);  // not touched

    // The developer switch keeps the press on the main bar, through the «.
    clearLog();
    UserDefaults::standard()->set("trelis.debug.pressNoElsewhere", true);
    press(item("com.example.duskshift", "Duskshift"));
    runUntilDone("bundle:com.example.duskshift");
    EXPECT_TRUE(logged("press: bundle:com.example.duskshift (primary) — behind the «"));
    // Assigning the new lines invalidates the iterator found earlier, so the search has to be done
    // again.
    all = lines();
    clicked = std::ranges::find_if(all, [](const std::string& l) {
        return l.starts_with("press: bundle:com.example.duskshift clicked at ");
    });
    ASSERT_NE(clicked, all.end());
    EXPECT_TRUE(clicked->ends_with("(« expanded)")) << *clicked;
    // The flag belongs to the class and not to one hub, so a press that left it set would be seen
    // by whatever runs next.
    EXPECT_FALSE(ItemPress::holdsOverflowOpen);
}

// A press of an icon the full bar stacks behind the system's «: the toggle opens for it, the icon is
// clicked and its menu shows, and the toggle closes again.
TEST_F(ItemPressTest, ThroughTheExpandedOverflowToggle) {
    startHub();
    fillMainBarUpTo("com.example.duskshift");
    press(item("com.example.duskshift", "Duskshift"));
    runUntilDone("bundle:com.example.duskshift");
    EXPECT_TRUE(logged("press: bundle:com.example.duskshift (primary) — behind the «"));
    EXPECT_FALSE(loggedPrefixWith("press: bundle:com.example.duskshift — behind the « and it would not expand"));
    auto all = lines();
    auto clicked = std::ranges::find_if(all, [](const std::string& l) {
        return l.starts_with("press: bundle:com.example.duskshift clicked at ");
    });
    ASSERT_NE(clicked, all.end());
    EXPECT_TRUE(clicked->ends_with("ms (« expanded)")) << *clicked;
    EXPECT_TRUE(loggedPrefixWith("press: bundle:com.example.duskshift showed a window")) << ::testing::PrintToString(pressLines());
    auto toggle = desktop->overflowToggle(1);
    // The toggle is an optional value and must be known to exist before its state is read.
    ASSERT_TRUE(toggle.has_value());
    EXPECT_FALSE(toggle->expanded);
    EXPECT_FALSE(ItemPress::holdsOverflowOpen);
    // This route works through the open « and must leave no sign of a cover being lifted.
    EXPECT_EQ(countLogged("press: bundle:com.example.duskshift cover lifted"), 0);
}

// While a press holds the « open for an icon's menu, a click on the empty bar is the user closing
// that menu, not a request to toggle the Hidden section.
TEST_F(ItemPressTest, AClickOnTheEmptyBarWhileAPressHoldsTheOverflowOpenIsRefused) {
    startHub();
    // With hover switched off, moving the pointer over the bar cannot reveal the section by
    // itself, so what follows comes from the click alone.
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    fillMainBarUpTo("com.example.duskshift");
    press(item("com.example.duskshift", "Duskshift"));
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefixWith("press: bundle:com.example.duskshift showed a window"); },
                              std::chrono::minutes(1)));
    // The user reads the menu a moment before clicking.
    time.runFor(std::chrono::seconds(1));
    // Both flags have to be up before the click. Otherwise the refusal below would not be tested
    // against a relay that is holding the « open.
    ASSERT_TRUE(ItemPress::holdsOverflowOpen);
    ASSERT_TRUE(hub->pressRelayHoldsOpen());

    // The user moves to the empty bar and clicks.
    InputEvent moved{.type = EventType::mouseMoved, .location = Point{500, 10}};
    desktop->events().userEvent(moved);
    time.runFor(std::chrono::milliseconds(50));
    userClick(Point{500, 10});
    EXPECT_TRUE(logged("band: click refused — a press relay holds the « open")) << ::testing::PrintToString(lines());
    // The refusal must come before the click is taken as an empty-area click, so neither that line
    // nor a toggle may appear.
    EXPECT_FALSE(loggedPrefixWith("band: empty-area click"));
    EXPECT_FALSE(loggedPrefixWith("toggle(click)"));
    // The test closes no window itself here; the press has to reach its end after the click and
    // let go of the «.
    runUntilDone("bundle:com.example.duskshift");
    EXPECT_FALSE(hub->pressRelayHoldsOpen());

    // Once the press let the « go and the bar has room again (a chevron trapped behind the « makes
    // the whole bar right of it), the same click toggles again.
    desktop->setBarRoom(1, std::nullopt);
    time.runFor(std::chrono::seconds(2));
    ASSERT_FALSE(hub->chevronTrapToggle);
    clearLog();
    userClick(Point{500, 10});
    EXPECT_TRUE(logged("band: empty-area click raw=1 accepted=1")) << ::testing::PrintToString(lines());
}

} // namespace
} // namespace trelis::test
