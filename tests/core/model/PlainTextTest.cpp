/*
 * Checks the text helpers: trimming, ASCII lowercasing, removal of combining marks and the reading
 * of UTF-8. Trimming runs as a parameterised suite with one named case per test, while the UTF-8
 * table sends the same bytes through validation, repair and counting so that the three must agree.
 * Several inputs are deliberately malformed, to fix what happens to bytes that do not decode.
 */
#include "core/model/PlainText.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

struct TrimCase {
    const char* name;
    std::string text;
    std::string expected;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const TrimCase& c, std::ostream* out) { *out << c.name; }

class PlainTextTrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(PlainTextTrimTest, CutsWhiteSpaceAndLineBreaksAtBothEndsOnly) {
    EXPECT_EQ(PlainText::trimmed(GetParam().text), GetParam().expected);
}

// The lambda turns the case name into the test's name. GoogleTest accepts only letters, digits and
// underscores there and wants each name once, so new cases need a unique name without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainTextTrimTest,
    ::testing::Values(TrimCase{"plain", "  a b \t", "a b"}, TrimCase{"blank", " \n\r\t ", ""}, TrimCase{"empty", "", ""},
                      TrimCase{"noBreakSpaceAndIdeographicSpace", "\u00A0x\u3000", "x"},
                      TrimCase{"lineAndParagraphSeparators", "\u2028x\u2029", "x"},
                      TrimCase{"nextLineAndFormFeed", "\u0085\fx\v", "x"},
                      TrimCase{"zeroWidthSpaceIsNoWhiteSpace", "\u200Bx", "\u200Bx"},
                      TrimCase{"invalidBytesStayAndStopTheCut", " \xFF x \x80 ", "\xFF x \x80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlainTextTest, LowercasesASCIIOnly) {
    // Neither the two bytes of Ü nor the stray byte FF may change, so the function has to leave
    // bytes outside A to Z alone.
    EXPECT_EQ(PlainText::asciiLowercased("AbC-Ü\xFF"), "abc-Ü\xFF");
}

TEST(PlainTextTest, DropsNonSpacingMarks) {
    // The accents are spelled as separate code points after their letters, so dropping the marks
    // leaves the bare letters. The capital B shows that case is kept.
    const auto decomposed = icu::UnicodeString::fromUTF8("e\u0301a\u0308B");
    std::string out;
    PlainText::withoutNonSpacingMarks(decomposed).toUTF8String(out);
    EXPECT_EQ(out, "eaB");
}

struct UTF8Case {
    const char* name;
    std::string bytes;
    bool wellFormed;
    std::string repaired;
    std::size_t characters;
};

// The old hand-written readers let overlong forms and surrogates through, and one counted every
// lead byte of a broken sequence as a character; ICU's decoder holds for every reader now.
TEST(PlainTextTest, ReadsUTF8AsICUDecodesIt) {
    const std::string replacement = "\xEF\xBF\xBD";
    // Bytes that cannot start or continue a sequence are replaced one by one: C0 AF gives two
    // replacements, E0 80 AF three. A valid start that breaks off, such as E2 82, gives one for
    // both bytes. The count is taken after that, so x plus E2 82 has 2 characters. The text with a
    // NUL needs its explicit length, or the string would end at the a.
    const std::vector<UTF8Case> cases{
        {"ascii", "plain", true, "plain", 5},
        {"twoThreeAndFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 3},
        {"overlongSlash", "a\xC0\xAF", false, "a" + replacement + replacement, 3},
        {"overlongThreeBytes", "\xE0\x80\xAF", false, replacement + replacement + replacement, 3},
        {"surrogate", "\xED\xA0\x80", false, replacement + replacement + replacement, 3},
        {"pastTheLastCodePoint", "\xF4\x90\x80\x80", false, replacement + replacement + replacement + replacement, 4},
        {"cutShortAtTheEnd", "x\xE2\x82", false, "x" + replacement, 2},
        {"strayContinuation", "\x80y", false, replacement + "y", 2},
        {"nulIsText", std::string("a\0b", 3), true, std::string("a\0b", 3), 3},
        {"empty", "", true, "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlainText::isUTF8(c.bytes), c.wellFormed) << c.name;
        EXPECT_EQ(PlainText::repairedUTF8(c.bytes), c.repaired) << c.name;
        EXPECT_EQ(PlainText::scalarCount(c.bytes), c.characters) << c.name;
    }
}

} // namespace
} // namespace trelis
