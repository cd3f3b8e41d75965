// Which keys the panel takes, how typing grows the search, and where the arrows go.

#include "Trelis/panel/PanelKeys.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

using Direction = PanelGrid::Direction;

// The code and the characters are set independently, so a case can leave the text empty and show
// that an arrow is known by its key code alone.
InputEvent keyDown(std::int64_t code, std::string characters = {}, std::uint64_t flags = 0) {
    InputEvent event;
    event.type = EventType::keyDown;
    event.keyCode = code;
    event.characters = std::move(characters);
    event.flags = flags;
    return event;
}

TEST(PanelKeys, TheEightKeysWhateverIsHeldTypingOnlyWithoutCommandOrControl) {
    constexpr std::uint64_t command = 0x100000, control = 0x40000, shift = 0x20000;
    // Reduces a result to its kind and keeps "no key" as an empty optional, so refused keys
    // compare in the same loop without reading through an empty result.
    const auto kind = [](const std::optional<PanelKey>& key) { return key ? std::optional(key->kind) : std::nullopt; };
    using K = PanelKey::Kind;
    struct Case {
        InputEvent event;
        std::optional<K> kind;
    };
    // Command leaves Escape (53) and the left arrow (123) working but turns "f" into no key at
    // all, while Shift still types "A". Code 122 with no characters gives nothing either.
    for (const auto& c : {Case{keyDown(36, "\r"), K::enter}, Case{keyDown(76, "\x03"), K::enter},
                          Case{keyDown(51, "\x7f"), K::erase}, Case{keyDown(53, "\x1b", command), K::escape},
                          Case{keyDown(123, {}, command), K::arrow}, Case{keyDown(3, "f", command), std::nullopt},
                          Case{keyDown(0, "a", control), std::nullopt}, Case{keyDown(0, "A", shift), K::typed},
                          Case{keyDown(122), std::nullopt}})
        EXPECT_EQ(kind(panelKey(c.event)), c.kind) << c.event.keyCode;
    EXPECT_EQ(panelKey(keyDown(125))->direction, Direction::down);
    EXPECT_EQ(panelKey(keyDown(126))->direction, Direction::up);
    EXPECT_EQ(panelKey(keyDown(124))->direction, Direction::right);
}

TEST(PanelKeys, TypedTextGrowsTheQueryUnlessItAddsNothing) {
    // The result is the whole new query, not just the added part; an empty optional means the
    // typed text was refused.
    EXPECT_EQ(PanelKeys::appendTyped("a", ""), "a");
    EXPECT_EQ(PanelKeys::appendTyped(" ", "x"), "x ");
    EXPECT_EQ(PanelKeys::appendTyped(" ", ""), std::nullopt);  // a search never starts with a space
    EXPECT_EQ(PanelKeys::appendTyped("", "x"), std::nullopt);
    EXPECT_EQ(PanelKeys::appendTyped("\t", "x"), std::nullopt);
    EXPECT_EQ(PanelKeys::appendTyped("\xEF\x9C\x80", "x"), std::nullopt);  // U+F700, an arrow's character
    // The two bytes of é are appended together, so refusing U+F700 must not turn into refusing all
    // text beyond ASCII.
    EXPECT_EQ(PanelKeys::appendTyped("\xC3\xA9", "caf"), "caf\xC3\xA9");
}

class SelectionMoves : public ::testing::Test {
protected:
    // Hidden: seven tiles in rows of five; then a folded Always Hidden block.
    SelectionMoves() {
        // With five columns, tiles 0 to 4 fill the first row, and 5 and 6 stand in columns 0 and 1
        // of the second.
        std::vector<PanelTile> hidden;
        for (int i = 0; i < 7; ++i) hidden.push_back(tile(i));
        PanelBlock block;
        block.grid = PanelGrid(hidden, 5, PanelLayout::panel, false, 1, std::nullopt, {}, std::nullopt);
        content.blocks.push_back(block);
        PanelBlock folded;
        folded.kind = PanelSection::Kind::alwaysHidden;
        folded.isFolded = true;
        // The folded block already holds its tile, so a test opens the fold by clearing the flag
        // alone.
        folded.grid = PanelGrid({tile(10)}, 5, PanelLayout::panel, false, 1, std::nullopt, {}, std::nullopt);
        content.blocks.push_back(folded);
    }
    // Equal numbers give equal identifiers, so a tile built afresh in an expectation matches the
    // one in the content.
    static PanelTile tile(int n) { return PanelTile::item(ItemID::bundle("com.example.app" + std::to_string(n))); }
    PanelKeys::SelectionMove to(int n) const { return {PanelKeys::SelectionMove::Kind::select, tile(n)}; }
    PanelContent content;
};

TEST_F(SelectionMoves, ArrowsStepWrapAndOpenTheFoldFromTheLastRow) {
    using Move = PanelKeys::SelectionMove;
    EXPECT_EQ(PanelKeys::moveSelection(std::nullopt, Direction::up, content), to(0));
    EXPECT_EQ(PanelKeys::moveSelection(tile(4), Direction::right, content), to(5));  // wraps to the next row
    // Tile 3 is in column 3, but the second row ends at column 1, so the move lands on 6.
    EXPECT_EQ(PanelKeys::moveSelection(tile(3), Direction::down, content), to(6));   // a shorter row: its last tile
    EXPECT_EQ(PanelKeys::moveSelection(tile(1), Direction::up, content), Move{});
    EXPECT_EQ(PanelKeys::moveSelection(tile(6), Direction::down, content).kind, Move::Kind::openFold);
    EXPECT_EQ(PanelKeys::moveSelection(tile(99), Direction::left, content), to(0));  // not shown: the first tile

    // With the fold open, Down and Right cross into the next grid.
    content.blocks[1].isFolded = false;
    EXPECT_EQ(PanelKeys::moveSelection(tile(6), Direction::right, content), to(10));
    EXPECT_EQ(PanelKeys::moveSelection(tile(6), Direction::down, content), to(10));
    // Up keeps the column: tile 10 is in column 0, above which the last row has tile 5. Left
    // follows reading order instead, back to tile 6.
    EXPECT_EQ(PanelKeys::moveSelection(tile(10), Direction::up, content), to(5));
    EXPECT_EQ(PanelKeys::moveSelection(tile(10), Direction::left, content), to(6));
}

} // namespace
} // namespace trelis::test
