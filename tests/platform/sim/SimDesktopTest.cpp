/*
 * Drives a simulated desktop through its public calls and checks what the bar, the accessibility
 * tree, input events, window list and composed pictures then show. The fixture puts two
 * applications with one item apiece on one display. Tests conceal items by activating an assertion
 * through the dynamic runtime, as a client of the real framework would, then step virtual time,
 * since concealing, revealing, completions and drags land after a delay. Reading too early sees
 * the old state, so the order of runFor and expectation is part of each timing test.
 */
#include "platform/Runtime.h"
#include "platform/Accessibility.h"
#include "platform/DynamicRuntime.h"
#include "platform/EventSystem.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceDomains.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimDynamicRuntime.h"
#include "sim/SimEventSystem.h"
#include "sim/SimNotificationCenter.h"
#include "sim/SimPreferences.h"
#include "sim/SimWindowServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>

#include <thread>

namespace trelis {
namespace {

using namespace std::chrono_literals;

// The one title serves as both title and extrasTitle, so the item reads the same whichever of the
// two a lookup goes by.
SimItemSpec button(std::int32_t pid, std::string title, double width = 22) {
    SimItemSpec spec;
    spec.pid = pid;
    spec.title = title;
    spec.extrasTitle = title;
    spec.width = width;
    return spec;
}

// Without an identifier or system item number the fields stay empty, which differs from a system
// item numbered 0, as the battery test uses.
SimItemSpec shaped(std::int32_t pid, SimItemSpec::Shape shape, std::optional<std::string> identifier = std::nullopt,
                   std::optional<int> systemItem = std::nullopt) {
    SimItemSpec spec;
    spec.pid = pid;
    spec.shape = shape;
    spec.identifier = std::move(identifier);
    spec.systemItem = systemItem;
    return spec;
}

// Shared start for the tests: a display 1000 wide with a bar 24 high, R (30 wide) owned by app and
// L (20 wide) owned by other. From left to right the order is L, R, with L at 942 to 962 and R at
// 962 to 992.
class SimDesktopTest : public ::testing::Test {
protected:
    SimDesktopTest() : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 1000, 800), 24, 2});
        app = desktop.launch({0, "com.example.a", "A", std::nullopt, std::nullopt, true});
        other = desktop.launch({0, "com.example.b", "B", std::nullopt, std::nullopt, true});
        // R goes in first because, with no preferred positions set, a later item lands to the left
        // of those already there. Swapping these two lines would swap the frames many tests state
        // as numbers.
        right = desktop.addItem(button(app, "R", 30));
        left = desktop.addItem(button(other, "L", 20));
    }

    // A failed read marks the test as failed but goes on with an empty list, so a caller that
    // indexes the result needs the element to be there.
    std::vector<AXElement> children(AXElement element) {
        auto value = desktop.accessibility().copyAttribute(element, "AXChildren");
        EXPECT_TRUE(value.has_value());
        return value ? std::get<std::vector<AXElement>>(*value) : std::vector<AXElement>{};
    }
    // The marker text keeps a missing attribute apart from one that is present but empty.
    std::string text(AXElement element, const char* attribute) {
        auto value = desktop.accessibility().copyAttribute(element, attribute);
        return value ? std::get<std::string>(*value) : "<none>";
    }

    // Activates an assertion through the framework stand-in, as the engine's shim would.
    DynamicObjectPtr activate(std::vector<std::int64_t> systemItems, std::vector<std::string> bundles,
                              std::function<void(const DynamicValue&)> completion = {}) {
        // Follows the framework's own order: open the library, look up a class, alloc, init, then
        // activate. The library comes first because a class lookup gives null while it is not
        // loaded. Overlapping assertions call this twice on one desktop, so opening must work
        // again.
        auto& runtime = desktop.dynamicRuntime();
        EXPECT_TRUE(runtime.openLibrary(SimDynamicRuntime::frameworkPath));
        auto configuration = runtime.lookUpClass("MBAssessmentModeConfiguration")->alloc();
        std::vector<DynamicValue> items, names;
        for (auto item : systemItems) items.push_back(DynamicValue{item});
        for (auto& bundle : bundles) names.push_back(DynamicValue{bundle});
        configuration->send("initWithAllowedSystemItems:allowedBundleIdentifiers:",
                            {DynamicValue{items}, DynamicValue{names}});
        // The assertion is the object init returns, not the one alloc returned, following the
        // Objective-C rule that init may hand back another object.
        auto assertion = *runtime.lookUpClass("MBAssessmentModeAssertion")->alloc()->send("init", {}).object();
        // Returning from this call does not mean that anything is concealed yet. The completion
        // and the concealment both arrive as the test moves time on, and the caller keeps the
        // returned object so that it can send invalidate later.
        assertion->send("activateWithConfiguration:completionHandler:",
                        {DynamicValue{configuration}, DynamicValue{DynamicBlock(std::move(completion))}});
        return assertion;
    }

    // Declared before desktop so that it is constructed first and destroyed last: the constructor
    // passes runtimeTimeSource() to desktop, and the virtual clock must already exist by then and
    // outlive it.
    VirtualTime time;
    SimDesktop desktop;
    std::int32_t app = 0, other = 0;
    SimItemKey right = 0, left = 0;
};

