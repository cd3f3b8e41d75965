// The onboarding as a person meets it: shown by the program's own start on a first run or after
// the Accessibility grant was lost, read through Accessibility and operated with the pointer, with
// grants flipped on the simulated desktop while it shows, on virtual time.

#include "app/onboarding/OnboardingFixture.h"

#include "Trelis/onboarding/AccessibilityAccess.h"
#include "Trelis/onboarding/OnboardingLook.h"
#include "Trelis/settings/AccentStore.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "platform/Displays.h"
#include "platform/WindowList.h"
#include "sim/SimCaptures.h"
#include "sim/SimCompositor.h"
#include "sim/SimMainBundle.h"
#include "support/TestBundle.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class OnboardingScenarioTest : public OnboardingFixture {
protected:
    OnboardingScenarioTest() { pastOnboarding = false; }

    // The colours drawn across a button's frame, as 0xRRGGBB, `inset` points in from its left end
    // along its middle, and the brightest anywhere in it.
    struct Drawn {
        std::uint32_t nearLeftEnd = 0;
        int brightest = 0;
    };
    // A button of the onboarding window and the window's picture, with where the window stands.
    struct Shown {
        Rect button, window;
        Bitmap picture;
        double scale = 1;
        double top = 0;  // the window's top edge, in points down from the first display's top
    };
    std::optional<Shown> shown(std::string_view label) {
        auto found = button(label);
        EXPECT_TRUE(found) << label;
        auto* open = hub->onboarding->window();
        auto picture = open ? SimCompositor::composeWindow(*desktop, open->window()) : std::nullopt;
        EXPECT_TRUE(picture);
        if (!found || !picture) return std::nullopt;
        const Rect frame = open->frame();
        const double scale = picture->width / frame.width();
        // Window pictures run top down from the window's top edge; screen points run up from the
        // first display's bottom.
        const double top = desktop->services().displays->screens().front().frame.maxY() - frame.maxY();
        return Shown{found->frame, frame, std::move(*picture), scale, top};
    }
    Drawn drawn(std::string_view label, double inset = 6) {
        const auto at = shown(label);
        if (!at) return {};
        const auto x = [&](double point) { return static_cast<int>((point - at->window.minX()) * at->scale); };
        const auto y = [&](double point) { return static_cast<int>((point - at->top) * at->scale); };
        Drawn seen;
        const auto pixel = at->picture.pixel(x(at->button.minX() + inset), y(at->button.midY()));
        seen.nearLeftEnd = std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
        for (int row = y(at->button.minY()); row < y(at->button.maxY()); ++row)
            for (int column = x(at->button.minX()); column < x(at->button.maxX()); ++column)
                seen.brightest = std::max(seen.brightest, int(at->picture.pixel(column, row)[1]));
        return seen;
    }
    std::uint32_t colourInside(std::string_view label) { return drawn(label).nearLeftEnd; }
    // How much of the way forward's two ends, `zone` points in from each side of its frame where
    // no text draws, the capsule leaves uncovered along its middle row, in points: antialiased
    // pixels count by how far they lie from the accent, so the length is finer than a pixel.
    double uncoveredEnds(std::string_view label, double zone = 12) {
        const auto at = shown(label);
        if (!at) return -1;
        const double scale = at->scale;
        const int row = static_cast<int>((at->button.midY() - at->top) * scale);
        // The channel in which the accent and the backdrop differ most.
        const std::uint32_t accent = accentTone(), ground = OnboardingLook::background & 0xFFFFFF;
        int channel = 0;
        for (int c = 1; c < 3; ++c)
            if (std::abs(int(accent >> 8 * c & 0xFF) - int(ground >> 8 * c & 0xFF)) >
                std::abs(int(accent >> 8 * channel & 0xFF) - int(ground >> 8 * channel & 0xFF)))
                channel = c;
        const double from = ground >> 8 * channel & 0xFF, to = accent >> 8 * channel & 0xFF;
        double uncovered = 0;
        const auto measure = [&](double start, double end) {
            for (int column = static_cast<int>(std::lround((start - at->window.minX()) * scale));
                 column < static_cast<int>(std::lround((end - at->window.minX()) * scale)); ++column)
                uncovered += 1 - std::clamp((at->picture.pixel(column, row)[channel] - from) / (to - from), 0.0, 1.0);
        };
        measure(at->button.minX(), at->button.minX() + zone);
        measure(at->button.maxX() - zone, at->button.maxX());
        return uncovered / scale;
    }
    static std::uint32_t accentTone() { return AccentStore::shared().accent(ColourScheme::dark) & 0xFFFFFF; }
};

