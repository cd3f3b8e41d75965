#pragma once

// Where revealed hidden icons appear, chosen from three cards: in the menu bar, in a panel under
// the bar, or in one row under the bar. Each card draws a small abstract sketch of its target
// above its title; the selected one wears the accent colour. The picker only writes its binding:
// the pane that shows it decides what a change does. Main thread only.

#include "Trelis/settings/SettingsView.h"
#include "core/bar/RevealTarget.h"
#include "platform/view/View.h"

#include <string>

namespace trelis {

// The sketch of a target in `ink` (the revealed icons' colour): a bar with a chevron and, under it,
// the panel's grid or the row's strip.
View revealTargetSketch(RevealTarget target, ViewColour ink);

struct RevealTargetCard {
    RevealTarget target = RevealTarget::menuBar;
    std::string label;
    bool selected = false;
    std::function<void()> action;
    View body() const;
};

struct RevealTargetPicker {
    Binding<RevealTarget> selection;
    View body() const;
};

} // namespace trelis
