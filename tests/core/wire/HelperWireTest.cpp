/*
 * Checks how commands and events travel as JSON bytes between a program and its helpers: what
 * encode writes, what decode accepts, and which decoded values passesMessageChecks lets through.
 * Decoding settles only shape and types; the limits on lengths, ranges, counts and duplicate
 * titles are a second step, and receive runs both and reports why a message was dropped. The small
 * builders at the top make values that pass, so a test can spoil one field and know what caused
 * the result. The limits are probed at the last accepted value and the first refused one, so
 * changing a limit means changing the cases here too.
 */
#include "core/wire/HelperWire.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace trelis {
namespace {

using HelperWire::Bytes;

// Copies the characters without a terminating zero, so sizes reported for a message match the
// visible text.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Gives an item that passes the message checks as long as the title does. The optional length and
// picture stay unset.
HostedItem item(std::string title) {
    HostedItem out;
    out.title = std::move(title);
    out.kind = HostedItem::Kind::launcher;
    out.text = "A";
    out.alpha = 1;
    return out;
}

// These two only decode. A result here says nothing about whether the value would pass the message
// checks.
std::optional<HelperCommand> command(std::string_view text) { return HelperWire::decode<HelperCommand>(bytesOf(text)); }
std::optional<HelperEvent> event(std::string_view text) { return HelperWire::decode<HelperEvent>(bytesOf(text)); }

// The encoded text is compared byte for byte, so a renamed key or added white space fails here
// even if decode still reads it. An empty list is a valid sync and is written as an empty array,
// not left out.
TEST(HelperWireTest, EmptySyncAndQuitHaveTheirExactForms) {
    const auto sync = HelperWire::encode(HelperCommand::sync({}));
    ASSERT_TRUE(sync);
    EXPECT_EQ(textOf(*sync), R"({"sync":{"_0":[]}})");
    EXPECT_TRUE(HelperCommand::sync({}).passesMessageChecks());
    EXPECT_EQ(HelperWire::decode<HelperCommand>(*sync), HelperCommand::sync({}));

    const auto quit = HelperWire::encode(HelperCommand::quit());
    ASSERT_TRUE(quit);
    EXPECT_EQ(textOf(*quit), R"({"quit":{}})");
    EXPECT_EQ(HelperWire::decode<HelperCommand>(*quit), HelperCommand::quit());
}

TEST(HelperWireTest, ItemsRoundTripWithEveryField) {
    HostedItem full = item("app.vesk9.Trelis.separator.1");
    full.kind = HostedItem::Kind::extra;
    full.text = "Ünïcödé ✓";
    full.length = 22.5;
    // 0.1 has no exact binary form, so it compares equal after the trip only if enough digits are
    // written.
    full.alpha = 0.1;
    // Bytes such as 0x89, 0 and 255 cannot stand in JSON text as they are, which is why pictures
    // travel as Base64.
    full.imagePNG = Bytes{0x89, 'P', 'N', 'G', 0, 255};
    full.imageIsTemplate = true;
    full.removable = true;
    HostedItem bare = item("b");
    bare.alpha = -0.0;
    const HelperCommand sent = HelperCommand::sync({full, bare});
    const auto encoded = HelperWire::encode(sent);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(textOf(*encoded).find('\n'), std::string::npos);
    const auto decoded = HelperWire::decode<HelperCommand>(*encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, sent);
    const auto& items = std::get<HelperCommand::Sync>(decoded->value).items;
    // Negative zero compares equal to zero, so the equality above cannot notice a lost sign;
    // signbit can.
    EXPECT_TRUE(std::signbit(items[1].alpha));
    // The search starts at the second item's title, past the length that the first item does
    // carry.
    EXPECT_EQ(textOf(*encoded).find("length", textOf(*encoded).find("\"b\"")), std::string::npos)
        << "absent optional fields are left out";
}

// An unknown key beside a known one is ignored, null in an optional field means absent, and the
// integer 1 is read as the double 1.0. This leniency ends at types and required fields, as the
// next test shows.
TEST(HelperWireTest, ReadersAcceptAnyKeyOrderNullsIntegersAndUnknownKeys) {
    const auto decoded = command(R"({"future":1,"sync":{"extra":true,"_0":[
        {"removable":false,"imageIsTemplate":false,"alpha":1,"kind":"separator","text":"","title":"x",
         "imagePNG":null,"length":null,"color":"red"}]}})");
    ASSERT_TRUE(decoded);
    HostedItem expected = item("x");
    expected.kind = HostedItem::Kind::separator;
    expected.text = "";
    EXPECT_EQ(*decoded, HelperCommand::sync({expected}));
    EXPECT_EQ(command(R"({"quit":{"why":"because"}})"), HelperCommand::quit());
}

