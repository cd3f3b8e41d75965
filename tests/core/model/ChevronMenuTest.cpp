/*
 * Checks how a chevron menu is read from JSON, repaired, reordered, drawn and written back.
 * Construction and reading both complete a partial order: entries that the order lacks are put in,
 * and those hidden by default come back hidden. What is drawn is worked out afterwards from the
 * order and the hidden set, so hiding an entry does not remove its slot. Expected orders are
 * compared as lists of texts, which keeps a failure readable.
 */
#include "core/model/ChevronMenu.h"

#include "core/model/JSONCoding.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using E = ChevronMenuEntry;

// Lets the orders below be written as plain lists of entries; separators stand for no entry and
// come from sep instead.
ChevronMenuSlot S(E entry) { return ChevronMenuSlot::of(entry); }
const ChevronMenuSlot sep = ChevronMenuSlot::separator();

// Separators come out as the text "separator", so their positions are part of each comparison.
std::vector<std::string> texts(const std::vector<ChevronMenuSlot>& slots) {
    std::vector<std::string> out;
    for (const auto& slot : slots) {
        out.emplace_back(slot.text());
    }
    return out;
}

// A refused document is recorded as a failure and the default menu is returned so that the test
// can go on. Several tests expect the default menu, and for them only the check in here tells a
// refusal from a successful read. A test that expects a refusal has to call fromJSON itself.
ChevronMenu read(const char* json) {
    const auto menu = ChevronMenu::fromJSON(Json::parse(json));
    EXPECT_TRUE(menu.has_value()) << json;
    return menu.value_or(ChevronMenu{});
}

TEST(ChevronMenuTest, DefaultMenu) {
    const ChevronMenu menu;
    // Twelve slots: nine entries and three separators. Entries hidden by default still hold their
    // place in the order.
    EXPECT_EQ(texts(menu.order), (std::vector<std::string>{"search", "settings", "separator", "toggle", "showAll",
                                                           "separator", "animation", "revealTarget", "checkForUpdates",
                                                           "editMenuBar", "separator", "quit"}));
    EXPECT_EQ(menu.hidden, (std::set<E>{E::checkForUpdates, E::editMenuBar}));
    // Passing the defaults explicitly must give the same menu, so the repairs made on construction
    // leave a complete menu as it is.
    EXPECT_EQ((ChevronMenu{ChevronMenu::defaultOrder, ChevronMenu::defaultHidden}), menu);
}

// The stored order names two of the nine entries. With no separator to insert before, the other
// seven follow at the end in their default order, even after quit.
TEST(ChevronMenuTest, MissingEntriesAreAppendedWithoutASeparator) {
    const auto menu = read(R"({"order": ["quit", "search"], "hidden": []})");
    EXPECT_EQ(texts(menu.order), (std::vector<std::string>{"quit", "search", "settings", "toggle", "showAll", "animation",
                                                           "revealTarget", "checkForUpdates", "editMenuBar"}));
    // The stored hidden list is empty, yet both entries are hidden: the order lacked them, so they
    // take their default state.
    EXPECT_EQ(menu.hidden, (std::set<E>{E::checkForUpdates, E::editMenuBar}));
}

TEST(ChevronMenuTest, MissingEntriesGoBeforeTheLastSeparator) {
    // Only editMenuBar is missing. The last separator is at index 8, so the entry is inserted
    // there and quit stays alone in the last group. checkForUpdates is also hidden by default, but
    // the stored order lists it, so its absence from "hidden" counts and it stays shown.
    const auto menu = read(R"({"order": ["search", "settings", "separator", "toggle", "showAll", "animation",
                                         "revealTarget", "checkForUpdates", "separator", "quit"],
                               "hidden": ["toggle"]})");
    EXPECT_EQ(texts(menu.order), (std::vector<std::string>{"search", "settings", "separator", "toggle", "showAll",
                                                           "animation", "revealTarget", "checkForUpdates", "editMenuBar",
                                                           "separator", "quit"}));
    // The entry the stored menu lacked comes back hidden, because it is hidden by default.
    EXPECT_EQ(menu.hidden, (std::set<E>{E::toggle, E::editMenuBar}));
}

