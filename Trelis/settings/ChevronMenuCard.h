#pragma once

// The card that edits the chevron's right-click menu: a mock-up of the menu in which every entry
// has a tick box, every row can be dragged to a new place, and Settings and Quit carry a lock
// because they never leave the menu. Reset brings back the built-in menu. Every edit is stored in
// the settings document and applied at once. Made with the settings window's panes and kept while
// they live, so a drag's target survives redraws. Main thread only.

#include "core/model/ChevronMenu.h"
#include "platform/view/View.h"
#include "platform/view/ViewStyle.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

class AppState;

// The title an entry has in the real menu.
std::string chevronMenuTitle(ChevronMenuEntry entry);

// The row position a drag carries: decimal text with an optional leading sign and nothing else.
// Text dragged in from another application is no position and gives none.
std::optional<std::ptrdiff_t> draggedRowPosition(std::string_view text);

class ChevronMenuCard {
public:
    ChevronMenuCard(AppState& hub, std::function<void()> redraw);

    View body(ColourScheme scheme);

    // Normalises the pair, stores it and applies the settings.
    void store(const std::vector<ChevronMenuSlot>& order, const std::set<ChevronMenuEntry>& hidden);
    void setShown(ChevronMenuEntry entry, bool shown);
    void reset();
    // A drop of dragged texts on the row at `row`: the first text must be a position, else the
    // drop is refused. A position that is no row is accepted and changes nothing.
    bool drop(std::size_t row, const std::vector<std::string>& texts);
    // A drag came over a row, or left it.
    void dragEntered(std::size_t row);
    void dragLeft(std::size_t row);

    // The row a drag is over.
    std::optional<std::size_t> target;

private:
    View row(std::size_t position, const ChevronMenuSlot& slot, bool shown, ColourScheme scheme);
    void setTarget(std::optional<std::size_t> value);

    AppState& hub;
    std::function<void()> redraw;
    // What the rows' drop delegates reach the card through; they outlive it harmlessly.
    std::shared_ptr<ChevronMenuCard*> self;
};

} // namespace trelis
