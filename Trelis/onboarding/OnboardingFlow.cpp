/*
 * Runs the onboarding as a small state machine whose whole view is rebuilt on every change.
 * Buttons, tasks and observers alter the step or a flag, or the hub's settings, and then redraw()
 * asks the window's owner to call body() again. body() picks the view for the current step and
 * puts the shared footer under it. The demo bars are kept between rebuilds and dropped on a change
 * of step. View closures hold the flow weakly, and the hub is locked anew for each use, so neither
 * is kept alive by what is on screen.
 */
#include "Trelis/onboarding/OnboardingFlow.h"

#include "Trelis/AppState.h"
#include "Trelis/onboarding/AccessibilityAccess.h"
#include "Trelis/onboarding/AccessibilityMonitor.h"
#include "Trelis/onboarding/DemoBar.h"
#include "Trelis/onboarding/OnboardingLook.h"
#include "Trelis/settings/AccentStore.h"
#include "platform/LoginItem.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

namespace trelis {

namespace {

using namespace std::chrono_literals;
using namespace OnboardingLook;

constexpr double infinity = std::numeric_limits<double>::infinity();
// How far a step slides as it comes in and goes out.
constexpr double stepShift = 60;

View gap(double length) { return View().frame({.height = length}); }

View title(std::string text) {
    // The length is read before the text is moved away, and makes the run cover the whole title.
    const auto size = text.size();
    return Views::text(std::move(text), {TextRun{0, size, FontWeight::semibold, false, -1.2}})
        .font({46, true})
        .foreground(inkColour())
        .fixedSize(false, true);
}

View bodyText(std::string text, double widthLimit) {
    return Views::text(std::move(text))
        .font({13, false})
        .foreground(softInk())
        .fixedSize(false, true)
        .frame({.maxWidth = widthLimit, .alignment = Alignment::leading});
}

View rowText(std::string text) {
    const auto size = text.size();
    return Views::text(std::move(text), {TextRun{0, size, FontWeight::medium, false, 0}})
        .font({13, false})
        .foreground(inkColour());
}

View dot(bool on) {
    return Views::circle(on ? accent() : inkColour(0.15)).frame(8, 8).animation(quickSpring(), on ? "on" : "off");
}

} // namespace

// Observing is a separate step after construction because weak_from_this() is still empty inside
// the constructor.
std::shared_ptr<OnboardingFlow> OnboardingFlow::make(std::weak_ptr<AppState> appState, Mode mode, int stepCount,
                                                     std::function<void()> onFinished) {
    auto flow = std::shared_ptr<OnboardingFlow>(new OnboardingFlow(std::move(appState), mode, stepCount, std::move(onFinished)));
    flow->observe();
    return flow;
}

// Recovery starts on the access step and stays there: only the intro builds a Back button or moves
// on to a next step.
OnboardingFlow::OnboardingFlow(std::weak_ptr<AppState> appState, Mode mode, int stepCount, std::function<void()> onFinished)
    : mode(mode), stepCount(stepCount), step(mode == Mode::accessRecovery ? 1 : 0), appState(std::move(appState)),
      onFinished(std::move(onFinished)) {}

// The accent store is shared and the hub can outlive the flow, so the observers are taken off
// both. A hub that is already gone needs nothing removed.
OnboardingFlow::~OnboardingFlow() {
    auto& accents = AccentStore::shared();
    accents.choice.removeObserver(accentToken);
    accents.customHex.removeObserver(customToken);
    if (auto hub = appState.lock()) {
        hub->accessibilityGranted.removeObserver(grantedToken);
        hub->screenRecordingGranted.removeObserver(screenToken);
        hub->settings.removeObserver(settingsToken);
    }
}

void OnboardingFlow::observe() {
    auto weak = weak_from_this();
    auto redrawing = [weak] {
        if (auto self = weak.lock()) self->redraw();
    };
    auto& accents = AccentStore::shared();
    accentToken = accents.choice.observe(redrawing);
    customToken = accents.customHex.observe(redrawing);
    auto hub = appState.lock();
    if (!hub) return;
    // Read before observing, so that the first notification is compared with the state the flow
    // began with.
    lastGranted = hub->accessibilityGranted.get();
    grantedToken = hub->accessibilityGranted.observe([weak] {
        if (auto self = weak.lock()) self->accessChanged();
    });
    screenToken = hub->screenRecordingGranted.observe(redrawing);
    settingsToken = hub->settings.observe(redrawing);
}

void OnboardingFlow::redraw() {
    if (changed) changed();
}

// Only a change counts: a grant already there when the recovery came on screen keeps it open.
void OnboardingFlow::accessChanged() {
    auto hub = appState.lock();
    if (!hub) return;
    const bool granted = hub->accessibilityGranted.get();
    // Only going from false to true is an arrival. Losing the grant stores false in lastGranted,
    // so a later grant counts again.
    const bool arrived = granted && !lastGranted;
    lastGranted = granted;
    redraw();
    if (!arrived || mode != Mode::accessRecovery) return;
    // Leaves 1.2 s for the "Access granted" row to be seen before the window goes. This end
    // bypasses primaryAction(), so it writes no settings.
    recoveryEnd = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        (void)co_await sleepFor(1200ms);
        auto self = weak.lock();
        if (self && self->onFinished) self->onFinished();
    });
}