// Items pack leftwards from 8 short of the display's right edge. On display 1, R starts at 1000 -
// 8 - 30 = 962 and L at 962 - 20 = 942. Display 2 ends at 1500, so R starts there at 1462, with
// that display's own top of -100 and bar height of 30.
TEST_F(SimDesktopTest, ItemsAreLaidOutRightToLeftFromTheRightEdgeOnEveryDisplay) {
    desktop.addDisplay({2, Rect::make(1000, -100, 500, 400), 30, 1});
    auto bar = desktop.bar(1);
    ASSERT_EQ(bar.size(), 2u);
    EXPECT_EQ(bar[0], (SimDesktop::Placed{left, Rect::make(942, 0, 20, 24)}));
    EXPECT_EQ(bar[1], (SimDesktop::Placed{right, Rect::make(962, 0, 30, 24)}));
    auto second = desktop.bar(2);
    EXPECT_EQ(second[1].frame, Rect::make(1462, -100, 30, 30));
}

// The collapsed « shows itself alone: the items behind it keep frames where it stands, but none
// of them is drawn there, however many they are.
TEST_F(SimDesktopTest, TheCollapsedOverflowToggleShowsItsMarkAndNoneOfTheItemsBehindIt) {
    // A third item behind the toggle gives the later comparison something to take away.
    const auto middle = desktop.addItem(button(other, "M", 22));
    desktop.setBarRoom(1, 950);
    const auto toggle = desktop.overflowToggle(1);
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(desktop.isBehindOverflow(middle) && desktop.isBehindOverflow(left) && desktop.isBehindOverflow(right));
    const auto shown = [&] {
        return SimCompositor::compose(desktop, {.displayID = 1, .area = toggle->frame, .scale = 2, .width = 0, .height = 0, .excluded = {}})
            .value_or(Bitmap{});
    };
    const Bitmap three = shown();
    desktop.removeItem(middle);
    // The picture is taken of the toggle's frame, so the two pictures can be compared only if
    // removing an item left that frame where it was.
    ASSERT_EQ(desktop.overflowToggle(1)->frame, toggle->frame);
    EXPECT_TRUE(shown() == three) << "what stands behind the toggle does not show through it";
    // The mark itself: ink darker than the bar around it.
    int inked = 0;
    // A pixel near the corner stands for the bar's own colour. A pixel counts as ink when its
    // second channel is more than 60 below that: over a ground of 200, 139 counts and 140 does
    // not.
    const auto ground = three.pixel(1, 1);
    for (int y = 0; y < three.height; ++y)
        for (int x = 0; x < three.width; ++x) inked += three.pixel(x, y)[1] + 60 < ground[1];
    EXPECT_GT(inked, 4);
}

// R belongs to com.example.a, which the assertion does not allow, so R leaves and L stays. At 50
// ms the completion has come but R still stands; at 150 ms it is gone. Invalidated then, R is
// still away at 200 ms and back at 260 ms.
TEST_F(SimDesktopTest, ConcealedItemsLeaveAfterTheSettleTimeAndCompletionComesOnAnotherThread) {
    std::thread::id completedOn;
    bool completed = false;
    // The callback writes these locals from another thread, so they are read after runFor has let
    // it finish, and they must outlive the assertion's completion.
    auto assertion = activate({2}, {"com.example.b"}, [&](const DynamicValue& error) {
        completed = error.isNil();
        completedOn = std::this_thread::get_id();
    });
    EXPECT_TRUE(desktop.isOnBar(right));
    time.runFor(50ms);
    EXPECT_TRUE(completed);
    EXPECT_NE(completedOn, std::this_thread::get_id());
    EXPECT_TRUE(desktop.isOnBar(right)) << "still settling";
    time.runFor(100ms);
    EXPECT_FALSE(desktop.isOnBar(right));
    EXPECT_TRUE(desktop.isOnBar(left));
    assertion->send("invalidate", {});
    time.runFor(50ms);
    EXPECT_FALSE(desktop.isOnBar(right)) << "lingers a moment";
    time.runFor(60ms);
    EXPECT_TRUE(desktop.isOnBar(right));
}

