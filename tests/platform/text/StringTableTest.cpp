// String tables keyed by the English text, read from their files.

#include "platform/text/StringTable.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace trelis {
namespace {

TEST(StringTableTest, ATableTranslatesWhatItHasAndLeavesTheRestInEnglish) {
    auto table = StringTable::parse(R"(/* The relaunch alert */
"Relaunch Now" = "Jetzt neu starten";
// the other button
"Later"="Später" ;
"Say \"hi\"\n" = "Sag \"hallo\"\t\\ \u00e9\ud83d\ude00";
"Later" = "Nachher";
)");
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_EQ((*table)("Relaunch Now"), "Jetzt neu starten");
    EXPECT_EQ((*table)("Later"), "Nachher") << "the last entry for a key wins";
    // The key here holds a real quote and a real newline, so keys are unescaped just as values
    // are.
    EXPECT_EQ((*table)("Say \"hi\"\n"), "Sag \"hallo\"\t\\ \u00e9\U0001F600");
    // A key without an entry comes back as itself.
    EXPECT_EQ((*table)("Quit"), "Quit");
    // Four entries are written, but the second "Later" replaces the first instead of adding one.
    EXPECT_EQ(table->size(), 3u);
}

TEST(StringTableTest, AFaultyTableIsRefusedWithTheLineOfItsFault) {
    struct Case {
        const char* text;
        std::size_t line;
    };
    const Case cases[] = {
        {"\"a\" = \"b\"", 1},                       // no ';'
        {"\"a\" \"b\";", 1},                        // no '='
        {"\n\n\"a\" = \"b", 3},                     // unterminated string
        {"\"a\" = b;", 1},                          // unquoted value
        {"/* never closed", 1},
        {"\"a\" = \"\\q\";", 1},                    // unknown escape
        {"\"a\" = \"\\u12\";", 1},                  // short \u
        {"\"a\" = \"\\ud800\";", 1},                // lone high surrogate
        {"\"a\" = \"\\udc00\";", 1},                // lone low surrogate
        {"\"a\" = \"b\";\n\"c\" = \"d\"\n;x", 3},   // stray text after an entry
        {"\"a\" = \"b\\", 1},                       // a backslash at the very end
    };
    for (const auto& c : cases) {
        auto table = StringTable::parse(c.text);
        // Stops the test at the first text that is accepted, since the next check reads an error
        // that only a refused table has.
        ASSERT_FALSE(table) << c.text;
        EXPECT_EQ(table.error().line, c.line) << c.text;
    }
    // A leading UTF-8 byte order mark is skipped, and a table without entries is still a valid
    // one.
    EXPECT_TRUE(StringTable::parse("\xEF\xBB\xBF // only a comment\n"));
}

TEST(StringTableTest, ATableFileLoadsAndAMissingOrOversizedOneIsRefused) {
    test::TempHome home;
    const auto file = home.path() / "Localizable.strings";
    {
        // The inner scope closes the stream, which flushes the text to disk before the load.
        std::ofstream out(file);
        out << "\"Settings\" = \"Einstellungen\";\n";
    }
    auto table = StringTable::load(file);
    ASSERT_TRUE(table);
    EXPECT_EQ((*table)("Settings"), "Einstellungen");

    EXPECT_FALSE(StringTable::load(home.path() / "missing.strings"));
    {
        // Opening the stream again empties the file, so nothing of the valid entry remains.
        std::ofstream out(file);
        // The four comment signs push the file past the limit by four bytes. Its content is one
        // closed comment, so only its size can get it refused.
        out << "/*" << std::string(StringTable::largestFile, ' ') << "*/";
    }
    auto oversized = StringTable::load(file);
    ASSERT_FALSE(oversized);
    EXPECT_EQ(oversized.error().line, 0u);
}

} // namespace
} // namespace trelis
