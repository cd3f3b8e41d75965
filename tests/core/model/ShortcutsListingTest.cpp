/*
 * Checks how listing text is split into lines and how a single line is parsed into a name and an
 * id.
 */
#include "core/model/ShortcutsListing.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

constexpr const char* uuid = "0D3A6B2E-4F1C-4C8B-9E27-6A1D5B3C7F90";

TEST(ShortcutsListing, EntriesTakeTheLastParenthesisedUUID) {
    using Entry = ShortcutsLibrary::Entry;
    EXPECT_EQ(ShortcutsLibrary::parseEntry(std::string("Morning (") + uuid + ")"), (Entry{"Morning", uuid}));
    // The id comes from the last parentheses, so "(hot)" stays in the name, while the leading
    // space and the tab before the id are trimmed.
    EXPECT_EQ(ShortcutsLibrary::parseEntry(std::string(" Tea (hot)\t(") + uuid + ")"), (Entry{"Tea (hot)", uuid}));
    EXPECT_EQ(ShortcutsLibrary::parseEntry(std::string("(") + uuid + ")"), (Entry{"", uuid}));
    // Lowercase hex digits are accepted, and the id keeps the case it was written in.
    EXPECT_EQ(ShortcutsLibrary::parseEntry("lower (0d3a6b2e-4f1c-4c8b-9e27-6a1d5b3c7f90)")->id,
              "0d3a6b2e-4f1c-4c8b-9e27-6a1d5b3c7f90");
    // In turn these lack the closing parenthesis, a valid UUID, the opening parenthesis, and any
    // text at all.
    for (std::string refused : {std::string("Morning (") + uuid, std::string("Morning (not-a-uuid)"),
                                std::string("Morning ") + uuid + ")", std::string()})
        EXPECT_EQ(ShortcutsLibrary::parseEntry(refused), std::nullopt) << refused;
}

TEST(ShortcutsListing, LinesDropEmptyPieces) {
    EXPECT_EQ(ShortcutsLibrary::lines("a\n\nb\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(ShortcutsLibrary::lines("").empty());
}

TEST(ShortcutsListing, LinesReadBytesThatAreNoUTF8AsTheReplacementCharacter) {
    // A lone Latin-1 byte, a sequence cut short by the line's end, and one cut by the output's end.
    EXPECT_EQ(ShortcutsLibrary::lines("Caf\xE9\nTea \xE2\x98\nOwl\xF0\x9F"),
              (std::vector<std::string>{"Caf\uFFFD", "Tea \uFFFD", "Owl\uFFFD"}));
    EXPECT_EQ(ShortcutsLibrary::lines("na\xC3\xAFve\n"), std::vector<std::string>{"na\u00EFve"});
}

} // namespace
} // namespace trelis
