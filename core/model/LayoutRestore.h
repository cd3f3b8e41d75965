#pragma once

// The reader's side of the layout text that Set Menu Bar Layout receives, and the plan that
// matches its entries to the items on the bar. Layout text comes from outside: any text, however
// long, deep or malformed, gives a layout or a `Failure`, never anything worse.

#include "core/model/ItemID.h"
#include "core/model/Section.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelis::LayoutRestore {

// Longest text read, in UTF-8 bytes.
inline constexpr std::size_t maxBytes = 0x40000;
// Most raw items in the whole document.
inline constexpr std::size_t maxItems = 1000;
// Most separators one plan creates.
inline constexpr std::size_t maxNewSeparators = 20;

struct Entry {
    // Trimmed; absent when missing or blank.
    std::optional<std::string> id;
    std::optional<std::string> name;
    bool isSeparator = false;

    bool operator==(const Entry&) const = default;

    // The name, else the identity, else "?".
    std::string label() const;
};

struct Layout {
    // In document order; a section may occur more than once.
    std::vector<std::pair<Section, std::vector<Entry>>> sections;

    bool operator==(const Layout&) const = default;
};

// Why a text is refused. It carries no words: the automation back end phrases each case.
struct Failure {
    enum class Kind {
        newerFormat,  // the document declares a format greater than 1 (in `format`)
        notALayout,   // anything else
    };
    Kind kind = Kind::notALayout;
    std::int64_t format = 0;

    bool operator==(const Failure&) const = default;

    static Failure newerFormat(std::int64_t format) { return Failure{Kind::newerFormat, format}; }
    static Failure notALayout() { return Failure{Kind::notALayout, 0}; }
};

std::expected<Layout, Failure> decode(std::string_view text);

// An item on the bar (the caller passes roster keys) with the name the user sees.
struct BoardItem {
    ItemID key;
    std::string name;

    bool operator==(const BoardItem&) const = default;
};

// One place in a section's drawing: an item on the bar, or a separator still to be created.
struct Slot {
    enum class Kind { item, newSeparator };
    Kind kind = Kind::newSeparator;
    // The item for `Kind::item`; empty for a new separator.
    ItemID id;

    bool operator==(const Slot&) const = default;

    static Slot item(ItemID id) { return Slot{Kind::item, std::move(id)}; }
    static Slot newSeparator() { return Slot{}; }
};

struct Plan {
    // Each section's drawing, left to right; a section without slots has no entry.
    std::map<Section, std::vector<Slot>> order;
    // Entries that match nothing, in document order.
    std::vector<Entry> missing;

    bool operator==(const Plan&) const = default;
};

// Which bar item each entry means and where it goes; `board` holds each section's items as they
// stand, `canPlace` whether an item may be moved.
Plan plan(const Layout& layout, const std::map<Section, std::vector<BoardItem>>& board,
          const std::function<bool(const ItemID&)>& canPlace);

// Puts back into a section's drawing the items of its current order that the drawing lacks,
// leaving out `excluded`.
std::vector<ItemID> mergeOrder(const std::vector<ItemID>& drawn, const std::vector<ItemID>& current,
                               const std::set<ItemID>& excluded);

} // namespace trelis::LayoutRestore
