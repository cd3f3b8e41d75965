#include "core/model/PlainText.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

struct TrimCase {
    const char* name;
    std::string text;
    std::string expected;
};

class PlainTextTrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(PlainTextTrimTest, CutsWhiteSpaceAndLineBreaksAtBothEndsOnly) {
    EXPECT_EQ(PlainText::trimmed(GetParam().text), GetParam().expected);
}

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
    EXPECT_EQ(PlainText::asciiLowercased("AbC-Ü\xFF"), "abc-Ü\xFF");
}

TEST(PlainTextTest, DropsNonSpacingMarks) {
    const auto decomposed = icu::UnicodeString::fromUTF8("e\u0301a\u0308B");
    std::string out;
    PlainText::withoutNonSpacingMarks(decomposed).toUTF8String(out);
    EXPECT_EQ(out, "eaB");
}

} // namespace
} // namespace trelis
