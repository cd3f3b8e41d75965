/*
 * Drives the application delegate through launch, links, reopening and quitting, on a simulated
 * application and virtual time. The delegate's outside effects are swapped for recording steps
 * that write into the fixture's fields, and the tests compare those records with the log and the
 * hub's state. make() builds the delegate and points `hub` at its state; launch() goes on to
 * finish launching and lets five seconds pass. Answers such as `relocating` and `guardAnswer` have
 * to be set before that, because the steps read them when they run. The quit tests then measure
 * the time from the request to the recorded end.
 */
#include "app/support/AppFixture.h"

#include "platform/ApplicationRequests.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class AppDelegateTest : public AppFixture {
protected:
    void SetUp() override { buildRealisticBar(); }
    void TearDown() override {
        // The delegate goes first, while the application and the fields its steps write to still
        // exist. The request handlers are static, so one left set would carry over into the next
        // test of the same process.
        delegate.reset();
        ApplicationRequests::setTerminateHandler(nullptr);
        ApplicationRequests::setActivateHandler(nullptr);
    }

    // Each step captures the fixture, so the delegate that holds them must not outlive it. The
    // answers are read at the time of the call, not when the steps are built.
    AppDelegate::Steps recordingSteps() {
        AppDelegate::Steps steps;
        steps.relocateIfNeeded = [this] {
            order.push_back("relocate");
            return relocating;
        };
        steps.migrateFromPredecessor = [this] { order.push_back("migrate"); };
        // A coroutine lambda does not copy its captures into the coroutine frame: the stored step
        // has to stay alive until the task it returned has finished.
        steps.instanceGuard = [this]() -> Task<bool> {
            order.push_back("guard");
            co_return guardAnswer;
        };
        steps.reregisterLoginItemIfNeeded = [this] {
            // Records at which point the step ran, not just that it ran: a single engine
            // announcement or an existing status item is enough to turn the text into "hub
            // started" and fail the order check.
            order.push_back(delegate->appState()->engineCanHide.announcements() == 0 && !delegate->appState()->statusItem.get()
                                ? "login item (hub not started)"
                                : "login item (hub started)");
        };
        steps.handleLink = [this](const std::string& url) { links.push_back(url); };
        steps.logBlocking = [this](std::string_view line) { blockingLines.emplace_back(line); };
        steps.exitNow = [this] { exited = true; };
        return steps;
    }

    AppDelegate& make() {
        delegate = std::make_unique<AppDelegate>(*application, environment(), recordingSteps());
        // The inherited `hub` now means the delegate's own state, so the tests look at the same
        // object the delegate works on.
        hub = delegate->appState();
        // A user past the intro: the onboarding window stands over nothing here.
        hub->settings.modify([](SettingsStore& s) { s.onboardingCompleted = true; });
        application->setDelegate(delegate.get());
        return *delegate;
    }

    void launch() {
        make();
        application->finishLaunching();
        time.runFor(5s);
    }

    bool relocating = false;
    bool guardAnswer = true;
    bool exited = false;
    std::vector<std::string> order;
    std::vector<std::string> links;
    std::vector<std::string> blockingLines;
    std::unique_ptr<AppDelegate> delegate;
};

// The last entry carries the proof that login item registration comes before the hub starts; the
// checks after it show that the start did follow.
TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrder) {
    launch();
    EXPECT_EQ(order, (std::vector<std::string>{"relocate", "migrate", "guard", "login item (hub not started)"}));
    EXPECT_TRUE(hub->engineStarted.get());
    EXPECT_TRUE(hub->launchBaselineApplied);
    EXPECT_FALSE(exited);
}

// The exit step just sets a flag here, so the test process lives on and the remaining virtual
// seconds would reveal a start that happened anyway. Relocation and migration still run, since
// they come before the guard.
TEST_F(AppDelegateTest, ALosingGuardEndsTheProcessBeforeAnythingElse) {
    guardAnswer = false;
    launch();
    EXPECT_TRUE(exited);
    EXPECT_EQ(order, (std::vector<std::string>{"relocate", "migrate", "guard"}));
    EXPECT_FALSE(hub->engineStarted.get());
    EXPECT_EQ(countLogged("stop:"), 0);
    EXPECT_EQ(countLogged("start:"), 0);
}

