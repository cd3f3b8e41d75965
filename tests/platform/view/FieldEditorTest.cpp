/*
 * Runs short editing sequences on a FieldEditor and compares the text, selection and marked range
 * they leave behind. Text is stored as UTF-8 while positions count UTF-16 units, so the cases lean
 * on characters whose two lengths differ. Marked text is an input method's unfinished composition:
 * setting it again or inserting replaces it, and unmarking keeps it as plain text.
 */
#include "platform/view/FieldEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace trelis {
namespace {

TEST(FieldEditorTest, PositionsCountUtf16UnitsAndEditsStepOverWholeCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::function<void(FieldEditor&)> edit;
        std::string expectedText;
        // A start and a length in UTF-16 units, so a length of 0 is a caret.
        TextRange selection;
        // Cases that leave this out require that no marked range remains after the edit.
        std::optional<TextRange> marked = std::nullopt;
    };
    // In "a😀b" the caret starts at 4, and two moves left take it to 3 and then to 1, across both
    // halves of the pair; the inserted "-" leaves it at 2.
    const Case cases[] = {
        {"editing starts at the end", "caf\u00E9", [](FieldEditor&) {}, "caf\u00E9", {4, 0}},
        {"a character outside the basic plane counts two", "a\U0001F600", [](FieldEditor&) {}, "a\U0001F600", {3, 0}},
        {"typing at the caret", "ac", [](FieldEditor& e) { e.moveLeft(); e.insert("b"); }, "abc", {2, 0}},
        {"delete takes a whole surrogate pair", "a\U0001F600", [](FieldEditor& e) { e.deleteBackward(); }, "a", {1, 0}},
        {"moving left steps over a pair", "a\U0001F600b",
         [](FieldEditor& e) { e.moveLeft(); e.moveLeft(); e.insert("-"); }, "a-\U0001F600b", {2, 0}},
        {"delete at the start does nothing", "ab", [](FieldEditor& e) { e.moveLeft(); e.moveLeft(); e.deleteBackward(); }, "ab", {0, 0}},
        {"typing replaces the selection", "hello", [](FieldEditor& e) { e.selectAll(); e.insert("\u00E9"); }, "\u00E9", {1, 0}},
        {"marked text then its commit", "x", [](FieldEditor& e) { e.setMarked("\u00B4"); e.insert("\u00E9"); }, "x\u00E9", {2, 0}},
        {"marked text replaced while composing", "", [](FieldEditor& e) { e.setMarked("k"); e.setMarked("\u304B"); }, "\u304B", {1, 0},
         TextRange{0, 1}},
        {"an empty composition takes the marked text away", "ab", [](FieldEditor& e) { e.setMarked("\u00A8"); e.setMarked(""); }, "ab",
         {2, 0}},
        {"unmark keeps the text as typed", "", [](FieldEditor& e) { e.setMarked("\u02C6"); e.unmark(); }, "\u02C6", {1, 0}},
        {"marking replaces the selection", "abc", [](FieldEditor& e) { e.selectAll(); e.setMarked("\u00B4"); }, "\u00B4", {1, 0},
         TextRange{0, 1}},
        {"a right arrow collapses a selection to its end", "abc", [](FieldEditor& e) { e.selectAll(); e.moveRight(); }, "abc", {3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own editor, so no selection or composition carries over.
        FieldEditor editor = FieldEditor::editing(c.text);
        c.edit(editor);
        EXPECT_EQ(editor.text, c.expectedText);
        EXPECT_EQ(editor.selection, c.selection);
        EXPECT_EQ(editor.marked, c.marked);
    }
}

TEST(FieldEditorTest, TheMarkedTextReadsBackAsComposed) {
    FieldEditor editor = FieldEditor::editing("na");
    editor.setMarked("\u02DC");
    EXPECT_EQ(editor.markedText(), "\u02DC");
    // Position 2 lies after "na", one byte per letter. The composed tilde is one UTF-16 unit but
    // two bytes, so position 3 is byte 4, the end of the text.
    EXPECT_EQ(editor.byteOffset(2), 2u);
    EXPECT_EQ(editor.byteOffset(3), editor.text.size());
    // One unit for the accented letter and two for the emoji, against six bytes in UTF-8.
    EXPECT_EQ(FieldEditor::utf16Length("\u00E9\U0001F600"), 3u);
}

} // namespace
} // namespace trelis
