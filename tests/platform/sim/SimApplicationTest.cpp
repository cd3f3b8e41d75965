/*
 * Checks how the simulated application passes launch, URL, reopen and quit requests to its
 * delegate, and how it tracks a pop-up menu. The recording delegate and the termination hook write
 * to one shared list, so the tests can check order across both. Most requests take effect only
 * once the virtual clock has run the main loop until idle, which is why the tests do that before
 * they look. Menus are opened from a spawned task that stays suspended until a choice or a
 * termination closes them.
 */
#include "sim/SimApplication.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trelis {
namespace {

using namespace std::chrono_literals;

// Delegate that logs each call as text and answers a quit request with whatever reply holds at
// that moment, so a test can change the answer between two requests.
struct Recorder : ApplicationDelegate {
    std::vector<std::string> calls;
    TerminateReply reply = TerminateReply::later;
    void applicationDidFinishLaunching() override { calls.push_back("launched"); }
    // Writes one entry for each URL, so a single request with two URLs leaves two entries and
    // their order can be checked.
    void applicationOpenURLs(const std::vector<std::string>& urls) override {
        for (const auto& url : urls) calls.push_back("open " + url);
    }
    TerminateReply applicationShouldTerminate() override {
        calls.push_back("should terminate");
        return reply;
    }
    void applicationWillTerminate() override { calls.push_back("will terminate"); }
    bool applicationShouldHandleReopen(bool) override {
        calls.push_back("reopen");
        return true;
    }
};

class SimApplicationTest : public ::testing::Test {
protected:
    SimApplicationTest() : app(RunLoop::main()) {
        app.setDelegate(&delegate);
        // Goes into the same list as the delegate's calls, which lets a test show that termination
        // comes after the last delegate callback.
        app.onTerminate = [this] { delegate.calls.push_back("terminated"); };
    }
    VirtualTime time;
    Recorder delegate;
    // Declared after the delegate, so it is destroyed first and its pointer to the delegate stays
    // valid for its whole life.
    SimApplication app;
};

TEST_F(SimApplicationTest, RequestsReachTheDelegateInOrder) {
    app.finishLaunching();
    app.openURLs({"ambrel://a", "ambrel://b"});
    app.reopen();
    time.runUntilIdle();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launched", "open ambrel://a", "open ambrel://b", "reopen"}));
}

TEST_F(SimApplicationTest, ALaterAnswerTerminatesOnTheFirstReplyOnly) {
    app.terminate();
    time.runUntilIdle();
    EXPECT_TRUE(app.terminationPending());
    app.terminate();  // a second request folds into the pending one
    time.runUntilIdle();
    EXPECT_EQ(std::ranges::count(delegate.calls, "should terminate"), 1);
    // The first reply terminates within the call itself: the list is checked with no further run
    // of the loop. The second is still counted, giving two replies received, but does not repeat
    // the will-terminate callback.
    app.replyToApplicationShouldTerminate(true);
    app.replyToApplicationShouldTerminate(true);
    EXPECT_EQ(delegate.calls.back(), "terminated");
    EXPECT_EQ(std::ranges::count(delegate.calls, "will terminate"), 1);
    EXPECT_EQ(app.repliesReceived(), 2);
    EXPECT_TRUE(app.hasTerminated());
}

TEST_F(SimApplicationTest, NowAndCancel) {
    delegate.reply = TerminateReply::cancel;
    app.terminate();
    time.runUntilIdle();
    EXPECT_FALSE(app.hasTerminated());
    // A cancelled request leaves nothing pending, so the next one asks the delegate again and gets
    // the new answer.
    delegate.reply = TerminateReply::now;
    app.terminate(QuitRequestEvent{42, 0});
    time.runUntilIdle();
    EXPECT_TRUE(app.hasTerminated());
    EXPECT_FALSE(app.currentAppleEvent().has_value());  // only while the delegate answers
}

TEST_F(SimApplicationTest, AMenuTracksUntilAChoiceThenRunsItsAction) {
    Menu menu;
    std::vector<std::string> chosen;
    MenuItem plain;
    plain.title = "Plain";
    plain.perform = [&](const MenuItem& item) { chosen.push_back(item.title); };
    MenuItem parent;
    parent.title = "More";
    parent.submenu = std::make_shared<Menu>();
    // Copies plain together with its action, so perform has to be replaced below. The new action
    // logs representedObject, which makes "child" in the result differ from the title "Child" and
    // shows which action ran.
    MenuItem child = plain;
    child.title = "Child";
    child.representedObject = "child";
    child.perform = [&](const MenuItem& item) { chosen.push_back(item.representedObject); };
    parent.submenu->items.push_back(child);
    menu.items = {plain, MenuItem::separator(), parent};

    bool closed = false;
    // The coroutine gets past popUpMenu only when the menu has closed, so closed tells whether the
    // caller was resumed.
    auto task = spawn(RunLoop::main(), [&]() -> Task<void> {
        co_await app.popUpMenu(menu, {10, 20});
        closed = true;
    });
    time.runUntilIdle();
    ASSERT_NE(app.openMenu(), nullptr);
    EXPECT_EQ(app.openMenu()->titles(), (std::vector<std::string>{"Plain", "—", "More"}));
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoop::Mode::eventTracking);
    // The path enters the submenu but its last title matches nothing. Such a choice returns false
    // and leaves the menu open, so a correct path can still follow.
    EXPECT_FALSE(app.choose({"More", "Nothing"}));
    EXPECT_NE(app.openMenu(), nullptr);
    EXPECT_TRUE(app.choose({"More", "Child"}));
    time.runUntilIdle();
    EXPECT_TRUE(closed);
    EXPECT_EQ(chosen, std::vector<std::string>{"child"});
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoop::Mode::defaultMode);
}

// No item can be chosen from this empty menu, so only the termination can resume the waiting task.
TEST_F(SimApplicationTest, TerminationClosesAnOpenMenu) {
    bool closed = false;
    auto task = spawn(RunLoop::main(), [&]() -> Task<void> {
        co_await app.popUpMenu(Menu{}, {});
        closed = true;
    });
    time.runUntilIdle();
    delegate.reply = TerminateReply::now;
    app.terminate();
    time.runUntilIdle();
    EXPECT_TRUE(closed);
    EXPECT_EQ(app.openMenu(), nullptr);
}

} // namespace
} // namespace trelis
