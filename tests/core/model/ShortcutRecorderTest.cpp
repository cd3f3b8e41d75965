/*
 * Checks how a recorded shortcut's modifier bits are converted and shown, which keys may go
 * without a modifier, and how a key gets its label.
 */
#include "core/model/ShortcutRecorder.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(ShortcutRecorderTest, ModifiersConvertAndShowInTheirFixedOrder) {
    EXPECT_EQ(carbonModifiers(0x40000 | 0x80000 | 0x20000 | 0x100000), 0x1B00u);
    EXPECT_EQ(carbonModifiers(0x10000 | 0x800000 | 0x200000), 0u);  // Caps Lock, function, numeric pad
    // OR keeps no order, so the glyph order is the function's own: the larger bit is written first
    // here, yet ⌘ comes last.
    EXPECT_EQ(modifierGlyphs(0x100000 | 0x40000), "⌃⌘");
    EXPECT_EQ(modifierGlyphs(0), "");
}

TEST(ShortcutRecorderTest, AKeyNeedsAModifierUnlessItIsAFunctionKey) {
    struct Case {
        std::uint32_t keyCode, modifiers;
        bool needs;
    };
    // 0x200 alone is not enough for key 49, while key 5 passes with 0x800, alone or combined with
    // 0x200 as 0xA00.
    for (const Case& c : {Case{49, 0, true}, Case{49, 0x200, true}, Case{105, 0, false}, Case{96, 0x200, false},
                          Case{5, 0x800, false}, Case{5, 0xA00, false}, Case{36, 0, true}}) {
        EXPECT_EQ(ShortcutRecorder::needsModifier(c.keyCode, c.modifiers), c.needs) << c.keyCode << " " << c.modifiers;
    }
}

TEST(ShortcutRecorderTest, KeyNamesPreferTheFixedNameThenTheLayoutThenTheCharacters) {
    EXPECT_EQ(ShortcutRecorder::keyName(49, std::string("x"), std::string("y")), "Space");
    EXPECT_EQ(ShortcutRecorder::keyName(96, std::nullopt, std::nullopt), "F5");
    EXPECT_EQ(ShortcutRecorder::keyName(5, std::string("g"), std::string("©")), "G");
    EXPECT_EQ(ShortcutRecorder::keyName(5, std::nullopt, std::string("g")), "G");
    // An empty layout name counts as none, so with no characters either the label falls through to
    // the question mark.
    EXPECT_EQ(ShortcutRecorder::keyName(5, std::string(""), std::nullopt), "?");
}

} // namespace
} // namespace trelis