// Asked for its bar every 5 ms, as live mode's checks ask, the desktop keeps a laid-out bar between
// changes: the bar must still change at the very moment an assertion takes effect or ends or the
// capture indicator goes out, and at once after a change of anything, the knobs tests turn included.
// Each answer is checked against the rules worked out from the desktop's own records.
TEST_F(SimDesktopTest, ABarAskedForAllTheTimeChangesAtEveryMomentTheClockOrAChangeMovesIt) {
    desktop.captureIndicatorWidth = 14;
    std::optional<double> captureEnded;
    // Works out the expected bar from the assertion record, the delays and the capture time, then
    // compares it with both the bar and the accessibility tree. It looks at the last record alone,
    // which is enough because this test activates a single assertion.
    const auto check = [&](const std::string& when) {
        const double at = desktop.now();
        const auto records = desktop.assertions();
        // Before any activation there is no record, and an empty one stands in: with no
        // activatedAt it counts as not concealed.
        const auto record = records.empty() ? SimDesktop::AssertionRecord{} : records.back();
        // Concealed from activatedAt plus concealDelay, that moment included, until invalidatedAt
        // plus revealDelay, that moment excluded. The delays are read afresh at each check, so a
        // changed knob moves the expected moment at once.
        const bool concealed = record.activatedAt && at >= *record.activatedAt + desktop.framework.concealDelay &&
                               !(record.invalidatedAt && at >= *record.invalidatedAt + desktop.framework.revealDelay);
        const bool lit = captureEnded && at - *captureEnded < 2.5;
        EXPECT_EQ(desktop.isOnBar(left), !concealed) << when << " at " << at;
        const auto frame = desktop.frameOnMain(right);
        ASSERT_TRUE(frame) << when;
        // A lit indicator pushes the items left by its width: 962 - 14 = 948 at first, and 962 -
        // 20 = 942 once it is widened.
        EXPECT_EQ(frame->minX(), 962 - (lit ? desktop.captureIndicatorWidth : 0)) << when << " at " << at;
        EXPECT_EQ(desktop.bar(1).size(), concealed ? 1u : 2u) << when << " at " << at;
        // Read through Accessibility, the bar's elements kept from an earlier moment must answer
        // the same as the desktop's records.
        auto& ax = desktop.accessibility();
        const auto window = children(ax.applicationElement(desktop.agentPID()))[0];
        const auto elements = children(window);
        EXPECT_EQ(elements.size(), concealed ? 1u : 2u) << when << " at " << at;
        // The last element is R, the rightmost item, which this assertion allows; L is the one
        // that comes and goes.
        if (elements.empty()) return;
        const auto value = ax.copyAttribute(children(elements.back())[0], "AXFrame");
        ASSERT_TRUE(value) << when << " at " << at;
        EXPECT_EQ(std::get<Rect>(*value).minX(), 962 - (lit ? desktop.captureIndicatorWidth : 0))
            << when << " at " << at;
    };
    const auto steps = [&](int count, const std::string& when) {
        for (int i = 0; i < count; ++i) {
            time.runFor(5ms);
            check(when);
        }
    };
    check("at the start");
    auto assertion = activate({}, {"com.example.a"});
    // Sixty steps of 5 ms make 300 ms, well past the 0.1 s conceal delay, so the checks cover both
    // sides of the moment L leaves.
    steps(60, "concealing");
    desktop.noteCaptureEnded();
    captureEnded = desktop.now();
    check("a capture ended");
    steps(100, "the indicator lit");
    desktop.captureIndicatorWidth = 20;
    check("a wider indicator");
    // At most 0.8 s has passed since activation (300 ms, then 500 ms), less than the new delay of
    // 1 s, so L must come back at once without the clock moving. Setting 0.1 again conceals it
    // just as suddenly.
    desktop.framework.concealDelay = 1;
    check("a longer conceal delay");
    desktop.framework.concealDelay = 0.1;
    check("the conceal delay back");
    // 450 steps are 2.25 s. With the 0.5 s already run since the capture ended, that reaches 2.75
    // s and crosses the 2.5 s at which the indicator goes out.
    steps(450, "the indicator going out");
    assertion->send("invalidate", {});
    steps(60, "revealing");
    // Counted after the 300 ms of revealing, so that the bar has settled and elements made for
    // that change stay out of the count.
    const int made = desktop.accessibility().elementsMade();
    steps(40, "nothing changing");
    // Only the agent's application element, which is never kept, is made again at each check.
    EXPECT_EQ(desktop.accessibility().elementsMade() - made, 40)
        << "a bar that stands still is read from the elements made at an earlier moment";
}