// Clears what belongs to the step being left. With appeared false the next step starts out
// transparent, and without the old bars a revisited step gets a new one, its star waiting on the
// right again. The range is not checked here: Back is built from step 1 on, and primaryAction()
// moves forward only when another step follows.
void OnboardingFlow::goTo(int next) {
    if (next == step) return;
    step = next;
    appeared = false;
    tucked = false;
    welcomeBar.reset();
    tryItBar.reset();
    redraw();
}

void OnboardingFlow::primaryAction() {
    // With four steps, 0 to 2 move on and 3 finishes. Recovery finishes straight away, although
    // its step is 1.
    if (mode == Mode::intro && step + 1 != stepCount) {
        goTo(step + 1);
        return;
    }
    auto hub = appState.lock();
    if (!hub) return;
    // Stored and applied before onFinished, because that callback ends the flow. Finishing a
    // recovery with its button sets the flag too.
    hub->settings.modify([](SettingsStore& settings) { settings.onboardingCompleted = true; });
    hub->applySettings();
    if (onFinished) onFinished();
}

// The window is lowered before the request is made. The request returns at once and prompts later
// from a task, so by then the floating window no longer covers the alert.
void OnboardingFlow::grantAccessibility() {
    auto hub = appState.lock();
    if (!hub) return;
    if (auto* application = hub->environment().application) application->activate();
    if (lowerWindow) lowerWindow();
    AccessibilityAccess::requestAccessibilityAccess(*hub);
}

// Same order as for Accessibility: the window has to be down before either the system's prompt or
// the settings page appears, and openScreenRecordingSettings() decides which of them it is.
void OnboardingFlow::allowScreenRecording() {
    auto hub = appState.lock();
    if (!hub) return;
    if (auto* application = hub->environment().application) application->activate();
    if (lowerWindow) lowerWindow();
    (void)AccessibilityAccess::openScreenRecordingSettings(*hub);
}

// The switch shows what the login-item service holds after the change: a registration the
// system refused is logged and the switch goes back, so it never claims a start that will not
// happen.
void OnboardingFlow::setLaunchAtLogin(bool on) {
    auto hub = appState.lock();
    if (!hub) return;
    // The wish is stored first and corrected below. If `on` is true and the registration is
    // refused, registered is false, differs from `on`, and false is written back.
    hub->settings.modify([on](SettingsStore& settings) { settings.launchAtLogin = on; });
    auto done = on ? LoginItem::registerMainApp() : LoginItem::unregisterMainApp();
    if (!done)
        hub->log(std::string("onboarding: could not ") + (on ? "register" : "unregister") +
                 " the login item — " + done.error());
    // The service is asked again even when the call reported no error; any status other than
    // enabled counts as off.
    const bool registered = LoginItem::status() == LoginItem::Status::enabled;
    if (registered != on) hub->settings.modify([registered](SettingsStore& settings) { settings.launchAtLogin = registered; });
    // Applied last, so the hub works with the corrected value and not with the wish.
    hub->applySettings();
}

// Gives only the two end states, for example transparent and shifted by 14 points, then opaque at
// 0. The movement between them comes from the animation in stepTask(), which is keyed on the same
// flag.
View OnboardingFlow::appearing(View element, double rise) const {
    return element.opacity(appeared ? 1 : 0).offset(0, appeared ? 0 : rise);
}

