#pragma once

// The general pasteboard's plain text, which one program copies and any program pastes, through
// the backend the program's entry installed (SystemService.h). Without a backend nothing is
// copied and nothing pastes.

#include <optional>
#include <string>

namespace trelis::Pasteboard {

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::optional<std::string> string() const = 0;
    // Empties the pasteboard, then puts the text on it.
    virtual void setString(const std::string& text) = 0;
};

// The plain text on the pasteboard; none when it holds none or there is no backend.
std::optional<std::string> string();
// False without a backend.
bool setString(const std::string& text);

} // namespace trelis::Pasteboard