// The first assertion allows com.example.b and so conceals R; the second allows com.example.a and
// conceals L. An item shows only if both allow it, so ending the first brings back R alone.
TEST_F(SimDesktopTest, OverlappingAssertionsConcealWhatEitherConceals) {
    auto first = activate({}, {"com.example.b"});
    time.runFor(1s);
    auto second = activate({}, {"com.example.a"});
    time.runFor(1s);
    EXPECT_FALSE(desktop.isOnBar(right));
    EXPECT_FALSE(desktop.isOnBar(left));
    first->send("invalidate", {});
    time.runFor(1s);
    EXPECT_TRUE(desktop.isOnBar(right));
    EXPECT_FALSE(desktop.isOnBar(left));
    // Ends the remaining assertion without its owner sending invalidate; L returns as after an
    // ordinary end, and the record is marked torn.
    desktop.tearDownAssertions();
    time.runFor(1s);
    EXPECT_TRUE(desktop.isOnBar(left));
    EXPECT_TRUE(desktop.assertions().back().torn);
}

// The engine always allows the agent's bundle; a system item still goes by its own number.
TEST_F(SimDesktopTest, SystemItemsAreConcealedUnlessTheirOwnNumberIsAllowed) {
    auto clock = desktop.addItem(shaped(desktop.agentPID(), SimItemSpec::Shape::agentItem, "com.apple.menuextra.clock", 2));
    auto battery = desktop.addItem(shaped(desktop.agentPID(), SimItemSpec::Shape::agentItem, "com.apple.menuextra.battery", 0));
    // Number 0 lets the battery through while the clock's 2 is not listed. L goes as well, since
    // its bundle is not among those allowed.
    auto assertion = activate({0}, {"com.apple.MenuBarAgent", "com.example.a"});
    time.runFor(1s);
    EXPECT_FALSE(desktop.isOnBar(clock)) << "the agent's bundle does not let the clock through";
    EXPECT_TRUE(desktop.isOnBar(battery));
    EXPECT_TRUE(desktop.isOnBar(right));
    EXPECT_FALSE(desktop.isOnBar(left));
}

TEST_F(SimDesktopTest, WithheldCompletionAndFailures) {
    desktop.framework.completion = SimFrameworkOptions::Completion::error;
    bool failed = false;
    // Nothing is allowed here, so an activation that took effect would conceal both items; R still
    // standing after a second shows that the refusal kept it from taking effect.
    activate({}, {}, [&](const DynamicValue& error) { failed = !error.isNil(); });
    time.runFor(1s);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(desktop.isOnBar(right)) << "a refused activation conceals nothing";
    desktop.framework.assertionClass = false;
    // A second desktop is needed because the library's presence is tested from the start, before
    // anything has opened it.
    SimDesktop fresh(runtimeTimeSource());
    fresh.framework.libraryPresent = false;
    EXPECT_FALSE(fresh.dynamicRuntime().openLibrary(SimDynamicRuntime::frameworkPath));
    EXPECT_EQ(fresh.dynamicRuntime().lookUpClass("MBAssessmentModeAssertion"), nullptr);
}

TEST_F(SimDesktopTest, AgentTreeShapes) {
    auto system = desktop.addItem(shaped(desktop.agentPID(), SimItemSpec::Shape::agentItem, "com.apple.menuextra.clock", 2));
    auto stand = desktop.addItem(shaped(app, SimItemSpec::Shape::standIn));
    (void)system;
    (void)stand;
    auto& ax = desktop.accessibility();
    auto agent = ax.applicationElement(desktop.agentPID());
    auto windows = children(agent);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(text(windows[0], "AXRole"), "AXWindow");
    auto elements = children(windows[0]);
    ASSERT_EQ(elements.size(), 4u);
    auto standInChild = children(elements[0]);
    EXPECT_EQ(text(standInChild[0], "AXRole"), "AXApplication");
    EXPECT_EQ(*ax.pid(standInChild[0]), app);
    auto group = children(elements[1]);
    EXPECT_EQ(text(group[0], "AXRole"), "AXGroup");
    EXPECT_EQ(text(children(group[0])[0], "AXIdentifier"), "com.apple.menuextra.clock");
    auto button = children(elements[3]);
    EXPECT_EQ(text(button[0], "AXRole"), "AXButton");
    EXPECT_EQ(text(button[0], "AXTitle"), "R");
    EXPECT_EQ(*ax.pid(button[0]), app);
    EXPECT_EQ(children(windows[0]), elements) << "elements keep their identity across reads";
    auto extras = ax.copyAttribute(ax.applicationElement(app), "AXExtrasMenuBar");
    ASSERT_TRUE(extras);
    EXPECT_EQ(children(std::get<AXElement>(*extras)).size(), 2u);
}