// The way forward is a capsule filled with the person's accent, drawn opaque, and it follows a new
// accent.
TEST_F(OnboardingScenarioTest, TheWayForwardIsFilledWithTheAccentAndFollowsANewOne) {
    startHub();
    time.runFor(1s);
    EXPECT_EQ(colourInside("Continue"), accentTone());

    const auto before = AccentStore::shared().choice.get();
    AccentStore::shared().setChoice(before == AccentChoice::green ? AccentChoice::orange : AccentChoice::green);
    time.runFor(1s);
    EXPECT_EQ(colourInside("Continue"), accentTone());
    AccentStore::shared().setChoice(before);
}

// Held down, the way forward shrinks a little about its centre and the ghost button fades; let
// go, each is drawn as before and does what it says.
TEST_F(OnboardingScenarioTest, AHeldButtonShowsItsPress) {
    startHub();
    time.runFor(1s);
    constexpr std::uint32_t backdrop = OnboardingLook::background & 0xFFFFFF;
    EXPECT_EQ(drawn("Continue", 1).nearLeftEnd, accentTone());
    driver.holdDown(*button("Continue"));
    time.runFor(1s);  // the press springs in
    EXPECT_EQ(drawn("Continue", 1).nearLeftEnd, backdrop) << "the capsule's end drew in";
    EXPECT_EQ(drawn("Continue", 6).nearLeftEnd, accentTone());
    driver.release();
    time.runFor(800ms);
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(drawn("Back", 1).nearLeftEnd, backdrop);

    // The ghost's soft ink over the backdrop, at 0.6 of it while held.
    const int ground = int(backdrop >> 8 & 0xFF);
    const int idle = drawn("Back").brightest - ground;
    ASSERT_GT(idle, 60);
    driver.holdDown(*button("Back"));
    EXPECT_NEAR(drawn("Back").brightest - ground, idle * 0.6, idle * 0.08);
    driver.release();
    time.runFor(800ms);
    EXPECT_EQ(step(), 0);
}

// The way forward springs to its press: a tenth of a second after the button went down it stands
// between its resting and its pressed size, and once the spring has settled at the pressed size,
// 0.96 of its own about its centre. Let go, it springs back to rest the same way.
TEST_F(OnboardingScenarioTest, TheWayForwardSpringsToItsPressedSize) {
    startHub();
    time.runFor(1s);
    const auto forward = button("Continue");
    ASSERT_TRUE(forward);
    // Scaled to 0.96 about its centre, each end draws in by 0.02 of the width.
    const double pressedBy = 0.04 * forward->frame.width();
    const double idle = uncoveredEnds("Continue");
    driver.holdDown(*forward);
    EXPECT_NEAR(uncoveredEnds("Continue"), idle, 0.05) << "no time has passed";
    time.runFor(100ms);
    const double midway = uncoveredEnds("Continue") - idle;
    time.runFor(1s);
    const double held = uncoveredEnds("Continue") - idle;
    EXPECT_NEAR(held, pressedBy, 0.25);
    EXPECT_GT(midway, 0.2 * pressedBy);
    EXPECT_LT(midway, 0.8 * pressedBy);

    // Let go off the button, it does nothing and its look springs back to rest.
    InputEvent up;
    up.type = EventType::leftMouseUp;
    up.location = {forward->frame.midX(), forward->frame.maxY() + 40};
    up.clickCount = 1;
    desktop->events().userEvent(up);
    time.runUntilIdle();
    time.runFor(100ms);
    const double returning = uncoveredEnds("Continue") - idle;
    time.runFor(1s);
    EXPECT_GT(returning, 0.2 * pressedBy);
    EXPECT_LT(returning, 0.8 * pressedBy);
    EXPECT_NEAR(uncoveredEnds("Continue"), idle, 0.05);
    EXPECT_EQ(step(), 0);
}

