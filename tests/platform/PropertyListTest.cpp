/*
 * Checks PropertyList::decode and encodeBinary against documents built byte by byte, and against
 * libplist as a second reader. Small builders feed the tests: binaryDocument joins raw objects
 * with an offset table and trailer, arrayOf and refs supply the references inside those objects,
 * and the nesting builders make arrays of a chosen depth in binary or XML. References are four
 * bytes wide and table offsets eight in these builders, so a change to either must also change the
 * width bytes in the trailer.
 */
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace trelis {
namespace {

using Dictionary = DefaultsValue::Dictionary;
using Array = DefaultsValue::Array;
using Date = DefaultsValue::Date;

// Appends the low `width` bytes of the value, most significant first, and drops higher ones:
// 0x0102 at width 4 becomes 00 00 01 02.
void putBigEndian(std::string& out, std::uint64_t value, int width) {
    for (int k = width - 1; k >= 0; --k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// A binary document from raw objects (each given as its bytes, references one byte wide).
std::string binaryDocument(const std::vector<std::string>& objects, std::uint64_t top = 0) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        // The offset is taken before the object is appended, so the first object starts at 8, just
        // past the header.
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t table = out.size();
    for (auto offset : offsets) putBigEndian(out, offset, 8);
    // The trailer is 32 bytes: six zeros, the width of a table offset (8), the width of a
    // reference (4), then the object count, the top object's index and the table's position, eight
    // bytes each.
    out.append(6, '\0');
    out += static_cast<char>(8);
    out += static_cast<char>(4);
    putBigEndian(out, objects.size(), 8);
    putBigEndian(out, top, 8);
    putBigEndian(out, table, 8);
    return out;
}

// In 0xA1 the high half marks an array and the low half gives its count, one, so a single
// four-byte reference must follow.
std::string arrayOf(std::uint32_t ref) {
    std::string object(1, static_cast<char>(0xA1));
    putBigEndian(object, ref, 4);
    return object;
}

// Arrays nested `depth` deep, each object pointing at the next.
std::string nestedBinary(std::uint32_t depth) {
    // The innermost empty array (0xA0) counts as a level: depth 3 gives object 0 pointing at 1, 1
    // at 2, and 2 empty.
    std::vector<std::string> objects;
    for (std::uint32_t i = 0; i + 1 < depth; ++i) objects.push_back(arrayOf(i + 1));
    objects.push_back(std::string(1, static_cast<char>(0xA0)));
    return binaryDocument(objects);
}

std::string nestedXML(int depth) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) xml += "<array>";
    for (int i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</plist>";
}

// Nesting `depth` deep with closing tags hidden in markup before it, where a scan of the tags
// alone would count them and think the nesting shallow.
std::string hiddenNestingXML(const std::string& before, const std::string& after, int depth) {
    // With "<!-- " and " -->" the closings sit inside a comment. A plain count of tags would sink
    // to -depth there and climb back only to 0 at the deepest real array.
    std::string closings;
    for (int i = 0; i < depth; ++i) closings += "</array>";
    std::string xml = "<?xml version=\"1.0\"?>" + before + closings + after + "<plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) xml += "<array>";
    return xml + closings + "</plist>";
}

TEST(PropertyListTest, HostileDocumentsAreRefusedWithAReason) {
    // Each of these crashed or aborted the reader, or would take unbounded time or memory.
    std::vector<std::string> fanOut;  // 64 levels of two references to the same next array: 2^64 leaves
    // Level i refers twice to object i + 1, and object 64 is an empty array. So 65 small objects
    // stay within the nesting they appear to have, yet double in number at each level when
    // expanded.
    for (std::uint32_t i = 0; i < 64; ++i) {
        std::string object(1, static_cast<char>(0xA2));
        putBigEndian(object, i + 1, 4);
        putBigEndian(object, i + 1, 4);
        fanOut.push_back(object);
    }
    fanOut.push_back(std::string(1, static_cast<char>(0xA0)));
    // The length case is a text marker whose count follows as an eight-byte integer, here the
    // largest signed 64-bit value, so adding it to a position can overflow. The truncated case has
    // a header and one byte, too short for a trailer. The attribute case opens a second plist
    // element, hence the extra closing tag.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"binary nesting 300000 deep", nestedBinary(300'000)},
        {"XML nesting 300000 deep", nestedXML(300'000)},
        {"an array that holds itself", binaryDocument({arrayOf(0)})},
        {"shared arrays that expand without end", binaryDocument(fanOut)},
        {"a reference past the table", binaryDocument({arrayOf(7)})},
        {"a length past the end", binaryDocument({std::string("\x5F\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)})},
        {"a truncated trailer", std::string("bplist00\x08", 9)},
        {"XML that is not a property list", "<plist><dict><key>a</key></plist"},
        {"nesting behind a processing instruction", hiddenNestingXML("<?x ", " ?>", 180'000)},
        {"nesting behind a document type's internal subset",
         hiddenNestingXML("<!DOCTYPE plist [<!ENTITY a \"", "\">]>", 180'000)},
        {"nesting behind comments", hiddenNestingXML("<!-- ", " -->", PropertyList::maxDepth + 1)},
        {"nesting behind an attribute", hiddenNestingXML("<plist a=\"", "\">", PropertyList::maxDepth + 1) + "</plist>"},
    };
    for (const auto& [name, bytes] : cases) {
        auto read = PropertyList::decode(bytes);
        ASSERT_FALSE(read.has_value()) << name;
        EXPECT_FALSE(read.error().empty()) << name;
    }
    // Nesting up to the bound is read.
    EXPECT_TRUE(PropertyList::decode(nestedBinary(PropertyList::maxDepth)).has_value());
    // The bound is inclusive: maxDepth is read here, while the comment and attribute cases above
    // fail at maxDepth + 1.
    EXPECT_TRUE(PropertyList::decode(nestedXML(PropertyList::maxDepth)).has_value());
}

// References laid end to end, to follow a marker byte. For a dictionary the keys' references come
// first, then the values', so {1, 2} after 0xD1 pairs key object 1 with value object 2.
std::string refs(std::initializer_list<std::uint32_t> list) {
    std::string out;
    for (auto ref : list) putBigEndian(out, ref, 4);
    return out;
}

// Lengths come from the markers, so a NUL is part of the text and does not end it. The `s` suffix
// keeps those NULs in the literals, and "\x53" stands apart from "a" because a hex escape would
// otherwise swallow the letter as another digit.
TEST(PropertyListTest, TextsAreReadWholeWithTheirLengths) {
    using namespace std::string_literals;
    // {"k": "a\0b"} as plain text, and {"k\0": "ü\0" and an unpaired surrogate} as UTF-16.
    const auto plain = binaryDocument({"\xD1"s + refs({1, 2}), "\x51k"s, "\x53"s + "a\0b"s});
    // The low half of 0x62 and 0x63 counts UTF-16 units, not bytes: two units for the key (k, NUL)
    // and three for the value (00FC, 0000, D800).
    const auto wide = binaryDocument({"\xD1"s + refs({1, 2}), "\x62\x00k\x00\x00"s, "\x63\x00\xFC\x00\x00\xD8\x00"s});

    auto first = PropertyList::decode(plain);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(*first, DefaultsValue(Dictionary{{"k", "a\0b"s}}));

    auto second = PropertyList::decode(wide);
    ASSERT_TRUE(second.has_value()) << second.error();
    // ED A0 80 is D800 put through UTF-8's three-byte pattern. Strict UTF-8 forbids it, but the
    // reader and writer both accept it so that such text is not lost.
    const DefaultsValue expected(Dictionary{{"k\0"s, "\xC3\xBC\0\xED\xA0\x80"s}});
    EXPECT_EQ(*second, expected);

    // Written back, the unpaired surrogate is the same UTF-16 unit again.
    auto written = PropertyList::encodeBinary(expected);
    ASSERT_TRUE(written.has_value());
    EXPECT_NE(written->find("\x63\x00\xFC\x00\x00\xD8\x00"s), std::string::npos);
    EXPECT_EQ(PropertyList::decode(*written), expected);
}

TEST(PropertyListTest, WritingRefusesTextThatIsNotUTF8) {
    using namespace std::string_literals;
    // In turn: a lead byte with nothing after it, an overlong form of "/", a code point just past
    // U+10FFFF, and a three-byte sequence cut after two. Each is tried as a value and as a
    // dictionary key.
    for (const auto& bad : {"caf\xE9"s, "\xC0\xAF"s, "\xF4\x90\x80\x80"s, "cut \xE2\x82"s}) {
        EXPECT_FALSE(PropertyList::encodeBinary(DefaultsValue(bad)).has_value());
        EXPECT_FALSE(PropertyList::encodeBinary(DefaultsValue(Dictionary{{bad, 1}})).has_value());
    }
}

// Every value the format holds comes back exactly; libplist, an independent reader, agrees on
// the ones it can express.
TEST(PropertyListTest, WrittenDocumentsReadBackExactly) {
    using namespace std::string_literals;
    // The sizes cross encoding limits: counts above 14 need a separate length, and 70,000 does not
    // fit in two bytes. The emoji lies outside the 16-bit range and takes a surrogate pair. The
    // far dates lie 2^40 seconds, over 34,000 years, either side of the reference date.
    const Dictionary values{
        {"int min", std::numeric_limits<std::int64_t>::min()},
        {"int max", std::numeric_limits<std::int64_t>::max()},
        {"small", 200},
        {"negative", -1},
        {"real", 0.1},
        {"infinite", std::numeric_limits<double>::infinity()},
        {"date far ahead", Date{std::ldexp(1.0, 40)}},
        {"date far back", Date{-std::ldexp(1.0, 40)}},
        {"date before 2001 with a fraction", Date{-0.25}},
        {"text with NUL", "one\0two"s},
        {"long text", std::string(70'000, 'x')},
        {"wide text", "Grüße ⌘ \xF0\x9F\x98\x80"s},
        {"data", DefaultsValue::Data(300, 7)},
        {"empty", Array{}},
        {"nested", Array{Dictionary{{"a", Array{true, false}}}, "b"}},
    };
    auto written = PropertyList::encodeBinary(DefaultsValue(values));
    ASSERT_TRUE(written.has_value());
    auto read = PropertyList::decode(*written);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, DefaultsValue(values));

    // Stays null if libplist cannot parse the bytes, which the assertion below catches before the
    // lookups.
    plist_t other = nullptr;
    plist_from_bin(written->data(), static_cast<std::uint32_t>(written->size()), &other);
    ASSERT_NE(other, nullptr);
    std::uint64_t length = 0;
    // The pointer belongs to the node, so the text is copied into a string before plist_free
    // releases the tree.
    const char* wide = plist_get_string_ptr(plist_dict_get_item(other, "wide text"), &length);
    EXPECT_EQ(std::string(wide, length), "Grüße ⌘ \xF0\x9F\x98\x80");
    std::uint64_t big = 0;
    // libplist hands the number back unsigned; the cast restores the sign, turning 2^63 into the
    // smallest signed value.
    plist_get_uint_val(plist_dict_get_item(other, "int min"), &big);
    EXPECT_EQ(static_cast<std::int64_t>(big), std::numeric_limits<std::int64_t>::min());
    plist_free(other);
}

// The <array> inside the comment must not count as nesting, and a document type without an
// internal subset must be accepted. The line breaks and tabs between elements leave no trace in
// the value.
TEST(PropertyListTest, ReadsXMLAsOtherProgramsWriteIt) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<!-- a comment with <array> in it -->
	<key>CFBundleIdentifier</key>
	<string>app.vesk9.Trelis</string>
	<key>list</key>
	<array><integer>-3</integer><real>2.5</real><true/><array/></array>
</dict>
</plist>)";
    auto read = PropertyList::decode(xml);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, DefaultsValue(Dictionary{{"CFBundleIdentifier", "app.vesk9.Trelis"},
                                              {"list", Array{-3, 2.5, true, Array{}}}}));
}

} // namespace
} // namespace trelis
