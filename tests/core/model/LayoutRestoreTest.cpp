/*
 * Follows a saved layout from text to a new arrangement. decode turns JSON text into a Layout or a
 * Failure, plan matches its entries against the items on the board and returns the slots for each
 * section plus the entries it could not place, and mergeOrder folds a current order into a drawn
 * one. The text helpers build input for the decode cases, while the plan cases share a fixture
 * whose board and unmovable set may be changed before plan is called.
 */
#include "core/model/LayoutRestore.h"

#include "core/model/TrelisBundle.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trelis {
namespace {

using LayoutRestore::BoardItem;
using LayoutRestore::Entry;
using LayoutRestore::Failure;
using LayoutRestore::Layout;
using LayoutRestore::Slot;

// Both arguments are spliced in as raw JSON. The format stands unquoted, so "2" becomes a number
// and "null" a real null, and several sections must arrive already joined by commas.
std::string document(const std::string& sections, const std::string& format = "1") {
    return R"({"format": )" + format + R"(, "sections": [)" + sections + "]}";
}

// Gives distinct ids without brackets: items(2) is {"id": "i0"},{"id": "i1"}, and items(0) is
// empty, which leaves a valid empty array once wrapped by section().
std::string items(std::size_t count) {
    std::string out;
    for (std::size_t index = 0; index < count; ++index) {
        out += (index == 0 ? "" : ",") + std::string(R"({"id": "i)") + std::to_string(index) + R"("})";
    }
    return out;
}

std::string section(const std::string& word, const std::string& itemsText) {
    return R"({"section": ")" + word + R"(", "items": [)" + itemsText + "]}";
}

TEST(LayoutRestoreDecodeTest, SizeLimitIsCheckedBeforeParsing) {
    std::string text = document(section("visible", R"({"id": "a"})"));
    // Trailing spaces are legal JSON, so the padded text stays a valid layout and its length alone
    // decides. The limit is inclusive: maxBytes is read, one byte more is refused.
    text.append(LayoutRestore::maxBytes - text.size(), ' ');
    ASSERT_EQ(text.size(), LayoutRestore::maxBytes);
    EXPECT_TRUE(LayoutRestore::decode(text).has_value());
    text.push_back(' ');
    EXPECT_EQ(LayoutRestore::decode(text).error(), Failure::notALayout());
}

TEST(LayoutRestoreDecodeTest, FormatIsCheckedBeforeEmptiness) {
    EXPECT_EQ(LayoutRestore::decode(document("")).error(), Failure::notALayout());
    // The sections are empty here as well, yet the answer is newerFormat: a text from a later
    // format is reported as such even when its contents would fail the current rules.
    EXPECT_EQ(LayoutRestore::decode(document("", "2")).error(), Failure::newerFormat(2));
    EXPECT_EQ(LayoutRestore::decode(document(section("hidden", ""), "7")).error(), Failure::newerFormat(7));
    // Only a format above 1 counts as newer. Zero, negatives, null and a missing key are all read
    // as the current format.
    for (const char* accepted : {"0", "-3", "1", "null"}) {
        EXPECT_TRUE(LayoutRestore::decode(document(section("hidden", ""), accepted)).has_value()) << accepted;
    }
    EXPECT_TRUE(LayoutRestore::decode(R"({"sections": [{"section": "hidden", "items": []}]})").has_value());
}

TEST(LayoutRestoreDecodeTest, ItemLimitCountsTheWholeDocument) {
    const auto split = [](std::size_t first, std::size_t second) {
        return document(section("visible", items(first)) + "," + section("hidden", items(second)));
    };
    // 600 + 400 = 1000 items is the most that is accepted. With 401 the sum is 1001 and the text
    // is refused, though neither section comes near the limit by itself.
    const auto read = LayoutRestore::decode(split(600, 400));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->sections[0].second.size() + read->sections[1].second.size(), 1000u);
    EXPECT_EQ(LayoutRestore::decode(split(600, 401)).error(), Failure::notALayout());
}

TEST(LayoutRestoreDecodeTest, SectionWords) {
    struct Case {
        const char* word;
        std::optional<Section> section;
    };
    const Case cases[] = {
        {"Always Hidden", Section::alwaysHidden}, {"always-hidden", Section::alwaysHidden},
        {"ALWAYS-HIDDEN", Section::alwaysHidden}, {"alwaysHidden", Section::alwaysHidden},
        {"Visible", Section::visible},            {"hidden", Section::hidden},
        {"always_hidden", std::nullopt},          {"shown", std::nullopt},
    };
    // Case is ignored and "always hidden" may be joined by a space, a hyphen or nothing, but not
    // by an underscore. The tested word sits in the second section, hence index 1 below. For
    // "Visible" the document names the same section twice, and both stay in the list unmerged.
    for (const auto& c : cases) {
        // A bad word anywhere fails the whole text.
        const auto decoded = LayoutRestore::decode(document(section("visible", "") + "," + section(c.word, "")));
        if (c.section) {
            ASSERT_TRUE(decoded.has_value()) << c.word;
            EXPECT_EQ(decoded->sections[1].first, *c.section) << c.word;
        } else {
            EXPECT_EQ(decoded.error(), Failure::notALayout()) << c.word;
        }
    }
}

TEST(LayoutRestoreDecodeTest, EntriesAreTrimmedAndClassified) {
    const std::string separatorID = ItemID::status(TrelisBundle::builtInID, "Trelis.Separator.1").rawValue();
    const std::string text = document(section("visible", R"(
        {"id": "  ", "name": ""},
        {"name": "  Clock \n"},
        {"id": "\u00a0status:a::b\u3000", "name": "\u2028"},
        {"kind": "Separator", "name": "gap"},
        {"id": ")" + separatorID + R"("},
        {"id": "x", "kind": "app", "bundleID": 5, "extra": {"deep": [1]}},
        {}
    )") + "," + section("hidden", ""));
    const auto decoded = LayoutRestore::decode(text);
    ASSERT_TRUE(decoded.has_value());
    // Seven objects give five entries: the first and the last have neither id nor name and are
    // dropped without failing the text. A separator is recognised by its kind word in any case or
    // by its id, and the wrongly typed bundleID and the unknown "extra" key are ignored.
    const Layout expected{{
        {Section::visible,
         {
             Entry{std::nullopt, "Clock", false},
             Entry{"status:a::b", std::nullopt, false},
             Entry{std::nullopt, "gap", true},
             Entry{separatorID, std::nullopt, true},
             Entry{"x", std::nullopt, false},
         }},
        {Section::hidden, {}},
    }};
    EXPECT_EQ(*decoded, expected);
    EXPECT_EQ(expected.sections[0].second[0].label(), "Clock");
    EXPECT_EQ(expected.sections[0].second[1].label(), "status:a::b");
    EXPECT_EQ(Entry{}.label(), "?");
}

TEST(LayoutRestoreDecodeTest, MalformedTextIsNotALayout) {
    // The brackets balance, so the text is well-formed JSON; nesting this deep must end in a
    // Failure, not in exhausted stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // A known key with the wrong type fails the whole text, and so does a section lacking its word
    // or its items. Invalid UTF-8 is refused on reading, whereas the export replaces it on
    // writing.
    const char* texts[] = {
        "",
        "not json",
        "[]",
        R"({"format": 1})",
        R"({"sections": {}})",
        R"({"format": "1", "sections": [{"section": "visible", "items": []}]})",
        R"({"format": 1.5, "sections": [{"section": "visible", "items": []}]})",
        R"({"sections": [{"section": "visible"}]})",
        R"({"sections": [{"items": []}]})",
        R"({"sections": [{"section": 3, "items": []}]})",
        R"({"sections": [{"section": "visible", "items": [{"id": 3}]}]})",
        R"({"sections": [{"section": "visible", "items": ["a"]}]})",
        R"({"sections": [{"section": "visible", "items": []}]} trailing)",
        "{\"sections\": [{\"section\": \"visible\", \"items\": [{\"id\": \"\xff\"}]}]}",
    };
    for (const char* text : texts) {
        EXPECT_EQ(LayoutRestore::decode(text).error(), Failure::notALayout()) << text;
    }
    EXPECT_EQ(LayoutRestore::decode(deep).error(), Failure::notALayout());
    // The layout itself is valid and an unknown key is normally ignored, so the depth of the value
    // under "x" is what causes the refusal.
    EXPECT_EQ(LayoutRestore::decode(R"({"sections": [{"section": "visible", "items": []}], "x": )" + deep + "}").error(),
              Failure::notALayout());
}

// --- Plan -------------------------------------------------------------------------------------

ItemID separatorKey(int number) {
    return ItemID::status(TrelisBundle::builtInID, "Trelis.Separator." + std::to_string(number));
}

struct LayoutRestorePlanTest : testing::Test {
    // Each section has its own traits to match against: separator 1 lies in Visible and separator
    // 2 in Hidden, "Twin" and "twin" differ only in case across two sections, and "Café" carries
    // an accent.
    std::map<Section, std::vector<BoardItem>> board{
        {Section::visible, {{ItemID{"clock"}, "Clock"}, {ItemID{"wifi"}, "Wi-Fi"}, {separatorKey(1), ""}}},
        {Section::hidden, {{ItemID{"cafe"}, "Café"}, {ItemID{"dup1"}, "Twin"}, {separatorKey(2), ""}}},
        {Section::alwaysHidden, {{ItemID{"dup2"}, "twin"}, {ItemID{"stuck"}, "Stuck"}}},
    };
    std::set<ItemID> unmovable{ItemID{"stuck"}};

    LayoutRestore::Plan plan(const Layout& layout) {
        // The predicate answers whether an item can be moved. It reads the unmovable set during
        // the call, so a case may edit the set or the board beforehand.
        return LayoutRestore::plan(layout, board, [&](const ItemID& id) { return !unmovable.contains(id); });
    }
};

TEST_F(LayoutRestorePlanTest, MatchesByIdentityThenByName) {
    // "wifi" is found by id despite its new name, and "CAFE" reaches "Café" because names are
    // compared without case or accents once the id finds nothing. "twin" fits both dup1 and dup2,
    // so it is reported missing instead of guessed; dup2 still ends the section, but as a
    // leftover.
    const Layout layout{{{Section::alwaysHidden,
                          {Entry{"wifi", "Renamed", false}, Entry{"gone", "CAFE", false}, Entry{std::nullopt, "twin", false},
                           Entry{std::nullopt, "nobody", false}, Entry{"gone2", std::nullopt, false}}}}};
    const auto result = plan(layout);
    EXPECT_EQ(result.order.at(Section::alwaysHidden),
              (std::vector<Slot>{Slot::item(ItemID{"wifi"}), Slot::item(ItemID{"cafe"}), Slot::item(ItemID{"dup2"})}));
    EXPECT_EQ(result.missing, (std::vector<Entry>{Entry{std::nullopt, "twin", false}, Entry{std::nullopt, "nobody", false},
                                                  Entry{"gone2", std::nullopt, false}}));
    // Leftovers stay in their own sections after the drawn items.
    EXPECT_EQ(result.order.at(Section::visible),
              (std::vector<Slot>{Slot::item(ItemID{"clock"}), Slot::item(separatorKey(1))}));
    EXPECT_EQ(result.order.at(Section::hidden),
              (std::vector<Slot>{Slot::item(ItemID{"dup1"}), Slot::item(separatorKey(2))}));
}

TEST_F(LayoutRestorePlanTest, SeparatorsAreReusedThenCreatedUpToTheLimit) {
    std::vector<Entry> separators(25, Entry{std::nullopt, std::nullopt, true});
    separators.front() = Entry{separatorKey(2).rawValue(), std::nullopt, true};  // named: reused by identity
    const Layout layout{{{Section::visible, separators}}};
    const auto result = plan(layout);
    const auto& visible = result.order.at(Section::visible);
    // Guards the indexing below, since an index past the end of a vector is undefined.
    ASSERT_GE(visible.size(), 3u);
    EXPECT_EQ(visible[0], Slot::item(separatorKey(2)));
    EXPECT_EQ(visible[1], Slot::item(separatorKey(1)));  // the visible pool's free separator
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(visible, Slot::newSeparator())), LayoutRestore::maxNewSeparators);
    // Of 25 entries, one takes the named separator, one the free separator of Visible and
    // maxNewSeparators become new ones; the remainder is reported missing. The subtraction is
    // unsigned and needs a limit of at most 23.
    EXPECT_EQ(result.missing.size(), 25u - 2u - LayoutRestore::maxNewSeparators);
    // The named separator was not handed out again as a leftover in Hidden.
    EXPECT_EQ(result.order.at(Section::hidden), (std::vector<Slot>{Slot::item(ItemID{"cafe"}), Slot::item(ItemID{"dup1"})}));
}