TEST(HelperWireTest, MalformedCommandsDoNotDecode) {
    // Complete and valid, so in the list that holds it only the stray 5 can be the reason for
    // refusal. The last line of this test confirms that the item decodes by itself.
    const std::string goodItem = R"({"title":"x","kind":"launcher","text":"","alpha":1,"imageIsTemplate":false,"removable":false})";
    for (const std::string& text : {
             std::string(R"({"quit":1})"),
             std::string(R"({"quit":[]})"),
             std::string(R"({"sync":{"_0":[]},"quit":{}})"),
             std::string(R"({"other":{}})"),
             std::string(R"({})"),
             std::string(R"([{"quit":{}}])"),
             std::string(R"({"sync":{}})"),
             std::string(R"({"sync":{"_0":{}}})"),
             std::string(R"({"sync":{"_0":[)") + goodItem + R"(,5]}})",
             std::string(R"({"sync":{"_0":[{"title":"x","kind":"button","text":"","alpha":1,"imageIsTemplate":false,"removable":false}]}})"),
             std::string(R"({"sync":{"_0":[{"title":"x","kind":"launcher","alpha":1,"imageIsTemplate":false,"removable":false}]}})"),
             std::string(R"({"sync":{"_0":[{"title":"x","kind":"launcher","text":"","alpha":"1","imageIsTemplate":false,"removable":false}]}})"),
             std::string(R"({"sync":{"_0":[{"title":"x","kind":"launcher","text":"","alpha":1,"imageIsTemplate":0,"removable":false}]}})"),
             std::string(R"({"sync":{"_0":[{"title":"x","kind":"launcher","text":"","alpha":1,"imageIsTemplate":false,"removable":false,"imagePNG":"!!"}]}})"),
             std::string(R"({"sync":{"_0":[{"title":null,"kind":"launcher","text":"","alpha":1,"imageIsTemplate":false,"removable":false}]}})"),
             std::string("{\"quit\":{}} trailing"),
             std::string("{\"sync\":{\"_0\":[{\"title\":\"\xff\"}]}}"),
         }) {
        // One bad element or field refuses the whole message; there is no partial list. Null is
        // refused for the required title although it is accepted for an optional field, and 0 does
        // not count as false.
        EXPECT_FALSE(command(text)) << text;
    }
    EXPECT_TRUE(command(std::string(R"({"sync":{"_0":[)") + goodItem + "]}}"));
}

TEST(HelperWireTest, NoPrefixOfAMessageAndNoDeepNestingCrashes) {
    const auto encoded = HelperWire::encode(HelperCommand::sync({item("a"), item("b")}));
    ASSERT_TRUE(encoded);
    for (std::size_t length = 0; length < encoded->size(); ++length) {
        // A proper prefix lacks at least the last closing brace, so none is complete JSON. The
        // span views the encoded buffer and starts with length 0, the empty message.
        EXPECT_FALSE(HelperWire::decode<HelperCommand>(std::span(encoded->data(), length)));
        EXPECT_FALSE(HelperWire::decode<HelperEvent>(std::span(encoded->data(), length)));
    }
    // About 200 kB, well under the message size limit, so the nesting has to be handled by the
    // parser itself. One that recursed for each bracket without a bound could exhaust the stack.
    const std::string deep = R"({"sync":{"_0":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
    EXPECT_FALSE(command(deep));
}

