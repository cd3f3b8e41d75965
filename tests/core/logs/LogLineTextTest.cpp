/*
 * Checks how log text is cut by user-visible characters and by Unicode white space, with byte
 * escapes in the inputs where the encoding matters. The calls share no state. Invalid UTF-8 is a
 * tested input: it is counted and passed through, not dropped.
 */
#include "core/logs/LogLineText.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(LogLineTextTest, CharactersAreGraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t count;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"abcdef", 3, "abc"},
        {"abc", 3, "abc"},
        {"ab", 3, std::nullopt},
        {"", 0, ""},
        {"abe\xcc\x81x", 3, "abe\xcc\x81"},   // a combining accent joins the third character
        {"a\r\nbc", 2, "a\r\n"},              // CR LF is one character
        {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd!", 1, "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"}, // emoji with skin tone
        {"a\xff\xfe", 2, "a\xff"},             // a bad byte is a character of its own
    };
    for (const auto& each : cases) {
        const auto found = LogLineText::firstCharacters(each.text, each.count);
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, each.expected) << each.text;
    }
    // prefixCharacters returns what there is when the text is too short, where firstCharacters
    // gives nothing.
    EXPECT_EQ(LogLineText::prefixCharacters("ab", 5), "ab");
}

TEST(LogLineTextTest, WhiteSpaceIsUnicodeWhiteSpace) {
    EXPECT_TRUE(LogLineText::isAllWhiteSpace(""));
    EXPECT_TRUE(LogLineText::isAllWhiteSpace(" \t\r\n\xc2\xa0\xe2\x80\xa8"));
    EXPECT_FALSE(LogLineText::isAllWhiteSpace(" x "));
    EXPECT_FALSE(LogLineText::isAllWhiteSpace("\xff"));
    EXPECT_EQ(LogLineText::upToWhiteSpaceOr("com.a,b", ",)"), "com.a");
    EXPECT_EQ(LogLineText::upToWhiteSpaceOr("com.a\xe2\x80\x83rest", ",)"), "com.a");
    EXPECT_EQ(LogLineText::upToWhiteSpaceOr("caf\xc3\xa9)", ",)"), "caf\xc3\xa9");
    // A byte that is not valid UTF-8 is neither white space nor a stop character, so the text runs
    // to its end.
    EXPECT_EQ(LogLineText::upToWhiteSpaceOr("\xff\xfe", ","), "\xff\xfe");
}

} // namespace
} // namespace trelis