TEST(ChevronMenuTest, DuplicateEntriesAreDroppedButSeparatorsKept) {
    // The second search goes and both separators stay. The eight missing entries are placed before
    // the last separator, which here means between the two, so quit ends up above the trailing
    // one.
    const auto menu = read(R"({"order": ["search", "search", "separator", "separator"]})");
    EXPECT_EQ(texts(menu.order), (std::vector<std::string>{"search", "separator", "settings", "toggle", "showAll",
                                                           "animation", "revealTarget", "checkForUpdates", "editMenuBar",
                                                           "quit", "separator"}));
}

TEST(ChevronMenuTest, ReadingEdgeCases) {
    // Every entry listed and no "hidden": nothing is hidden.
    auto all = read(R"({"order": ["search", "settings", "toggle", "showAll", "animation", "revealTarget",
                                  "checkForUpdates", "editMenuBar", "quit"]})");
    // The default hidden set is applied only to entries that had to be added, and here none were.
    EXPECT_TRUE(all.hidden.empty());
    // An empty order is the default menu, whatever "hidden" says.
    EXPECT_EQ(read(R"({"order": [], "hidden": ["search"]})"), ChevronMenu{});
    // An object without either key still reads, as the default menu; compare the array at the end
    // of this test, which is refused.
    EXPECT_EQ(read(R"({})"), ChevronMenu{});
    // Only unknown texts: the default order with the hidden set read.
    auto unknown = read(R"({"order": ["bogus"], "hidden": ["search", "quit", "nope"]})");
    // The stored list was not empty, only its one text was unknown. That is why "hidden" is still
    // read here, while the empty order above ignores it.
    EXPECT_EQ(unknown.order, ChevronMenu::defaultOrder);
    // "quit" is dropped because it is pinned and "nope" because it is no entry. The default hidden
    // entries are not added either.
    EXPECT_EQ(unknown.hidden, (std::set<E>{E::search}));
    // A list holding anything but texts reads as empty.
    EXPECT_EQ(read(R"({"order": ["quit", 3]})"), ChevronMenu{});
    // A top level that is not an object gives no menu at all, so the caller can tell it from a
    // menu that fell back to the defaults.
    EXPECT_EQ(ChevronMenu::fromJSON(Json::parse("[]")), std::nullopt);
}

TEST(ChevronMenuTest, PinnedEntriesAreNeverHidden) {
    // The constructor strips the pinned entries, settings and quit, from the hidden set it is
    // given.
    const ChevronMenu menu{ChevronMenu::defaultOrder, {E::settings, E::quit, E::search}};
    EXPECT_EQ(menu.hidden, (std::set<E>{E::search}));
    ChevronMenu forced;
    // Writing to the field goes round the constructor, so isHidden has to check for pinned entries
    // itself and cannot rely on the set being filtered.
    forced.hidden.insert(E::quit);
    EXPECT_FALSE(forced.isHidden(E::quit));
    EXPECT_TRUE(forced.isHidden(E::editMenuBar));
    // An empty order with only pinned entries hidden: they go, and the default hidden set does
    // not replace them.
    EXPECT_TRUE((ChevronMenu{{}, {E::quit}}).hidden.empty());
    // With nothing passed in, the default hidden set is used. Together with the line above this
    // shows that the choice depends on the set as passed, before pinned entries are removed.
    EXPECT_EQ((ChevronMenu{{}, {}}).hidden, ChevronMenu::defaultHidden);
}

