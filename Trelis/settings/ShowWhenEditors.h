#pragma once

// Where the person sets show-when rules: the card of the Menu Bar pane, with a switch and a
// condition per subject, and the popover of an icon tile, with its rule as a list of choices.
// Both explain why a rule cannot take effect and offer the fix. Every change goes through
// `ShowWhenRule`. Main thread only; the window that shows them keeps them and draws them again.

#include "Trelis/settings/ShowWhen.h"
#include "core/model/ItemID.h"
#include "core/model/ShowRuleSettings.h"
#include "platform/view/View.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class AppState;

struct ShowWhenUnavailable {
    ShowWhenSubject subject = ShowWhenSubject::battery;
    ShowRuleAvailability availability = ShowRuleAvailability::applies;
    std::function<void()> moveToHidden;
    View body() const;
};

class ShowWhenCard {
public:
    ShowWhenCard(AppState& appState, std::function<void()> redraw);

    // Battery and Wi-Fi always; Focus and Time Machine while an extra can carry their rule.
    std::vector<ShowWhenSubject> subjects() const;
    View body();

private:
    View row(ShowWhenSubject subject);

    AppState& appState;
    std::function<void()> redraw;
    // Bumped when a recently seen item's grace runs out, so its row draws its availability again.
    std::map<ShowWhenSubject, int> graceOver;
};

struct TilePopover {
    AppState* appState = nullptr;
    ItemID id;
    std::string name;
    std::optional<ShowWhenRule> rule;
    std::function<void()> editAlias;

    bool hasShortcut() const;
    View body() const;
};

// The rule a tile's popover offers for an item: none without a subject or while it is unavailable.
std::optional<ShowWhenRule> tileRule(AppState& appState, const ItemID& item);

} // namespace trelis
