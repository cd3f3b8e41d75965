#pragma once

// The character a key types with no modifier held in the current ASCII-capable keyboard layout
// (so letters stay Latin while a non-Latin input source is selected), through the backend the
// program's entry installed (SystemService.h). Without a backend, or for a key the layout cannot
// translate, there is none.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace trelis::KeyboardLayout {

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::optional<std::string> character(std::uint32_t keyCode) const = 0;
};

std::optional<std::string> character(std::uint32_t keyCode);

// The ANSI US layout's printable keys by key code, what a system without another layout uses.
const std::map<std::uint32_t, std::string>& usLayout();

// The key of the ANSI US layout that types an ASCII character, and whether Shift is down for it:
// how a person at that keyboard types the character.
struct Stroke {
    std::int64_t keyCode = 0;
    bool shift = false;
};
std::optional<Stroke> usStroke(char character);

} // namespace trelis::KeyboardLayout
