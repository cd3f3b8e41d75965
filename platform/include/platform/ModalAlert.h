#pragma once

// A modal alert: a message, an informative text and buttons, the first being the default. It
// blocks its caller until a button is chosen, through the backend the program's entry installed
// (SystemService.h). Without a backend nobody can answer, so the last button (the cancelling one)
// is taken: an unattended program never acts on a question nobody saw.

#include <string>
#include <vector>

namespace trelis {

struct AlertContent {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
    bool operator==(const AlertContent&) const = default;
};

namespace ModalAlert {

class Backend {
public:
    virtual ~Backend() = default;
    // Shows the alert until a button is chosen; the index of that button.
    virtual int run(const AlertContent& alert) = 0;
};

// The index of the chosen button (an answer outside the buttons counts as the last one).
int run(const AlertContent& alert);

} // namespace ModalAlert

} // namespace trelis