TEST_F(AppDelegateTest, QuitIsAnsweredOnceAfterTheEngineStopped) {
    launch();
    auto asked = time.now();
    application->terminate();
    EXPECT_TRUE(time.runUntil([&] { return application->hasTerminated(); }, 5s));
    // Staying under two seconds tells the regular stop from the fallback, which answers at two
    // seconds exactly.
    EXPECT_LT(*application->terminatedAt() - asked, std::chrono::seconds(2));
    EXPECT_TRUE(logged("stop: asked to quit from inside (no Apple Event)"));
    EXPECT_EQ(blockingLines, std::vector<std::string>{"stop: quitting"});
    EXPECT_TRUE(hub->terminationReplied.get());
    time.runFor(5s);  // the 2 s fallback finds the answer given
    EXPECT_EQ(application->repliesReceived(), 1);
    EXPECT_EQ(desktop->activeAssertionCount(), 0);  // the engine let go of the bar
}

TEST_F(AppDelegateTest, ACaptureThatStaysOpenDelaysTheQuitByAtMostItsWait) {
    launch();
    hub->closeCapturesAndWait = [](double seconds) -> Task<bool> {
        // Uses up the whole wait the caller allows and then reports failure, the slowest answer
        // that still respects the limit.
        co_await sleepFor(Seconds(seconds));
        co_return false;
    };
    auto asked = time.now();
    application->terminate();
    EXPECT_TRUE(time.runUntil([&] { return application->hasTerminated(); }, 5s));
    auto took = *application->terminatedAt() - asked;
    // The lower bound shows that the capture really was waited for, the upper one that the quit
    // was answered before the two-second fallback.
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_TRUE(logged("stop: a capture is still open, quitting anyway"));
    time.runFor(5s);
    EXPECT_EQ(application->repliesReceived(), 1);
}

TEST_F(AppDelegateTest, AHangingStopIsAnsweredByTheFallbackOnce) {
    launch();
    hub->closeCapturesAndWait = [](double) -> Task<bool> {
        // Ignores the limit it is given, so the stop cannot finish and only the fallback can
        // answer. Virtual time makes the exact comparison with two seconds possible.
        co_await sleepFor(std::chrono::hours(1));
        co_return true;
    };
    auto asked = time.now();
    application->terminate();
    EXPECT_TRUE(time.runUntil([&] { return application->hasTerminated(); }, 5s));
    EXPECT_EQ(*application->terminatedAt() - asked, std::chrono::seconds(2));
    time.runFor(std::chrono::hours(2));  // the hung wait ends after all and finds the answer given
    EXPECT_EQ(application->repliesReceived(), 1);
    EXPECT_FALSE(logged("stop: a capture is still open, quitting anyway"));
}

TEST_F(AppDelegateTest, WhileRelaunchingNothingStartsLinksDropAndQuitIsImmediate) {
    relocating = true;
    launch();
    // The guard is missing from the order: a relocation that reports a relaunch ends the launch
    // sequence before the instance check.
    EXPECT_EQ(order, (std::vector<std::string>{"relocate", "migrate"}));
    EXPECT_FALSE(hub->engineStarted.get());
    application->openURLs({"ambrel://toggle"});
    time.runFor(1s);
    EXPECT_TRUE(links.empty());
    application->terminate();
    time.runFor(100ms);
    EXPECT_TRUE(application->hasTerminated());
    // No deferred reply is involved on this path; the application ends directly, well within the
    // 100 ms given to it.
    EXPECT_EQ(application->repliesReceived(), 0);
    EXPECT_FALSE(hub->terminationReplied.get());
    EXPECT_EQ(countLogged("stop: asked to quit"), 1);
}

TEST_F(AppDelegateTest, LinksGoToTheAutomationBackEndInOrder) {
    launch();
    // The middle link has a foreign scheme and is expected too: the delegate hands on what it
    // receives, in order, without sorting by scheme.
    application->openURLs({"ambrel://show", "https://example.com/x", "ambrel://hide"});
    time.runFor(1s);
    EXPECT_EQ(links, (std::vector<std::string>{"ambrel://show", "https://example.com/x", "ambrel://hide"}));
}

// An empty `stored` leaves the key absent; an empty `opened` means that no settings tab may be
// opened.
struct ReopenCase {
    const char* name;
    std::optional<DefaultsValue> stored;
    std::optional<SettingsTab> opened;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const ReopenCase& c, std::ostream* out) { *out << c.name; }

class ReopenAfterRelaunchTest : public AppDelegateTest, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(ReopenAfterRelaunchTest, ReadsAndRemovesTheKey) {
    if (GetParam().stored) UserDefaults::standard()->set("trelis.reopenSettingsAfterRelaunch", *GetParam().stored);
    make();
    // Starts from a tab and a focus row that no case expects to be opened, so untouched state can
    // be told from a tab that was opened.
    hub->settingsTab.set(SettingsTab::thanks);
    hub->settingsFocusRow.set("searchDemo");
    application->finishLaunching();
    time.runFor(1s);
    EXPECT_FALSE(UserDefaults::standard()->object("trelis.reopenSettingsAfterRelaunch").has_value());
    if (GetParam().opened) {
        EXPECT_EQ(hub->settingsTab.get(), *GetParam().opened);
        EXPECT_FALSE(hub->settingsFocusRow.get().has_value());
        EXPECT_TRUE(application->isActive());
    } else {
        EXPECT_EQ(hub->settingsTab.get(), SettingsTab::thanks);
        EXPECT_TRUE(hub->settingsFocusRow.get().has_value());
        EXPECT_FALSE(application->isActive());
    }
}

