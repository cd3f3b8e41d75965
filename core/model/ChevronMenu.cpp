/*
 * Builds, normalises, rearranges and stores the menu. `fromJSON` turns stored texts into slots and
 * hands them to the two-argument constructor, which drops repeats, takes pinned entries out of
 * `hidden` and adds entries that are missing. `visibleMask` reads `order` and `hidden` to decide
 * which rows are drawn, and `visibleSlots` picks the rows by it. Writing goes through `toRaw` and
 * reading through `fromRaw`, so a text changed in `toRaw` is no longer recognised in settings
 * stored before.
 */
#include "core/model/ChevronMenu.h"

#include "core/model/JSONCoding.h"

#include <algorithm>

namespace trelis {

namespace {

std::set<ChevronMenuEntry> withoutPinned(const std::set<ChevronMenuEntry>& entries) {
    std::set<ChevronMenuEntry> out;
    for (const auto entry : entries) {
        if (!isPinned(entry)) {
            out.insert(entry);
        }
    }
    return out;
}

// A list of texts, or empty when the value is missing, null or holds anything but texts.
std::vector<std::string> readTexts(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) {
        return {};
    }
    std::vector<std::string> texts;
    texts.reserve(found->size());
    for (const auto& element : *found) {
        // One element that is not a text voids the whole list: ["search", 5] reads as empty.
        if (!element.is_string()) {
            return {};
        }
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

} // namespace

std::string_view toRaw(ChevronMenuEntry entry) {
    switch (entry) {
    case ChevronMenuEntry::search: return "search";
    case ChevronMenuEntry::settings: return "settings";
    case ChevronMenuEntry::toggle: return "toggle";
    case ChevronMenuEntry::showAll: return "showAll";
    case ChevronMenuEntry::animation: return "animation";
    case ChevronMenuEntry::revealTarget: return "revealTarget";
    case ChevronMenuEntry::checkForUpdates: return "checkForUpdates";
    case ChevronMenuEntry::editMenuBar: return "editMenuBar";
    case ChevronMenuEntry::quit: return "quit";
    }
    return {};
}

// Searches `allChevronMenuEntries` by the texts of `toRaw`, so an entry left out of that array
// could be written but not read back. "separator" is no entry and gives none.
template <> std::optional<ChevronMenuEntry> fromRaw<ChevronMenuEntry>(std::string_view raw) {
    for (const auto entry : allChevronMenuEntries) {
        if (toRaw(entry) == raw) {
            return entry;
        }
    }
    return std::nullopt;
}

bool isPinned(ChevronMenuEntry entry) {
    return entry == ChevronMenuEntry::settings || entry == ChevronMenuEntry::quit;
}

bool hasSubmenu(ChevronMenuEntry entry) {
    return entry == ChevronMenuEntry::animation || entry == ChevronMenuEntry::revealTarget;
}

std::string_view ChevronMenuSlot::text() const {
    return entry ? toRaw(*entry) : std::string_view{"separator"};
}

ChevronMenu::ChevronMenu() : order(defaultOrder), hidden(defaultHidden) {}

ChevronMenu::ChevronMenu(const std::vector<ChevronMenuSlot>& slots,
                         const std::set<ChevronMenuEntry>& hiddenEntries) {
    // Without slots, an empty hidden set stands for the default one. With slots it is taken at its
    // word: no entry they name is hidden.
    if (slots.empty()) {
        order = defaultOrder;
        hidden = hiddenEntries.empty() ? defaultHidden : withoutPinned(hiddenEntries);
        return;
    }
    std::set<ChevronMenuEntry> seen;
    // Separators all stay; of a repeated entry only the first place counts, as `insert` reports
    // whether it was new. [quit, search, quit] becomes [quit, search].
    for (const auto& slot : slots) {
        if (slot.isSeparator()) {
            order.push_back(slot);
        } else if (seen.insert(*slot.entry).second) {
            order.push_back(slot);
        }
    }
    std::vector<ChevronMenuSlot> missing;
    for (const auto entry : allChevronMenuEntries) {
        if (!seen.contains(entry)) {
            missing.push_back(ChevronMenuSlot::of(entry));
        }
    }
    hidden = withoutPinned(hiddenEntries);
    if (missing.empty()) {
        return;
    }
    // Entries a stored menu lacks go just before its last separator, so Quit stays at the bottom.
    auto at = order.end();
    const auto lastSeparator =
        std::find_if(order.rbegin(), order.rend(), [](const ChevronMenuSlot& s) { return s.isSeparator(); });
    if (lastSeparator != order.rend()) {
        // `base()` points one past the separator found, so `prev` lands on the separator itself.
        // [search, separator, quit] gets the seven other entries between search and the separator;
        // with no separator at all they go to the end.
        at = std::prev(lastSeparator.base());
    }
    order.insert(at, missing.begin(), missing.end());
    for (const auto& slot : missing) {
        // An added entry that is hidden by default starts hidden, though the stored set did not
        // name it.
        if (defaultHidden.contains(*slot.entry)) {
            hidden.insert(*slot.entry);
        }
    }
}

bool ChevronMenu::isHidden(ChevronMenuEntry entry) const {
    return !isPinned(entry) && hidden.contains(entry);
}

// A separator is only remembered at first and marked once a visible entry follows, so a trailing
// one is not drawn. [separator, search, separator, separator, quit] gives [false, true, true,
// false, true]: the first has nothing drawn above it, and the last finds nothing drawn since the
// one before it.
std::vector<bool> ChevronMenu::visibleMask() const {
    std::vector<bool> mask(order.size(), false);
    bool drawnSincePending = false;
    // A plain index rather than an optional: gcc's optimiser mistakes the optional for uninitialised.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t pending = none;
    for (std::size_t index = 0; index < order.size(); ++index) {
        const auto& slot = order[index];
        if (slot.isSeparator()) {
            if (drawnSincePending) {
                pending = index;
                drawnSincePending = false;
            }
            continue;
        }
        if (isHidden(*slot.entry)) {
            continue;
        }
        if (pending != none) {
            mask[pending] = true;
            pending = none;
        }
        mask[index] = true;
        drawnSincePending = true;
    }
    return mask;
}

std::vector<ChevronMenuSlot> ChevronMenu::visibleSlots() const {
    const auto mask = visibleMask();
    std::vector<ChevronMenuSlot> slots;
    for (std::size_t index = 0; index < order.size(); ++index) {
        if (mask[index]) {
            slots.push_back(order[index]);
        }
    }
    return slots;
}

ChevronMenu ChevronMenu::move(std::ptrdiff_t from, std::ptrdiff_t to) const {
    ChevronMenu moved = *this;
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    if (from == to || from < 0 || to < 0 || from >= count || to >= count) {
        return moved;
    }
    const auto slot = moved.order[static_cast<std::size_t>(from)];
    moved.order.erase(moved.order.begin() + from);
    // Erasing a slot before the target moves the target back by one. In [a, b, c, d], 0 to 2 gives
    // [b, a, c, d], inserted at 1; 3 to 1 needs no shift and gives [a, d, b, c].
    const auto target = from < to ? to - 1 : to;
    moved.order.insert(moved.order.begin() + target, slot);
    return moved;
}

nlohmann::ordered_json ChevronMenu::toJSON() const {
    auto orderTexts = nlohmann::ordered_json::array();
    for (const auto& slot : order) {
        orderTexts.push_back(std::string(slot.text()));
    }
    std::vector<std::string> hiddenTexts;
    for (const auto entry : hidden) {
        hiddenTexts.emplace_back(toRaw(entry));
    }
    // The set runs in enum order, toggle before showAll; sorting the texts puts "showAll" first.
    std::sort(hiddenTexts.begin(), hiddenTexts.end());
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["order"] = std::move(orderTexts);
    out["hidden"] = hiddenTexts;
    return out;
}

std::optional<ChevronMenu> ChevronMenu::fromJSON(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto orderTexts = readTexts(value, "order");
    // Without a usable order the whole default menu is returned and the stored hidden list is not
    // read.
    if (orderTexts.empty()) {
        return ChevronMenu{};
    }
    std::vector<ChevronMenuSlot> slots;
    for (const auto& text : orderTexts) {
        if (text == "separator") {
            slots.push_back(ChevronMenuSlot::separator());
        } else if (const auto entry = fromRaw<ChevronMenuEntry>(text)) {
            slots.push_back(ChevronMenuSlot::of(*entry));
        }
    }
    std::set<ChevronMenuEntry> hiddenEntries;
    for (const auto& text : readTexts(value, "hidden")) {
        if (const auto entry = fromRaw<ChevronMenuEntry>(text)) {
            hiddenEntries.insert(*entry);
        }
    }
    // When none of the order's texts was known, `slots` is empty here: the constructor takes the
    // default order but still honours the stored hidden entries.
    return ChevronMenu{slots, hiddenEntries};
}

} // namespace trelis