// Wraps a step's content and starts its entrance. The content is first built with appeared false;
// the task then sets the flag and asks for a redraw, and the changed key lets the elements spring
// in after `delay`. Setting the flag while building would leave no starting state to animate from.
View OnboardingFlow::stepTask(View content, double delay, bool polls) {
    auto weak = weak_from_this();
    auto laidOut = Views::vStack({Views::spacer(0), std::move(content), Views::spacer(0)}, HorizontalAlignment::leading, 0)
                       .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::leading})
                       .animation(softSpring().delay(delay), appeared ? "in" : "out")
                       .task([weak]() -> Task<void> {
                           if (auto self = weak.lock()) {
                               self->appeared = true;
                               self->redraw();
                           }
                           co_return;
                       });
    if (!polls) return laidOut;
    // Notices a grant within about a second, sooner than the monitor's own loop.
    return laidOut.task("poll", [hub = appState]() -> Task<void> {
        // The hub is locked for each check and let go before the next sleep, so waiting does not
        // prolong its life. The loop ends when the sleep is cancelled or the hub is gone.
        while (co_await sleepFor(1s)) {
            auto held = hub.lock();
            if (!held) co_return;
            // Nothing is redrawn here: the flow learns of a change through the hub values it
            // watches in observe().
            held->accessibility().recheck();
            held->refreshScreenRecordingGranted();
        }
    });
}

View OnboardingFlow::welcomeStep() {
    // Made once per visit. body() runs again on each fold of this very bar, and a new bar every
    // time would lose its hidden state.
    if (!welcomeBar) welcomeBar = DemoBar::make(DemoBar::Mode::loop, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->redraw();
    });
    return stepTask(Views::vStack({appearing(welcomeBar->body().frame({.height = DemoBar::height}), 14), gap(48),
                                   appearing(title("Your menu bar,\ntucked away.")), gap(16),
                                   appearing(bodyText("Ambrel keeps every icon a hover away — and the ones you never "
                                                      "need, out of sight.",
                                                      380))},
                                  HorizontalAlignment::leading, 0),
                    0.15, false);
}

View OnboardingFlow::accessStep(const AppState& hub) {
    const bool recovery = mode == Mode::accessRecovery;
    auto weak = weak_from_this();
    const bool granted = hub.accessibilityGranted.get();
    std::vector<View> accessRow{dot(granted)};
    if (granted)
        accessRow.push_back(rowText("Access granted"));
    else
        accessRow.push_back(AmberButtonStyle::button("Grant Accessibility Access", [weak] {
            if (auto self = weak.lock()) self->grantAccessibility();
        }));
    std::vector<View> content{
        appearing(title(recovery ? "Access got lost." : "Two permissions.")), gap(16),
        appearing(bodyText(recovery ? "macOS dropped Ambrel's accessibility permission, which happens after some "
                                      "updates and reinstalls. Grant it again and everything picks up where it left off."
                                    : "Accessibility is how Ambrel sees the icons and moves them, nothing leaves your "
                                      "Mac. Screen Recording is optional: it lets Ambrel's animation styles play over "
                                      "the way macOS shows and hides icons. Nothing is recorded or kept.",
                           420)),
        gap(32), appearing(Views::hStack(std::move(accessRow), VerticalAlignment::center, 12))};
    // Recovery is about Accessibility alone, so the Screen Recording row appears only in the
    // intro.
    if (!recovery) {
        const bool recording = hub.screenRecordingGranted.get();
        std::vector<View> screenRow{dot(recording)};
        if (recording) {
            screenRow.push_back(rowText("Screen Recording on"));
        } else {
            screenRow.push_back(GhostButtonStyle::button("Allow Screen Recording", [weak] {
                if (auto self = weak.lock()) self->allowScreenRecording();
            }));
            screenRow.push_back(Views::text("Optional").font({12, false}).foreground(softInk()));
        }
        content.push_back(gap(14));
        content.push_back(appearing(Views::hStack(std::move(screenRow), VerticalAlignment::center, 12)));
    }
    // The only step that polls, since the grants are given outside this window while it waits.
    return stepTask(Views::vStack(std::move(content), HorizontalAlignment::leading, 0), 0.1, true);
}

View OnboardingFlow::tryItStep() {
    auto weak = weak_from_this();
    if (!tryItBar)
        tryItBar = DemoBar::make(
            DemoBar::Mode::interactive,
            [weak] {
                if (auto self = weak.lock()) self->redraw();
            },
            [weak] {
                // No redraw is needed here, because the bar calls its `changed` right after this
                // and that callback asks for one.
                if (auto self = weak.lock()) self->tucked = true;
            });
    // Keyed on tucked, so the words spring when they are swapped, apart from the step's own
    // entrance. goTo() clears tucked together with the bar, which keeps text and star in
    // agreement.
    auto words = Views::vStack(
                     {title(tucked ? "That's the whole trick." : "Drag the icon left\nof the chevron."), gap(16),
                      bodyText(tucked ? "Left of the chevron hides, right stays. In your real bar, hold ⌘ while "
                                        "dragging — or arrange everything in Ambrel's settings."
                                      : "The chevron is the boundary: everything left of it tucks away.",
                               420)},
                     HorizontalAlignment::leading, 0)
                     .animation(quickSpring(), tucked ? "tucked" : "waiting");
    return stepTask(Views::vStack({appearing(tryItBar->body().frame({.height = DemoBar::height}), 14), gap(48),
                                   appearing(std::move(words))},
                                  HorizontalAlignment::leading, 0),
                    0.1, false);
}

