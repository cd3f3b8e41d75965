#include "platform/Runtime.h"
#include "platform/EventSystem.h"
#include "platform/VirtualTime.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimStatusBar.h"
#include "sim/SimNotificationCenter.h"
#include "platform/NotificationCenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// A Live Activity pill the system's menu-bar agent puts on the bar, `width` points wide.
SimItemKey addPill(SimDesktop& desktop, const std::string& activity, double width) {
    SimItemSpec spec;
    spec.pid = desktop.agentPID();
    spec.shape = SimItemSpec::Shape::agentItem;
    spec.identifier = "live-activity-pill-" + activity;
    spec.width = width;
    return desktop.addItem(spec);
}

class SimStatusBarTest : public ::testing::Test {
protected:
    SimStatusBarTest() : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 1000, 800), 24, 1});
        other = desktop.launch({0, "com.example.other", "Other", std::nullopt, std::nullopt, true});
        SimItemSpec spec;
        spec.pid = other;
        spec.title = "Other";
        otherKey = desktop.addItem(spec);
        bar = std::make_unique<SimStatusBar>(desktop, desktop.ownPID());
    }

    std::shared_ptr<StatusItem> make(const std::string& name, std::string title = "|") {
        auto item = bar->statusItem(StatusItem::variableLength);
        item->setAutosaveName(name);
        item->button()->setTitle(std::move(title));
        return item;
    }

    Point centre(const StatusItem& item) {
        auto frame = desktop.frameOnMain(*bar->desktopKey(item));
        return {frame->midX(), frame->midY()};
    }

    void press(EventType down, EventType up, MouseButton button, Point at, std::uint64_t flags = 0, Point to = {}) {
        desktop.events().userEvent({down, at, flags, button, 0, 0});
        desktop.events().userEvent({up, to == Point{} ? at : to, flags, button, 0, 0});
        time.runUntilIdle();
    }

    std::vector<std::string> titlesOnBar() {
        std::vector<std::string> titles;
        for (const auto& placed : desktop.bar(1)) titles.push_back(desktop.item(placed.key)->title.value_or("?"));
        return titles;
    }

    // From now on, the window numbers the program's centre hears of occlusion changes go to `told`.
    void hearOcclusion() {
        desktop.defaultCenter().addNotificationObserver(
            WindowNotification::didChangeOcclusionState, [this](const Notification& note) { told.push_back(note.object.value_or("")); });
    }

    VirtualTime time;
    SimDesktop desktop;
    std::vector<std::string> told;
    std::int32_t other = 0;
    SimItemKey otherKey = 0;
    std::unique_ptr<SimStatusBar> bar;
};

TEST_F(SimStatusBarTest, ItemsAreOwnItemsOnTheAgentsBarTitledByAutosaveName) {
    auto item = make("Trelis.Separator.A");
    auto key = bar->desktopKey(*item);
    ASSERT_TRUE(key);
    auto spec = desktop.item(*key);
    EXPECT_EQ(spec->pid, desktop.ownPID());
    EXPECT_EQ(spec->title, "Trelis.Separator.A");
    EXPECT_EQ(desktop.hostBundle(spec->pid), "app.vesk9.Trelis");
    EXPECT_EQ(spec->width, 17);  // one glyph

    item->setLength(30);
    EXPECT_EQ(desktop.item(*bar->desktopKey(*item))->width, 30);
    item->setLength(0);  // collapses, stays listed
    EXPECT_EQ(desktop.item(*bar->desktopKey(*item))->width, 0);

    // Screen coordinates: y up from the bottom of the first display.
    item->setLength(20);
    auto frame = item->windowFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->minY(), 800 - 24);
    EXPECT_EQ(frame->width(), 20);
}