// The name also goes into the generated test name, so it must stay distinct from the other names
// in the table.
struct ItemCheck {
    const char* name;
    HostedItem item;
    bool passes;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const ItemCheck& c, std::ostream* out) { *out << c.name; }

// Applies the change to a passing item before returning, so a lambda may capture locals by
// reference.
HostedItem with(std::function<void(HostedItem&)> change) {
    HostedItem out = item("t");
    change(out);
    return out;
}

class ItemCheckTable : public testing::TestWithParam<ItemCheck> {};

// The item is sent alone, so neither the item count nor a duplicate title can affect the result.
TEST_P(ItemCheckTable, AppliesTheItemLimits) {
    EXPECT_EQ(HelperCommand::sync({GetParam().item}).passesMessageChecks(), GetParam().passes) << GetParam().name;
}

// At namespace scope, so the lambdas in the table can use these without a capture. NaN needs its
// own cases because every ordered comparison with it is false: a test for below 0 or above 1 alone
// would let it through.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The euro sign takes three bytes in UTF-8, so 100 of them make 300 bytes. That is over the
// 256-byte title limit though the character count is not, which shows that bytes are counted.
std::string euros(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "€";
    return out;
}

// Accepted ranges are inclusive: title 1 to 256 bytes, text 0 to 1024 bytes, alpha 0 to 1, length
// 0 to 1024, picture up to 262144 bytes. Negative zero passes since it equals 0.
INSTANTIATE_TEST_SUITE_P(Limits, ItemCheckTable, testing::Values(
    ItemCheck{"title of 256 bytes", item(std::string(256, 'a')), true},
    ItemCheck{"title of 257 bytes", item(std::string(257, 'a')), false},
    ItemCheck{"100 three-byte characters", item(euros(100)), false},
    ItemCheck{"empty title", item(""), false},
    ItemCheck{"text of 1024 bytes", with([](HostedItem& i) { i.text = std::string(1024, 'x'); }), true},
    ItemCheck{"empty text", with([](HostedItem& i) { i.text = ""; }), true},
    ItemCheck{"text of 1025 bytes", with([](HostedItem& i) { i.text = std::string(1025, 'x'); }), false},
    ItemCheck{"alpha 0", with([](HostedItem& i) { i.alpha = 0; }), true},
    ItemCheck{"alpha -0 (negative zero)", with([](HostedItem& i) { i.alpha = -0.0; }), true},
    ItemCheck{"alpha 1.0000001", with([](HostedItem& i) { i.alpha = 1.0000001; }), false},
    ItemCheck{"alpha negative", with([](HostedItem& i) { i.alpha = -0.5; }), false},
    ItemCheck{"alpha NaN", with([](HostedItem& i) { i.alpha = nan; }), false},
    ItemCheck{"length 1024", with([](HostedItem& i) { i.length = 1024; }), true},
    ItemCheck{"length 0", with([](HostedItem& i) { i.length = 0; }), true},
    ItemCheck{"length 1024.5", with([](HostedItem& i) { i.length = 1024.5; }), false},
    ItemCheck{"length -1", with([](HostedItem& i) { i.length = -1; }), false},
    ItemCheck{"length NaN", with([](HostedItem& i) { i.length = nan; }), false},
    ItemCheck{"length infinite", with([](HostedItem& i) { i.length = inf; }), false},
    ItemCheck{"picture of 262144 bytes", with([](HostedItem& i) { i.imagePNG = Bytes(262144, 1); }), true},
    ItemCheck{"picture of 262145 bytes", with([](HostedItem& i) { i.imagePNG = Bytes(262145, 1); }), false}),
    [](const auto& info) { return test::caseName(info.param.name); });