// The bar's elements are made once while the bar stands still, and answer anew once it changed:
// reordered, an item gone, or concealed when the settle time has passed with nothing else changing.
TEST_F(SimDesktopTest, BarElementsAreMadeOnceAGenerationAndAnswerAnewAfterAChange) {
    auto& ax = desktop.accessibility();
    auto window = children(ax.applicationElement(desktop.agentPID()))[0];
    auto frameOf = [&](AXElement element) {
        auto value = ax.copyAttribute(element, "AXFrame");
        return value ? std::optional<Rect>(std::get<Rect>(*value)) : std::nullopt;
    };
    auto elements = children(window);
    ASSERT_EQ(elements.size(), 2u);
    // These handles are kept through all the changes below: the same element must give the new
    // frame after a reorder and an error once its item has gone.
    const AXElement leftButton = children(elements[0])[0];
    const AXElement rightButton = children(elements[1])[0];
    EXPECT_EQ(text(rightButton, "AXTitle"), "R");
    EXPECT_EQ(text(leftButton, "AXTitle"), "L");
    EXPECT_EQ(frameOf(rightButton), Rect::make(962, 0, 30, 24));

    const int made = ax.elementsMade();
    EXPECT_EQ(children(window), elements);
    EXPECT_EQ(text(rightButton, "AXTitle"), "R");
    EXPECT_EQ(*ax.pid(leftButton), other);
    EXPECT_EQ(ax.elementsMade(), made) << "an unchanged bar is read without making its elements again";

    // Now L is at the right edge: 1000 - 8 - 20 = 972, and R starts at 972 - 30 = 942.
    desktop.setOrder({right, left});
    EXPECT_EQ(frameOf(rightButton), Rect::make(942, 0, 30, 24));
    EXPECT_EQ(frameOf(leftButton), Rect::make(972, 0, 20, 24));

    auto assertion = activate({}, {"com.example.b"});
    time.runFor(50ms);
    // At 50 ms R is still settling and its element still answers; after 150 ms the clock alone has
    // taken it off the bar.
    EXPECT_TRUE(frameOf(rightButton));
    time.runFor(100ms);
    EXPECT_FALSE(ax.copyAttribute(rightButton, "AXTitle")) << "concealed: gone from the bar";
    EXPECT_EQ(children(window).size(), 1u);

    // R is still concealed, so removing L leaves the window with no children at all.
    desktop.removeItem(left);
    EXPECT_EQ(ax.copyAttribute(leftButton, "AXTitle").error(), AXErrorCode::invalidUIElement);
    EXPECT_TRUE(children(window).empty());
}