TEST_F(SimStatusBarTest, TheAssertionConcealsOwnItemsLikeOthersUnlessTheirBundleIsAllowed) {
    auto item = make("Trelis.Separator.A");
    EXPECT_THAT(titlesOnBar(), ElementsAre("Trelis.Separator.A", "Other"));

    int concealing = desktop.beginAssertion({}, {"com.example.other"});
    desktop.activateAssertion(concealing);
    time.runFor(1s);
    EXPECT_THAT(titlesOnBar(), ElementsAre("Other"));
    EXPECT_FALSE(item->windowFrame());

    desktop.invalidateAssertion(concealing);
    int allowing = desktop.beginAssertion({}, {"app.vesk9.Trelis"});
    desktop.activateAssertion(allowing);
    time.runFor(1s);
    EXPECT_THAT(titlesOnBar(), ElementsAre("Trelis.Separator.A"));
}

TEST_F(SimStatusBarTest, HidingLeavesTheBarAndShowingReturnsToTheSamePlace) {
    auto a = make("A");
    auto b = make("B");
    EXPECT_THAT(titlesOnBar(), ElementsAre("B", "A", "Other"));
    std::vector<bool> seen;
    auto watch = a->observeVisible([&](bool visible) { seen.push_back(visible); });

    a->setVisible(false);
    EXPECT_THAT(titlesOnBar(), ElementsAre("B", "Other"));
    a->button()->setTitle("||");  // changes while hidden show up when it comes back
    a->setVisible(true);
    EXPECT_THAT(titlesOnBar(), ElementsAre("B", "A", "Other"));
    EXPECT_EQ(desktop.item(*bar->desktopKey(*a))->width, 24);
    EXPECT_THAT(seen, ElementsAre(false, true));

    // Changing the look keeps the place.
    b->button()->setImage(StatusImage{"circle", std::nullopt, true});
    EXPECT_THAT(titlesOnBar(), ElementsAre("B", "A", "Other"));

    bar->removeStatusItem(*b);
    EXPECT_THAT(titlesOnBar(), ElementsAre("A", "Other"));
    a.reset();  // letting go of an item takes it off too
    EXPECT_THAT(titlesOnBar(), ElementsAre("Other"));
}

TEST_F(SimStatusBarTest, ClicksReachTheOwnerWithButtonFlagsCountAndScreenLocation) {
    auto item = make("A");
    std::vector<StatusItemClick> clicks;
    item->button()->setAction([&](const StatusItemClick& click) { clicks.push_back(click); },
                              eventMaskBit(EventType::leftMouseUp) | eventMaskBit(EventType::rightMouseUp) |
                                  eventMaskBit(EventType::otherMouseUp));
    const Point at = centre(*item);

    press(EventType::leftMouseDown, EventType::leftMouseUp, MouseButton::left, at, EventFlags::option);
    press(EventType::leftMouseDown, EventType::leftMouseUp, MouseButton::left, at);  // same instant: double
    time.runFor(1s);
    press(EventType::rightMouseDown, EventType::rightMouseUp, MouseButton::right, at);
    press(EventType::otherMouseDown, EventType::otherMouseUp, MouseButton::center, at);
    press(EventType::leftMouseDown, EventType::leftMouseUp, MouseButton::left, {5, 5});  // not on the item

    ASSERT_EQ(clicks.size(), 4u);
    EXPECT_EQ(clicks[0].type, EventType::leftMouseUp);
    EXPECT_EQ(clicks[0].modifierFlags, EventFlags::option);
    EXPECT_EQ(clicks[0].clickCount, 1);
    EXPECT_EQ(clicks[0].location, (Point{at.x, 800 - at.y}));
    EXPECT_EQ(clicks[1].clickCount, 2);
    EXPECT_EQ(clicks[2].type, EventType::rightMouseUp);
    EXPECT_EQ(clicks[2].clickCount, 1);
    EXPECT_EQ(clicks[3].button, MouseButton::center);

    // An item that acts on right-up only ignores left clicks.
    item->button()->setAction([&](const StatusItemClick& click) { clicks.push_back(click); },
                              eventMaskBit(EventType::rightMouseUp));
    time.runFor(1s);
    press(EventType::leftMouseDown, EventType::leftMouseUp, MouseButton::left, at);
    EXPECT_EQ(clicks.size(), 4u);
}

