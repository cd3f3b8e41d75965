/*
 * Checks the JSON helpers from whole text down to single values, and the Base64 coding. Parsing
 * reports failure as an error value that tells excess depth from malformed text, while the field,
 * collection and value readers answer with an empty optional. The collection readers take an
 * element reader as argument, and one failing element fails the whole collection. The writing side
 * is checked mostly by reading its output back or comparing it with parsed text.
 */
#include "core/model/JSONCoding.h"

#include "base/Base64.h"
#include "core/model/ItemID.h"
#include "core/model/Section.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace trelis {
namespace {

using namespace JSONCoding;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JSONCodingParse, RefusesDocumentsNestedTooDeep) {
    // The limit itself is still allowed; one level more is refused.
    EXPECT_TRUE(parse(nested(defaultMaxDepth)).has_value());
    EXPECT_EQ(parse(nested(defaultMaxDepth + 1)).error(), ParseError::tooDeep);
    // A hostile document far deeper than any stack is refused without being built.
    EXPECT_EQ(parse(std::string(1'000'000, '[')).error(), ParseError::tooDeep);
    // Objects and arrays count alike: here the array is the third level, over a limit of 2. The
    // next line stops at two.
    EXPECT_EQ(parse(R"({"a":{"b":[1]}})", 2).error(), ParseError::tooDeep);
    EXPECT_TRUE(parse(R"({"a":{"b":1}})", 2).has_value());
}

