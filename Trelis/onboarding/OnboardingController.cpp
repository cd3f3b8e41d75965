/*
 * Builds the window around a new flow and ties the two together with weak callbacks: the flow asks
 * to be redrawn, lowered or ended, and the controller acts on the window. Redraw requests are
 * gathered into one posted render, which replaces the window's root with a newly built body.
 */
#include "Trelis/onboarding/OnboardingController.h"

#include "Trelis/AppState.h"
#include "platform/RunLoop.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"
#include "platform/view/ViewWindow.h"

namespace trelis {

std::shared_ptr<OnboardingController> OnboardingController::make() {
    return std::shared_ptr<OnboardingController>(new OnboardingController());
}

OnboardingController::~OnboardingController() = default;

void OnboardingController::show(AppState& appState, OnboardingFlow::Mode mode) {
    RunLoop::assertMainThread();
    auto* application = appState.environment().application;
    if (onboardingWindow) {
        onboardingWindow->makeKeyAndOrderFront();
        if (application) application->activate();
        return;
    }
    auto weak = weak_from_this();
    server = appState.environment().desktop.windowServer;
    // Four steps, matching the four cases in the flow's body().
    currentFlow = OnboardingFlow::make(appState.weak_from_this(), mode, 4, [weak] {
        if (auto self = weak.lock()) self->close();
    });
    currentFlow->changed = [weak] {
        if (auto self = weak.lock()) self->scheduleRender();
    };
    currentFlow->lowerWindow = [weak] {
        if (auto self = weak.lock()) self->lowerWindow();
    };
    ViewWindowOptions options{
        .title = "Welcome to Ambrel",
        .styleMask = WindowStyle::titled | WindowStyle::closable | WindowStyle::fullSizeContentView,
        .level = WindowLevel::floating,
        .collectionBehavior = WindowCollection::moveToActiveSpace,
        .minimumSize = Size{},
        .contentSize = Size{OnboardingFlow::width, OnboardingFlow::height},
    };
    onboardingWindow = std::make_unique<ViewWindow>(appState.environment().desktop, std::move(options), currentFlow->body());
    if (application) onboardingWindow->content().setApplication(application);
    onboardingWindow->center();
    // The access step lowers the window for the system's alert; coming back to it raises it again.
    onboardingWindow->onDidBecomeKey = [weak] {
        if (auto self = weak.lock()) self->setLevel(WindowLevel::floating);
    };
    onboardingWindow->makeKeyAndOrderFront();
    if (application) application->activate();
}

// The flow may be the caller, through its finish callback. Its button closures and its recovery
// task hold it locked while they call, so dropping currentFlow here does not destroy it under
// them.
void OnboardingController::close() {
    RunLoop::assertMainThread();
    if (onboardingWindow) onboardingWindow->close();
    onboardingWindow.reset();
    currentFlow.reset();
}

void OnboardingController::lowerWindow() { setLevel(WindowLevel::normal); }

// A window object can still be held after it was closed, so the null check alone is not enough.
void OnboardingController::setLevel(int level) {
    if (onboardingWindow && !onboardingWindow->isClosed() && server) server->setLevel(onboardingWindow->window(), level);
}

bool OnboardingController::isShowing() const { return onboardingWindow && onboardingWindow->isVisible(); }

// Several changes before the post runs cost a single rebuild. The posted step also keeps the root
// from being replaced in the middle of the view handler that asked for it.
void OnboardingController::scheduleRender() {
    if (renderPosted) return;
    renderPosted = true;
    RunLoop::main().post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before body() runs, so a change raised while building posts another render
        // instead of being lost.
        self->renderPosted = false;
        if (self->onboardingWindow && self->currentFlow) self->onboardingWindow->setRoot(self->currentFlow->body());
    });
}

} // namespace trelis
