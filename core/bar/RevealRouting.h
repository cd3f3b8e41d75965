#pragma once

// Small decisions around a reveal: which reasons are the user's own or follow the pointer, when a
// request is to be turned into a conceal or ignored, when the rehide timer must wait, and which
// display a reveal goes to. The callers gather the facts (settings, display behaviour, the state
// of the rehide state machine) and act on the verdict.

#include "core/model/DisplayBehavior.h"
#include "core/bar/RehideStateMachine.h"
#include "core/bar/RevealTarget.h"
#include "core/model/Section.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>

namespace trelis::RevealRouting {

// Reasons that are the user's own request (not displayPolicy, settingsPreview, itemInBar).
inline constexpr std::array<RevealReason, 6> userReasons{RevealReason::hover,   RevealReason::click,
                                                         RevealReason::doubleClick, RevealReason::hotkey,
                                                         RevealReason::statusItem, RevealReason::barDrag};
// Reasons whose reveal goes to the display under the pointer (not hotkey, settingsPreview, itemInBar).
inline constexpr std::array<RevealReason, 6> pointerReasons{RevealReason::hover,  RevealReason::displayPolicy,
                                                            RevealReason::click,  RevealReason::doubleClick,
                                                            RevealReason::statusItem, RevealReason::barDrag};

bool followsPointer(std::optional<RevealReason> reason);
// displayPolicy, settingsPreview, itemInBar, or no reason at all.
bool isPolicyReason(std::optional<RevealReason> reason);
// `offBar`: the display's configured target is not the menu bar.
bool wantsConfiguredPanel(RevealReason reason, bool offBar);
// Whether the panel, shown anew, remembers the click point.
bool isClickFor(std::optional<RevealReason> reason, bool option, bool alreadyShown);

// A user's request for Always Hidden on top of a policy reveal goes to the configured panel
// instead; `revealed` and `revealedReason` are those of the machine's `revealed` state.
bool replacesPolicyBar(const std::set<Section>& revealed, RevealReason revealedReason,
                       const std::set<Section>& requested, RevealReason reason, RevealTarget target);
// The status item's toggle of Hidden on a display that shows everything toggles Always Hidden too.
bool togglesAll(RevealReason reason, const std::set<Section>& sections, DisplayBehavior behavior);
// A click toggle on a display that shows these icons already is ignored.
bool ignoresToggle(RevealReason reason, const std::set<Section>& sections, DisplayBehavior behavior,
                   RevealTarget target);
// The rehide is deferred rather than sent as trigger(delayExpired).
bool rehideWaits(DisplayBehavior behavior, bool anchored, bool panelShows, const std::set<Section>& out);

// Which display a reveal goes to: the pointer's when it follows the pointer or is usable, else
// the decided one when usable, else the fallback.
template <class Display>
std::optional<Display> pickDisplay(bool followsPointer, const std::optional<Display>& pointer,
                                   const std::optional<Display>& decided, const std::optional<Display>& fallback,
                                   const std::function<bool(const Display&)>& usable) {
    if (pointer && (followsPointer || usable(*pointer))) return pointer;
    if (!decided) return fallback;
    // The pointer's display was already found unusable.
    if (pointer && *pointer == *decided) return fallback;
    if (usable(*decided)) return decided;
    return fallback;
}

} // namespace trelis::RevealRouting