View OnboardingFlow::readyStep(const AppState& hub) {
    auto weak = weak_from_this();
    // The switch has no state of its own. It shows the stored setting, and the settings observer
    // redraws it, so a refused registration turns it back.
    auto toggle = Views::toggle("Open Ambrel at login", hub.settings->launchAtLogin, [weak](bool on) {
                      if (auto self = weak.lock()) self->setLaunchAtLogin(on);
                  })
                      .font({13, false})
                      .foreground(inkColour())
                      .accentColour(accentARGB());
    return stepTask(Views::vStack({appearing(title("Settled in.")), gap(16),
                                   appearing(bodyText("Hover the bar to peek, click the chevron to toggle (⌥⌘, does it "
                                                      "from anywhere), right-click it for settings. Everything else is "
                                                      "arrangeable in Ambrel Settings › Menu Bar.",
                                                      420)),
                                   gap(32), appearing(std::move(toggle))},
                                  HorizontalAlignment::leading, 0),
                    0.1, false);
}

View OnboardingFlow::footer(const AppState& hub) {
    auto weak = weak_from_this();
    std::vector<View> items;
    const bool intro = mode == Mode::intro;
    if (intro) {
        // The fill counts the current step as reached: a quarter of the width on step 0 of four,
        // the full width on step 3. The limit below keeps it inside the track should step + 1 ever
        // exceed stepCount.
        const double fill = progressWidth * double(step + 1) / double(stepCount);
        items.push_back(Views::zStack({Views::capsule(inkColour(0.08)).frame(progressWidth, 2),
                                       Views::capsule(accent()).frame(std::min(fill, progressWidth), 2)},
                                      Alignment::leading)
                            .frame(progressWidth, 20, Alignment::leading)
                            .animation(softSpring(), std::to_string(step)));
    }
    items.push_back(Views::spacer(0));
    if (intro && step >= 1)
        items.push_back(GhostButtonStyle::button("Back", [weak] {
            if (auto self = weak.lock()) self->goTo(self->step - 1);
        }));
    const std::string label = !intro ? "Done" : step + 1 == stepCount ? "Start using Ambrel" : "Continue";
    // Holds the button on the access step until Accessibility is granted; Screen Recording is
    // optional and does not count. Recovery is always on step 1, so its Done button waits as well.
    // Later steps are not held, even if the grant is lost meanwhile.
    const bool waiting = step == 1 && !hub.accessibilityGranted.get();
    items.push_back(AmberButtonStyle::button(label,
                                             [weak] {
                                                 if (auto self = weak.lock()) self->primaryAction();
                                             })
                        .disabled(waiting)
                        .opacity(waiting ? 0.35 : 1)
                        .animation(quickSpring(), waiting ? "waiting" : "ready"));
    return Views::hStack(std::move(items), VerticalAlignment::center, 14).frame({.height = 44, .maxWidth = infinity});
}

// Not const, since the steps create their demo bars on first use. Without a hub there is nothing
// to show, and an empty view is returned.
View OnboardingFlow::body() {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub) return View();
    View current;
    // Steps beyond 3 show the last view again. With a stepCount of 5, step 4 would keep the id
    // "step 3" and so change without a slide.
    const int shown = std::min(step, 3);
    switch (shown) {
    case 0: current = welcomeStep(); break;
    case 1: current = accessStep(*hub); break;
    case 2: current = tryItStep(); break;
    default: current = readyStep(*hub); break;
    }
    // A step comes in from the right and leaves to the left, fading, also when going back.
    current = current.id("step " + std::to_string(shown))
                  .transition(Transition::shifted({stepShift, 0}, {-stepShift, 0}).animation(quickSpring()));
    // The footer stands outside the view that carries the step's id, so it stays in place while
    // the steps slide past above it.
    auto content = Views::vStack({std::move(current), footer(*hub)}, HorizontalAlignment::leading, 0).padding(36);
    return Views::zStack({Views::rectangle(ViewColour::fixed(background)), std::move(content)})
        .frame(width, height)
        .colourScheme(ColourScheme::dark)
        .accentColour(accentARGB());
}

} // namespace trelis