TEST_F(LayoutRestorePlanTest, PooledSeparatorNamedEarlierIsNotHandedOutAgain) {
    const Layout layout{{{Section::hidden, {Entry{std::nullopt, std::nullopt, true}}},
                         {Section::visible, {Entry{separatorKey(1).rawValue(), std::nullopt, true},
                                             Entry{std::nullopt, std::nullopt, true}}}}};
    const auto result = plan(layout);
    // separatorKey(1) is named, so it is no pool member; the visible pool is empty.
    EXPECT_EQ(result.order.at(Section::hidden).front(), Slot::item(separatorKey(2)));
    EXPECT_EQ(result.order.at(Section::visible)[0], Slot::item(separatorKey(1)));
    // The unnamed entry cannot borrow separator 2 either, as Hidden has already taken it, so a new
    // one is made.
    EXPECT_EQ(result.order.at(Section::visible)[1], Slot::newSeparator());
    EXPECT_EQ(std::ranges::count(result.order.at(Section::visible), Slot::newSeparator()), 1);
}

TEST_F(LayoutRestorePlanTest, FirstMentionWinsAndUnmovableItemsStayOut) {
    // "clock" goes to Hidden, and its second mention in Visible is skipped without being reported
    // missing. "stuck" exists but cannot be moved, so it is neither placed nor missing.
    // AlwaysHidden is drawn empty and still receives its leftover dup2.
    const Layout layout{{{Section::hidden, {Entry{"clock", std::nullopt, false}, Entry{"stuck", std::nullopt, false}}},
                         {Section::visible, {Entry{"clock", std::nullopt, false}}},
                         {Section::alwaysHidden, {}}}};
    const auto result = plan(layout);
    EXPECT_EQ(result.order.at(Section::hidden).front(), Slot::item(ItemID{"clock"}));
    EXPECT_EQ(result.order.at(Section::visible),
              (std::vector<Slot>{Slot::item(ItemID{"wifi"}), Slot::item(separatorKey(1))}));
    EXPECT_EQ(result.order.at(Section::alwaysHidden), (std::vector<Slot>{Slot::item(ItemID{"dup2"})}));
    EXPECT_TRUE(result.missing.empty());
    for (const auto& [section, slots] : result.order) {
        EXPECT_EQ(std::count(slots.begin(), slots.end(), Slot::item(ItemID{"stuck"})), 0);
    }
}