TEST_F(OnboardingScenarioTest, AFirstRunWalksTheIntroToStartUsingAmbrelWithTheGrantArrivingMidWay) {
    desktop->accessibility().trusted = false;
    desktop->captures().setGranted(false);
    startHub();
    time.runFor(1s);

    // A floating window of 720 × 540 that cannot be resized or miniaturised, on the welcome step.
    auto shown = window();
    ASSERT_TRUE(shown && shown->onScreen);
    EXPECT_EQ(shown->spec.level, WindowLevel::floating);
    EXPECT_EQ(shown->spec.frame.size, (Size{720, 540}));
    EXPECT_EQ(shown->spec.styleMask & (WindowStyle::resizable | WindowStyle::miniaturizable), 0u);
    EXPECT_TRUE(hub->onboardingShowing());
    EXPECT_TRUE(shows("Your menu bar,\ntucked away."));
    EXPECT_FALSE(button("Back"));
    ASSERT_TRUE(button("Continue"));
    EXPECT_TRUE(button("Continue")->enabled);

    // The access step waits for Accessibility; Screen Recording is optional.
    press("Continue");
    EXPECT_TRUE(shows("Two permissions."));
    ASSERT_TRUE(button("Continue"));
    EXPECT_FALSE(button("Continue")->enabled);
    EXPECT_TRUE(button("Back"));
    EXPECT_TRUE(shows("Optional"));

    // Asking lowers the window under the system's alert and System Settings.
    press("Grant Accessibility Access");
    // The count is the run's.
    const int count = AccessibilityAccess::requestCount(*hub);
    EXPECT_TRUE(logged("ax: prompt requested (press " + std::to_string(count) + ", reset=" +
                       (count > 1 ? "true" : "false") + ")"));
    EXPECT_EQ(window()->spec.level, WindowLevel::normal);
    press("Allow Screen Recording");
    EXPECT_EQ(desktop->captures().prompts(), 1);
    EXPECT_TRUE(logged("screen: recording access prompted (grant needs a relaunch)"));

    // The grant arrives in System Settings: the step sees it within about a second, faster than
    // the monitor's own loop, and waits for the person.
    desktop->accessibility().trusted = true;
    desktop->captures().setGranted(true);
    time.runFor(1100ms);
    EXPECT_TRUE(hub->accessibilityGranted.get());
    EXPECT_TRUE(logged("ax: trusted=true"));
    EXPECT_TRUE(shows("Access granted"));
    EXPECT_TRUE(shows("Screen Recording on"));
    EXPECT_FALSE(button("Allow Screen Recording"));
    EXPECT_TRUE(button("Continue")->enabled);
    EXPECT_TRUE(shows("Two permissions."));

    // The person went to System Settings; back in the window, it floats again.
    auto& server = desktop->windowServer();
    const auto elsewhere = server.create({.frame = Rect::make(0, 0, 300, 200), .styleMask = WindowStyle::titled});
    server.orderFront(elsewhere);
    server.makeKey(elsewhere);
    time.runFor(100ms);
    driver.press(*find("AXStaticText", "Two permissions."));
    time.runFor(100ms);
    EXPECT_EQ(window()->spec.level, WindowLevel::floating);

    press("Continue");
    EXPECT_TRUE(shows("Drag the icon left\nof the chevron."));
    press("Back");
    EXPECT_TRUE(shows("Two permissions."));
    press("Continue");
    press("Continue");
    EXPECT_TRUE(shows("Settled in."));
    EXPECT_FALSE(button("Continue"));
    ASSERT_TRUE(button("Start using Ambrel"));

    press("Start using Ambrel");
    EXPECT_FALSE(hub->onboardingShowing());
    EXPECT_FALSE(window());
    EXPECT_TRUE(hub->settings->onboardingCompleted);
    EXPECT_TRUE(driver.all().empty() || !shows("Settled in."));
}