TEST(JSONCodingParse, BracketsInsideStringsDoNotCount) {
    // With a limit of 1 the outer array uses up the whole depth. The escaped quote must not end
    // the string, or the braces after it would count as levels.
    const auto parsed = parse(R"(["[[[[\"{{{{"])", 1);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ((*parsed)[0], "[[[[\"{{{{");
}

TEST(JSONCodingParse, MalformedTextIsAValue) {
    // An unclosed brace is malformed, not too deep. Text after a complete value and a byte that is
    // not UTF-8 are refused as well.
    for (const std::string text : {"", "{", "[1,]", "{\"a\":1} x", "nul", "\"\xff\"", "{'a':1}"}) {
        const auto parsed = parse(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), ParseError::malformed) << text;
    }
}


TEST(JSONCodingFields, NullReadsLikeMissing) {
    const Json object = Json::parse(R"({"a":null,"b":"x","c":3})");
    EXPECT_EQ(member(object, "a"), nullptr);
    EXPECT_EQ(member(object, "z"), nullptr);
    EXPECT_EQ(member(Json::array(), "a"), nullptr);
    ASSERT_NE(member(object, "b"), nullptr);

    // The outer optional says whether reading succeeded, the inner one whether there was a value.
    // Null therefore gives a filled outer optional around an empty inner one.
    EXPECT_EQ(readOptional(object, "a", readString), std::optional<std::optional<std::string>>{std::optional<std::string>{}});
    EXPECT_EQ(readOptional(object, "b", readString), std::optional<std::optional<std::string>>{"x"});
    // Present with the wrong type is a failure, not an absence.
    EXPECT_EQ(readOptional(object, "c", readString), std::nullopt);

    // The tolerant reader falls back on missing, null and undecodable alike.
    EXPECT_EQ(readOr(object, "a", readString, std::string("fallback")), "fallback");
    EXPECT_EQ(readOr(object, "z", readString, std::string("fallback")), "fallback");
    EXPECT_EQ(readOr(object, "c", readString, std::string("fallback")), "fallback");
    EXPECT_EQ(readOr(object, "b", readString, std::string("fallback")), "x");

    Json out = Json::object();
    // An empty optional leaves its key out instead of writing null; the readers treat both the
    // same.
    putOptional(out, "none", std::optional<int>{});
    putOptional(out, "some", std::optional<int>{4});
    EXPECT_EQ(out, Json::parse(R"({"some":4})"));
}

TEST(JSONCodingFields, IntegersMustBeExactAndInRange) {
    EXPECT_EQ(readInt(Json(5)), 5);
    EXPECT_EQ(readInt(Json(-5)), -5);
    // A floating-point number passes if it has no fraction, so 5.0 reads as 5.
    EXPECT_EQ(readInt(Json(5.0)), 5);
    EXPECT_EQ(readInt(Json(5.5)), std::nullopt);
    // This is the largest unsigned 64-bit number. Like 9.3e18 below, it exceeds the signed 64-bit
    // maximum of about 9.22e18, and must be refused rather than wrapped.
    EXPECT_EQ(readInt(Json(18446744073709551615ull)), std::nullopt);
    EXPECT_EQ(readInt(Json(9.3e18)), std::nullopt);
    EXPECT_EQ(readInt(Json("5")), std::nullopt);
    EXPECT_EQ(readDouble(Json(5)), 5.0);
    EXPECT_EQ(readBool(Json(1)), std::nullopt);
}

TEST(JSONCodingCollections, AlternatingMapRoundTrips) {
    const std::map<ItemID, Section> map{{ItemID{"bundle:a"}, Section::hidden}, {ItemID{"status:b::T"}, Section::alwaysHidden}};
    // Keys and values take turns in one flat array, so two entries give four elements, in the
    // map's order.
    const Json json = alternatingArray(map, [](const ItemID& id) { return Json(id); }, [](Section s) { return Json(toRaw(s)); });
    EXPECT_EQ(json, Json::parse(R"(["bundle:a","hidden","status:b::T","alwaysHidden"])"));
    EXPECT_EQ((mapFromAlternatingArray<std::map<ItemID, Section>>(json, ItemID::fromJSON, sectionFromJSON)), map);
}

TEST(JSONCodingCollections, AlternatingMapFailsWhole) {
    const auto read = [](const char* text) {
        return mapFromAlternatingArray<std::map<ItemID, Section>>(Json::parse(text), ItemID::fromJSON, sectionFromJSON);
    };
    // Refused in turn: a key without a value, a value in the wrong letter case, a key that is not
    // a string, and an object in place of the array.
    EXPECT_FALSE(read(R"(["a","hidden","b"])"));
    EXPECT_FALSE(read(R"(["a","Hidden"])"));
    EXPECT_FALSE(read(R"([1,"hidden"])"));
    EXPECT_FALSE(read(R"({"a":"hidden"})"));
    EXPECT_EQ(read("[]"), (std::map<ItemID, Section>{}));
    // A repeated key is no failure; its last value wins.
    EXPECT_EQ(read(R"(["a","hidden","a","alwaysHidden"])"), (std::map<ItemID, Section>{{ItemID{"a"}, Section::alwaysHidden}}));
}

TEST(JSONCodingCollections, ListsAndSetsFailOnOneBadElement) {
    EXPECT_EQ(listFrom(Json::parse(R"(["a","b"])"), readString), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(listFrom(Json::parse(R"(["a",2])"), readString));
    // Duplicates merge silently in a set, but a bare string is not taken for a list of one.
    EXPECT_EQ(setFrom<std::set<std::string>>(Json::parse(R"(["b","a","b"])"), readString),
              (std::set<std::string>{"a", "b"}));
    EXPECT_FALSE(setFrom<std::set<std::string>>(Json::parse(R"("a")"), readString));
}

TEST(JSONCodingValues, UUIDsAreCanonicalUpperCase) {
    EXPECT_EQ(canonicalUUID("0f8fad5b-d9cb-469f-a165-70867728950e"), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(canonicalUUID("0F8FAD5B-D9CB-469F-A165-70867728950E"), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    // Hyphens must stand in their places, the length must be exact and braces are not accepted.
    for (const char* bad : {"", "0f8fad5bd9cb469fa16570867728950e", "0f8fad5b-d9cb-469f-a165-70867728950", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                            "0g8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165_70867728950e"}) {
        EXPECT_FALSE(canonicalUUID(bad)) << bad;
    }
}

TEST(Base64, MatchesTheStandardVectors) {
    const std::vector<std::pair<std::string, std::string>> vectors{
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(Base64::encode(bytes), encoded);
        EXPECT_EQ(Base64::decode(encoded), bytes) << encoded;
    }
    const std::vector<std::uint8_t> all{0x00, 0xFF, 0xFB, 0xEF, 0x80};
    EXPECT_EQ(Base64::decode(Base64::encode(all)), all);
    // The 16 bits split into 62, 63 and, filled up with two zero bits, 60: the characters +, / and
    // 8, then one padding sign.
    EXPECT_EQ(Base64::encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, RejectsAnythingNotStrict) {
    // Padding must be complete and come last, and neither line breaks nor the URL alphabet with -
    // and _ are accepted.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-_", "=Zm9", "Zm=v"}) {
        EXPECT_FALSE(Base64::decode(bad)) << bad;
    }
}

TEST(JSONCodingValues, InstantsAreSecondsSince2001AndReadBackExactly) {
    const Instant instant = instantFromReferenceSeconds(123456789.123456789);
    EXPECT_EQ(instantJSON(instant), Json(123456789.123456789));
    // The trip goes through text, so the written digits must be enough to restore the same
    // instant.
    EXPECT_EQ(instantFromJSON(Json::parse(instantJSON(instant).dump())), instant);
    EXPECT_EQ(instantFromJSON(Json(12)), instantFromReferenceSeconds(12));
    EXPECT_FALSE(instantFromJSON(Json("12")));
}

TEST(JSONCodingValues, DumpNeverThrowsOnBadUTF8) {
    // The byte 0xFF never occurs in UTF-8. Only the absence of an exception is checked, not the
    // text that comes out.
    EXPECT_NO_THROW(dump(Json("\xff")));
}

} // namespace
} // namespace trelis