TEST_F(SimDesktopTest, TheAgentsExtrasBarListsItsOwnItemsAndControlCentersPanelItsModules) {
    auto& ax = desktop.accessibility();
    desktop.addItem(shaped(desktop.agentPID(), SimItemSpec::Shape::agentItem, "com.apple.menuextra.audiovideo", 19));
    const auto controls = desktop.addItem(shaped(desktop.agentPID(), SimItemSpec::Shape::agentItem,
                                                 "com.apple.menuextra.controlcenter", 8));
    auto extras = ax.copyAttribute(ax.applicationElement(desktop.agentPID()), "AXExtrasMenuBar");
    ASSERT_TRUE(extras);
    std::vector<std::string> listed;
    for (auto element : children(std::get<AXElement>(*extras))) listed.push_back(text(element, "AXIdentifier"));
    // The agent's two items come in bar order, with the one added last first. L and R are absent
    // because other applications own them.
    EXPECT_EQ(listed, (std::vector<std::string>{"com.apple.menuextra.controlcenter", "com.apple.menuextra.audiovideo"}));

    // Control Center's panel, while open, is its one window, with a group per module.
    const auto centre = desktop.launch({0, "com.apple.controlcenter", "Control Center", std::nullopt, std::nullopt, true});
    // Reads the windows afresh at each call, so one lambda serves before, during and after the
    // panel is open.
    auto windows = [&] {
        auto value = ax.copyAttribute(ax.applicationElement(centre), "AXWindows");
        EXPECT_TRUE(value);
        return value ? std::get<std::vector<AXElement>>(*value) : std::vector<AXElement>{};
    };
    EXPECT_TRUE(windows().empty());
    desktop.controlCenterModules = {"WiFi", "FocusModes"};
    // A press toggles the panel: this one opens it and the same call further down closes it. The
    // modules are set beforehand so that they are there when it opens.
    EXPECT_EQ(desktop.accessibilityPress(controls), AXErrorCode::success);
    ASSERT_EQ(windows().size(), 1u);
    auto modules = children(windows().front());
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(text(modules[0], "AXIdentifier"), "module-WiFi");
    EXPECT_TRUE(children(modules[0]).empty());
    auto tiles = children(modules[1]);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(text(tiles[0], "AXRole"), "AXCheckBox");
    EXPECT_EQ(ax.copyActionNames(tiles[0]), (std::vector<std::string>{"AXPress", "Name:Show Details"}));
    // A named action the tile does not list is refused, and the count of 1 below shows that the
    // refused call did not open the details.
    EXPECT_EQ(ax.performAction(tiles[0], "Name:Elsewhere"), AXErrorCode::actionUnsupported);
    EXPECT_EQ(ax.performAction(tiles[0], "Name:Show Details"), AXErrorCode::success);
    EXPECT_EQ(desktop.focusDetailsShown.load(), 1);

    // Closed, the panel and everything in it are gone.
    EXPECT_EQ(desktop.accessibilityPress(controls), AXErrorCode::success);
    EXPECT_TRUE(windows().empty());
    EXPECT_FALSE(ax.copyActionNames(tiles[0]).has_value());
}

TEST_F(SimDesktopTest, LockedScreenAndFailuresEmptyTheTree) {
    auto& ax = desktop.accessibility();
    auto agent = ax.applicationElement(desktop.agentPID());
    int locks = 0;
    // The count is read straight after lockScreen with no time run in between, so the notification
    // must be delivered before that call returns.
    desktop.distributedCenter().addObserver("com.apple.screenIsLocked", [&] { ++locks; });
    desktop.lockScreen();
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(children(agent).empty());
    EXPECT_EQ(desktop.currentSessionDictionary()->screenIsLocked, true);
    desktop.unlockScreen();
    EXPECT_EQ(children(agent).size(), 1u);
    // A failing tree gives an error where a locked one gave an empty list, so a caller can tell
    // "no items" from "could not read".
    desktop.failAgentTree(AXErrorCode::cannotComplete);
    EXPECT_EQ(ax.copyAttribute(agent, "AXChildren").error(), AXErrorCode::cannotComplete);
    desktop.switchUserAway();
    EXPECT_EQ(desktop.currentSessionDictionary()->onConsole, false);
}

TEST_F(SimDesktopTest, CommandDragMovesTheItemAndAPlainClickDoesNot) {
    auto& events = desktop.events();
    EventSource source{EventSourceState::hidSystem, 7};
    // Without Command the same path, from inside L (942 to 962) to inside R (962 to 992), must
    // leave the order alone.
    events.post(TapLocation::hid, source, {EventType::leftMouseDown, {960, 12}, 0, MouseButton::left, 0, 0});
    events.post(TapLocation::hid, source, {EventType::leftMouseUp, {980, 12}, 0, MouseButton::left, 0, 0});
    EXPECT_EQ(desktop.order(), (std::vector<SimItemKey>{left, right}));
    desktop.dragSettleDelay = 0.2;
    // Command is held on the press and not on the release, so the press alone decides that this is
    // a drag. The move then waits for dragSettleDelay, 0.2 s, before the order changes.
    events.post(TapLocation::hid, source, {EventType::leftMouseDown, {950, 12}, EventFlags::command, MouseButton::left, 0, 0});
    events.post(TapLocation::hid, source, {EventType::leftMouseUp, {990, 12}, 0, MouseButton::left, 0, 0});
    EXPECT_EQ(desktop.order(), (std::vector<SimItemKey>{left, right})) << "lands a little later";
    time.runFor(200ms);
    EXPECT_EQ(desktop.order(), (std::vector<SimItemKey>{right, left}));
    // The 7 given to the source travels with its events, so a receiver can recognise events posted
    // by that source.
    EXPECT_EQ(events.delivered().back().event.sourceUserData, 7);
}

