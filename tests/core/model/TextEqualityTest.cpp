/*
 * Checks that text is compared by canonical Unicode equivalence, with equality, hash, order and
 * canonical form all agreeing, and that malformed bytes are tolerated.
 */
#include "core/model/TextEquality.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(TextEquality, CanonicallyEquivalentSpellingsAreEqual) {
    const std::string composed = "Caf\u00e9";
    const std::string decomposed = "Cafe\u0301";
    EXPECT_TRUE(TextEquality::equal(composed, decomposed));
    // Equal texts must hash alike, or a hashed container would hold both spellings.
    EXPECT_EQ(TextEquality::hash(composed), TextEquality::hash(decomposed));
    EXPECT_EQ(TextEquality::compare(composed, decomposed), 0);
    EXPECT_EQ(TextEquality::canonical(decomposed), composed);
    // Marks in either order around a base letter with distinct classes are one text.
    EXPECT_TRUE(TextEquality::equal("a\u0323\u0307", "a\u0307\u0323"));
}

TEST(TextEquality, CompatibilityFormsAndCaseStayDistinct) {
    EXPECT_FALSE(TextEquality::equal("\ufb01", "fi"));
    EXPECT_FALSE(TextEquality::equal("a", "A"));
    EXPECT_FALSE(TextEquality::equal("e", "\u00e9"));
}

TEST(TextEquality, OrderingAgreesWithEquality) {
    EXPECT_LT(TextEquality::compare("a", "b"), 0);
    EXPECT_GT(TextEquality::compare("b", "a"), 0);
    // The third letter decides, f before g, so the accent is not reached.
    EXPECT_LT(TextEquality::compare("Cafe\u0301", "Cag"), 0);
    EXPECT_GT(TextEquality::compare("Cafe\u0301", "Cafe"), 0);
    // Order follows the composed form: U+00E9 is above z, whereas a decomposed spelling would
    // start with e and come first.
    EXPECT_LT(TextEquality::compare("z", "\u00e9"), 0);
}

TEST(TextEquality, IllFormedTextDoesNotCrash) {
    EXPECT_TRUE(TextEquality::equal("\xff", "\xff"));
    EXPECT_NO_THROW(TextEquality::canonical("\xc3"));
}

} // namespace
} // namespace trelis
