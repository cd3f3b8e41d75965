#pragma once

// The system's input method as a text field sees it: the field hands it each key-down while it
// has the keyboard, with the text the field is composing (its marked text), and the input method
// answers what the key does to the text. A composing input method (dead keys, a syllabary) first
// marks text, shown underlined, then commits it; while text is marked every key belongs to the
// input method, Return and Escape included. A key the input method does not take (an arrow, Tab,
// Return with nothing marked) the field handles as a command.

#include "platform/EventSystem.h"

#include <optional>
#include <string>
#include <vector>

namespace trelis {

struct TextInputEdit {
    enum class Kind {
        insert,  // `text` replaces the marked text, or the selection when nothing is marked
        mark,    // `text` becomes the marked text (empty: the marked text goes)
    };
    Kind kind = Kind::insert;
    std::string text;
    bool operator==(const TextInputEdit&) const = default;
};

class InputMethod {
public:
    virtual ~InputMethod() = default;
    // What `key` does to a field composing `marked` (empty: nothing marked); none when the input
    // method does not take the key.
    virtual std::optional<std::vector<TextInputEdit>> interpret(const InputEvent& key, const std::string& marked) = 0;
};

} // namespace trelis