TEST_F(LayoutRestorePlanTest, SectionWithoutSlotsHasNoEntry) {
    board.clear();
    const auto result = plan(Layout{{{Section::hidden, {}}}});
    // A section with nothing to place gets no key at all, so looking it up with at() would throw;
    // callers have to expect the gap.
    EXPECT_TRUE(result.order.empty());
    EXPECT_EQ(result, LayoutRestore::Plan{});
}

TEST(LayoutRestoreMergeTest, MergeOrder) {
    const auto ids = [](std::initializer_list<const char*> texts) {
        std::vector<ItemID> out;
        for (const char* text : texts) {
            out.push_back(ItemID{text});
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<ItemID> drawn;
        std::vector<ItemID> current;
        std::set<ItemID> excluded;
        std::vector<ItemID> expected;
    };
    // With c, b drawn over a, b, c, the undrawn a precedes every shared item and leads the result.
    // With c, a drawn over a, m, n, c, z, the items m and n follow a, and z lands behind them, not
    // directly after c. An excluded item is left out without disturbing its neighbours: m still
    // follows a across x. When nothing is shared, the current items come after the drawn ones.
    const Case cases[] = {
        {"empty drawing", {}, ids({"a", "b", "x"}), {ItemID{"x"}}, ids({"a", "b"})},
        {"before first shared", ids({"c", "b"}), ids({"a", "b", "c"}), {}, ids({"a", "c", "b"})},
        {"after anchor", ids({"c", "a"}), ids({"a", "m", "n", "c", "z"}), {}, ids({"c", "a", "m", "n", "z"})},
        {"excluded keeps anchor", ids({"b", "a"}), ids({"a", "x", "m", "b"}), {ItemID{"x"}}, ids({"b", "a", "m"})},
        {"nothing shared", ids({"d"}), ids({"a", "b"}), {}, ids({"d", "a", "b"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LayoutRestore::mergeOrder(c.drawn, c.current, c.excluded), c.expected) << c.name;
    }
}

} // namespace
} // namespace trelis