TEST_F(SimStatusBarTest, ACommandDragOffTheBarRemovesOnlyItemsThatAllowIt) {
    auto removable = make("R");
    removable->setBehavior(StatusItem::removalAllowed);
    auto fixed = make("F");
    std::vector<bool> seen;
    auto watch = removable->observeVisible([&](bool visible) { seen.push_back(visible); });
    int clicks = 0;
    removable->button()->setAction([&](const StatusItemClick&) { ++clicks; }, eventMaskBit(EventType::leftMouseUp));

    press(EventType::leftMouseDown, EventType::leftMouseUp, MouseButton::left, centre(*fixed), EventFlags::command,
          {500, 400});
    EXPECT_TRUE(fixed->isVisible());
    EXPECT_TRUE(bar->desktopKey(*fixed));

    press(EventType::leftMouseDown, EventType::leftMouseUp, MouseButton::left, centre(*removable),
          EventFlags::command, {500, 400});
    EXPECT_FALSE(removable->isVisible());
    EXPECT_FALSE(bar->desktopKey(*removable));
    EXPECT_THAT(seen, ElementsAre(false));
    EXPECT_EQ(clicks, 0);
    EXPECT_THAT(titlesOnBar(), ElementsAre("F", "Other"));
}

TEST_F(SimStatusBarTest, AnItemGoingBehindTheOverflowToggleAndBackTellsItsWindowsOcclusion) {
    auto item = make("A");
    const auto window = item->windowNumber();
    ASSERT_TRUE(window);
    hearOcclusion();
    const auto ours = std::to_string(*window);

    desktop.setBarRoom(1, 975);  // room for "Other" alone
    time.runFor(10ms);
    EXPECT_EQ(item->windowVisible(), false);
    EXPECT_EQ(told, std::vector<std::string>{ours});
    desktop.setBarRoom(1, 970);  // still covered: nothing new to tell
    time.runFor(10ms);
    EXPECT_EQ(told.size(), 1u);
    desktop.setBarRoom(1, std::nullopt);
    time.runFor(10ms);
    EXPECT_EQ(item->windowVisible(), true);
    EXPECT_EQ(told, (std::vector<std::string>{ours, ours}));
    EXPECT_EQ(item->windowNumber(), window) << "the window stays with the item";
}

// Concealing another item gives ours room: nothing else on the bar changes, yet its window comes
// out from behind the toggle, and goes back once the other item returns.
TEST_F(SimStatusBarTest, ConcealmentAloneTellsTheWindowsItUncoversAndCoversAgain) {
    auto item = make("A");
    const auto ours = std::to_string(*item->windowNumber());
    hearOcclusion();
    // Room for "Other" and the toggle, and for ours only where "Other" stands now.
    const double toggle = 22;
    desktop.setBarRoom(1, desktop.frameOnMain(*bar->desktopKey(*item))->minX() - toggle + 1);
    time.runFor(10ms);
    ASSERT_EQ(item->windowVisible(), false);
    ASSERT_TRUE(desktop.isOnBar(otherKey));
    ASSERT_FALSE(desktop.isBehindOverflow(otherKey));
    told.clear();

    const int assertion = desktop.beginAssertion({}, {"app.vesk9.Trelis"});
    desktop.activateAssertion(assertion);
    time.runFor(50ms);
    EXPECT_TRUE(told.empty()) << "\"Other\" still stands before the concealing takes effect";
    time.runFor(100ms);
    EXPECT_EQ(item->windowVisible(), true);
    EXPECT_EQ(told, std::vector<std::string>{ours});

    desktop.invalidateAssertion(assertion);
    time.runFor(200ms);
    EXPECT_EQ(item->windowVisible(), false);
    EXPECT_EQ(told, (std::vector<std::string>{ours, ours}));
}