// Compares the single read over many kinds with the least of separate reads, over several masks
// and moments.
TEST_F(SimDesktopTest, TheTimeSinceAnyOfSeveralInputKindsIsTheLeastOfTheirOwnTimes) {
    auto& events = desktop.events();
    EventSystem& asked = events;
    const EventSource source{EventSourceState::hidSystem, 0};
    // Asked type by type, as a system without one read for many kinds answers.
    auto oneByOne = [&](EventMask types) {
        // Starting at infinity means that mask 0, which asks about no kind at all, yields
        // infinity, and the combined read must agree with that too.
        double least = std::numeric_limits<double>::infinity();
        for (std::uint32_t raw = 0; raw < 64; ++raw)
            if (types & (EventMask{1} << raw))
                least = std::min(least, asked.secondsSinceLastEvent(EventSourceState::combinedSession,
                                                                    static_cast<EventType>(raw)));
        return least;
    };
    const std::vector<EventMask> masks{0, anyInputEvent, eventMaskBit(EventType::keyDown),
                                       eventMaskBit(EventType::mouseMoved) | eventMaskBit(EventType::scrollWheel),
                                       eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::keyUp)};
    auto expectAgree = [&](const std::string& when) {
        for (const auto mask : masks)
            EXPECT_EQ(asked.secondsSinceLastEventOfAny(EventSourceState::combinedSession, mask), oneByOne(mask))
                << when << ", mask " << mask;
    };
    expectAgree("before any event");
    EXPECT_EQ(secondsSinceAnyInput(&asked), std::numeric_limits<double>::max()) << "no input yet: the system's huge number";
    events.post(TapLocation::hid, source, {EventType::mouseMoved, {500, 300}, 0, MouseButton::left, 0, 0});
    time.runFor(700ms);
    expectAgree("a move 0.7 s ago");
    EXPECT_NEAR(secondsSinceAnyInput(&asked), 0.7, 1e-9);
    events.post(TapLocation::hid, source, {EventType::keyDown, {500, 300}, 0, MouseButton::left, 12, 0});
    time.runFor(250ms);
    events.post(TapLocation::hid, source, {EventType::scrollWheel, {500, 300}, 0, MouseButton::left, 0, 0});
    time.runFor(1500ms);
    expectAgree("a move, a key and a scroll at three moments");
    // By now the move is 2.45 s old, the key 1.75 s and the scroll 1.5 s, so the scroll's time is
    // the least. The comparison allows a tiny difference because the times are sums of doubles.
    EXPECT_NEAR(secondsSinceAnyInput(&asked), 1.5, 1e-9);
}

// A larger position lies further left: L at 200, C at 150, R at 100. C therefore lands between the
// two, where an item without a position would have gone to the far left. The preference is written
// before addItem because it decides where the new item is placed.
TEST_F(SimDesktopTest, NewItemsFollowTheAgentsPreferredPositions) {
    DefaultsValue::Dictionary positions{{"status:com.example.c::C", DefaultsValue{150.0}},
                                        {"status:com.example.a::R", DefaultsValue{100.0}},
                                        {"status:com.example.b::L", DefaultsValue{200.0}}};
    desktop.preferences().setValue("com.apple.MenuBarAgent", "TrailingItemPreferredPositions", DefaultsValue{positions});
    auto c = desktop.launch({0, "com.example.c", "C", std::nullopt, std::nullopt, true});
    auto placed = desktop.addItem(button(c, "C"));
    EXPECT_EQ(desktop.order(), (std::vector<SimItemKey>{left, placed, right}));
}

TEST_F(SimDesktopTest, ProcessesAndBundles) {
    desktop.addBundleOnDisk("/Applications/X.app", "com.example.x");
    // The helper has no bundle identifier and is not a listed application, so its host is found
    // from its path, which lies inside X.app, the bundle registered just above.
    auto helper = desktop.launch({0, std::nullopt, std::nullopt, std::nullopt, "/Applications/X.app/Contents/MacOS/h", false});
    EXPECT_FALSE(desktop.runningApplication(helper));
    EXPECT_EQ(desktop.processPath(helper), "/Applications/X.app/Contents/MacOS/h");
    EXPECT_EQ(desktop.hostBundle(helper), "com.example.x");
    auto oldAgent = desktop.agentPID();
    EXPECT_NE(desktop.restartAgent(), oldAgent);
    desktop.quit(app);
    EXPECT_FALSE(desktop.isOnBar(right));
    // Quitting drops the application's items from the order itself, unlike concealment, which
    // takes them off the bar and later brings them back.
    EXPECT_EQ(desktop.order(), (std::vector<SimItemKey>{left}));
}

