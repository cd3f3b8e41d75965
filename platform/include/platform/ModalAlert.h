#pragma once

// A modal alert: a message, an informative text and buttons, the first being the default. It
// blocks its caller until a button is chosen, through the backend the program's entry installed
// (SystemService.h). Without a backend nobody can answer, so the last button (the cancelling one)
// is taken: an unattended program never acts on a question nobody saw.

#include <optional>
#include <string>
#include <vector>

namespace trelis {

struct AlertContent {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
    // A text field below the texts, holding its placeholder; the field has the focus first.
    std::optional<std::string> textFieldPlaceholder = std::nullopt;
    bool operator==(const AlertContent&) const = default;
};

// The chosen button and the text of the alert's field (empty without one).
struct AlertAnswer {
    int button = 0;
    std::string text;
    bool operator==(const AlertAnswer&) const = default;
};

namespace ModalAlert {

class Backend {
public:
    virtual ~Backend() = default;
    // Shows the alert until a button is chosen; the index of that button.
    virtual int run(const AlertContent& alert) = 0;
    // The same for an alert with a text field; a backend without fields leaves the text empty.
    virtual AlertAnswer runWithField(const AlertContent& alert) { return {run(alert), {}}; }
};

// The index of the chosen button (an answer outside the buttons counts as the last one).
int run(const AlertContent& alert);
// The same with the field's text as the user left it.
AlertAnswer runWithField(const AlertContent& alert);

} // namespace ModalAlert

} // namespace trelis