// What the program last heard is what counts: a window that left the bar while covered and comes
// back in view is told, though it never showed in between.
TEST_F(SimStatusBarTest, AWindowThatLeftTheBarCoveredIsToldWhenItComesBackInView) {
    auto item = make("A");
    const auto ours = std::to_string(*item->windowNumber());
    hearOcclusion();
    desktop.setBarRoom(1, 975);
    time.runFor(10ms);
    item->setVisible(false);
    desktop.setBarRoom(1, std::nullopt);
    time.runFor(10ms);
    EXPECT_EQ(told, std::vector<std::string>{ours}) << "off the bar, nothing to tell";
    item->setVisible(true);
    time.runFor(10ms);
    EXPECT_EQ(item->windowVisible(), true);
    EXPECT_EQ(told, (std::vector<std::string>{ours, ours}));
}

TEST_F(SimStatusBarTest, ABarThatGoesTakesItsItemsWithIt) {
    auto item = make("A");
    bar.reset();
    EXPECT_THAT(titlesOnBar(), ElementsAre("Other"));
    item->setVisible(false);  // a detached item still works as a value
    EXPECT_FALSE(item->isVisible());
}

} // namespace
} // namespace trelis

namespace trelis {
namespace {

// The bar's picture (display-local points at 1 pixel a point).
Bitmap barPicture(SimDesktop& desktop) { return *SimCompositor::compose(desktop, SimCompositor::Request{1, {}, 0, 0, 0, {}}); }

// Columns of the item's frame holding ink darker than the bar.
std::vector<int> inkColumns(const Bitmap& picture, Rect frame) {
    std::vector<int> columns;
    for (int x = static_cast<int>(frame.minX()); x < static_cast<int>(frame.maxX()); ++x)
        for (int y = 2; y < 22; ++y)
            if (picture.pixel(x, y)[1] < 110) {
                columns.push_back(x);
                break;
            }
    return columns;
}

TEST_F(SimStatusBarTest, AButtonWithAPictureAndATitleIsAsWideAsBothAndShowsBoth) {
    auto timer = make("Trelis.Timer", "1:22");
    timer->button()->setImage(StatusImage{"timer", std::nullopt, true});
    time.runUntilIdle();
    const auto frame = *desktop.frameOnMain(*bar->desktopKey(*timer));
    EXPECT_GE(frame.width(), 22 + 3 + 4 * 7);
    const auto picture = barPicture(desktop);
    const Rect local = Rect::make(frame.minX(), 0, frame.width(), 24);
    const auto columns = inkColumns(picture, local);
    ASSERT_FALSE(columns.empty());
    // The picture at the leading edge, the title after it, all of it inside the button.
    EXPECT_LT(columns.front(), frame.minX() + 8);
    EXPECT_GT(columns.back(), frame.minX() + 30);
    EXPECT_LT(columns.back(), frame.maxX() - 1);
}

TEST_F(SimStatusBarTest, ALiveActivityPillIsADarkCapsuleWithItsTextCentredInWhite) {
    const auto key = addPill(desktop, "com.example.parcelo", 90);
    SimPill look;
    look.texts.push_back({"On its way", Rect::make(8, 4, 74, 16), 0, std::nullopt});
    desktop.pills.set(key, std::move(look));
    time.runUntilIdle();
    const auto frame = *desktop.frameOnMain(key);
    const auto picture = barPicture(desktop);
    // Dark at its ends, inside the capsule.
    const auto end = picture.pixel(static_cast<int>(frame.minX()) + 8, 12);
    EXPECT_LT(end[1], 60);
    // The white text's ink inside the capsule, about its middle; none at its ends, so none cut off.
    double sum = 0;
    int count = 0;
    for (int x = static_cast<int>(frame.minX()) + 4; x < static_cast<int>(frame.maxX()) - 4; ++x)
        for (int y = 4; y < 20; ++y) {
            const auto p = picture.pixel(x, y);
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
                sum += x;
                ++count;
                EXPECT_GT(x, frame.minX() + 8);
                EXPECT_LT(x, frame.maxX() - 8);
            }
        }
    ASSERT_GT(count, 20);
    EXPECT_NEAR(sum / count, frame.midX(), 6);
}

// A pill fitted to what it shows: as wide as its text and the padding at both ends, an image
// adding its side and the gap after it, a clock as wide as its text at that second; the text
// stands after the image, whole inside the pill.
TEST(SimPillTest, AFittedPillIsAsWideAsItsImageAndTextWithPaddingAtBothEnds) {
    const double shortText = SimPills::fitted(std::nullopt, {"2 - 1", {}, 0, std::nullopt}, 0).width;
    const auto longer = SimPills::fitted(std::nullopt, {"On its way", {}, 0, std::nullopt}, 0);
    const auto imaged = SimPills::fitted(std::string("timer"), {"On its way", {}, 0, std::nullopt}, 0);
    EXPECT_GT(longer.width, shortText + 10);
    EXPECT_EQ(imaged.width, longer.width + 14 + 5);
    ASSERT_EQ(imaged.pill.images.size(), 1u);
    ASSERT_EQ(imaged.pill.texts.size(), 1u);
    EXPECT_EQ(imaged.pill.texts[0].frame.minX(), imaged.pill.images[0].frame.maxX() + 5);
    EXPECT_EQ(imaged.pill.texts[0].frame.maxX(), imaged.width - 10);
    EXPECT_EQ(longer.pill.texts[0].frame.minX(), 10);
    // A clock of one minute and a clock of an hour and more: the longer text, the wider pill.
    const auto minute = SimPills::fitted(std::nullopt, {"", {}, 0, SimPillText::Clock{54, -1, 0, false}}, 0);
    const auto hours = SimPills::fitted(std::nullopt, {"", {}, 0, SimPillText::Clock{4000, -1, 0, true}}, 0);
    EXPECT_GT(minute.width, 20);
    EXPECT_GT(hours.width, minute.width);
}

// A pill's image whose key names a symbol of the desktop's set is that symbol in white, as the
// texts are; another key is the activity's logo, a coloured square filling its frame.
TEST(SimPillTest, APillDrawsASymbolsImageInWhiteAndAnyOtherAsAColouredLogo) {
    struct Case {
        const char* key;
        bool symbol;
    };
    for (const auto& [key, symbol] : {Case{"timer", true}, Case{"kettle", false}}) {
        SCOPED_TRACE(key);
        SimDesktop desktop(runtimeTimeSource());
        desktop.addDisplay({1, Rect::make(0, 0, 1000, 800), 24, 2});
        const auto item = addPill(desktop, "com.example.brewtimer", 64);
        SimPill look;
        look.images.push_back({key, Rect::make(8, 5, 14, 14)});
        desktop.pills.set(item, std::move(look));
        VirtualTime{}.runUntilIdle();
        const auto frame = *desktop.frameOnMain(item);
        const auto picture = *SimCompositor::compose(desktop, SimCompositor::Request{1, frame, 0, 0, 0, {}});
        // The image's frame at two pixels a point: white ink, coloured ink and the capsule's dark.
        int white = 0, coloured = 0, dark = 0;
        for (int y = 10; y < 38; ++y)
            for (int x = 16; x < 44; ++x) {
                const auto p = picture.pixel(x, y);
                const auto [low, high] = std::minmax({p[0], p[1], p[2]});
                if (low > 200) ++white;
                else if (high - low > 40) ++coloured;
                else if (high < 60) ++dark;
            }
        if (symbol) {
            EXPECT_GT(white, 40);
            EXPECT_EQ(coloured, 0);
            EXPECT_GT(dark, 100) << "a symbol's marks, not a filled square";
        } else {
            EXPECT_EQ(white, 0);
            EXPECT_GT(coloured, 500);
        }
    }
}

// On a taller bar the pill's contents stand in its middle, and the texts' frames the agent lists
// hold the white ink it draws: a mirror that wipes and redraws a text by its frame covers it.
// The agent lays each text out once and lists it from memory after that: a text read again is listed
// exactly as at its first reading, and each text keeps its own extent.
TEST(SimPillTest, ATextReadAgainIsListedAsAtItsFirstReading) {
    SimDesktop desktop(runtimeTimeSource());
    desktop.addDisplay({1, Rect::make(0, 0, 1000, 800), 24, 1});
    const auto key = addPill(desktop, "com.example.brewtimer", 96);
    const auto listed = [&](const std::string& text) {
        SimPill look;
        look.texts.push_back({text, Rect::make(8, 4, 80, 16), 0, std::nullopt});
        desktop.pills.set(key, std::move(look));
        std::vector<std::size_t> top;
        for (const auto& node : desktop.pills.nodes(key, desktop.now(), Size{96, 24}, top))
            if (node.role == "AXStaticText") return node.frame;
        return Rect{};
    };
    // Texts no other test lays out, so that each first reading here is a first.
    const std::vector<std::string> texts{"Kettle 7 on", "Wm", "Kettle 7 on — steeping", "ii"};
    std::vector<Rect> first;
    for (const auto& text : texts) first.push_back(listed(text));
    for (std::size_t i = 0; i < first.size(); ++i)
        for (std::size_t j = i + 1; j < first.size(); ++j) EXPECT_NE(first[i].width(), first[j].width()) << texts[i] << " / " << texts[j];
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = texts.size(); i-- > 0;) EXPECT_EQ(listed(texts[i]), first[i]) << texts[i];
}