// Pressing another application's item opens its menu as a window of that application at the menu
// level, under the item; the window draws the menu's entries on a light card as the system draws
// a menu, so a picture of the display shows what a user would read in it.
TEST_F(SimDesktopTest, AnItemsMenuOpensAsAWindowOfItsOwnerShowingItsEntries) {
    desktop.setPressReaction(left, SimDesktop::PressReaction::menu);
    const auto item = desktop.frameOn(1, left);
    ASSERT_TRUE(item);
    EventSource source{EventSourceState::hidSystem, 0};
    // Press and release fall on the same point, the middle of L at (952, 12), so this is a click
    // and not a drag.
    desktop.events().post(TapLocation::hid, source,
                          {EventType::leftMouseDown, {item->midX(), item->midY()}, 0, MouseButton::left, 0, 0});
    desktop.events().post(TapLocation::hid, source,
                          {EventType::leftMouseUp, {item->midX(), item->midY()}, 0, MouseButton::left, 0, 0});
    const auto windows = desktop.windowServer().onScreenWindows().value_or(std::vector<WindowInfo>{});
    const auto menu = std::ranges::find_if(windows, [](const WindowInfo& w) { return w.layer == WindowLevel::popUpMenu; });
    ASSERT_NE(menu, windows.end());
    EXPECT_EQ(menu->ownerPID, other);
    // The menu hangs from the item's left edge, 942, and starts at 24, just below the bar.
    EXPECT_EQ(menu->bounds, Rect::make(item->minX(), 24, 240, 180));

    const Bitmap shown =
        SimCompositor::compose(desktop, {.displayID = 1, .area = *menu->bounds, .scale = 2, .width = 0, .height = 0, .excluded = {}})
            .value_or(Bitmap{});
    ASSERT_EQ(shown.width, 480);
    // Inside the card's rounded corners: light ground, with dark text on it.
    int light = 0, inked = 0;
    // The margin of 16 pixels is 8 points at scale 2, which keeps the corners out of both counts.
    // The picture is 480 by 360, so 448 by 328 pixels are looked at, and more than 110208 of them
    // must be light. Shades from 90 to 220, such as softened letter edges, count as neither.
    for (int y = 16; y < shown.height - 16; ++y)
        for (int x = 16; x < shown.width - 16; ++x) {
            const auto pixel = shown.pixel(x, y);
            light += pixel[1] > 220;
            inked += pixel[1] < 90;
        }
    EXPECT_GT(light, (shown.width - 32) * (shown.height - 32) * 3 / 4);
    EXPECT_GT(inked, 300) << "the entries' titles";
}

TEST_F(SimDesktopTest, HiddenBarWindow) {
    auto windows = *desktop.windowServer().onScreenWindows();
    EXPECT_EQ(windows.size(), 1u);
    desktop.showHiddenBar(true);
    windows = *desktop.windowServer().onScreenWindows();
    EXPECT_EQ(windows.front().ownerName, "MenuBarAgent");
    EXPECT_EQ(windows.front().layer, 25);
    // An unreadable list gives no value at all rather than an empty list, so a caller can tell a
    // failure from a desktop without windows.
    desktop.setWindowListReadable(false);
    EXPECT_FALSE(desktop.windowServer().onScreenWindows());
}

// The system's Accessibility alert opens only for a program not trusted yet, and the user's "allow"
// answers an open alert alone: no alert, no grant.
TEST_F(SimDesktopTest, TheAccessibilityAlertOpensForAnUntrustedProgramAndAllowingItGrantsAccess) {
    auto& accessibility = desktop.accessibility();
    EXPECT_TRUE(accessibility.isProcessTrustedPrompting());
    EXPECT_FALSE(accessibility.promptShowing()) << "a trusted program is not asked";

    accessibility.trusted = false;
    // Answering with no alert open returns false and must leave trust as it was; the same call
    // succeeds once the prompting check has opened one.
    EXPECT_FALSE(accessibility.allowFromPrompt());
    EXPECT_FALSE(accessibility.isProcessTrusted()) << "nothing to answer, nothing granted";
    // The prompting check opens the alert but does not wait for the answer: it returns false now,
    // and trust shows in a later check.
    EXPECT_FALSE(accessibility.isProcessTrustedPrompting());
    EXPECT_TRUE(accessibility.promptShowing());
    EXPECT_TRUE(accessibility.allowFromPrompt());
    EXPECT_TRUE(accessibility.isProcessTrusted());
    EXPECT_FALSE(accessibility.promptShowing());
    // Two matches the two prompting checks above, the first of which opened no alert because the
    // program was trusted then.
    EXPECT_EQ(accessibility.promptsShown(), 2);
}

} // namespace
} // namespace trelis
