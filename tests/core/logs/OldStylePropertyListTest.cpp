/*
 * Checks the reader of old-style property lists, the brace-and-semicolon form, against a realistic
 * status text, string escapes, malformed input and deep nesting. parse gives a tree of nodes or
 * nothing at all: a fault inside a list refuses the whole text. Numbers keep their text, so
 * 1234567 is compared as a string; array elements sit in items and data in bytes.
 */
#include "core/logs/OldStylePropertyList.h"

#include <gtest/gtest.h>

#include <string>

namespace trelis {
namespace {

using Kind = OldStylePropertyList::Kind;

TEST(OldStylePropertyListTest, ReadsTheTimeMachineToolsStatus) {
    const char* text = R"({
    BackupPhase = Copying;
    ClientID = "com.apple.backupd";
    DateOfStateChange = "2026-12-15 09:41:07 +0000";
    Percent = "0.4571";
    Progress =     {
        TimeRemaining = 321;
        "_raw_totalBytes" = 1234567;
        files = ( a, "b c", );
    };
    Running = 1;
    Stopping = 0; // not yet
    /* the tool's own */ Key = <0fbd 7A>;
}
)";
    auto list = OldStylePropertyList::parse(text);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->kind, Kind::dictionary);
    EXPECT_EQ(list->value("BackupPhase")->text, "Copying");
    EXPECT_EQ(list->value("ClientID")->text, "com.apple.backupd");
    EXPECT_EQ(list->value("Percent")->text, "0.4571");
    EXPECT_EQ(list->value("Running")->text, "1");
    const auto* progress = list->value("Progress");
    // value gives a null pointer for a missing key, so the test must stop here before progress is
    // used below.
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->value("_raw_totalBytes")->text, "1234567");
    const auto* files = progress->value("files");
    ASSERT_TRUE(files);
    // The comma after the last item adds no third item.
    ASSERT_EQ(files->items.size(), 2u);
    EXPECT_EQ(files->items[1].text, "b c");
    // White space between the hex digits is skipped and their case ignored: 0fbd 7A is three
    // bytes.
    EXPECT_EQ(list->value("Key")->bytes, (std::vector<std::uint8_t>{0x0f, 0xbd, 0x7a}));
    EXPECT_EQ(list->value("Missing"), nullptr);
}

TEST(OldStylePropertyListTest, QuotedStringsKeepTheirEscapes) {
    // In a raw string the backslashes reach the parser, which decodes them: \U00e9 is é, two bytes
    // in UTF-8, and octal \101 is 65, the letter A.
    auto list = OldStylePropertyList::parse(R"({ a = "tab\there \"q\" \U00e9 \101"; b = 'single'; })");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->value("a")->text, "tab\there \"q\" \xc3\xa9 A");
    EXPECT_EQ(list->value("b")->text, "single");
}

TEST(OldStylePropertyListTest, MalformedTextReadsAsNothing) {
    // The near misses break one rule at a time: no semicolon before the closing brace, text after
    // the list, no comma between items, no key, an odd count of hex digits, an octal escape above
    // ASCII.
    for (const char* text : {"", "{", "{ a = 1 }", "{ a = 1; } extra", "( a b )", "{ = 1; }", "<0f1>", "\"open",
                             "{ a = \"\\377\"; }", "/* never closed", "{ a = <zz>; }"})
        EXPECT_FALSE(OldStylePropertyList::parse(text)) << text;
}

TEST(OldStylePropertyListTest, DeepNestingIsRefused) {
    // The brackets balance, so the depth alone is the cause of the refusal.
    std::string deep(OldStylePropertyList::maxDepth + 1, '(');
    deep += "a";
    deep += std::string(OldStylePropertyList::maxDepth + 1, ')');
    EXPECT_FALSE(OldStylePropertyList::parse(deep));
    std::string fine(OldStylePropertyList::maxDepth - 1, '(');
    fine += "a";
    fine += std::string(OldStylePropertyList::maxDepth - 1, ')');
    EXPECT_TRUE(OldStylePropertyList::parse(fine));
}

} // namespace
} // namespace trelis
