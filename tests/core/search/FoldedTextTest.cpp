#include "core/search/FoldedText.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelis {
namespace {

std::vector<std::uint32_t> scalarsOf(std::u32string_view text) { return {text.begin(), text.end()}; }

std::vector<std::size_t> starts(const FoldedText& folded) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < folded.count(); ++i) {
        if (folded.wordStart[i]) out.push_back(i);
    }
    return out;
}

TEST(FoldedTextTest, HyphenatedNameKeepsOriginsAndStartsAWordAfterTheDrop) {
    const FoldedText folded("Wi-Fi");
    EXPECT_EQ(folded.scalars, scalarsOf(U"wifi"));
    EXPECT_EQ(folded.origin, (std::vector<std::size_t>{0, 1, 3, 4}));
    EXPECT_EQ(folded.wordStart, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(FoldedText::normalized("Wi-Fi"), "wi fi");
}

struct FoldCase {
    const char* text;
    std::u32string folded;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const FoldCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class FoldingTable : public testing::TestWithParam<FoldCase> {};

TEST_P(FoldingTable, RemovesCaseAccentsAndWidth) {
    EXPECT_EQ(FoldedText(GetParam().text).scalars, scalarsOf(GetParam().folded)) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, FoldingTable, testing::Values(
    FoldCase{"Élan", U"elan"},
    FoldCase{"E\u0301lan", U"elan"},          // decomposed accent
    FoldCase{"ÅNGSTRÖM", U"angstrom"},
    FoldCase{"\uFF21\uFF42\uFF43", U"abc"},    // full-width letters
    FoldCase{"\uFF76", U"\u30AB"},             // half-width katakana
    FoldCase{"Straße", U"strase"},              // ß folds to "ss"; only the first scalar survives
    FoldCase{"한국", U"한국"},                   // syllables stay whole
    FoldCase{"Größe 2½", U"grose2½"},
    FoldCase{"!!! --- ...", U""},
    FoldCase{"", U""}),
    [](const auto& info) { return test::caseName({info.param.text, std::to_string(info.index)}); });

TEST(FoldedTextTest, CountsCharactersAsGraphemeClusters) {
    // The decomposed É, the CRLF pair and the skin-toned emoji are one character each.
    const FoldedText decomposed("E\u0301x");
    EXPECT_EQ(decomposed.origin, (std::vector<std::size_t>{0, 1}));
    const FoldedText lines("a\r\nb");
    EXPECT_EQ(lines.origin, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(FoldedText::normalized("a\r\nb"), "a b");
    const FoldedText emoji("\U0001F44D\U0001F3FDx");
    EXPECT_EQ(emoji.scalars, scalarsOf(U"x"));
    EXPECT_EQ(emoji.origin, (std::vector<std::size_t>{1}));
    EXPECT_EQ(FoldedText::characters("e\u0301\U0001F44D\U0001F3FD\r\n").size(), 3u);
}

struct StartCase {
    const char* text;
    std::vector<std::size_t> starts;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const StartCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class WordStartTable : public testing::TestWithParam<StartCase> {};

TEST_P(WordStartTable, FindsWordStarts) {
    EXPECT_EQ(starts(FoldedText(GetParam().text)), GetParam().starts) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, WordStartTable, testing::Values(
    StartCase{"iPhone", {0, 1}},
    StartCase{"PDFViewer", {0, 3}},
    StartCase{"MP3Player", {0}},
    StartCase{"Output Sound", {0, 6}},
    StartCase{"ABC-def", {0, 3}},
    StartCase{"AB-cd", {0, 2}},     // the B is followed by a dropped hyphen, not a lower letter
    StartCase{"ÉTATUnis", {0, 4}},  // the last capital before lower case starts the word
    StartCase{"v2beta", {0}}),
    [](const auto& info) { return test::caseName(info.param.text); });

TEST(FoldedTextTest, NormalizedCollapsesRunsOfDroppedCharacters) {
    EXPECT_EQ(FoldedText::normalized("  WI–FI! "), "wi fi");
    EXPECT_EQ(FoldedText::normalized("Do Not   Disturb"), "do not disturb");
    EXPECT_EQ(FoldedText::normalized("?!"), "");
    EXPECT_EQ(FoldedText::normalized("Élan"), "elan");
}

TEST(FoldedTextTest, IllFormedBytesAreDroppedWithoutHarm) {
    const std::string text = std::string("\xff\xfe" "ab\xc3", 5);
    const FoldedText folded(text);
    EXPECT_EQ(folded.scalars, scalarsOf(U"ab"));
    EXPECT_EQ(FoldedText::normalized(text), "ab");
    const std::string lone = std::string("\x80", 1);
    EXPECT_TRUE(FoldedText(lone).isEmpty());
}

TEST(FoldedTextTest, FoldsSingleCharacters) {
    EXPECT_EQ(FoldedText::foldCharacter("B"), std::optional<std::uint32_t>('b'));
    EXPECT_EQ(FoldedText::foldCharacter("é"), std::optional<std::uint32_t>('e'));
    EXPECT_EQ(FoldedText::foldCharacter("-"), std::nullopt);
    EXPECT_EQ(FoldedText::foldCharacter("\r\n"), std::nullopt);
    EXPECT_EQ(FoldedText::foldCharacter("\u2603"), std::nullopt);  // a symbol, not a letter
}

} // namespace
} // namespace trelis