TEST(HelperWireTest, SyncChecksCountAndUniqueTitles) {
    std::vector<HostedItem> items;
    for (int i = 0; i < 256; ++i) items.push_back(item("item " + std::to_string(i)));
    EXPECT_TRUE(HelperCommand::sync(items).passesMessageChecks());
    // The new title is unique too, so only the count of 257 can fail the check.
    items.push_back(item("item 256"));
    EXPECT_FALSE(HelperCommand::sync(items).passesMessageChecks());

    // Differs in kind and alpha, so the refusal shows that the title alone identifies an item
    // within a sync.
    HostedItem other = item("same");
    other.kind = HostedItem::Kind::extra;
    other.alpha = 0.5;
    EXPECT_FALSE(HelperCommand::sync({item("same"), other}).passesMessageChecks());
    // Canonically equivalent spellings are one title.
    EXPECT_FALSE(HelperCommand::sync({item("caf\u00e9"), item("cafe\u0301")}).passesMessageChecks());
    EXPECT_TRUE(HelperCommand::quit().passesMessageChecks());
}

// JSON has no notation for NaN or infinity, so encode returns nothing instead of writing text that
// no reader could parse.
TEST(HelperWireTest, NonFiniteFloatsCannotBeEncoded) {
    EXPECT_FALSE(HelperWire::encode(HelperCommand::sync({with([](HostedItem& i) { i.alpha = nan; })})));
    EXPECT_FALSE(HelperWire::encode(HelperCommand::sync({with([](HostedItem& i) { i.length = inf; })})));
    const HelperEvent clicked{HelperEvent::Clicked{"app.vesk9.Trelis.items.hidden", "t", false, inf, 1}};
    EXPECT_FALSE(clicked.passesMessageChecks());
    EXPECT_FALSE(HelperWire::encode(clicked));
}

TEST(HelperWireTest, EventsRoundTripAndAreChecked) {
    const std::string bundle = "app.vesk9.Trelis.items.hidden";
    const std::vector<HelperEvent> events{
        {HelperEvent::Ready{bundle}},
        {HelperEvent::Hosted{bundle, "t"}},
        {HelperEvent::Clicked{bundle, "t", true, -120.25, -0.1}},
        {HelperEvent::DraggedOff{bundle, "t"}},
    };
    for (const HelperEvent& sent : events) {
        EXPECT_TRUE(sent.passesMessageChecks());
        const auto encoded = HelperWire::encode(sent);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(HelperWire::decode<HelperEvent>(*encoded), sent) << textOf(*encoded);
        // The two message types share no top-level key, so an event is never mistaken for a
        // command.
        EXPECT_FALSE(HelperWire::decode<HelperCommand>(*encoded));
    }
    EXPECT_EQ(textOf(*HelperWire::encode(events[0])), R"({"ready":{"bundle":"app.vesk9.Trelis.items.hidden"}})");
    EXPECT_EQ(event(R"({"clicked":{"bundle":"b","title":"t","rightButton":false,"x":3,"y":-4}})"),
              (HelperEvent{HelperEvent::Clicked{"b", "t", false, 3, -4}}));

    // Bundle and title in events follow the same rule as item titles: 1 to 256 bytes.
    EXPECT_FALSE((HelperEvent{HelperEvent::Ready{""}}).passesMessageChecks());
    EXPECT_FALSE((HelperEvent{HelperEvent::Ready{std::string(257, 'b')}}).passesMessageChecks());
    EXPECT_TRUE((HelperEvent{HelperEvent::Ready{std::string(256, 'b')}}).passesMessageChecks());
    EXPECT_FALSE((HelperEvent{HelperEvent::Hosted{bundle, ""}}).passesMessageChecks());
    EXPECT_FALSE((HelperEvent{HelperEvent::DraggedOff{bundle, std::string(257, 't')}}).passesMessageChecks());

    EXPECT_FALSE(event(R"({"clicked":{"bundle":"b","title":"t","rightButton":1,"x":3,"y":4}})"));
    EXPECT_FALSE(event(R"({"clicked":{"bundle":"b","title":"t","x":3,"y":4}})"));
    EXPECT_FALSE(event(R"({"hosted":{"bundle":"b"}})"));
    EXPECT_FALSE(event(R"({"ready":{"bundle":"b"},"hosted":{"bundle":"b","title":"t"}})"));
    EXPECT_FALSE(event(R"({"ready":"b"})"));

    // A number too large for a double never passes as a coordinate.
    const auto huge = HelperWire::receive<HelperEvent>(bytesOf(R"({"clicked":{"bundle":"b","title":"t","rightButton":false,"x":1e400,"y":0}})"));
    // 1e400 is beyond the largest double, about 1.8e308. Using receive makes the result hold
    // whether the parser refuses the number or turns it into infinity, which the checks refuse.
    EXPECT_FALSE(huge);
}