// The presence of the key decides whether settings open, its value only which tab: "Nonsense" and
// the number 3 both lead to the general tab.
INSTANTIATE_TEST_SUITE_P(Keys, ReopenAfterRelaunchTest,
                         ::testing::Values(ReopenCase{"absent", std::nullopt, std::nullopt},
                                           ReopenCase{"general", DefaultsValue("General"), SettingsTab::general},
                                           ReopenCase{"menuBar", DefaultsValue("Menu Bar"), SettingsTab::menuBar},
                                           ReopenCase{"unknown", DefaultsValue("Nonsense"), SettingsTab::general},
                                           ReopenCase{"notText", DefaultsValue(3), SettingsTab::general}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDelegateTest, ReopenShowsTheCurrentTabOnlyWhileTheWindowIsVisible) {
    launch();
    hub->settingsTab.set(SettingsTab::displays);
    hub->settingsFocusRow.set("row");
    // Both calls pass false, so the different outcomes come from the hub's
    // `settingsWindowVisible`: while it is false the tab goes back to general and the focus row is
    // cleared, while it is true the tab stays.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(logged("reopen: settings visible=false tab=displays"));
    EXPECT_EQ(hub->settingsTab.get(), SettingsTab::general);
    EXPECT_FALSE(hub->settingsFocusRow.get().has_value());

    hub->settingsWindowVisible.set(true);
    hub->settingsTab.set(SettingsTab::search);
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(logged("reopen: settings visible=true tab=search"));
    EXPECT_EQ(hub->settingsTab.get(), SettingsTab::search);
}

TEST_F(AppDelegateTest, QuitReasonsNameTheSender) {
    launch();
    auto chatterly = desktop->runningApplications();
    std::int32_t chatterlyPID = 0;
    for (const auto& app : chatterly)
        if (app.bundleIdentifier == "com.example.chatterly") chatterlyPID = app.processIdentifier;
    ASSERT_NE(chatterlyPID, 0);
    struct Case {
        std::optional<QuitRequestEvent> event;
        std::string line;
    };
    // A reason of 0 adds nothing to the expected line. The bytes 71 75 69 74 are the letters q, u,
    // i, t and appear as text, whereas 7 is shown as a number.
    const std::vector<Case> cases{
        {std::nullopt, "stop: asked to quit from inside (no Apple Event)"},
        {QuitRequestEvent{}, "stop: asked to quit by an Apple Event with no sender pid"},
        {QuitRequestEvent{chatterlyPID, 0}, "stop: asked to quit by com.example.chatterly (pid " + std::to_string(chatterlyPID) + ")"},
        {QuitRequestEvent{99999, 0x71756974}, "stop: asked to quit by unknown (pid 99999), reason 'quit'"},
        {QuitRequestEvent{std::nullopt, 7}, "stop: asked to quit by an Apple Event with no sender pid, reason 7"},
    };
    for (const auto& c : cases) {
        // A request the delegate cancels would leave nothing pending; read the reason directly.
        application->setDelegate(nullptr);
        clearLog();
        // Asks for the reason inside the callback, while the request is being handled, and cancels
        // so that the application survives for the next case.
        struct Probe : ApplicationDelegate {
            AppDelegate* real;
            TerminateReply applicationShouldTerminate() override {
                real->appState()->log("stop: asked to quit " + real->quitReason());
                return TerminateReply::cancel;
            }
        } probe;
        probe.real = delegate.get();
        application->setDelegate(&probe);
        application->terminate(c.event);
        time.runFor(10ms);
        EXPECT_TRUE(logged(c.line)) << c.line;
        // The probe lives in this loop pass, so the application must be pointed away from it
        // before the pass ends.
        application->setDelegate(delegate.get());
    }
}

TEST_F(AppDelegateTest, TheMenusQuitGoesThroughTheApplicationObject) {
    launch();
    ApplicationRequests::terminate();
    EXPECT_TRUE(time.runUntil([&] { return application->hasTerminated(); }, 5s));
    EXPECT_TRUE(logged("stop: asked to quit from inside (no Apple Event)"));
}

} // namespace
} // namespace trelis::test