TEST_F(OnboardingScenarioTest, ACompletedIntroIsNotShownAgainAndALostGrantBringsTheRecoveryAtTheNextStart) {
    startHub();
    time.runFor(1s);
    press("Continue");
    press("Continue");
    press("Continue");
    press("Start using Ambrel");
    time.runFor(1s);
    dropHub();

    startHub();
    time.runFor(1s);
    EXPECT_FALSE(hub->onboardingShowing());
    // Losing the grant while the program runs opens nothing; only the next start chooses.
    desktop->accessibility().trusted = false;
    time.runFor(5s);
    EXPECT_FALSE(hub->accessibilityGranted.get());
    EXPECT_FALSE(hub->onboardingShowing());
    dropHub();

    startHub();
    time.runFor(1s);
    EXPECT_TRUE(hub->onboardingShowing());
    EXPECT_TRUE(shows("Access got lost."));
}

TEST_F(OnboardingScenarioTest, TheRecoveryWaitsForTheGrantAndClosesItself1Point2SecondsAfterItReturns) {
    storeCompleted();
    desktop->accessibility().trusted = false;
    startHub();
    time.runFor(1s);

    EXPECT_TRUE(shows("Access got lost."));
    EXPECT_EQ(step(), 1);
    ASSERT_TRUE(button("Done"));
    EXPECT_FALSE(button("Done")->enabled);
    EXPECT_FALSE(button("Back"));
    EXPECT_FALSE(button("Allow Screen Recording"));
    EXPECT_FALSE(shows("Screen Recording on"));
    EXPECT_FALSE(button("Continue"));

    desktop->accessibility().trusted = true;
    time.runFor(1s);
    ASSERT_TRUE(hub->accessibilityGranted.get());
    EXPECT_TRUE(hub->onboardingShowing());
    time.runFor(1300ms);
    EXPECT_FALSE(hub->onboardingShowing());
}

TEST_F(OnboardingScenarioTest, AGrantPresentWhenTheRecoveryShowsDoesNotCloseIt) {
    storeCompleted();
    startHub();
    hub->onboarding->show(*hub, OnboardingFlow::Mode::accessRecovery);
    time.runFor(5s);
    EXPECT_TRUE(hub->onboardingShowing());
    ASSERT_TRUE(button("Done"));
    EXPECT_TRUE(button("Done")->enabled);
    press("Done");
    EXPECT_FALSE(hub->onboardingShowing());
}

TEST_F(OnboardingScenarioTest, AWindowThatExistsKeepsItsFlowAndAClosedOneStartsInTheModeAsked) {
    startHub();
    time.runFor(1s);
    press("Continue");
    ASSERT_EQ(step(), 1);

    // Another show, in another mode, only brings it forward.
    hub->onboarding->show(*hub, OnboardingFlow::Mode::accessRecovery);
    time.runFor(500ms);
    EXPECT_EQ(step(), 1);
    EXPECT_TRUE(button("Back"));

    // Its close button orders it out; it keeps its step and no longer counts as showing.
    desktop->windowServer().orderOut(hub->onboarding->window()->window());
    time.runFor(100ms);
    EXPECT_FALSE(hub->onboardingShowing());
    hub->onboarding->show(*hub, OnboardingFlow::Mode::intro);
    time.runFor(500ms);
    EXPECT_TRUE(hub->onboardingShowing());
    EXPECT_EQ(step(), 1);

    struct Case {
        OnboardingFlow::Mode mode;
        int step;
        std::string_view title;
    };
    for (const Case& c : {Case{OnboardingFlow::Mode::accessRecovery, 1, "Access got lost."},
                          Case{OnboardingFlow::Mode::intro, 0, "Your menu bar,\ntucked away."}}) {
        hub->onboarding->close();
        hub->onboarding->show(*hub, c.mode);
        time.runFor(500ms);
        EXPECT_EQ(step(), c.step);
        EXPECT_TRUE(shows(c.title)) << c.title;
    }
}

