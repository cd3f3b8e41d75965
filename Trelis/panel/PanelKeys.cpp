/*
 * Turns key-down events into the few keys the panel reacts to, edits the search text one keystroke
 * at a time, and works out where an arrow moves the selection. Nothing here holds state: each
 * function takes the event, query or selection it is given and returns a new value, so the caller
 * does the storing and redrawing. Key codes are matched first; what is left over travels as typed
 * text, which appendTyped still checks before it joins the query.
 */
#include "Trelis/panel/PanelKeys.h"

#include <algorithm>
#include <cstdint>

namespace trelis {

namespace {

// ⌘ or ⌃ held: the key belongs to menus and shortcuts.
constexpr std::uint64_t commandOrControl = 0x140000;

// Reads one UTF-8 scalar at `at`; a broken sequence reads as one byte.
char32_t scalarAt(std::string_view text, std::size_t& at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // The lead byte's high bits give the length: 0xE2 >> 4 is 0xE, so three bytes. A stray
    // continuation byte such as 0x80 matches no pattern and counts as one, so `at` still moves on.
    int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
    // A sequence cut short by the end of the text falls back to one byte, which keeps the reads
    // below in range.
    if (at + static_cast<std::size_t>(length) > text.size()) length = 1;
    // The mask drops the length bits: for three bytes 0xFF >> 4 is 0x0F, so 0xE2 leaves 2, and
    // each following byte shifts in six more bits.
    char32_t value = length == 1 ? byte : byte & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    at += static_cast<std::size_t>(length);
    return value;
}

bool isControlOrFunctionKey(char32_t scalar) {
    // The last range is where AppKit encodes arrows, F-keys and the like as characters; such a key
    // without a case in panelKey would otherwise end up in the query.
    return scalar < 0x20 || scalar == 0x7F || (scalar >= 0x80 && scalar < 0xA0) || (scalar >= 0xF700 && scalar <= 0xF8FF);
}

std::optional<PanelKeys::SelectionMove> select(const PanelTile& tile) {
    return PanelKeys::SelectionMove{PanelKeys::SelectionMove::Kind::select, tile};
}

} // namespace

std::optional<PanelKey> panelKey(const InputEvent& event) {
    using Direction = PanelGrid::Direction;
    const auto arrow = [](Direction direction) { return PanelKey{PanelKey::Kind::arrow, direction, {}}; };
    switch (event.keyCode) {
    case 36:
    case 76: return PanelKey{PanelKey::Kind::enter, {}, {}};
    case 51: return PanelKey{PanelKey::Kind::erase, {}, {}};
    case 53: return PanelKey{PanelKey::Kind::escape, {}, {}};
    case 123: return arrow(Direction::left);
    case 124: return arrow(Direction::right);
    case 125: return arrow(Direction::down);
    case 126: return arrow(Direction::up);
    default: break;
    }
    // Tested after the key codes, so the kinds above are reported even with ⌘ or ⌃ held.
    if (event.flags & commandOrControl) return std::nullopt;
    if (event.characters.empty()) return std::nullopt;
    return PanelKey{PanelKey::Kind::typed, Direction::left, event.characters};
}

namespace PanelKeys {

std::optional<std::string> appendTyped(std::string_view typed, std::string_view query) {
    if (typed.empty()) return std::nullopt;
    for (std::size_t at = 0; at < typed.size();)
        if (isControlOrFunctionKey(scalarAt(typed, at))) return std::nullopt;
    // Just a lone space as the first input is turned down; in "a b" the space joins as usual.
    if (query.empty() && typed == " ") return std::nullopt;
    return std::string(query) + std::string(typed);
}

std::string eraseLastCharacter(std::string_view query) {
    if (query.empty()) return {};
    // Walks back over continuation bytes (10xxxxxx) to the lead byte: "é" is C3 A9, so both go.
    // Stopping at 0 bounds the walk in a broken string too.
    std::size_t end = query.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(query[end]) & 0xC0) == 0x80) --end;
    return std::string(query.substr(0, end));
}

SelectionMove moveSelection(const std::optional<PanelTile>& selected, PanelGrid::Direction direction,
                            const PanelContent& content) {
    using Direction = PanelGrid::Direction;
    std::vector<const PanelGrid*> grids;
    // Folded blocks are left out, so the previous and following grids below are the nearest
    // unfolded ones.
    for (const auto& block : content.blocks)
        if (!block.isFolded) grids.push_back(&block.grid);
    const bool anyFolded = std::ranges::any_of(content.blocks, [](const PanelBlock& b) { return b.isFolded; });

    if (selected) {
        for (std::size_t index = 0; index < grids.size(); ++index) {
            const PanelGrid& grid = *grids[index];
            const auto placed = grid.placementOrEmpty(*selected);
            if (!placed) continue;
            // A neighbour inside the grid wins; the switch below decides at the grid's edge.
            if (auto next = grid.neighbour(*selected, direction)) return *select(*next);
            const PanelGrid* previous = index > 0 ? grids[index - 1] : nullptr;
            const PanelGrid* following = index + 1 < grids.size() ? grids[index + 1] : nullptr;
            const auto inRow = [&](const std::vector<PanelGrid::Placement>& row) -> SelectionMove {
                if (row.empty()) return {};
                // Keeps the column when crossing into another block, limited to the row's end:
                // from column 5 into a row of three lands on index 2.
                const auto at = std::min<std::size_t>(row.size() - 1, static_cast<std::size_t>(placed->column));
                return *select(row[at].tile);
            };
            switch (direction) {
            case Direction::left:
                if (previous && !previous->rows.empty() && !previous->rows.back().empty())
                    return *select(previous->rows.back().back().tile);
                return {};
            case Direction::right:
                if (following)
                    if (auto first = following->firstTile()) return *select(*first);
                return {};
            case Direction::up:
                if (previous && !previous->rows.empty()) return inRow(previous->rows.back());
                return {};
            case Direction::down:
                if (following) return following->rows.empty() ? SelectionMove{} : inRow(following->rows.front());
                // Below the last unfolded grid, a folded block makes the arrow ask for the fold to
                // open; no tile goes with that answer.
                return anyFolded ? SelectionMove{SelectionMove::Kind::openFold, {}} : SelectionMove{};
            }
            return {};
        }
    }
    // With no selection, or one that sits in no unfolded grid, an arrow in whichever direction
    // starts at the first tile there is.
    for (const PanelGrid* grid : grids)
        if (auto first = grid->firstTile()) return *select(*first);
    return {};
}

} // namespace PanelKeys
} // namespace trelis