TEST(SimPillTest, APillsTextsAreListedWhereTheyAreDrawnOnATallBar) {
    SimDesktop desktop(runtimeTimeSource());
    desktop.addDisplay({1, Rect::make(0, 0, 1000, 800), 37, 1});
    const auto key = addPill(desktop, "com.example.brewtimer", 64);
    SimPill look;
    look.texts.push_back({"", Rect::make(30, 4, 30, 16), 1, SimPillText::Clock{82, -1, desktop.now(), false}});
    look.images.push_back({"timer", Rect::make(8, 5, 14, 14)});
    desktop.pills.set(key, std::move(look));
    VirtualTime{}.runUntilIdle();
    const auto frame = *desktop.frameOnMain(key);
    std::vector<std::size_t> top;
    const auto nodes = desktop.pills.nodes(key, desktop.now(), frame.size, top);
    std::vector<Rect> texts;
    for (const auto& node : nodes)
        if (node.role == "AXStaticText")
            texts.push_back(Rect::make(frame.minX() + node.frame.minX() - 1, frame.minY() + node.frame.minY() - 1,
                                       node.frame.width() + 2, node.frame.height() + 2));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NEAR(texts[0].midY(), 37.0 / 2, 0.5);
    // The text's ink: what differs from the same pill with its clock taken out.
    const auto picture = *SimCompositor::compose(desktop, SimCompositor::Request{1, {}, 0, 0, 0, {}});
    SimPill bare = *desktop.pills.pill(key);
    bare.texts.clear();
    desktop.pills.set(key, bare);
    const auto without = *SimCompositor::compose(desktop, SimCompositor::Request{1, {}, 0, 0, 0, {}});
    int ink = 0;
    for (int y = 0; y < 37; ++y)
        for (int x = static_cast<int>(frame.minX()); x < static_cast<int>(frame.maxX()); ++x) {
            if (picture.pixel(x, y) == without.pixel(x, y)) continue;
            ++ink;
            EXPECT_TRUE(texts[0].contains(Point{x + 0.5, y + 0.5})) << x << "," << y;
        }
    EXPECT_GT(ink, 10);
}

} // namespace
} // namespace trelis