TEST(ChevronMenuTest, DrawnSlotsNeverDoubleOrDangleSeparators) {
    // The mask holds one flag for each slot of the order, hidden entries and undrawn separators
    // included.
    struct Case {
        std::vector<ChevronMenuSlot> order;
        std::set<E> hidden;
        std::vector<bool> mask;
    };
    // A separator is drawn only between two drawn entries, and the first of a run wins. In the
    // first case search and the first separator are drawn, toggle is hidden, the second separator
    // would then follow the first directly and is dropped, and quit is drawn.
    const Case cases[] = {
        // Everything between two separators hidden: one separator stays.
        {{S(E::search), sep, S(E::toggle), sep, S(E::quit)}, {E::toggle}, {true, true, false, false, true}},
        // Leading and trailing separators are not drawn.
        {{sep, S(E::search), sep}, {}, {false, true, false}},
        // Of several separators in a row, only the first is drawn.
        {{S(E::search), sep, sep, S(E::quit)}, {}, {true, true, false, true}},
        // A hidden entry at the top does not let a separator through.
        {{S(E::search), sep, S(E::quit)}, {E::search}, {false, false, true}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        ChevronMenu menu;
        // The fields are set directly because the constructor would add the missing entries, and
        // the mask would no longer line up with the order of the case.
        menu.order = c.order;
        menu.hidden = c.hidden;
        EXPECT_EQ(menu.visibleMask(), c.mask) << ::testing::PrintToString(texts(c.order));
    }
}

TEST(ChevronMenuTest, DefaultMenuDrawsWithoutTheHiddenEntries) {
    // Two of the twelve slots are hidden. Each separator still has a drawn entry on both sides, so
    // all three stay and ten slots remain.
    EXPECT_EQ(texts(ChevronMenu{}.visibleSlots()),
              (std::vector<std::string>{"search", "settings", "separator", "toggle", "showAll", "separator",
                                        "animation", "revealTarget", "separator", "quit"}));
}

TEST(ChevronMenuTest, MoveLandsBeforeTheTargetSlot) {
    ChevronMenu menu;
    menu.order = {S(E::search), S(E::settings), S(E::toggle), S(E::quit)};
    menu.hidden = {};
    // The move gives back a changed menu and leaves this one alone, so every call below starts
    // from the same four slots.
    const auto moved = [&](std::ptrdiff_t from, std::ptrdiff_t to) { return texts(menu.move(from, to).order); };
    // Both indexes count in the order before the move. Search leaves index 0 and lands before
    // toggle, which was at index 2, so it ends up at index 1.
    EXPECT_EQ(moved(0, 2), (std::vector<std::string>{"settings", "search", "toggle", "quit"}));
    EXPECT_EQ(moved(3, 1), (std::vector<std::string>{"search", "quit", "settings", "toggle"}));
    // Four slots have the indexes 0 to 3, so a target of 4 names no slot and the order comes back
    // unchanged. A negative source on the next line does the same.
    EXPECT_EQ(moved(0, 4), texts(menu.order));
    EXPECT_EQ(moved(-1, 2), texts(menu.order));
    EXPECT_EQ(moved(2, 2), texts(menu.order));
}

TEST(ChevronMenuTest, WritesHiddenSortedAndReadsBack) {
    // The whole text is compared, so the order of the keys counts as well as their values.
    EXPECT_EQ(ChevronMenu{}.toJSON().dump(),
              R"({"order":["search","settings","separator","toggle","showAll","separator","animation","revealTarget","checkForUpdates","editMenuBar","separator","quit"],"hidden":["checkForUpdates","editMenuBar"]})");
    // The constructor adds the seven missing entries before the separator, which is why reading
    // the written menu back gives an equal one. Animation and search are not in the order passed
    // in, but being named as hidden they stay hidden once added.
    const ChevronMenu custom{{S(E::quit), sep, S(E::toggle)}, {E::toggle, E::animation, E::search}};
    EXPECT_EQ(ChevronMenu::fromJSON(Json(custom.toJSON())), custom);
    // The entries the order lacked came back hidden by default, and everything is sorted by text.
    EXPECT_EQ(custom.toJSON()["hidden"].dump(), R"(["animation","checkForUpdates","editMenuBar","search","toggle"])");
}

TEST(ChevronMenuTest, EntryProperties) {
    for (const auto entry : allChevronMenuEntries) {
        // The raw text is what gets stored, so each entry has to survive the trip there and back.
        EXPECT_EQ(fromRaw<ChevronMenuEntry>(toRaw(entry)), entry);
        EXPECT_EQ(isPinned(entry), entry == E::settings || entry == E::quit);
        EXPECT_EQ(hasSubmenu(entry), entry == E::animation || entry == E::revealTarget);
    }
    // "separator" is the text of a slot but not of an entry, so code that reads an order has to
    // deal with it before looking up entries. Lookup is also case-sensitive, as the next line
    // shows.
    EXPECT_EQ(fromRaw<ChevronMenuEntry>("separator"), std::nullopt);
    EXPECT_EQ(fromRaw<ChevronMenuEntry>("Quit"), std::nullopt);
}

} // namespace
} // namespace trelis