// The system's Screen Recording prompt comes once for the installation; after it the button
// opens the Screen Recording page of System Settings.
TEST_F(OnboardingScenarioTest, AllowScreenRecordingPromptsOnceAndThenOpensItsSettingsPage) {
    desktop->captures().setGranted(false);
    startHub();
    time.runFor(1s);
    press("Continue");

    press("Allow Screen Recording");
    EXPECT_EQ(desktop->captures().prompts(), 1);
    EXPECT_EQ(UserDefaults::standard()->boolValue("trelis.screenRecordingPrompted"), true);
    EXPECT_TRUE(logged("screen: recording access prompted (grant needs a relaunch)"));
    EXPECT_THAT(services.urlOpener.openedURLs(), ::testing::Not(::testing::Contains(
                                                     std::string(AccessibilityAccess::screenRecordingSettingsURL))));

    press("Allow Screen Recording");
    EXPECT_EQ(desktop->captures().prompts(), 1) << "once for the installation";
    EXPECT_THAT(services.urlOpener.openedURLs(),
                ::testing::Contains(std::string(AccessibilityAccess::screenRecordingSettingsURL)));
    EXPECT_EQ(countLogged("screen: recording access prompted"), 1);
}

TEST_F(OnboardingScenarioTest, TheLoginSwitchShowsWhatTheServiceHoldsAndLogsARefusal) {
    // The program runs from its bundle, which the login-item service registers.
    SimMainBundle bundle(TestBundle::make(home.path() / "Applications" / "Ambrel.app",
                                          {{"CFBundleIdentifier", "app.vesk9.Trelis"}})
                             .folder);
    startHub();
    time.runFor(1s);
    press("Continue");
    press("Continue");
    press("Continue");
    auto toggle = find("AXCheckBox", "Open Ambrel at login");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->number(), 0);

    driver.press(*toggle);
    time.runFor(500ms);
    EXPECT_EQ(driver.reread(*toggle)->number(), 1);
    EXPECT_TRUE(hub->settings->launchAtLogin);
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::enabled);

    driver.press(*toggle);
    time.runFor(500ms);
    EXPECT_FALSE(hub->settings->launchAtLogin);

    services.loginItems.failRegistration("The operation couldn’t be completed.");
    driver.press(*toggle);
    time.runFor(500ms);
    EXPECT_TRUE(logged("onboarding: could not register the login item — The operation couldn’t be completed."));
    EXPECT_EQ(driver.reread(*toggle)->number(), 0);
    EXPECT_FALSE(hub->settings->launchAtLogin);
}

// With the onboarding window up and the program active, the user brings Hidden out with a click on
// the chevron and moves the pointer down into the window: the rehide delay runs out and Hidden
// stays out, as the user is working in the program's own window.
TEST_F(OnboardingScenarioTest, HiddenBroughtOutDuringTheIntroStaysOutWhileTheUserWorksInIt) {
    startHub();
    time.runFor(1s);
    ASSERT_TRUE(window());
    application->activate();
    auto chevron = hub->statusItem.get();
    ASSERT_TRUE(chevron && clickStatusItem(*chevron->item));
    time.runFor(1s);
    ASSERT_TRUE(hub->revealedSections().contains(Section::hidden));
    const Rect frame = hub->onboarding->window()->frame();
    desktop->events().userEvent({.type = EventType::mouseMoved, .location = Point{frame.midX(), 982 - frame.midY()}});
    time.runFor(10s);
    EXPECT_TRUE(hub->revealedSections().contains(Section::hidden));
    EXPECT_TRUE(loggedPrefix("rehide: deferred — ")) << "the delay ran out";
    bool heldByTheWindow = false;
    for (const auto& line : lines())
        if (line.starts_with("rehide: deferred — ") && line.ends_with(" band=active")) heldByTheWindow = true;
    EXPECT_TRUE(heldByTheWindow);
}

} // namespace
} // namespace trelis::test
