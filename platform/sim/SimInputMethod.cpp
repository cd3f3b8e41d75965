/*
 * Turns a key into edits without keeping any state: the accent waiting for its letter is the
 * marked text the caller passes back in. With marked text, each key down ends or replaces the
 * mark. Without it, a dead key starts one and a printable key is inserted. No value means the key
 * gave no edits, while an empty list is the answer to other events during a mark.
 */
#include "sim/SimInputMethod.h"

#include <array>
#include <string_view>

namespace trelis {

namespace {

constexpr std::int64_t returnKey = 36, deleteKey = 51, escapeKey = 53;

// In each pair the plain letter is one byte and the rest is the accented form in UTF-8, which is
// how interpret() splits it. Unused places are empty and skipped.
struct DeadKey {
    std::int64_t keyCode;
    std::string_view accent;
    // Pairs of a letter and its accented form.
    std::array<std::string_view, 10> letters;
};

constexpr std::array<DeadKey, 5> deadKeys{{
    {14, "\u00B4", {"a\u00E1", "e\u00E9", "i\u00ED", "o\u00F3", "u\u00FA", "A\u00C1", "E\u00C9", "I\u00CD", "O\u00D3", "U\u00DA"}},
    {50, "`", {"a\u00E0", "e\u00E8", "i\u00EC", "o\u00F2", "u\u00F9", "A\u00C0", "E\u00C8", "I\u00CC", "O\u00D2", "U\u00D9"}},
    {32, "\u00A8", {"a\u00E4", "e\u00EB", "i\u00EF", "o\u00F6", "u\u00FC", "A\u00C4", "E\u00CB", "I\u00CF", "O\u00D6", "U\u00DC"}},
    {34, "\u02C6", {"a\u00E2", "e\u00EA", "i\u00EE", "o\u00F4", "u\u00FB", "A\u00C2", "E\u00CA", "I\u00CE", "O\u00D4", "U\u00DB"}},
    {45, "\u02DC", {"a\u00E3", "o\u00F5", "n\u00F1", "A\u00C3", "O\u00D5", "N\u00D1", "", "", "", ""}},
}};

const DeadKey* deadKeyOf(const InputEvent& key) {
    // Only these three modifiers count, and Option must be the only one of them held; Shift, for
    // one, makes no difference.
    const std::uint64_t modifiers = key.flags & (EventFlags::command | EventFlags::control | EventFlags::option);
    if (modifiers != EventFlags::option) return nullptr;
    for (const auto& dead : deadKeys)
        if (dead.keyCode == key.keyCode) return &dead;
    return nullptr;
}

// Finds the dead key again from the marked text; text that is none of the accents gives null.
const DeadKey* deadKeyMarking(const std::string& marked) {
    for (const auto& dead : deadKeys)
        if (dead.accent == marked) return &dead;
    return nullptr;
}

bool printable(const std::string& characters) {
    if (characters.empty()) return false;
    const auto first = static_cast<unsigned char>(characters.front());
    // Only the first byte is tested. Control characters and 0x7F fail, while the bytes that begin
    // a non-ASCII character are 0x80 or more and pass.
    return first >= 0x20 && first != 0x7F;
}

} // namespace

std::optional<std::vector<TextInputEdit>> SimInputMethod::interpret(const InputEvent& key, const std::string& marked) {
    if (key.type != EventType::keyDown) return marked.empty() ? std::nullopt : std::optional(std::vector<TextInputEdit>{});
    if (!marked.empty()) {
        // An empty mark clears the accent and inserts nothing.
        if (key.keyCode == escapeKey || key.keyCode == deleteKey)
            return std::vector<TextInputEdit>{{TextInputEdit::Kind::mark, ""}};
        if (key.keyCode == returnKey) return std::vector<TextInputEdit>{{TextInputEdit::Kind::insert, marked}};
        if (const DeadKey* next = deadKeyOf(key))  // a second accent commits the first
            return std::vector<TextInputEdit>{{TextInputEdit::Kind::insert, marked},
                                              {TextInputEdit::Kind::mark, std::string(next->accent)}};
        // With ´ marked, "e" matches the pair "eé" and inserts é. "x" has no pair and falls
        // through to insert ´x.
        if (const DeadKey* dead = deadKeyMarking(marked))
            for (std::string_view pair : dead->letters)
                if (!pair.empty() && pair.substr(0, 1) == key.characters)
                    return std::vector<TextInputEdit>{{TextInputEdit::Kind::insert, std::string(pair.substr(1))}};
        // A key without printable characters, such as an arrow or function key, still commits the
        // accent alone.
        if (!printable(key.characters)) return std::vector<TextInputEdit>{{TextInputEdit::Kind::insert, marked}};
        return std::vector<TextInputEdit>{{TextInputEdit::Kind::insert, marked + key.characters}};
    }
    if (const DeadKey* dead = deadKeyOf(key))
        return std::vector<TextInputEdit>{{TextInputEdit::Kind::mark, std::string(dead->accent)}};
    // Reached only with nothing marked. Option is not tested here, so an Option key that is no
    // dead key inserts the characters it carries.
    if (key.flags & (EventFlags::command | EventFlags::control)) return std::nullopt;
    if (!printable(key.characters)) return std::nullopt;
    return std::vector<TextInputEdit>{{TextInputEdit::Kind::insert, key.characters}};
}

} // namespace trelis
