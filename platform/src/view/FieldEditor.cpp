/*
 * Edits one line of text held as UTF-8, while selection and marked range count UTF-16 units. Each
 * edit converts its range to bytes, changes the text and sets the selection anew.
 */
#include "platform/view/FieldEditor.h"

#include <algorithm>

namespace trelis {

namespace {

// Continuation bytes have the form 10xxxxxx; any other byte begins a character.
bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// UTF-16 units of the character whose UTF-8 form starts with `lead`.
std::size_t unitsOf(char lead) { return (static_cast<unsigned char>(lead) & 0xF0) == 0xF0 ? 2 : 1; }

} // namespace

FieldEditor FieldEditor::editing(std::string text) {
    FieldEditor editor{std::move(text), {}, std::nullopt};
    editor.selection = {editor.length(), 0};
    return editor;
}

std::size_t FieldEditor::utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (char byte : text)
        if (startsCharacter(byte)) units += unitsOf(byte);
    return units;
}

// An offset inside a surrogate pair moves on to the next character, and one past the end gives the
// text's size, so a character's bytes are never split.
std::size_t FieldEditor::byteOffset(std::size_t units) const {
    std::size_t counted = 0, at = 0;
    for (; at < text.size(); ++at) {
        if (!startsCharacter(text[at])) continue;
        if (counted >= units) return at;
        counted += unitsOf(text[at]);
    }
    return text.size();
}

// Steps over whole characters: after a letter and an emoji, 3 units, it returns 1. At 0 it stays
// at 0.
std::size_t FieldEditor::previous(std::size_t units) const {
    std::size_t counted = 0, before = 0;
    for (char byte : text) {
        if (!startsCharacter(byte)) continue;
        if (counted >= units) break;
        before = counted;
        counted += unitsOf(byte);
    }
    return before;
}

// At the end it returns the full length.
std::size_t FieldEditor::next(std::size_t units) const {
    std::size_t counted = 0;
    for (char byte : text) {
        if (!startsCharacter(byte)) continue;
        counted += unitsOf(byte);
        if (counted > units) return counted;
    }
    return counted;
}

std::string FieldEditor::markedText() const {
    if (!marked) return {};
    const std::size_t from = byteOffset(marked->location);
    return text.substr(from, byteOffset(marked->end()) - from);
}

void FieldEditor::replace(TextRange range, const std::string& replacement) {
    const std::size_t from = byteOffset(range.location);
    text.replace(from, byteOffset(range.end()) - from, replacement);
}

// Text being composed is replaced in preference to the selection, and the composition ends.
void FieldEditor::insert(const std::string& inserted) {
    const TextRange target = marked.value_or(selection);
    replace(target, inserted);
    selection = {target.location + utf16Length(inserted), 0};
    marked.reset();
}

void FieldEditor::setMarked(const std::string& composing) {
    const TextRange target = marked.value_or(selection);
    replace(target, composing);
    const std::size_t units = utf16Length(composing);
    // Composing an empty string removes the marked text and leaves no empty range behind.
    marked = units == 0 ? std::nullopt : std::optional(TextRange{target.location, units});
    selection = {target.location + units, 0};
}

void FieldEditor::unmark() { marked.reset(); }

void FieldEditor::deleteBackward() {
    if (selection.length == 0) {
        if (selection.location == 0) return;
        const std::size_t from = previous(selection.location);
        // With nothing selected, the character before the caret becomes the selection, so one
        // replace serves both cases.
        selection = {from, selection.location - from};
    }
    replace(selection, "");
    selection.length = 0;
    marked.reset();
}

// A selection collapses to its near edge without moving further.
void FieldEditor::moveLeft() {
    selection = {selection.length > 0 ? selection.location : previous(selection.location), 0};
}

void FieldEditor::moveRight() {
    selection = {selection.length > 0 ? selection.end() : next(selection.location), 0};
}

void FieldEditor::selectAll() { selection = {0, length()}; }

} // namespace trelis
