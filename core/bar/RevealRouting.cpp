/*
 * Answers yes-or-no questions about a reveal request from the arguments alone, keeping no state of
 * its own. The reason-based tests look the reason up in the two arrays of the header, so editing
 * those arrays changes several verdicts at once.
 */
#include "core/bar/RevealRouting.h"

namespace trelis::RevealRouting {

namespace {

template <std::size_t N>
bool contains(const std::array<RevealReason, N>& reasons, RevealReason reason) {
    return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

bool isClick(RevealReason reason) { return reason == RevealReason::click || reason == RevealReason::doubleClick; }

} // namespace

// No reason counts as not following the pointer; the test on the optional must come before the
// dereference.
bool followsPointer(std::optional<RevealReason> reason) { return reason && contains(pointerReasons, *reason); }

bool isPolicyReason(std::optional<RevealReason> reason) { return !reason || !contains(userReasons, *reason); }

bool wantsConfiguredPanel(RevealReason reason, bool offBar) { return contains(userReasons, reason) && offBar; }

// The option matters just for a panel not yet shown, and a hover or hotkey does not qualify.
bool isClickFor(std::optional<RevealReason> reason, bool option, bool alreadyShown) {
    return option && !alreadyShown && reason && isClick(*reason);
}

bool replacesPolicyBar(const std::set<Section>& revealed, RevealReason revealedReason,
                       const std::set<Section>& requested, RevealReason reason, RevealTarget target) {
    return revealedReason == RevealReason::displayPolicy && !revealed.contains(Section::alwaysHidden) &&
           requested.contains(Section::alwaysHidden) && contains(userReasons, reason) &&
           target != RevealTarget::menuBar;
}

// The set must equal {hidden} exactly; a request that already names alwaysHidden as well gives
// false.
bool togglesAll(RevealReason reason, const std::set<Section>& sections, DisplayBehavior behavior) {
    return reason == RevealReason::statusItem && sections == std::set<Section>{Section::hidden} &&
           behavior == DisplayBehavior::alwaysShowAll;
}

bool ignoresToggle(RevealReason reason, const std::set<Section>& sections, DisplayBehavior behavior,
                   RevealTarget target) {
    return behavior == DisplayBehavior::alwaysShowAll && target != RevealTarget::menuBar && isClick(reason) &&
           !sections.contains(Section::alwaysHidden);
}

// One fact is enough to let the rehide go ahead: another display behaviour, an anchor, a showing
// panel, or alwaysHidden among the sections out.
bool rehideWaits(DisplayBehavior behavior, bool anchored, bool panelShows, const std::set<Section>& out) {
    return behavior == DisplayBehavior::alwaysShowAll && !anchored && !panelShows &&
           !out.contains(Section::alwaysHidden);
}

} // namespace trelis::RevealRouting
