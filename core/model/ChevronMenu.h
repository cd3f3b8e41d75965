#pragma once

// The menu of the program's own status item: which entries it shows, in which order, with
// separators between groups. Every menu the settings hold is normalised: each entry exactly once,
// separators anywhere, and nothing pinned in `hidden`.

#include "core/model/JSONTypes.h"

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

enum class ChevronMenuEntry {
    search,
    settings,
    toggle,
    showAll,
    animation,
    revealTarget,
    checkForUpdates,
    editMenuBar,
    quit,
};

inline constexpr std::array<ChevronMenuEntry, 9> allChevronMenuEntries{
    ChevronMenuEntry::search,          ChevronMenuEntry::settings,    ChevronMenuEntry::toggle,
    ChevronMenuEntry::showAll,         ChevronMenuEntry::animation,   ChevronMenuEntry::revealTarget,
    ChevronMenuEntry::checkForUpdates, ChevronMenuEntry::editMenuBar, ChevronMenuEntry::quit,
};

std::string_view toRaw(ChevronMenuEntry entry);
template <> std::optional<ChevronMenuEntry> fromRaw<ChevronMenuEntry>(std::string_view raw);

// Settings and Quit are always shown: without them the user could lock themselves out.
bool isPinned(ChevronMenuEntry entry);
bool hasSubmenu(ChevronMenuEntry entry);

// One row of the menu: an entry, or a separator when `entry` is none.
struct ChevronMenuSlot {
    std::optional<ChevronMenuEntry> entry;

    bool operator==(const ChevronMenuSlot&) const = default;

    static ChevronMenuSlot separator() { return {}; }
    static ChevronMenuSlot of(ChevronMenuEntry e) { return ChevronMenuSlot{e}; }
    bool isSeparator() const { return !entry.has_value(); }
    // The entry's raw text, or "separator".
    std::string_view text() const;
};

struct ChevronMenu {
    std::vector<ChevronMenuSlot> order;
    std::set<ChevronMenuEntry> hidden;

    static const std::vector<ChevronMenuSlot> defaultOrder;
    static const std::set<ChevronMenuEntry> defaultHidden;

    // The default menu.
    ChevronMenu();
    // The normalised menu of these slots and hidden entries.
    ChevronMenu(const std::vector<ChevronMenuSlot>& slots, const std::set<ChevronMenuEntry>& hiddenEntries);

    bool operator==(const ChevronMenu&) const = default;

    bool isHidden(ChevronMenuEntry entry) const;
    // Per slot of `order`: whether it is drawn. No separator at either end, none doubled.
    std::vector<bool> visibleMask() const;
    std::vector<ChevronMenuSlot> visibleSlots() const;
    // The slot at `from` ends just before the slot that stood at `to`; out-of-range indices
    // leave the order alone. Not normalised: the settings card normalises after a drop.
    ChevronMenu move(std::ptrdiff_t from, std::ptrdiff_t to) const;

    // {"order": [...], "hidden": [...]}, hidden sorted by text.
    nlohmann::ordered_json toJSON() const;
    // Fails only when the value is not an object; unknown texts are dropped and the result is
    // normalised.
    static std::optional<ChevronMenu> fromJSON(const Json& value);
};

inline const std::vector<ChevronMenuSlot> ChevronMenu::defaultOrder{
    ChevronMenuSlot::of(ChevronMenuEntry::search),
    ChevronMenuSlot::of(ChevronMenuEntry::settings),
    ChevronMenuSlot::separator(),
    ChevronMenuSlot::of(ChevronMenuEntry::toggle),
    ChevronMenuSlot::of(ChevronMenuEntry::showAll),
    ChevronMenuSlot::separator(),
    ChevronMenuSlot::of(ChevronMenuEntry::animation),
    ChevronMenuSlot::of(ChevronMenuEntry::revealTarget),
    ChevronMenuSlot::of(ChevronMenuEntry::checkForUpdates),
    ChevronMenuSlot::of(ChevronMenuEntry::editMenuBar),
    ChevronMenuSlot::separator(),
    ChevronMenuSlot::of(ChevronMenuEntry::quit),
};

inline const std::set<ChevronMenuEntry> ChevronMenu::defaultHidden{
    ChevronMenuEntry::checkForUpdates,
    ChevronMenuEntry::editMenuBar,
};

} // namespace trelis