// Pads a valid message with trailing white space up to a total size.
Bytes padded(std::size_t total) {
    // The message itself is 11 bytes, so total must be at least that or resize would cut it.
    // Spaces after the value are legal JSON, unlike the trailing word refused earlier.
    Bytes out = bytesOf(R"({"quit":{}})");
    out.resize(total, ' ');
    return out;
}

TEST(HelperWireTest, SizeLimitHoldsOnBothPaths) {
    EXPECT_EQ(HelperWire::decode<HelperCommand>(padded(HelperWire::maxMessageBytes)), HelperCommand::quit());
    EXPECT_FALSE(HelperWire::decode<HelperCommand>(padded(HelperWire::maxMessageBytes + 1)));

    std::vector<HostedItem> heavy;
    // Base64 turns 262144 bytes into 349528 characters. Thirteen pictures need 4543864, above the
    // 4194304 of 4 MiB, while eleven need 3844808 and leave room for the other fields.
    for (int i = 0; i < 13; ++i) {
        heavy.push_back(with([&](HostedItem& it) {
            it.title = "p" + std::to_string(i);
            it.imagePNG = Bytes(HostedItem::maxImageBytes, 7);
        }));
    }
    const HelperCommand big = HelperCommand::sync(heavy);
    // The message checks look at items, not at the total encoded size, so a command can pass them
    // and still be refused by encode. Titles must differ for this to hold.
    EXPECT_TRUE(big.passesMessageChecks());
    EXPECT_FALSE(HelperWire::encode(big)) << "13 full pictures exceed 4 MiB once in Base64";
    heavy.resize(11);
    const auto fits = HelperWire::encode(HelperCommand::sync(heavy));
    ASSERT_TRUE(fits);
    EXPECT_LE(fits->size(), HelperWire::maxMessageBytes);
}

TEST(HelperWireTest, ReceiveDecodesThenChecksAndGivesTheReason) {
    using Reason = HelperWire::Dropped::Reason;
    // The content would be a valid quit, so size alone decides and is reported as its own reason.
    const auto tooLarge = HelperWire::receive<HelperCommand>(padded(HelperWire::maxMessageBytes + 1));
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().reason, Reason::tooLarge);

    const Bytes garbage = bytesOf("nope");
    const auto undecodable = HelperWire::receive<HelperEvent>(garbage);
    ASSERT_FALSE(undecodable);
    // The error carries the size of the dropped message, 4 bytes for "nope", and the log line
    // gives that size without the content.
    EXPECT_EQ(undecodable.error(), (HelperWire::Dropped{Reason::undecodable, 4}));
    EXPECT_EQ(undecodable.error().logLine(), "helpers: dropped a 4-byte message that fails the message checks");

    // Well formed with the right types, so it decodes; only the empty bundle then fails the
    // checks.
    const Bytes empty = bytesOf(R"({"ready":{"bundle":""}})");
    const auto failing = HelperWire::receive<HelperEvent>(empty);
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().reason, Reason::failsChecks);

    const auto good = HelperWire::receive<HelperCommand>(bytesOf(R"({"quit":{}})"));
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, HelperCommand::quit());
}

// Raw values are the strings used for kind in the JSON. Matching is case-sensitive, and an unknown
// string gives nullopt rather than a default kind.
TEST(HelperWireTest, KindRawValues) {
    EXPECT_EQ(toRaw(HostedItem::Kind::separator), "separator");
    EXPECT_EQ(fromRaw<HostedItem::Kind>("extra"), HostedItem::Kind::extra);
    EXPECT_EQ(fromRaw<HostedItem::Kind>("Extra"), std::nullopt);
}

} // namespace
} // namespace trelis
