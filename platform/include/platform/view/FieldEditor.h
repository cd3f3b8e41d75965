#pragma once

// The editing state of a text field with the keyboard: its text, the selection (a caret when
// empty) and the text an input method is composing (marked). Positions count UTF-16 units, as the
// platform's text system and Accessibility do ("é" is 1, "😀" is 2), and always fall between
// characters: edits and caret moves step over a whole code point.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trelis {

struct TextRange {
    std::size_t location = 0, length = 0;  // UTF-16 units
    std::size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

struct FieldEditor {
    std::string text;     // UTF-8
    TextRange selection;  // a caret when empty
    std::optional<TextRange> marked;

    // Editing starts with the caret at the end.
    static FieldEditor editing(std::string text);
    static std::size_t utf16Length(std::string_view text);

    std::size_t length() const { return utf16Length(text); }
    std::string markedText() const;
    // `inserted` replaces the marked text, or the selection when nothing is marked; the caret
    // follows it and nothing stays marked.
    void insert(const std::string& inserted);
    // `composing` replaces the marked text (or the selection) and becomes the marked text, the
    // caret at its end; an empty one takes the marked text away.
    void setMarked(const std::string& composing);
    // The marked text stays as typed text.
    void unmark();
    // Takes the selection away, or the character before the caret.
    void deleteBackward();
    void moveLeft();
    void moveRight();
    void selectAll();
    // Where the character at a UTF-16 position starts in `text`.
    std::size_t byteOffset(std::size_t units) const;

private:
    // The UTF-16 position one character before or after `units`.
    std::size_t previous(std::size_t units) const;
    std::size_t next(std::size_t units) const;
    void replace(TextRange range, const std::string& replacement);
};

} // namespace trelis
