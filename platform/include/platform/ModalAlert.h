#pragma once

// A modal alert: a message, an informative text and buttons, the first being the default. It
// blocks its caller until a button is chosen. Without a screen to show it on, the answer comes
// from a responder (tests, the demo); with none installed the last button (the cancelling one) is
// taken, so an unattended program never acts on a question nobody saw.

#include <functional>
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

// The index of the chosen button.
int run(const AlertContent& alert);

namespace testing {
void setResponder(std::function<int(const AlertContent&)> responder);
std::vector<AlertContent> shown();
void reset();
} // namespace testing

} // namespace ModalAlert

} // namespace trelis
