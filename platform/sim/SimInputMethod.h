#pragma once

// The simulated desktop's input method: the US layout's dead keys. ⌥E, ⌥`, ⌥U, ⌥I and ⌥N mark
// their accent (´ ` ¨ ˆ ˜); the next character commits the accented letter where one exists
// (´ then e: é), else the accent followed by the character. Return commits the accent alone,
// Escape drops it, Delete takes it back. Other keys insert the characters they carry.

#include "platform/InputMethod.h"

namespace trelis {

class SimInputMethod final : public InputMethod {
public:
    std::optional<std::vector<TextInputEdit>> interpret(const InputEvent& key, const std::string& marked) override;
};

} // namespace trelis
