// Why the bar is busy now: the short answers the section grouper, the overflow reads and the
// chevron's hosting ask before they act on the bar on their own. The first condition that holds
// gives the answer, so the order of the tests is the order of importance.

#include "Trelis/AppState.h"

#include "Trelis/bookkeeping/SectionGrouper.h"
#include "Trelis/reveal/MenuBarBandMonitor.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/ItemMover.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <limits>

namespace trelis {

namespace {

// The words of the band monitor's holds; the application's own active window holds nothing here.
std::optional<std::string> holdWord(MenuBarBandMonitor::RevealHold hold) {
    // An empty answer means that the hold does not make the bar busy. With no default label a
    // compiler can warn when a new hold has no word yet.
    switch (hold) {
    case MenuBarBandMonitor::RevealHold::band: return "band";
    case MenuBarBandMonitor::RevealHold::ownWindow: return std::nullopt;
    case MenuBarBandMonitor::RevealHold::elevated: return "elevated";
    case MenuBarBandMonitor::RevealHold::drag: return "drag";
    case MenuBarBandMonitor::RevealHold::overflow: return "overflow";
    case MenuBarBandMonitor::RevealHold::menu: return "menu";
    case MenuBarBandMonitor::RevealHold::tooltip: return "tooltip";
    }
    return std::nullopt;
}

// A hook that has not been set counts as a no.
bool asks(const std::function<bool()>& place) { return place && place(); }

} // namespace

bool AppState::mainDisplayAsleep() const {
    const auto* displays = env.desktop.displays;
    return displays && displays->isAsleep(displays->mainDisplayID());
}

double AppState::secondsSinceAnyInput() const { return ApplyPass::inputIdleSeconds(*this); }

// Until the adoption time is set the answer is no, and busyReasons reports "booting". The
// monotonic clock keeps the two seconds right when the wall clock is changed.
bool AppState::ownItemsSettled() const {
    const auto& adopted = ownItemsAdoptedAt.get();
    return adopted && MonotonicClock::now() - *adopted >= std::chrono::seconds(2);
}

// The innermost of three layers: barStateReason asks this first and adds the reveal state and the
// panel, and busyReasons asks that one and adds the user, the display and the session.
std::optional<std::string> AppState::barBusyReason() const {
    if (applying.get()) return "an Apply pass has the bar";
    // Owners made on first use that do not exist yet hold nothing.
    std::optional<TransitionCoordinator::BarHold> hold;
    // Read from the member and not through transitions(), so that a mere question does not create
    // the coordinator.
    if (transitionsObject) hold = transitionsObject->barHold;
    if (hold == TransitionCoordinator::BarHold::quietApply) return "a quiet Apply has the bar";
    if (hold == TransitionCoordinator::BarHold::picturePass || picturePassSections) return "a picture pass has the bar";
    if (clockBlinkInFlight.get() || audioVideoRelayActive.get()) return "clock or Camera & mic relay in flight";
    if (itemPress && itemPress->current) return "item menu relay in flight";
    if (transitionsObject) return transitionsObject->busyReason();
    return std::nullopt;
}

std::optional<std::string> AppState::barStateReason() const {
    if (auto busy = barBusyReason()) return busy;
    const auto& state = rehide->state.value;
    if (std::holds_alternative<RehideStateMachine::State::Transitioning>(state)) return "reveal or conceal in progress";
    if (asks(panelIsOpen)) return "panel open";
    // A bar revealed by display policy does not count as busy. For any other reason it does, and
    // icons that are out on their own change the wording, not the answer.
    if (const auto* revealed = std::get_if<RehideStateMachine::State::Revealed>(&state);
        revealed && revealed->reason != RevealReason::displayPolicy) {
        if (!itemsInBar.empty()) return "icons out on their own";
        return "the bar is revealed (" + std::string(toRaw(revealed->reason)) + ")";
    }
    return std::nullopt;
}

// The flag beside the text is false for missing access, an overflowing bar, a sleeping display and
// a locked screen, and true for the other reasons. A new reason has to choose one of the two.
std::optional<AppState::BusyReason> AppState::busyReasons() const {
    if (!engineStarted.get() || !ownItemsSettled()) return BusyReason{"booting", true};
    if (!accessibilityGranted.get()) return BusyReason{"no accessibility access", false};
    if (auto state = barStateReason()) return BusyReason{*state, true};
    if (!ownItemPassLeads.empty()) return BusyReason{"own item placement queued", true};
    if (adoptionInFlight.get() || dropAdoptionInFlight.get()) return BusyReason{"user drag being adopted", true};
    if (overflowTrappedCount.get() > 0) return BusyReason{"bar overflows", false};
    if (grouperObject && grouperObject->menuTracking()) return BusyReason{"menu open", true};
    if (asks(commandBarIsOpen)) return BusyReason{"command bar open", true};
    if (asks(editorDragInFlight)) return BusyReason{"editor drag in progress", true};
    if (asks(onboardingShowing)) return BusyReason{"onboarding showing", true};
    if (env.desktop.pointer && env.desktop.pointer->pressedMouseButtons() != 0)
        return BusyReason{"mouse button down", true};
    if (mainDisplayAsleep()) return BusyReason{"display asleep", false};
    if (env.desktop.session && isScreenLocked(*env.desktop.session)) return BusyReason{"screen locked", false};
    if (env.desktop.displays) {
        auto displays = env.desktop.displays->activeDisplays();
        // The list has to be tested before front() is used. The point probed is the middle of the
        // first display at y=12: for bounds from 0 to 1440 that is (720, 12).
        if (!displays.empty() &&
            ItemMover::hiddenBarCovers(env.desktop, Point{displays.front().bounds.midX(), 12}))
            return BusyReason{"the bar is hidden over a full-screen app", true};
    }
    // Input 1.4 s ago still makes the bar busy; at exactly 1.5 s it no longer does.
    if (secondsSinceAnyInput() < 1.5) return BusyReason{"input active", true};
    // A hold without a word, which is the application's own window, does not end the search: the
    // open-menu test below still runs.
    if (bandMonitor)
        if (auto hold = bandMonitor->holdsReveal())
            if (auto word = holdWord(*hold)) return BusyReason{"pointer or drag in the bar: " + *word, true};
    if (env.desktop.windows && env.desktop.workspace)
        if (auto owner = openMenuOwner(*env.desktop.windows, env.desktop.workspace->currentProcessID()))
            return BusyReason{"menu window on screen (" + *owner + ")", true};
    // An empty result is the go-ahead. Desktop services that are not set were passed over above,
    // so their conditions count as not holding.
    return std::nullopt;
}

} // namespace trelis
